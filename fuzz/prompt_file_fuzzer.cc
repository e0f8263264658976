// Arbitrary bytes as a prompt file: numbered by kelvoran and rebuilt by
// talmere.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "common/io_result.h"
#include "common/prompt_file.h"
#include "fuzz/sandbox.h"
#include "numbering/numbering.h"
#include "upgrader/report.h"
#include "upgrader/upgrade_run.h"

namespace {

struct FatalEnd {};
[[noreturn]] void ThrowOnFatal(int) { throw FatalEnd{}; }

void Check(bool ok) {
  if (!ok) std::abort();
}

void NumberedCopy(const std::string& in) {
  static Numbering* k = static_cast<Numbering*>(std::malloc(sizeof(Numbering)));
  new (k) Numbering();
  char arg0[] = "kelvoran";
  char arg1[] = "P.DAT";
  char* argv[] = {arg0, arg1, nullptr};
  Check(NumberRun(*k, 2, argv) == kNumberOk);
  IoResult();
  std::string out = GetFile("P.PR#");
  size_t records = in.size() / kRecordSize;
  Check(out.size() == records * kRecordSize);
  for (size_t r = 0; r < records; ++r) {
    unsigned len = static_cast<unsigned char>(out[r * kRecordSize]);
    Check(len <= 160 && len >= 3 && out[r * kRecordSize + 1] == '#');
  }
  Check(GetFile("P.DAT") == in);
  k->~Numbering();
}

void Rebuild(const std::string& in, uint8_t extra) {
  uint32_t records = static_cast<uint32_t>(in.size() / kRecordSize);
  uint16_t old_count = PromptsPerSet(records);
  unsigned new_count = old_count + extra % 4;
  std::string script = "P.DAT\r\nv2\r\n" + std::to_string(new_count) + "\r\nL\r\nSOP\r\n0001   x\r\nEOP\r\n";
  PutFile("S.DAT", script.data(), script.size());
  static Upgrader* u = static_cast<Upgrader*>(std::malloc(sizeof(Upgrader)));
  new (u) Upgrader();
  StartUpgrader(*u);
  char arg0[] = "talmere";
  char arg1[] = "S.DAT";
  char* argv[] = {arg0, arg1, nullptr};
  int status = -1;
  try {
    status = UpgradeRun(*u, 2, argv);
  } catch (const FatalEnd&) {
    status = 1;
  }
  IoResult();
  if (old_count == 0) {
    // Nothing to rebuild: the file is put back as it was.
    Check(status == 1 && GetFile("P.DAT") == in);
  } else {
    Check(status == 0);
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
  u->~Upgrader();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnterSandbox();
  SetEndRun(ThrowOnFatal);
  EmptySandbox();
  std::string in(reinterpret_cast<const char*>(data), size);
  PutFile("P.DAT", in.data(), in.size());
  NumberedCopy(in);
  EmptySandbox();
  PutFile("P.DAT", in.data(), in.size());
  Rebuild(in, size > 0 ? data[0] : 0);
  return 0;
}
