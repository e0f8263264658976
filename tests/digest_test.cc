// The digest helper: libcrypto's SHA-256 as the report uses it.
#include "dryrun/digest.h"

#include <gtest/gtest.h>

#include <string>

// The standard test vectors, one of them longer than any piece the report
// feeds at a time.
TEST(DigestTest, StandardVectors) {
  struct Case {
    std::string bytes;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sha256Hex(c.bytes), c.digest) << c.bytes.size() << " bytes";
}

// Fed in two pieces cut anywhere around a block's end, or in many, the
// digest is the whole's; after a digest the hash starts afresh.
TEST(DigestTest, PiecesGiveTheDigestOfTheWhole) {
  std::string all;
  for (int i = 0; i < 300; ++i) all += static_cast<char>(i * 7);
  for (size_t cut : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 200u, 300u}) {
    Sha256 hash;
    hash.Add(std::string_view(all).substr(0, cut));
    hash.Add(std::string_view(all).substr(cut));
    EXPECT_EQ(hash.HexDigest(), Sha256Hex(all)) << cut;
  }
  Sha256 hash;
  for (char c : all) hash.Add(std::string_view(&c, 1));
  EXPECT_EQ(hash.HexDigest(), Sha256Hex(all));
  hash.Add("abc");
  EXPECT_EQ(hash.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
