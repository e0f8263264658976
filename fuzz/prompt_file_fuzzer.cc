// Arbitrary bytes as a prompt file: numbered by kelvoran and rebuilt by
// talmere, once as they are and once with a file operation failing (chosen
// by the first two bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/prompt_file.h"
#include "fuzz/sandbox.h"
#include "numbering/numbering.h"
#include "upgrader/upgrade_run.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void NumberedCopy(const std::string& in, bool faults) {
  Numbering k(SandboxFaults(faults ? FaultFromBytes(in[0], in[1]) : ""));
  char arg0[] = "kelvoran";
  char arg1[] = "P.DAT";
  char* argv[] = {arg0, arg1, nullptr};
  int status = NumberRun(k, 2, argv);
  Check(GetFile("P.DAT") == in);  // the input is never changed
  if (faults && status != kNumberOk) {
    Check(status == kNumberFileError);
    return;
  }
  Check(status == kNumberOk);
  std::string out = GetFile("P.PR#");
  size_t records = in.size() / kRecordSize;
  Check(out.size() == records * kRecordSize);
  for (size_t r = 0; r < records; ++r) {
    unsigned len = static_cast<unsigned char>(out[r * kRecordSize]);
    Check(len <= 160 && len >= 3 && out[r * kRecordSize + 1] == '#');
  }
}

void Rebuild(const std::string& in, uint8_t extra, bool faults) {
  uint16_t old_count = static_cast<uint16_t>(LayoutOfSize(in.size()).per_set);
  unsigned new_count = old_count + extra % 4;
  std::string script = "P.DAT\r\nv2\r\n" + std::to_string(new_count) + "\r\nL\r\nSOP\r\n0001   x\r\nEOP\r\n";
  PutFile("S.DAT", script.data(), script.size());
  Upgrader u(SandboxFaults(faults ? FaultFromBytes(in[0], in[1]) : ""));
  StartUpgrader(u);
  char arg0[] = "talmere";
  char arg1[] = "S.DAT";
  char* argv[] = {arg0, arg1, nullptr};
  int status = UpgradeRun(u, 2, argv);
  if (status != 0) {
    // The old prompts are back under their name, or kept under the backup
    // name that the last console line gave.
    Check(status == 1 && (GetFile("P.DAT") == in || GetFile("P.OLD") == in));
    Check(faults || (old_count == 0 && GetFile("P.DAT") == in));
    return;
  }
  Check(old_count != 0);
  Check(GetFile("P.OLD") == in);
  std::string out = GetFile("P.DAT");
  Check(out.size() == 2u * new_count * kRecordSize);
  // Both old sets keep their places; the rest is blank.
  size_t set = old_count * kRecordSize;
  size_t new_set = new_count * kRecordSize;
  Check(out.compare(kRecordSize, set - kRecordSize, in, kRecordSize, set - kRecordSize) == 0);
  Check(out.compare(new_set, set, in, set, set) == 0);
  Check(out.find_first_not_of('\0', set) >= new_set || new_count == old_count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnterSandbox();
  std::string in(reinterpret_cast<const char*>(data), size);
  for (bool faults : {false, true}) {
    if (faults && size < 2) break;
    EmptySandbox();
    PutFile("P.DAT", in.data(), in.size());
    NumberedCopy(in, faults);
    EmptySandbox();
    PutFile("P.DAT", in.data(), in.size());
    Rebuild(in, size > 0 ? data[0] : 0, faults);
  }
  return 0;
}
