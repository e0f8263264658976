/*
 * Hands the arguments to PromptsMain with PosixOs() and returns its result.
 */
#include "common/os.h"
#include "prompts/command_line.h"

int main(int argc, char** argv) { return PromptsMain(PosixOs(), argc, argv); }
