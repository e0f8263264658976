// Arbitrary bytes as number texts, prompt lines and whole upgrade scripts;
// the script's last two bytes also choose a file operation that fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/prompt_file.h"
#include "common/script_format.h"
#include "fuzz/sandbox.h"
#include "upgrader/upgrade_run.h"

namespace {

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
  EmptySandbox();
  std::string prompts;
  for (const char* text : {"a1", "", "a3", "b1", "", "b3"}) {
    PromptRecord rec;
    SetPromptText(rec, text);
    prompts.append(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  PutFile("P", prompts.data(), prompts.size());
  PutFile("S.DAT", data, size);
  Upgrader u(SandboxFaults(size >= 2 ? FaultFromBytes(data[size - 2], data[size - 1]) : ""));
  StartUpgrader(u);
  char arg0[] = "talmere";
  char arg1[] = "S.DAT";
  char* argv[] = {arg0, arg1, nullptr};
  int status = UpgradeRun(u, 2, argv);
  if (status != 0 && status != 1) std::abort();
  // Every run ends with its files closed.
  if (u.ScriptFile.fd >= 0 || u.OldFile.IsOpen() || u.NewFile.IsOpen()) std::abort();
  return 0;
}
