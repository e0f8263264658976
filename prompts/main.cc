#include "prompts/prompts.h"

int main(int argc, char** argv) { return PromptsMain(argc, argv); }
