#include "numbering/numbering.h"

int main(int argc, char** argv) { return KelvoranMain(argc, argv); }
