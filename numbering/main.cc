/*
 * Runs KelvoranMain over the real system and returns its status.
 */
#include "common/os.h"
#include "numbering/numbering.h"

int main(int argc, char** argv) { return KelvoranMain(PosixOs(), argc, argv); }
