// Short texts scanned eight bytes at a time: for the many texts of a few
// dozen bytes that a listing or a script holds, where memchr's start on
// each would cost more than the scan.
#ifndef COMMON_BYTE_WORDS_H_
#define COMMON_BYTE_WORDS_H_

#include <cstdint>
#include <cstring>

/// Eight bytes of text, the first in the lowest bits.
inline uint64_t LoadWord(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  return w;
}

/// Writes the word as eight bytes of text, its lowest bits first.
inline void StoreWord(char* p, uint64_t w) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  std::memcpy(p, &w, sizeof w);
}

/// A word each of whose bytes is c.
constexpr uint64_t WordOf(char c) { return 0x0101010101010101u * static_cast<unsigned char>(c); }

/// The bytes of w that are c, each marked by its top bit: a byte of w ^
/// WordOf(c) is zero just there, and a zero byte both borrows in the
/// subtraction and has its top bit clear. A borrow can mark a byte above
/// the first match too, never one below it, so the lowest mark is exact.
constexpr uint64_t Matches(uint64_t w, char c) {
  uint64_t v = w ^ WordOf(c);
  return (v - 0x0101010101010101u) & ~v & 0x8080808080808080u;
}

/// Where in the word the first marked byte is (0 to 7); marks not 0.
inline size_t FirstMarked(uint64_t marks) { return static_cast<size_t>(__builtin_ctzll(marks)) / 8; }

#endif  // COMMON_BYTE_WORDS_H_
