#include "upgrader/upgrade_run.h"

int main(int argc, char** argv) { return TalmereMain(argc, argv); }
