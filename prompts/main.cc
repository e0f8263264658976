#include "prompts/command_line.h"

int main(int argc, char** argv) { return PromptsMain(argc, argv); }
