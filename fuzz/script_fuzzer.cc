// Arbitrary bytes as number texts, prompt lines and whole upgrade scripts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/io_result.h"
#include "common/prompt_file.h"
#include "fuzz/sandbox.h"
#include "upgrader/report.h"
#include "upgrader/script.h"
#include "upgrader/upgrade_run.h"

namespace {

struct FatalEnd {};
[[noreturn]] void ThrowOnFatal(int) { throw FatalEnd{}; }

void CheckLineHelpers(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Str255 line(text);
  uint16_t value = 0;
  ParseNumber(line.View(), &value);
  Str255 split = line;
  uint16_t number = 0;
  if (!SplitPromptLine(split, &number)) {
    if (split.View() != line.View()) std::abort();  // a malformed line is left untouched
  } else if (split.size() != (line.size() >= 8 ? line.size() - 7 : 0)) {
    std::abort();
  }
  Str255 decoded = DecodePromptText(line.View());
  if (decoded.size() > line.size()) std::abort();  // decoding never grows a text
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckLineHelpers(data, size);

  // The bytes as an upgrade script, over a small prompt file.
  EnterSandbox();
  SetEndRun(ThrowOnFatal);
  EmptySandbox();
  std::string prompts;
  for (const char* text : {"a1", "", "a3", "b1", "", "b3"}) {
    PromptRecord rec;
    SetPromptText(rec, text);
    prompts.append(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  PutFile("P", prompts.data(), prompts.size());
  PutFile("S.DAT", data, size);
  static Upgrader* u = static_cast<Upgrader*>(std::malloc(sizeof(Upgrader)));
  new (u) Upgrader();
  StartUpgrader(*u);
  IoResult();
  char arg0[] = "talmere";
  char arg1[] = "S.DAT";
  char* argv[] = {arg0, arg1, nullptr};
  try {
    UpgradeRun(*u, 2, argv);
  } catch (const FatalEnd&) {
  }
  // A fatal end leaves files open: close them before the next input.
  TextClose(u->ScriptFile);
  RecordClose(u->OldFile);
  RecordClose(u->NewFile);
  IoResult();
  u->~Upgrader();
  return 0;
}
