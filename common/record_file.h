// Files of fixed 161-byte records over the Os layer. Every operation makes
// its calls at once and returns its result code (0 for success): a failure
// is reported by the operation that met it, and by no later one.
#ifndef COMMON_RECORD_FILE_H_
#define COMMON_RECORD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/os.h"

constexpr size_t kRecordSize = 161;

/// An open or closed record file with its own byte position, reached
/// through the Os it was made with.
struct RecordFile {
  explicit RecordFile(Os& os_layer) : os(os_layer) {}
  Os& os;
  int fd = -1;
  uint64_t pos = 0;
  bool IsOpen() const { return fd >= 0; }
};

/// What an opened file may be used for.
enum class Access { kReadWrite, kRead };

/// Opens an existing file at position 0, for reading and writing unless
/// access says it is only read; a file only read must be a regular file
/// (a folder gives EISDIR, a pipe or device ESPIPE, and neither blocks).
[[nodiscard]] uint16_t RecordOpen(RecordFile& f, std::string_view name, Access access = Access::kReadWrite);
/// Creates the file (with the permission bits mode, less the umask), or
/// truncates an existing one, for reading and writing at position 0. With
/// exclusive an existing file is never touched: the create fails with
/// EEXIST.
[[nodiscard]] uint16_t RecordCreate(RecordFile& f, std::string_view name, bool exclusive = false,
                                    uint32_t mode = 0666);
/// *records gets the whole records in the file (its size divided by 161),
/// 0 when the size cannot be had or the file is not open. Used by tests
/// only: the tools work a layout out from a size with LayoutOfSize.
[[nodiscard]] uint16_t RecordCount(RecordFile& f, uint32_t* records);
/// Sets the position to record r; any r is accepted. Only a file that is
/// not open fails (103).
[[nodiscard]] uint16_t RecordSeek(RecordFile& f, uint32_t r);
/// Reads the 161 bytes at the position. Less than a whole record gives
/// code 100, with the bytes that arrived in buf and the rest unchanged.
[[nodiscard]] uint16_t RecordRead(RecordFile& f, void* buf);
/// Writes 161 bytes at the position. A full medium gives code 101.
[[nodiscard]] uint16_t RecordWrite(RecordFile& f, const void* buf);
/// Reads count records at the position in one call, as count RecordRead
/// calls would; the bytes that arrive move the position, also when the
/// read fails or comes short (100).
[[nodiscard]] uint16_t RecordReadMany(RecordFile& f, void* buf, uint32_t count);
/// Writes count records at the position in one call, as count RecordWrite
/// calls would.
[[nodiscard]] uint16_t RecordWriteMany(RecordFile& f, const void* buf, uint32_t count);
/// *at_end gets whether the position is at or beyond the file's size in
/// bytes; true when the size cannot be had or the file is not open.
[[nodiscard]] uint16_t RecordAtEnd(RecordFile& f, bool* at_end);
/// Closes the file; it counts as closed even when that fails.
[[nodiscard]] uint16_t RecordClose(RecordFile& f);

#endif  // COMMON_RECORD_FILE_H_
