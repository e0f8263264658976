#include "common/record_file.h"

#include <cerrno>
#include <fcntl.h>

#include "common/file_names.h"
#include "common/io_result.h"
#include "common/os.h"

namespace {

void Fail(long neg_errno) { SetIoResult(IoCodeFromErrno(neg_errno)); }

bool CheckOpen(const RecordFile& f) {
  if (f.IsOpen()) return true;
  SetIoResult(kIoNotOpen);
  return false;
}

void OpenWith(RecordFile& f, std::string_view name, int flags) {
  if (f.IsOpen()) RecordClose(f);
  OsName os_name(name);
  int fd = os_name.valid ? CurrentOs().Open(os_name.path, flags, 0666) : -ENOENT;
  if (fd < 0) {
    Fail(fd);
    return;
  }
  f.fd = fd;
  f.pos = 0;
}

}  // namespace

void RecordOpen(RecordFile& f, std::string_view name) { OpenWith(f, name, O_RDWR); }

void RecordCreate(RecordFile& f, std::string_view name, bool exclusive) {
  OpenWith(f, name, O_RDWR | O_CREAT | (exclusive ? O_EXCL : O_TRUNC));
}

uint32_t RecordCount(RecordFile& f) {
  if (!CheckOpen(f)) return 0;
  uint64_t size = 0;
  int r = CurrentOs().FileSize(f.fd, &size);
  if (r < 0) {
    Fail(r);
    return 0;
  }
  uint64_t records = size / kRecordSize;
  return records > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(records);
}

void RecordSeek(RecordFile& f, uint32_t r) {
  if (!CheckOpen(f)) return;
  f.pos = static_cast<uint64_t>(r) * kRecordSize;
}

void RecordRead(RecordFile& f, void* buf) {
  if (!CheckOpen(f)) return;
  char* p = static_cast<char*>(buf);
  size_t got = 0;
  while (got < kRecordSize) {
    ssize_t n = CurrentOs().PRead(f.fd, p + got, kRecordSize - got, f.pos);
    if (n < 0) {
      Fail(n);
      return;
    }
    if (n == 0) {
      SetIoResult(kIoShortRead);
      return;
    }
    got += static_cast<size_t>(n);
    f.pos += static_cast<uint64_t>(n);
  }
}

void RecordWrite(RecordFile& f, const void* buf) {
  if (!CheckOpen(f)) return;
  const char* p = static_cast<const char*>(buf);
  size_t put = 0;
  while (put < kRecordSize) {
    ssize_t n = CurrentOs().PWrite(f.fd, p + put, kRecordSize - put, f.pos);
    if (n == 0 || n == -ENOSPC) {
      SetIoResult(kIoShortWrite);
      return;
    }
    if (n < 0) {
      Fail(n);
      return;
    }
    put += static_cast<size_t>(n);
    f.pos += static_cast<uint64_t>(n);
  }
}

bool RecordAtEnd(RecordFile& f) {
  if (!CheckOpen(f)) return true;
  uint64_t size = 0;
  int r = CurrentOs().FileSize(f.fd, &size);
  if (r < 0) {
    Fail(r);
    return true;
  }
  return f.pos >= size;
}

void RecordClose(RecordFile& f) {
  if (!CheckOpen(f)) return;
  int r = CurrentOs().Close(f.fd);
  f.fd = -1;
  if (r < 0) Fail(r);
}

void EraseFile(std::string_view name) {
  OsName os_name(name);
  int r = os_name.valid ? CurrentOs().Unlink(os_name.path) : -ENOENT;
  if (r < 0) Fail(r);
}

void RenameFile(std::string_view from, std::string_view to) {
  OsName old_name(from);
  OsName new_name(to);
  int r = old_name.valid && new_name.valid
              ? CurrentOs().RenameNoReplace(old_name.path, new_name.path)
              : -ENOENT;
  if (r < 0) Fail(r);
}
