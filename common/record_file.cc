#include "common/record_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "common/file_names.h"
#include "common/io_result.h"
#include "common/os.h"

namespace {

// The cached blocks of f, for range-for.
struct BlockRange {
  RecordBlock* first;
  RecordBlock* last;
  RecordBlock* begin() const { return first; }
  RecordBlock* end() const { return last; }
};
BlockRange Blocks(RecordFile& f) { return {f.cache, f.cache + f.cache_blocks}; }

uint16_t CodeOf(long neg_errno) { return IoCodeFromErrno(neg_errno); }
void Fail(long neg_errno) { SetIoResult(CodeOf(neg_errno)); }

bool CheckOpen(const RecordFile& f) {
  if (f.IsOpen()) return true;
  SetIoResult(kIoNotOpen);
  return false;
}

// Writes len bytes at offset; *done gets the bytes written. 0, or the code
// of the failure (a full medium is a short write, 101).
uint16_t WriteAt(int fd, const char* p, size_t len, uint64_t offset, size_t* done) {
  *done = 0;
  while (*done < len) {
    ssize_t n = CurrentOs().PWrite(fd, p + *done, len - *done, offset + *done);
    if (n == 0 || n == -ENOSPC) return kIoShortWrite;
    if (n < 0) return CodeOf(n);
    *done += static_cast<size_t>(n);
  }
  return 0;
}

// Reads up to len bytes at offset; *done gets the bytes read (fewer than
// len only at the end of the file). 0, or the code of the failure: a
// failure after some bytes is a failure, so the rest of a block never
// passes for zeros.
uint16_t ReadAt(int fd, char* p, size_t len, uint64_t offset, size_t* done) {
  *done = 0;
  while (*done < len) {
    ssize_t n = CurrentOs().PRead(fd, p + *done, len - *done, offset + *done);
    if (n < 0) return CodeOf(n);
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return 0;
}

// Writes a block's waiting bytes; a failure is kept for the next write.
void FlushBlock(RecordFile& f, RecordBlock& b) {
  if (b.dirty_hi <= b.dirty_lo) return;
  size_t done;
  uint16_t code = WriteAt(f.fd, b.data + b.dirty_lo, b.dirty_hi - b.dirty_lo, b.offset + b.dirty_lo, &done);
  if (code != 0 && f.write_error == 0) f.write_error = code;
  b.dirty_lo = b.dirty_hi = 0;
}

// Learns the file's size once, for a cached file.
bool KnowEnd(RecordFile& f) {
  if (f.end_known) return true;
  uint64_t size = 0;
  int r = CurrentOs().FileSize(f.fd, &size, nullptr);
  if (r < 0) {
    Fail(r);
    return false;
  }
  f.end = size;
  f.end_known = true;
  return true;
}

// The cached block holding offset, loaded from the file unless it lies
// wholly past the end. Null (code held) when it cannot be read.
RecordBlock* BlockAt(RecordFile& f, uint64_t offset) {
  uint64_t start = offset - offset % RecordBlock::kBytes;
  if (f.last && f.last->used && f.last->offset == start) return f.last;
  // A hit, else a free block, else the one used longest ago.
  RecordBlock* victim = nullptr;
  for (RecordBlock& b : Blocks(f)) {
    if (b.used && b.offset == start) {
      b.last_use = ++f.clock;
      f.last = &b;
      return &b;
    }
    if (!b.used) {
      if (!victim || victim->used) victim = &b;
    } else if (!victim || (victim->used && b.last_use < victim->last_use)) {
      victim = &b;
    }
  }
  FlushBlock(f, *victim);
  victim->used = false;
  if (start >= f.end) {
    victim->zero_from = 0;  // past the end: zeroed as it is used
  } else {
    size_t n;
    if (uint16_t code = ReadAt(f.fd, victim->data, RecordBlock::kBytes, start, &n)) {
      SetIoResult(code);
      return nullptr;
    }
    std::memset(victim->data + n, 0, RecordBlock::kBytes - n);
    victim->zero_from = RecordBlock::kBytes;
  }
  victim->offset = start;
  victim->used = true;
  victim->last_use = ++f.clock;
  f.last = victim;
  return victim;
}

// Makes the block's bytes up to `upto` readable: bytes past zero_from read
// as zero.
void ReadyToRead(RecordBlock& b, size_t upto) {
  if (upto <= b.zero_from) return;
  std::memset(b.data + b.zero_from, 0, RecordBlock::kBytes - b.zero_from);
  b.zero_from = RecordBlock::kBytes;
}

// Notes that n bytes at `at` were put into the block and wait to be written;
// a gap before them is zeroed.
void MarkWritten(RecordBlock& b, uint32_t at, size_t n) {
  if (at > b.zero_from) std::memset(b.data + b.zero_from, 0, at - b.zero_from);
  uint32_t hi = at + static_cast<uint32_t>(n);
  if (hi > b.zero_from) b.zero_from = hi;
  if (b.dirty_hi <= b.dirty_lo) {
    b.dirty_lo = at;
    b.dirty_hi = hi;
  } else {
    if (at < b.dirty_lo) b.dirty_lo = at;
    if (hi > b.dirty_hi) b.dirty_hi = hi;
  }
}

void ResetCache(RecordFile& f, bool new_file) {
  f.end = 0;
  f.end_known = new_file;
  f.write_error = 0;
  f.last = nullptr;
  if (f.cache) {
    for (RecordBlock& b : Blocks(f)) {
      b.used = false;
      b.dirty_lo = b.dirty_hi = 0;
    }
  }
}

void OpenWith(RecordFile& f, std::string_view name, int flags, bool new_file) {
  if (f.IsOpen()) RecordClose(f);
  OsName os_name(name);
  int fd = os_name.valid ? CurrentOs().Open(os_name.path, flags, 0666) : -ENOENT;
  if (fd < 0) {
    Fail(fd);
    return;
  }
  f.fd = fd;
  f.pos = 0;
  ResetCache(f, new_file);
}

// Reads `bytes` at the position through the blocks; a read past the end
// gives what is there and code 100. Returns the bytes read.
size_t CachedRead(RecordFile& f, char* buf, size_t bytes) {
  if (!KnowEnd(f)) return 0;
  uint64_t there = f.pos < f.end ? f.end - f.pos : 0;
  size_t want = there < bytes ? static_cast<size_t>(there) : bytes;
  size_t got = 0;
  while (got < want) {
    RecordBlock* b = BlockAt(f, f.pos);
    if (!b) return got;
    size_t at = static_cast<size_t>(f.pos - b->offset);
    size_t n = RecordBlock::kBytes - at < want - got ? RecordBlock::kBytes - at : want - got;
    ReadyToRead(*b, at + n);
    std::memcpy(buf + got, b->data + at, n);
    got += n;
    f.pos += n;
  }
  if (got < bytes) SetIoResult(kIoShortRead);
  return got;
}

// Writes `bytes` at the position into the blocks.
void CachedWrite(RecordFile& f, const char* buf, size_t bytes) {
  if (!KnowEnd(f)) return;
  size_t put = 0;
  while (put < bytes && f.write_error == 0) {
    RecordBlock* b = BlockAt(f, f.pos);
    if (!b) return;
    uint32_t at = static_cast<uint32_t>(f.pos - b->offset);
    size_t n = RecordBlock::kBytes - at < bytes - put ? RecordBlock::kBytes - at : bytes - put;
    std::memcpy(b->data + at, buf + put, n);
    MarkWritten(*b, at, n);
    put += n;
    f.pos += n;
    if (f.pos > f.end) f.end = f.pos;
  }
  if (f.write_error != 0) SetIoResult(f.write_error);
}

}  // namespace

void RecordCopy(RecordFile& from, RecordFile& to, uint32_t count, CopySide* failed) {
  *failed = CopySide::kNone;
  if (!from.cache || !to.cache) {  // record by record
    char buf[kRecordSize];
    for (uint32_t i = 0; i < count; ++i) {
      RecordRead(from, buf);
      if (IoCodeHeld()) {
        *failed = CopySide::kRead;
        return;
      }
      RecordWrite(to, buf);
      if (IoCodeHeld()) {
        *failed = CopySide::kWrite;
        return;
      }
    }
    return;
  }
  if (!CheckOpen(from) || !KnowEnd(from)) {
    *failed = CopySide::kRead;
    return;
  }
  if (!CheckOpen(to) || !KnowEnd(to)) {
    *failed = CopySide::kWrite;
    return;
  }
  uint64_t want = static_cast<uint64_t>(count) * kRecordSize;
  uint64_t there = from.pos < from.end ? from.end - from.pos : 0;
  uint64_t left = want < there ? want : there - there % kRecordSize;
  uint64_t tail = want > left ? there - left : 0;  // bytes of a short last record
  while (left > 0 && to.write_error == 0) {
    RecordBlock* src = BlockAt(from, from.pos);
    if (!src) {
      *failed = CopySide::kRead;
      return;
    }
    RecordBlock* dst = BlockAt(to, to.pos);
    if (!dst) {
      *failed = CopySide::kWrite;
      return;
    }
    size_t src_at = static_cast<size_t>(from.pos - src->offset);
    uint32_t dst_at = static_cast<uint32_t>(to.pos - dst->offset);
    size_t n = RecordBlock::kBytes - src_at;
    if (RecordBlock::kBytes - dst_at < n) n = RecordBlock::kBytes - dst_at;
    if (left < n) n = static_cast<size_t>(left);
    ReadyToRead(*src, src_at + n);
    std::memcpy(dst->data + dst_at, src->data + src_at, n);
    MarkWritten(*dst, dst_at, n);
    from.pos += n;
    to.pos += n;
    if (to.pos > to.end) to.end = to.pos;
    left -= n;
  }
  if (to.write_error != 0) {
    SetIoResult(to.write_error);
    *failed = CopySide::kWrite;
  } else if (tail > 0 || want > there) {
    // The next record is incomplete: it is read as far as it goes.
    from.pos += tail < kRecordSize ? tail : kRecordSize;
    SetIoResult(kIoShortRead);
    *failed = CopySide::kRead;
  }
}

void RecordOpen(RecordFile& f, std::string_view name) { OpenWith(f, name, O_RDWR, false); }

void RecordCreate(RecordFile& f, std::string_view name, bool exclusive) {
  OpenWith(f, name, O_RDWR | O_CREAT | (exclusive ? O_EXCL : O_TRUNC), true);
}

uint32_t RecordCount(RecordFile& f) {
  if (!CheckOpen(f)) return 0;
  uint64_t size = 0;
  int r = CurrentOs().FileSize(f.fd, &size, nullptr);
  if (r < 0) {
    Fail(r);
    return 0;
  }
  if (f.cache) {
    // Blocks not yet written may reach past what the file holds now.
    if (!f.end_known || size > f.end) f.end = size;
    f.end_known = true;
    size = f.end;
  }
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
  char* p = static_cast<char*>(buf);
  size_t bytes = static_cast<size_t>(count) * kRecordSize;
  if (f.cache) return static_cast<uint32_t>(CachedRead(f, p, bytes) / kRecordSize);
  // The bytes that arrive stay in buf and move the position, also when the
  // read fails or comes short.
  size_t got;
  uint16_t code = ReadAt(f.fd, p, bytes, f.pos, &got);
  f.pos += got;
  SetIoResult(code != 0 ? code : got < bytes ? uint16_t{kIoShortRead} : uint16_t{0});
  return static_cast<uint32_t>(got / kRecordSize);
}

void RecordWriteMany(RecordFile& f, const void* buf, uint32_t count) {
  if (!CheckOpen(f)) return;
  const char* p = static_cast<const char*>(buf);
  size_t bytes = static_cast<size_t>(count) * kRecordSize;
  if (f.cache) {
    CachedWrite(f, p, bytes);
    return;
  }
  size_t put;
  uint16_t code = WriteAt(f.fd, p, bytes, f.pos, &put);
  f.pos += put;
  SetIoResult(code);
}

void RecordFlush(RecordFile& f) {
  if (!CheckOpen(f) || !f.cache) return;
  for (RecordBlock& b : Blocks(f)) {
    if (b.used) FlushBlock(f, b);
  }
  if (f.write_error != 0) SetIoResult(f.write_error);
}

bool RecordAtEnd(RecordFile& f) {
  if (!CheckOpen(f)) return true;
  if (f.cache) {
    if (!KnowEnd(f)) return true;
    return f.pos >= f.end;
  }
  uint64_t size = 0;
  int r = CurrentOs().FileSize(f.fd, &size, nullptr);
  if (r < 0) {
    Fail(r);
    return true;
  }
  return f.pos >= size;
}

void RecordClose(RecordFile& f) {
  if (!CheckOpen(f)) return;
  if (f.cache) RecordFlush(f);
  int r = CurrentOs().Close(f.fd);
  f.fd = -1;
  ResetCache(f, false);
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
