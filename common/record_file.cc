#include "common/record_file.h"

#include <cerrno>
#include <fcntl.h>

#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/os.h"

namespace {

bool CheckOpen(const RecordFile& f) {
  if (f.IsOpen()) return true;
  SetIoResult(kIoNotOpen);
  return false;
}

void OpenWith(RecordFile& f, std::string_view name, int flags, uint32_t mode) {
  if (f.IsOpen()) RecordClose(f);
  int fd = OpenNamed(name, flags, static_cast<mode_t>(mode));
  if (fd < 0) {
    SetIoResult(IoCodeFromErrno(fd));
    return;
  }
  f.fd = fd;
  f.pos = 0;
}

// The file's size in bytes; false (code held) when it cannot be taken.
bool SizeOf(const RecordFile& f, uint64_t* size) {
  FileInfo info;
  int r = CurrentOs().FileStat(f.fd, &info);
  if (r < 0) SetIoResult(IoCodeFromErrno(r));
  *size = info.size;
  return r == 0;
}

}  // namespace

void RecordOpen(RecordFile& f, std::string_view name, Access access) {
  // O_NONBLOCK: a pipe or device opened only to read must not hold the run
  // up before it is refused.
  OpenWith(f, name, access == Access::kRead ? O_RDONLY | O_NONBLOCK : O_RDWR, 0);
  if (access == Access::kRead && f.IsOpen()) {
    // A folder, a pipe or a device opens for reading; none is a record
    // file: EISDIR, as an open for writing says of a folder, and ESPIPE
    // for the others, which cannot be read at a position.
    FileInfo info;
    int r = CurrentOs().FileStat(f.fd, &info);
    if (r < 0 || info.kind != FileKind::kRegular) {
      RecordClose(f);
      IoResult();
      SetIoResult(r < 0 ? IoCodeFromErrno(r)
                        : info.kind == FileKind::kDirectory ? uint16_t{EISDIR} : uint16_t{ESPIPE});
    }
  }
}

void RecordCreate(RecordFile& f, std::string_view name, bool exclusive, uint32_t mode) {
  OpenWith(f, name, O_RDWR | O_CREAT | (exclusive ? O_EXCL : O_TRUNC), mode);
}

uint32_t RecordCount(RecordFile& f) {
  uint64_t size = 0;
  if (!CheckOpen(f) || !SizeOf(f, &size)) return 0;
  uint64_t records = size / kRecordSize;
  return records > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(records);
}

void RecordSeek(RecordFile& f, uint32_t r) {
  if (!CheckOpen(f)) return;
  f.pos = static_cast<uint64_t>(r) * kRecordSize;
}

void RecordRead(RecordFile& f, void* buf) { RecordReadMany(f, buf, 1); }

void RecordWrite(RecordFile& f, const void* buf) { RecordWriteMany(f, buf, 1); }

uint32_t RecordReadMany(RecordFile& f, void* buf, uint32_t count) {
  if (!CheckOpen(f)) return 0;
  // The bytes that arrive stay in buf and move the position, also when the
  // read fails or comes short.
  size_t bytes = static_cast<size_t>(count) * kRecordSize;
  size_t got;
  uint16_t code = ReadAll(f.fd, buf, bytes, f.pos, &got);
  f.pos += got;
  SetIoResult(code != 0 ? code : got < bytes ? uint16_t{kIoShortRead} : uint16_t{0});
  return static_cast<uint32_t>(got / kRecordSize);
}

void RecordWriteMany(RecordFile& f, const void* buf, uint32_t count) {
  if (!CheckOpen(f)) return;
  size_t put;
  SetIoResult(WriteAll(f.fd, buf, static_cast<size_t>(count) * kRecordSize, f.pos, &put));
  f.pos += put;
}

bool RecordAtEnd(RecordFile& f) {
  uint64_t size = 0;
  if (!CheckOpen(f) || !SizeOf(f, &size)) return true;
  return f.pos >= size;
}

void RecordClose(RecordFile& f) {
  if (!CheckOpen(f)) return;
  int r = CurrentOs().Close(f.fd);
  f.fd = -1;
  if (r < 0) SetIoResult(IoCodeFromErrno(r));
}
