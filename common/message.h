// Numbers as text and composed messages, for both tools.
#ifndef COMMON_MESSAGE_H_
#define COMMON_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "common/bounded_string.h"

/// The number in decimal: no leading zeros or blanks, '-' only when negative.
/// Returns a view into buf, which needs 12 bytes.
std::string_view Long2Str(int32_t value, char (&buf)[12]);

/// A number in decimal, for composing messages: a signed one, or an
/// unsigned count, which is never shown negative. Lives as long as the full
/// expression that made it.
class Dec {
 public:
  explicit Dec(int32_t n);
  explicit Dec(uint32_t n);
  explicit Dec(uint64_t n);
  Dec(const Dec&) = delete;
  Dec& operator=(const Dec&) = delete;
  operator std::string_view() const { return text_; }  // NOLINT: used in Compose

 private:
  char buf_[21];
  std::string_view text_;
};

/// A text's bytes (at most 160, a prompt's) as two lower-case hex digits
/// each, with a blank between bytes when spaced, for composing lines; lives
/// as long as the full expression that made it.
class Hex {
 public:
  Hex(std::string_view bytes, bool spaced);
  Hex(const Hex&) = delete;
  Hex& operator=(const Hex&) = delete;
  operator std::string_view() const { return std::string_view(buf_, size_); }  // NOLINT: used in Compose

 private:
  char buf_[3 * Str160::kCapacity];
  size_t size_ = 0;
};

/// What n counts, in the singular or the plural: the words written after a
/// count, as in "1 conflict", "2 conflicts", "0 conflicts".
inline std::string_view Plural(uint64_t n, std::string_view one, std::string_view many) { return n == 1 ? one : many; }

/// The parts joined, kept to 255 bytes.
Str255 Compose(std::initializer_list<std::string_view> parts);

/// A line assembled from parts in a buffer of N bytes: each part goes in
/// as far as it fits, and what does not fit is dropped. `keep` bytes at the
/// end are kept for what ends the line (End).
template <size_t N>
struct LineBuffer {
  explicit LineBuffer(size_t keep = 0) : limit(N - keep) {}
  char data[N];
  size_t size = 0;
  size_t limit;  ///< where the parts stop

  LineBuffer& Add(std::string_view text) {
    size_t n = text.size() < limit - size ? text.size() : limit - size;
    if (n) std::memcpy(data + size, text.data(), n);
    size += n;
    return *this;
  }
  LineBuffer& Add(std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) Add(part);
    return *this;
  }
  /// Appends what ends the line, into the room kept for it.
  void End(std::string_view end) {
    limit = N;
    Add(end);
  }
  std::string_view View() const { return std::string_view(data, size); }
};

/// What the message of a folder whose names could not be made durable (its
/// fsync failed) says before the name of the file in it.
inline constexpr std::string_view kFolderWriteFailed = "Error writing the folder of ";

/// what + name + ", Error: " + code: the message of a failed file operation,
/// as in "Error writing PROMPTS.DAT, Error: 28".
Str255 FileMessage(std::string_view what, std::string_view name, uint16_t code);

#endif  // COMMON_MESSAGE_H_
