// SHA-256 (FIPS 180-4), to name a file's bytes in a dry run's report.
#ifndef DRYRUN_SHA256_H_
#define DRYRUN_SHA256_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// Hashes bytes fed in pieces.
class Sha256 {
 public:
  Sha256();
  void Add(std::string_view bytes);
  /// The digest of everything added, as 64 lower-case hex digits; the
  /// hash is spent afterwards.
  std::string HexDigest();

 private:
  void Block(const unsigned char* p);
  uint32_t h_[8];
  unsigned char buf_[64];
  size_t used_ = 0;
  uint64_t bytes_ = 0;
};

/// The hex digest of bytes.
std::string Sha256Hex(std::string_view bytes);

#endif  // DRYRUN_SHA256_H_
