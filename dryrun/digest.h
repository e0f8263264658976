// SHA-256 of bytes fed in pieces, from libcrypto (which uses the CPU's SHA
// instructions where there are any): names a file's bytes in a dry run's
// report.
#ifndef DRYRUN_DIGEST_H_
#define DRYRUN_DIGEST_H_

#include <string>
#include <string_view>

/// Hashes bytes fed in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Add(std::string_view bytes);
  /// The digest of everything added, as 64 lower-case hex digits; the
  /// hash starts afresh afterwards.
  std::string HexDigest();

 private:
  void* ctx_;  ///< the SHA256_CTX
};

/// The hex digest of bytes.
std::string Sha256Hex(std::string_view bytes);

#endif  // DRYRUN_DIGEST_H_
