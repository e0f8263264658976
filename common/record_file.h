// Files of fixed 161-byte records over the Os layer. Every operation makes
// its calls at once and leaves its result code held for the caller to
// fetch with IoResult(); a failure is reported by the operation that met it.
#ifndef COMMON_RECORD_FILE_H_
#define COMMON_RECORD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr size_t kRecordSize = 161;

/// An open or closed record file with its own byte position.
struct RecordFile {
  int fd = -1;
  uint64_t pos = 0;
  bool IsOpen() const { return fd >= 0; }
};

/// What an opened file may be used for.
enum class Access { kReadWrite, kRead };

/// Opens an existing file at position 0, for reading and writing unless
/// access says it is only read; a file only read must be a regular file
/// (a folder gives EISDIR, a pipe or device ESPIPE, and neither blocks).
void RecordOpen(RecordFile& f, std::string_view name, Access access = Access::kReadWrite);
/// Creates the file (with the permission bits mode, less the umask), or
/// truncates an existing one, for reading and writing at position 0. With
/// exclusive an existing file is never touched: the create fails with
/// EEXIST.
void RecordCreate(RecordFile& f, std::string_view name, bool exclusive = false, uint32_t mode = 0666);
/// Whole records in the file (its size divided by 161); 0 when not open.
uint32_t RecordCount(RecordFile& f);
/// Sets the position to record r; any r is accepted.
void RecordSeek(RecordFile& f, uint32_t r);
/// Reads the 161 bytes at the position. Less than a whole record gives
/// code 100, with the bytes that arrived in buf and the rest unchanged.
void RecordRead(RecordFile& f, void* buf);
/// Writes 161 bytes at the position. A full medium gives code 101.
void RecordWrite(RecordFile& f, const void* buf);
/// Reads count records at the position in one call, as count RecordRead
/// calls would; returns the whole records read (a short one gives 100).
uint32_t RecordReadMany(RecordFile& f, void* buf, uint32_t count);
/// Writes count records at the position in one call, as count RecordWrite
/// calls would.
void RecordWriteMany(RecordFile& f, const void* buf, uint32_t count);
/// True when the position is at or beyond the file's size in bytes.
bool RecordAtEnd(RecordFile& f);
/// Closes the file; it counts as closed even when that fails.
void RecordClose(RecordFile& f);

#endif  // COMMON_RECORD_FILE_H_
