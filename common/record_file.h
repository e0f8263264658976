// Files of fixed 161-byte records over the Os layer. Every operation leaves
// its result code held for the caller to fetch with IoResult().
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
/// True when the position is at or beyond the file's size in bytes.
bool RecordAtEnd(RecordFile& f);
/// Closes the file; it counts as closed even when closing fails.
void RecordClose(RecordFile& f);

/// Deletes the named file.
void EraseFile(std::string_view name);
/// Gives the file a new name; fails when the new name is taken.
void RenameFile(std::string_view from, std::string_view to);

#endif  // COMMON_RECORD_FILE_H_
