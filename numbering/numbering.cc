#include "numbering/numbering.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

#include "common/file_names.h"
#include "common/file_ops.h"
#include "common/message.h"
#include "common/io_result.h"
#include "common/text_file.h"

uint32_t PromptNumber(uint32_t count, uint32_t num_recs) {
  return count % num_recs + (count >= num_recs ? 1 : 0);
}

namespace {

// Rewrites rec's text as "#" + number + " " + the old text, cut to 160
// bytes; the bytes after the new text keep their values.
void NumberRecord(PromptRecord& rec, uint32_t number) {
  char digits[12];
  std::string_view n = Long2Str(static_cast<int32_t>(number), digits);
  size_t prefix = n.size() + 2;  // "#", the digits, " "
  size_t room = PromptRecord::kCapacity - prefix;
  size_t kept = rec.size() < room ? rec.size() : room;
  // The old text moves behind the prefix. The new text is never shorter
  // than the old, so the bytes behind it are the input's own.
  std::memmove(rec.data + prefix, rec.data, kept);
  rec.data[0] = '#';
  std::memcpy(rec.data + 1, n.data(), n.size());
  rec.data[prefix - 1] = ' ';
  rec.len = static_cast<uint8_t>(prefix + kept);
}

// One line on standard error; the file layer's result is dropped.
void Complain(const Str255& line) {
  TextFile err;
  TextAttach(err, STDERR_FILENO);
  TextWriteLine(err, line.View());
  IoResult();
}

int FileError(std::string_view what, std::string_view name, uint16_t code) {
  Complain(FileMessage(what, name, code));
  return kNumberFileError;
}

void Usage() {
  TextFile out;
  TextAttach(out, STDOUT_FILENO);
  TextWriteLine(out, "");
  TextWriteLine(out, "KELVORAN filename.prm");
  TextWriteLine(out, "");
  IoResult();
}

}  // namespace

int NumberRun(Numbering& k, int argc, char** argv) {
  k.Count = 0;
  if (argc != 2) {
    Usage();
    return kNumberUsage;
  }
  k.fn.Set(argv[1]);
  Str255 out_name = ForceExtension(k.fn.View(), "PR#");
  // Creating the copy must never truncate the input: refuse when both names
  // (used up to their first 79 bytes) are the same, or name the same file.
  FileId in_id, out_id;
  if (out_name.View().substr(0, kMaxNameLen) == k.fn.View().substr(0, kMaxNameLen) ||
      (FileExists(k.fn.View(), &in_id) && FileExists(out_name.View(), &out_id) && in_id == out_id)) {
    Complain(Compose({"Cannot number ", k.fn.View(), ": it would be its own numbered copy"}));
    return kNumberFileError;
  }
  RecordOpen(k.InF, k.fn.View());
  if (uint16_t code = IoResult()) return FileError("Error opening ", k.fn.View(), code);
  uint32_t records = RecordCount(k.InF);
  if (uint16_t code = IoResult()) return FileError("Error reading ", k.fn.View(), code);
  k.NumRecs = records / 2 + 1;
  RecordCreate(k.OutF, out_name.View());
  if (uint16_t code = IoResult()) return FileError("Error creating ", out_name.View(), code);
  CopySide failed = CopyPrompts(k.InF, k.OutF, records, k.Text, [&k](PromptRecord* recs, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      ++k.Count;
      NumberRecord(recs[i], PromptNumber(k.Count, k.NumRecs));
    }
  });
  if (failed == CopySide::kRead) return FileError("Error reading ", k.fn.View(), IoResult());
  if (failed == CopySide::kWrite) return FileError("Error writing ", out_name.View(), IoResult());
  bool tail = !RecordAtEnd(k.InF);
  if (uint16_t code = IoResult()) return FileError("Error reading ", k.fn.View(), code);
  RecordClose(k.OutF);
  if (uint16_t code = IoResult()) return FileError("Error writing ", out_name.View(), code);
  RecordClose(k.InF);
  IoResult();
  if (tail) {
    Complain(Compose({"The end of ", k.fn.View(), " is not a whole record and was left out of ",
                      out_name.View()}));
  }
  return kNumberOk;
}

int KelvoranMain(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  Numbering k;
  return NumberRun(k, argc, argv);
}
