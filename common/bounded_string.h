// Fixed-capacity byte strings: a length byte followed by up to N bytes.
#ifndef COMMON_BOUNDED_STRING_H_
#define COMMON_BOUNDED_STRING_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

/// A string of at most N bytes, laid out as a length byte followed by the
/// bytes (so BoundedString<160> is exactly one 161-byte prompt record).
/// Storing a longer text keeps its first N bytes; any byte value is allowed.
template <size_t N>
struct BoundedString {
  static_assert(N >= 1 && N <= 255, "the length must fit in one byte");
  static constexpr size_t kCapacity = N;

  uint8_t len = 0;
  char data[N] = {};

  BoundedString() = default;
  BoundedString(std::string_view text) { Set(text); }  // NOLINT: implicit by design

  /// Length of the text; a length byte above N (from a record read off
  /// disk) counts as N, so no byte outside the string is ever used.
  size_t size() const { return len > N ? N : len; }
  bool empty() const { return size() == 0; }
  std::string_view View() const { return std::string_view(data, size()); }
  char operator[](size_t i) const { return data[i]; }

  void Clear() { len = 0; }  ///< used by tests only
  /// Sets every byte, the length byte included, to zero.
  void ZeroFill() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

  /// Replaces the text; keeps the first N bytes of a longer one.
  void Set(std::string_view text) {
    size_t n = text.size() < N ? text.size() : N;
    // memmove: text may be a view into this very string.
    if (n) std::memmove(data, text.data(), n);
    len = static_cast<uint8_t>(n);
  }

  /// Appends as much of the text as still fits.
  BoundedString& Append(std::string_view text) {
    size_t have = size();
    size_t n = text.size() < N - have ? text.size() : N - have;
    if (n) std::memmove(data + have, text.data(), n);
    len = static_cast<uint8_t>(have + n);
    return *this;
  }
  BoundedString& Append(char c) { return Append(std::string_view(&c, 1)); }

  bool operator==(std::string_view other) const { return View() == other; }
  bool operator!=(std::string_view other) const { return View() != other; }
};

static_assert(sizeof(BoundedString<160>) == 161, "a prompt record is 161 bytes");

/// Bounded strings of the capacities in use.
using Str60 = BoundedString<60>;    // the script name
using Str79 = BoundedString<79>;    // file names and labels
using Str160 = BoundedString<160>;  // prompt texts, one record image
using Str255 = BoundedString<255>;  // lines and messages

#endif  // COMMON_BOUNDED_STRING_H_
