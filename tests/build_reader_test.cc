// build's reader over a listing fed whole, where it reads nearly every line
// in one go (its text decoded as its line end is looked for), and fed a
// byte at a time, where each line waits for its LF and its reader reads
// it: both build the same prompt, or say the same faults.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "prompts/build_reader.h"
#include "prompts/built_record.h"

namespace {

using Faults = std::vector<std::pair<uint32_t, std::string>>;

struct Fed {
  explicit Fed() : b([this](uint32_t line, std::string_view why) { faults.emplace_back(line, why); }) {}
  Faults faults;
  ListingBuild b;
  bool ok = false;
};

std::unique_ptr<Fed> Feed(const std::string& listing, size_t piece) {
  auto fed = std::make_unique<Fed>();
  for (size_t at = 0; at < listing.size(); at += piece) FeedListing(fed->b, std::string_view(listing).substr(at, piece));
  fed->ok = EndListing(fed->b);
  return fed;
}

std::string TextOf(const Fed& fed, uint32_t number) {
  PromptRecord rec;
  BuiltRecord(fed.b, number - 1, &rec);
  EXPECT_EQ(std::string(rec.data + rec.size(), PromptRecord::kCapacity - rec.size()),
            std::string(PromptRecord::kCapacity - rec.size(), '\0'))
      << "zero after the text";
  return std::string(rec.View());
}

TEST(BuildReaderTest, ALineReadInOneGoBuildsWhatItsReaderBuilds) {
  const std::string kUnreached = "no 4-character number field reaches prompts 10000 to 64536: ";
  const std::string kBeyond = "no script line reaches prompts above 65535: ";
  struct Case {
    uint32_t number;
    std::string line;  // without its line end
    bool builds;
    std::string text;  // what the prompt holds when it builds
  } cases[] = {
      // The text's last byte: a "^" yields nothing, a "[" is itself, and
      // trailing tildes become blanks but the first.
      {1, "0001   ab^", true, "ab"},
      {1, "0001   ^", true, ""},
      {1, "0001   ab[", true, "ab["},
      {1, "0001   [", true, "["},
      {1, "0001   a~~", true, "a  "},
      {1, "0001   ~", true, "~"},
      {1, "0001   ^^^", true, "^"},
      {1, "0001   ", true, ""},
      // Pairs where sixteen and eight bytes are read at a time.
      {2, "0002   " + std::string(15, 'a') + "[[[1m", true, std::string(15, 'a') + "\x1b[1m"},
      {2, "0002   " + std::string(16, 'a') + "^", true, std::string(16, 'a')},
      {2, "0002   " + std::string(7, 'a') + "^M" + std::string(30, 'b'), true,
       std::string(7, 'a') + "\r" + std::string(30, 'b')},
      {2, "0002   " + std::string(31, 'a') + "[Z[", true, std::string(31, 'a') + "[Z["},
      // The longest text a line carries, and one byte more.
      {3, "0003   " + [] { std::string s; for (int i = 0; i < 124; ++i) s += "^M"; return s; }(), true,
       std::string(124, '\r')},
      {3, "0003   " + [] { std::string s; for (int i = 0; i < 124; ++i) s += "^M"; return s; }() + "a", false, ""},
      {3, "0003   " + std::string(161, 'a'), false, ""},
      // The "!" lines, by their reasons; a reason not the number's.
      {10000, "!10000 " + kUnreached + "x^", true, "x"},
      {64536, "!64536 " + kUnreached + "[[[", true, "\x1b["},
      {65536, "!65536 " + kBeyond + "~~", true, "~ "},
      {65536, "!65536 " + kUnreached + "x", false, ""},
      {10000, "!10000 " + kUnreached.substr(0, kUnreached.size() - 1), false, ""},
      // Not a line either reads in one go: a field list does not write.
      {1, "1      x", true, "x"},
      {1, "0001  x", false, ""},
  };
  const std::string header = "# P.DAT: 131070 records, 65535 prompts per set, 1 holds text\n";
  const std::string filler = "0009   " + std::string(100, 'f') + "\n";
  for (const Case& c : cases) {
    for (const char* end : {"\n", "\r\n"}) {
      // The line last, where the piece ends soon after it, and first,
      // with a long line after it.
      for (const std::string& listing : {header + filler + c.line + end, header + c.line + end + filler}) {
        std::unique_ptr<Fed> whole = Feed(listing, listing.size());
        std::unique_ptr<Fed> bytes = Feed(listing, 1);
        std::string what = c.line + (end[0] == '\r' ? " CR LF" : " LF");
        EXPECT_EQ(whole->faults, bytes->faults) << what;
        EXPECT_EQ(whole->ok, c.builds) << what;
        EXPECT_EQ(bytes->ok, c.builds) << what;
        if (!c.builds || !whole->ok || !bytes->ok) continue;
        EXPECT_EQ(TextOf(*whole, c.number), c.text) << what;
        EXPECT_EQ(TextOf(*bytes, c.number), c.text) << what;
        EXPECT_EQ(TextOf(*whole, 9), std::string(100, 'f')) << what;
      }
    }
  }
}

}  // namespace
