#include "prompts/input.h"

#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/os.h"
#include "prompts/output.h"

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
  FileInfo info;
  if (uint16_t code = IoCodeFromErrno(CurrentOs().FileStat(in.file.fd, &info))) {
    return FileError(p, "Error reading ", name, code);
  }
  // The layout, the odd record and the tail, all from the size.
  PromptLayout layout = LayoutOfSize(info.size);
  if (layout.records > kMaxRecords) {
    Complain(p, {name, " is no prompt file: ", Dec(layout.records),
                 " records, more than two sets of 65535 prompts"});
    return kPromptsRefused;
  }
  in.records = static_cast<uint32_t>(layout.records);
  in.per_set = PromptsPerSet(in.records);
  in.odd = layout.odd;
  in.tail = layout.tail;
  return kPromptsOk;
}

int ReadInput(Prompts& p, PromptInput& in, uint32_t first, PromptRecord* buf, uint32_t count) {
  // Every command reads its prompt files a batch at a time: a termination
  // signal ends the reading at the next batch.
  if (TerminationSignal() != 0) return SignalStatus();
  RecordSeek(in.file, first);
  RecordReadMany(in.file, buf, count);
  if (uint16_t code = IoResult()) return FileError(p, "Error reading ", in.name, code);
  return kPromptsOk;
}

void CloseInput(PromptInput& in) {
  RecordClose(in.file);  // a file that is not open gives a code, dropped here
  IoResult();
}
