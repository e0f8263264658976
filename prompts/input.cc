#include "prompts/input.h"

#include <cstring>

#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/os.h"
#include "prompts/output.h"

namespace {

// The bytes after the last whole record. A read there brings them into the
// buffer and leaves the rest as it was, so two reads over buffers filled
// with 0x00 and with 0xFF show every byte that arrived: none of them can
// equal both fills.
int MeasureTail(Prompts& p, PromptInput& in) {
  in.tail = 0;
  for (unsigned char fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
    unsigned char buf[kRecordSize];
    std::memset(buf, fill, sizeof buf);
    RecordSeek(in.file, in.records);
    RecordRead(in.file, buf);
    uint16_t code = IoResult();
    if (code != 0 && code != kIoShortRead) return FileError(p, "Error reading ", in.name, code);
    if (code == 0) continue;  // the file grew a whole record since it was counted
    for (uint32_t i = in.tail; i < sizeof buf; ++i) {
      if (buf[i] != fill) in.tail = i + 1;
    }
  }
  return kPromptsOk;
}

}  // namespace

int OpenInput(Prompts& p, PromptInput& in, std::string_view name) {
  in.name = name;
  // An input is read more than once (its end, then its records), so a pipe
  // or a device cannot be one.
  FileInfo kind;
  OsName os_name(name);
  if (os_name.valid && CurrentOs().Stat(os_name.path, &kind) == 0 && kind.kind != FileKind::kMissing &&
      kind.kind != FileKind::kRegular && kind.kind != FileKind::kDirectory) {
    Complain(p, {name, " is not a regular file (a pipe or a device): prompts reads a prompt file more than once"});
    return kPromptsError;
  }
  RecordOpen(in.file, name, Access::kRead);
  if (uint16_t code = IoResult()) return FileError(p, "Error opening ", name, code);
  uint32_t records = RecordCount(in.file);
  if (uint16_t code = IoResult()) return FileError(p, "Error reading ", name, code);
  if (records > kMaxRecords) {
    Complain(p, {name, " is no prompt file: ", Decimal(records),
                 " records, more than two sets of 65535 prompts"});
    return kPromptsRefused;
  }
  in.records = records;
  in.per_set = PromptsPerSet(records);
  in.odd = records % 2 == 1;
  return MeasureTail(p, in);
}

int ReadInput(Prompts& p, PromptInput& in, uint32_t first, PromptRecord* buf, uint32_t count) {
  RecordSeek(in.file, first);
  RecordReadMany(in.file, buf, count);
  if (uint16_t code = IoResult()) return FileError(p, "Error reading ", in.name, code);
  return kPromptsOk;
}

void CloseInput(PromptInput& in) {
  RecordClose(in.file);  // a file that is not open gives a code, dropped here
  IoResult();
}
