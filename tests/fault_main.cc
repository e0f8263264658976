// Test build of a program over the fault-injecting Os.
//   PROMPT_FAULTS       rules, as FaultOs::Parse reads them
//   PROMPT_FAULT_COUNT  a file that gets the numbers of Os calls made: all of
//                       them, those on named files, the writes among those,
//                       and the failures injected
//   PROMPT_FAULT_TRACE  a file that gets every call made, a line each
#include <cstdio>
#include <cstdlib>

#include "tests/fault_os.h"

int PROGRAM_MAIN(Os& os, int argc, char** argv);

namespace {

FaultOs g_faults;
const char* g_count_file = nullptr;
const char* g_trace_file = nullptr;

void WriteCount() {
  if (FILE* f = std::fopen(g_count_file, "w")) {
    std::fprintf(f, "%ld %ld %ld %d\n", g_faults.calls(), g_faults.file_calls(),
                 g_faults.file_writes(), g_faults.injected());
    std::fclose(f);
  }
}

void WriteTrace() {
  if (FILE* f = std::fopen(g_trace_file, "w")) {
    for (const std::string& line : g_faults.trace()) std::fprintf(f, "%s\n", line.c_str());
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
  g_trace_file = std::getenv("PROMPT_FAULT_TRACE");
  if (g_trace_file) {
    g_faults.KeepTrace();
    std::atexit(WriteTrace);
  }
  return PROGRAM_MAIN(g_faults, argc, argv);
}
