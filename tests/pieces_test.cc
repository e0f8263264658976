// A file's bytes as pieces: every operation gives the bytes a plain string
// would hold, and a file rebuilt from disk ranges and zeros stays a few
// pieces.
#include "dryrun/pieces.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/os.h"
#include "tests/test_util.h"

namespace {

class PiecesTest : public ::testing::Test {
 protected:
  // A disk file holding bytes, as the view shares it.
  std::shared_ptr<DiskFile> Disk(const std::string& name, const std::string& bytes) {
    WriteFileBytes(dir_ / name, bytes);
    FileInfo info;
    EXPECT_EQ(PosixOs().Stat((dir_ / name).c_str(), &info), 0);
    return std::make_shared<DiskFile>(&PosixOs(), dir_ / name, info.id);
  }
  static std::string All(const Pieces& p) {
    std::string out(static_cast<size_t>(p.size()), '?');
    EXPECT_EQ(p.Read(0, &out[0], out.size()), static_cast<ssize_t>(out.size()));
    std::string chunks;
    EXPECT_EQ(p.ForEachChunk([&chunks](std::string_view c) { chunks.append(c.data(), c.size()); }), 0);
    EXPECT_TRUE(SameBytes(chunks, out));
    return out;
  }
  TempDir dir_;
};

// Random writes, zero runs, copies of slices (also of the file into itself),
// cuts and growth, against the same steps on a string.
TEST_F(PiecesTest, EveryStepGivesWhatAStringWouldHold) {
  std::mt19937 rng(19);
  std::string disk_bytes;
  for (int i = 0; i < 5000; ++i) disk_bytes += static_cast<char>(rng());
  auto disk = Disk("D", disk_bytes);
  for (int round = 0; round < 40; ++round) {
    Pieces p(disk, disk_bytes.size());
    std::string model = disk_bytes;
    for (int step = 0; step < 60; ++step) {
      uint64_t at = rng() % (model.size() + 300);
      size_t len = rng() % 700;
      switch (rng() % 5) {
        case 0: {
          std::string bytes;
          for (size_t i = 0; i < len; ++i) bytes += static_cast<char>('a' + rng() % 26);
          p.Write(at, bytes.data(), bytes.size());
          if (model.size() < at + len) model.resize(at + len, '\0');
          model.replace(at, len, bytes);
          break;
        }
        case 1:
          p.Zero(at, len);
          if (len > 0 && model.size() < at + len) model.resize(at + len, '\0');
          if (len > 0) model.replace(at, len, std::string(len, '\0'));
          break;
        case 2: {
          uint64_t from = rng() % (model.size() + 1);
          std::string copied = model.substr(from, len);
          p.Put(at, p.Slice(from, len));
          if (!copied.empty() && model.size() < at + copied.size()) model.resize(at + copied.size(), '\0');
          if (!copied.empty()) model.replace(at, copied.size(), copied);
          break;
        }
        case 3:
          p.Resize(at);
          model.resize(at, '\0');
          break;
        case 4: {
          std::string got(len, '?');
          ssize_t n = p.Read(at, &got[0], len);
          ASSERT_EQ(n, static_cast<ssize_t>(at < model.size() ? std::min<size_t>(len, model.size() - at) : 0));
          ASSERT_EQ(got.substr(0, static_cast<size_t>(n)), model.substr(std::min<size_t>(at, model.size()), n));
          break;
        }
      }
      ASSERT_EQ(p.size(), model.size()) << round << " " << step;
    }
    ASSERT_TRUE(SameBytes(All(p), model)) << round;
  }
  EXPECT_EQ(ReadFileBytes(dir_ / "D"), disk_bytes) << "the disk file is only read";
}

// A rebuild: each old set copied in batches, then blank records; it stays
// one piece per set and padding, however many batches; and a later write
// into a copied range leaves the range it came from as it was.
TEST_F(PiecesTest, CopiedRangesAndZerosStayFewPieces) {
  std::string old;
  for (int i = 0; i < 100000; ++i) old += static_cast<char>(i % 251);
  auto disk = Disk("OLD", old);
  Pieces from(disk, old.size());
  Pieces rebuilt;
  for (uint64_t set = 0; set < 2; ++set) {
    for (uint64_t at = 0; at < 50000; at += 4096) {
      uint64_t n = std::min<uint64_t>(4096, 50000 - at);
      rebuilt.Put(rebuilt.size(), from.Slice(set * 50000 + at, n));
    }
    for (int batch = 0; batch < 10; ++batch) rebuilt.Zero(rebuilt.size(), 1000);
  }
  EXPECT_EQ(rebuilt.count(), 4u);
  std::string want = old.substr(0, 50000) + std::string(10000, '\0') + old.substr(50000) + std::string(10000, '\0');
  EXPECT_TRUE(SameBytes(All(rebuilt), want));
  rebuilt.Write(10, "new", 3);
  want.replace(10, 3, "new");
  EXPECT_TRUE(SameBytes(All(rebuilt), want));
  EXPECT_TRUE(SameBytes(All(from), old));
  EXPECT_TRUE(from.IsDiskFile(dir_ / "OLD", old.size()));
  EXPECT_FALSE(rebuilt.IsDiskFile(dir_ / "OLD", rebuilt.size()));
}

// A write is kept as what it is: bytes read before (a rebuild's copy) as
// those bytes' own pieces, once a second read shows they are the same;
// zeros as a run of zeros; anything else, and a copy too short to be worth
// the second read, as the bytes written.
TEST_F(PiecesTest, AWriteSharesTheBytesItCopies) {
  std::string old;
  for (int i = 0; i < 20000; ++i) old += static_cast<char>(1 + i % 250);
  auto disk = Disk("OLD", old);
  Pieces from(disk, old.size());
  auto kinds = [](const Pieces& p) {
    std::string k;
    for (const Piece& piece : p.Slice(0, p.size())) k += "dzb"[static_cast<int>(piece.kind)];
    return k;
  };
  struct Case {
    const char* what;
    uint64_t at;
    size_t len;
    bool altered;  // one byte of the copy changed
    bool zeros;    // the bytes written are zeros, not the copy's
    std::string kinds;
  } cases[] = {
      {"a copy", 1000, 4096, false, false, "d"},
      {"a copy of a whole file", 0, 20000, false, false, "d"},
      {"a copy with one byte changed", 1000, 4096, true, false, "b"},
      {"a copy too short to be taken for one", 1000, 100, false, false, "b"},
      {"zeros", 0, 8192, false, true, "z"},
  };
  for (const Case& c : cases) {
    std::string bytes = c.zeros ? std::string(c.len, '\0') : old.substr(c.at, c.len);
    if (c.altered) bytes[c.len / 2] ^= 1;
    Pieces to;
    to.WriteSharing(0, bytes.data(), bytes.size(), &from, c.at);
    EXPECT_EQ(kinds(to), c.kinds) << c.what;
    EXPECT_TRUE(SameBytes(All(to), bytes)) << c.what;
  }
  // A file that copies its own bytes elsewhere in itself.
  Pieces self(disk, old.size());
  std::string read(5000, '?');
  ASSERT_EQ(self.Read(2000, &read[0], read.size()), 5000);
  self.WriteSharing(15000, read.data(), read.size(), &self, 2000);
  std::string want = old.substr(0, 15000) + old.substr(2000, 5000);
  EXPECT_EQ(kinds(self), "dd") << "the file's start, then the range it copied";
  EXPECT_TRUE(SameBytes(All(self), want));
  // Without a copy to compare with, the bytes themselves.
  Pieces plain;
  plain.WriteSharing(0, read.data(), read.size(), nullptr, 0);
  EXPECT_EQ(kinds(plain), "b");
}

// Whether pieces hold exactly a disk file's bytes: the file itself is known
// without a read; the same bytes put together otherwise are read and
// compared; one byte, the size, or a name that is a link makes them differ.
TEST_F(PiecesTest, SameAsDiskComparesWithTheFileUnderTheName) {
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i % 241);
  auto disk = Disk("F", bytes);
  Pieces whole(disk, bytes.size());
  EXPECT_TRUE(whole.SameAsDisk(&PosixOs(), dir_ / "F"));
  Pieces rebuilt;
  rebuilt.Write(0, bytes.data(), 70000);
  rebuilt.Put(70000, whole.Slice(70000, bytes.size() - 70000));
  EXPECT_TRUE(rebuilt.SameAsDisk(&PosixOs(), dir_ / "F"));
  Pieces changed(disk, bytes.size());
  changed.Write(299999, "x", 1);
  EXPECT_FALSE(changed.SameAsDisk(&PosixOs(), dir_ / "F"));
  Pieces shorter(disk, bytes.size());
  shorter.Resize(bytes.size() - 1);
  EXPECT_FALSE(shorter.SameAsDisk(&PosixOs(), dir_ / "F"));
  ASSERT_EQ(symlink("F", (dir_ / "L").c_str()), 0);
  EXPECT_FALSE(whole.SameAsDisk(&PosixOs(), dir_ / "L"));
  EXPECT_FALSE(whole.SameAsDisk(&PosixOs(), dir_ / "missing"));
  // A file of zeros, against zero runs.
  Disk("Z", std::string(200000, '\0'));
  Pieces zeros;
  zeros.Resize(200000);
  EXPECT_TRUE(zeros.SameAsDisk(&PosixOs(), dir_ / "Z"));
  zeros.Write(100000, "\1", 1);
  EXPECT_FALSE(zeros.SameAsDisk(&PosixOs(), dir_ / "Z"));
}

// A disk file that is no longer the one the pieces were made of is never
// read as if it were.
TEST_F(PiecesTest, AReplacedDiskFileIsNotRead) {
  auto disk = Disk("F", "original");
  Pieces p(disk, 8);
  WriteFileBytes(dir_ / "G", "impostor");
  ASSERT_EQ(rename((dir_ / "G").c_str(), (dir_ / "F").c_str()), 0);
  char buf[8];
  EXPECT_EQ(p.Read(0, buf, sizeof buf), -ESTALE);
}

}  // namespace
