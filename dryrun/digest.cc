#include "dryrun/digest.h"

#include <cstdlib>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "common/terminal_text.h"

namespace {

EVP_MD_CTX* Ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }

// The library without its configuration file: that file (whatever
// OPENSSL_CONF names) would be read outside the Os layer, and what it
// loads costs a check more memory than the rest of its report.
EVP_MD_CTX* NewCtx() {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  return EVP_MD_CTX_new();
}

// A failure here is a library out of memory or broken: no digest can be
// trusted then, and the report must not give a wrong one.
void Must(int ok) {
  if (ok != 1) std::abort();
}

}  // namespace

Sha256::Sha256() : ctx_(NewCtx()) {
  if (!ctx_) std::abort();
  Must(EVP_DigestInit_ex(Ctx(ctx_), EVP_sha256(), nullptr));
}

Sha256::~Sha256() { EVP_MD_CTX_free(Ctx(ctx_)); }

void Sha256::Add(std::string_view bytes) {
  if (!bytes.empty()) Must(EVP_DigestUpdate(Ctx(ctx_), bytes.data(), bytes.size()));
}

std::string Sha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  Must(EVP_DigestFinal_ex(Ctx(ctx_), digest, &len));
  Must(EVP_DigestInit_ex(Ctx(ctx_), EVP_sha256(), nullptr));
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) {
    hex += kHexDigits[digest[i] >> 4];
    hex += kHexDigits[digest[i] & 15];
  }
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.Add(bytes);
  return hash.HexDigest();
}
