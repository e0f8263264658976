// Test build of a program with the fault-injecting Os installed.
//   PROMPT_FAULTS       rules, as FaultOs::Parse reads them
//   PROMPT_FAULT_COUNT  a file that gets the numbers of Os calls made: all of
//                       them, those on named files, the writes among those,
//                       and the failures injected
#include <cstdio>
#include <cstdlib>

#include "tests/fault_os.h"

int PROGRAM_MAIN(int argc, char** argv);

namespace {

FaultOs g_faults;
const char* g_count_file = nullptr;

void WriteCount() {
  if (FILE* f = std::fopen(g_count_file, "w")) {
    std::fprintf(f, "%ld %ld %ld %d\n", g_faults.calls(), g_faults.file_calls(),
                 g_faults.file_writes(), g_faults.injected());
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* rules = std::getenv("PROMPT_FAULTS");
  if (rules && !g_faults.Parse(rules)) {
    std::fprintf(stderr, "malformed PROMPT_FAULTS: %s\n", rules);
    return 99;
  }
  g_count_file = std::getenv("PROMPT_FAULT_COUNT");
  if (g_count_file) std::atexit(WriteCount);
  SetOs(&g_faults);
  return PROGRAM_MAIN(argc, argv);
}
