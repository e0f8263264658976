/*
 * Hands the command line to TalmereMain, whose result becomes the exit status.
 */
#include "common/os.h"
#include "upgrader/upgrade_run.h"

int main(int argc, char** argv) { return TalmereMain(PosixOs(), argc, argv); }
