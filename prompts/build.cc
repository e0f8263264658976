#include "prompts/build.h"

#include <fcntl.h>

#include <memory>

#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/os.h"
#include "prompts/build_reader.h"
#include "prompts/built_record.h"

namespace {

// Records made per write, in the buffer that took the listing's pieces
// before: 1 MiB less a few bytes, that one buffer's pages are touched
// once for the reads and the writes, and few writes go out (larger ones
// read the listing in pieces that no longer stay in the cache; smaller
// batches measured slower).
constexpr uint32_t kPieceRecords = 1024 * 1024 / sizeof(PromptRecord);

std::string_view ListingName(const BuildOptions& o) { return o.text.empty() ? "standard input" : o.text; }

// Whether the file -o names is the listing open on fd, which the new file
// would replace.
bool OutputIsListing(Output& out, int fd) {
  if (out.to_name.empty()) return false;
  OsName name(out.to_name);
  FileInfo there, info;
  if (!name.valid || out.os.Stat(name.path, &there) != 0 || there.kind == FileKind::kMissing) return false;
  return out.os.FileStat(fd, &info) == 0 && info.id == there.id;
}

// Reads the listing to its end, a piece at a time into piece; a
// termination signal ends the reading at the next piece, or breaks off the
// read that waits.
int ReadListing(Output& out, int fd, std::string_view name, ListingBuild& b, char* piece, size_t size) {
  for (;;) {
    if (TerminationSignal() != 0) return SignalStatus();
    ssize_t n = out.os.Read(fd, piece, size);
    if (n < 0) return FileError(out, "Error reading ", name, IoCodeFromErrno(n));
    if (n == 0) return kPromptsOk;
    FeedListing(b, std::string_view(piece, static_cast<size_t>(n)));
  }
}

// Builds the file and writes it where the output goes; nothing goes out
// until every line is built.
int Built(Output& out, const BuildOptions& o, int fd) {
  std::string_view name = ListingName(o);
  ListingBuild b([&](uint32_t line, std::string_view why) {
    if (line == 0) {
      Complain(out, {name, ": ", why});
    } else {
      Complain(out, {name, ", line ", Decimal(line), ": ", why});
    }
  }, &out.os);
  if (o.per_set_given) GiveLayout(b, o.per_set);
  // The texts take no more room than the listing that writes them, and
  // a record's room after the last: room for them at once, where its size
  // is known, spares growing it. Only the room they fill is touched.
  FileInfo info;
  if (out.os.FileStat(fd, &info) == 0 && info.kind == FileKind::kRegular) {
    uint64_t most = kMaxRecords * sizeof(PromptRecord);
    ReserveTexts(b, (info.size < most ? info.size : most) + PromptRecord::kCapacity);
  }
  // The buffer takes a whole huge page: one fault where there would be 256.
  Room room = BigRoom(&out.os, FreeRoom::kHugePage);
  char* piece = room.get();
  if (int status = ReadListing(out, fd, name, b, piece, kPieceRecords * sizeof(PromptRecord))) return status;
  if (!EndListing(b)) {
    uint32_t lines = b.faults;
    if (lines == 0) {
      Complain(out, {"nothing written"});
    } else {
      Complain(out, {"nothing written: ", Decimal(lines), Plural(lines, " line", " lines"), " of ", name,
                     " cannot be built"});
    }
    return kPromptsRefused;
  }
  // A batch at a time, each in one write. BuiltRecord writes only where a
  // record differs from what its slot held: the slots start blank.
  PromptRecord* batch = reinterpret_cast<PromptRecord*>(piece);
  std::uninitialized_value_construct_n(batch, kPieceRecords);
  for (uint32_t first = 0; first < b.records && out.error == 0; first += kPieceRecords) {
    uint32_t n = b.records - first < kPieceRecords ? b.records - first : kPieceRecords;
    for (uint32_t i = 0; i < n; ++i) BuiltRecord(b, first + i, &batch[i]);
    Emit(out, std::string_view(piece, n * sizeof(PromptRecord)));
  }
  int status = FlushOutput(out);
  // Where standard output is cut short, the line that says so must not be
  // cut short too; the file -o names is left as it was instead, and says so.
  if (EndedBySignal(status) && out.to_name.empty()) {
    FinishAfterSignals();
    Complain(out, {"Interrupted: the prompt file on standard output is incomplete"});
  }
  return status;
}

// Opens the listing; -1 for standard input, or the status after a message.
int OpenListing(Output& out, const BuildOptions& o, int* fd) {
  *fd = 0;
  if (o.text.empty()) {
    if (!out.os.IsTerminal(0)) return -1;
    Complain(out, {"standard input is a terminal: give the listing as TEXT, or through a pipe or a "
                   "redirection"});
    return kPromptsError;
  }
  *fd = OpenNamed(out.os, o.text, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (*fd < 0) return FileError(out, "Error opening ", o.text, IoCodeFromErrno(*fd));
  return -1;
}

}  // namespace

int BuildRun(Output& out, const BuildOptions& o) {
  // A prompt file is binary: on a terminal its bytes would be commands.
  if (out.to_name.empty() && out.os.IsTerminal(1)) {
    Complain(out, {"standard output is a terminal, and build writes a prompt file, which is binary: "
                   "redirect it (> FILE) or give -o FILE"});
    return kPromptsError;
  }
  if (int status = StartOutputFile(out)) return status;
  int fd;
  int status = OpenListing(out, o, &fd);
  if (status < 0) {
    if (OutputIsListing(out, fd)) {
      Complain(out, {"the output file ", out.to_name, " is the listing ", ListingName(o),
                     ", which it would replace"});
      status = kPromptsError;
    } else {
      status = Built(out, o, fd);
    }
  }
  if (fd > 0) (void)out.os.Close(fd);  // only read: a failed close loses nothing
  return EndOutputFile(out, status, status == kPromptsOk);
}
