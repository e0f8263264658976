#include "common/record_file.h"

#include <cerrno>
#include <fcntl.h>

#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/os.h"

namespace {

// Opens the named file under f; a file f had open is closed first, and the
// code of that close is the result when the open itself succeeds.
uint16_t OpenWith(RecordFile& f, std::string_view name, int flags, uint32_t mode) {
  uint16_t closed = f.IsOpen() ? RecordClose(f) : 0;
  int fd = OpenNamed(f.os, name, flags, static_cast<mode_t>(mode));
  if (fd < 0) return IoCodeFromErrno(fd);
  f.fd = fd;
  f.pos = 0;
  return closed;
}

// The file's size in bytes.
uint16_t SizeOf(const RecordFile& f, uint64_t* size) {
  *size = 0;
  if (!f.IsOpen()) return kIoNotOpen;
  FileInfo info;
  int r = f.os.FileStat(f.fd, &info);
  if (r < 0) return IoCodeFromErrno(r);
  *size = info.size;
  return 0;
}

}  // namespace

uint16_t RecordOpen(RecordFile& f, std::string_view name, Access access) {
  // O_NONBLOCK: a pipe or device opened only to read must not hold the run
  // up before it is refused.
  uint16_t code = OpenWith(f, name, access == Access::kRead ? O_RDONLY | O_NONBLOCK : O_RDWR, 0);
  if (access == Access::kRead && f.IsOpen()) {
    // A folder, a pipe or a device opens for reading; none is a record
    // file: EISDIR, as an open for writing says of a folder, and ESPIPE
    // for the others, which cannot be read at a position. The descriptor
    // goes at once; nothing was read through it.
    FileInfo info;
    int r = f.os.FileStat(f.fd, &info);
    uint16_t fault = r < 0 ? IoCodeFromErrno(r) : InputFault(info);
    if (fault != 0) {
      f.os.Close(f.fd);
      f.fd = -1;
      return fault;
    }
  }
  return code;
}

uint16_t RecordCreate(RecordFile& f, std::string_view name, bool exclusive, uint32_t mode) {
  return OpenWith(f, name, O_RDWR | O_CREAT | (exclusive ? O_EXCL : O_TRUNC), mode);
}

uint16_t RecordCount(RecordFile& f, uint32_t* records) {
  uint64_t size;
  uint16_t code = SizeOf(f, &size);
  uint64_t whole = size / kRecordSize;
  *records = whole > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(whole);
  return code;
}

uint16_t RecordSeek(RecordFile& f, uint32_t r) {
  if (!f.IsOpen()) return kIoNotOpen;
  f.pos = static_cast<uint64_t>(r) * kRecordSize;
  return 0;
}

uint16_t RecordRead(RecordFile& f, void* buf) { return RecordReadMany(f, buf, 1); }

uint16_t RecordWrite(RecordFile& f, const void* buf) { return RecordWriteMany(f, buf, 1); }

uint16_t RecordReadMany(RecordFile& f, void* buf, uint32_t count) {
  if (!f.IsOpen()) return kIoNotOpen;
  // The bytes that arrive stay in buf and move the position, also when the
  // read fails or comes short.
  size_t bytes = static_cast<size_t>(count) * kRecordSize;
  size_t got;
  uint16_t code = ReadAll(f.os, f.fd, buf, bytes, f.pos, &got);
  f.pos += got;
  return code != 0 ? code : got < bytes ? uint16_t{kIoShortRead} : uint16_t{0};
}

uint16_t RecordWriteMany(RecordFile& f, const void* buf, uint32_t count) {
  if (!f.IsOpen()) return kIoNotOpen;
  size_t put;
  uint16_t code = WriteAll(f.os, f.fd, buf, static_cast<size_t>(count) * kRecordSize, f.pos, &put);
  f.pos += put;
  return code;
}

uint16_t RecordAtEnd(RecordFile& f, bool* at_end) {
  uint64_t size;
  uint16_t code = SizeOf(f, &size);
  *at_end = code != 0 || f.pos >= size;
  return code;
}

uint16_t RecordClose(RecordFile& f) {
  if (!f.IsOpen()) return kIoNotOpen;
  int r = f.os.Close(f.fd);
  f.fd = -1;
  return IoCodeFromErrno(r);
}
