#include "dryrun/digest.h"

// SHA256_Init and its kin are the part of libcrypto that is only SHA-256:
// linked in alone from the static library (see CMakeLists.txt), where its
// EVP interface would bring most of the library.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstdlib>

#include "common/terminal_text.h"

namespace {

SHA256_CTX* Ctx(void* p) { return static_cast<SHA256_CTX*>(p); }

// These calls fail only given no context; a digest that could be wrong
// must not be given.
void Must(int ok) {
  if (ok != 1) std::abort();
}

}  // namespace

Sha256::Sha256() : ctx_(new SHA256_CTX) { Must(SHA256_Init(Ctx(ctx_))); }

Sha256::~Sha256() { delete Ctx(ctx_); }

void Sha256::Add(std::string_view bytes) {
  if (!bytes.empty()) Must(SHA256_Update(Ctx(ctx_), bytes.data(), bytes.size()));
}

std::string Sha256::HexDigest() {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  Must(SHA256_Final(digest, Ctx(ctx_)));
  Must(SHA256_Init(Ctx(ctx_)));
  std::string hex;
  for (unsigned char d : digest) {
    hex += kHexDigits[d >> 4];
    hex += kHexDigits[d & 15];
  }
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.Add(bytes);
  return hash.HexDigest();
}
