// Files of fixed 161-byte records over the Os layer. Every operation leaves
// its result code held for the caller to fetch with IoResult().
#ifndef COMMON_RECORD_FILE_H_
#define COMMON_RECORD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr size_t kRecordSize = 161;

/// One cached piece of a record file. Blocks start at multiples of their
/// size, which is a multiple of the page size, so that the operating system
/// moves whole pages; records may straddle two blocks.
struct RecordBlock {
  static constexpr size_t kBytes = 256 * 1024;
  uint64_t offset = 0;     ///< where the block starts in the file
  uint64_t last_use = 0;   ///< for choosing the block to reuse
  uint32_t dirty_lo = 0;   ///< bytes [dirty_lo, dirty_hi) wait to be written
  uint32_t dirty_hi = 0;
  uint32_t zero_from = 0;  ///< bytes from here on are left over from earlier use
  bool used = false;
  char data[kBytes];
};

/// Storage for the blocks of one record file (kept by its owner, so that
/// nothing is allocated while the tools run). Sequential work needs two
/// blocks; scattered reads and writes stay fast while they touch no more
/// blocks than there are.
template <size_t N>
struct RecordCache {
  RecordBlock blocks[N];
};

/// An open or closed record file with its own byte position. With a cache
/// attached, reads and writes go through whole blocks: a write reaches the
/// operating system when its block is reused, at RecordFlush or at
/// RecordClose, and a failure then is held for the next write or flush.
struct RecordFile {
  int fd = -1;
  uint64_t pos = 0;
  RecordBlock* cache = nullptr;  ///< the blocks, or none: every record goes to the file
  size_t cache_blocks = 0;
  uint64_t end = 0;          ///< the file's size with unwritten blocks (cached files)
  bool end_known = false;
  uint16_t write_error = 0;  ///< a failed block write, reported by every later write
  uint64_t clock = 0;
  RecordBlock* last = nullptr;  ///< the block used last: sequential work stays in it
  bool IsOpen() const { return fd >= 0; }
};

/// Attaches block storage to a closed file; it serves every later opening.
template <size_t N>
void RecordUseCache(RecordFile& f, RecordCache<N>& cache) {
  f.cache = cache.blocks;
  f.cache_blocks = N;
}

/// Opens an existing file for reading and writing, at position 0.
void RecordOpen(RecordFile& f, std::string_view name);
/// Creates the file, or truncates an existing one, for reading and writing
/// at position 0. With exclusive an existing file is never touched: the
/// create fails with EEXIST.
void RecordCreate(RecordFile& f, std::string_view name, bool exclusive = false);
/// Whole records in the file (its size divided by 161); 0 when not open.
uint32_t RecordCount(RecordFile& f);
/// Sets the position to record r; any r is accepted.
void RecordSeek(RecordFile& f, uint32_t r);
/// Reads the 161 bytes at the position. Less than a whole record gives
/// code 100, with the bytes that arrived in buf and the rest unchanged.
void RecordRead(RecordFile& f, void* buf);
/// Writes 161 bytes at the position. A full medium gives code 101.
void RecordWrite(RecordFile& f, const void* buf);
/// Reads count records at the position, as count RecordRead calls would;
/// returns the whole records read (a short one gives code 100).
uint32_t RecordReadMany(RecordFile& f, void* buf, uint32_t count);
/// Writes count records at the position, as count RecordWrite calls would.
void RecordWriteMany(RecordFile& f, const void* buf, uint32_t count);
/// Which side of RecordCopy failed.
enum class CopySide { kNone, kRead, kWrite };
/// Copies count records from the position of `from` to the position of `to`
/// (both cached), as count RecordRead and RecordWrite calls would, but a
/// block at a time. On a failure the code is held and *failed says which
/// file it was; the records before it have been copied.
void RecordCopy(RecordFile& from, RecordFile& to, uint32_t count, CopySide* failed);
/// Hands every waiting write to the operating system; the code tells
/// whether all of them, and every earlier one, succeeded.
void RecordFlush(RecordFile& f);
/// True when the position is at or beyond the file's size in bytes.
bool RecordAtEnd(RecordFile& f);
/// Flushes and closes the file; it counts as closed even when that fails.
void RecordClose(RecordFile& f);

/// Deletes the named file.
void EraseFile(std::string_view name);
/// Gives the file a new name; fails when the new name is taken.
void RenameFile(std::string_view from, std::string_view to);

#endif  // COMMON_RECORD_FILE_H_
