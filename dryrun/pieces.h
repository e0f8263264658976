// A file's bytes as a dry run keeps them: as what they share with files on
// disk (ranges of an existing file), runs of zeros, and the bytes actually
// written, so that a file the run rebuilds or appends to costs only what
// differs from the disk.
#ifndef DRYRUN_PIECES_H_
#define DRYRUN_PIECES_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "common/os.h"

/// A regular file on disk whose bytes pieces share: opened only to be read,
/// when they are first needed, and closed with the last piece that refers to
/// it. Its bytes are taken to stay as they are.
class DiskFile {
 public:
  DiskFile(Os* os, std::string path, FileId id) : os_(os), path_(std::move(path)), id_(id) {}
  ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;
  const std::string& path() const { return path_; }
  /// pread(2) of the file: bytes read, or -errno (-ESTALE when the name no
  /// longer stands for the file it stood for).
  ssize_t Read(char* p, size_t len, uint64_t at);

 private:
  Os* os_;
  std::string path_;
  FileId id_;
  int fd_ = -1;
  int error_ = 0;  ///< why it could not be opened
};

/// A run of bytes of a file.
struct Piece {
  enum class Kind : uint8_t { kDisk, kZeros, kBytes };
  Kind kind = Kind::kZeros;
  uint64_t length = 0;
  std::shared_ptr<DiskFile> disk;  ///< kDisk: the file, from byte `from`
  uint64_t from = 0;
  std::shared_ptr<std::string> bytes;  ///< kBytes: bytes written, from `from`; only ever appended to
};

/// A file's bytes as pieces back to back.
class Pieces {
 public:
  Pieces() = default;
  /// All of a disk file's `size` bytes.
  Pieces(std::shared_ptr<DiskFile> disk, uint64_t size);

  uint64_t size() const { return size_; }
  /// How many pieces make it up.
  size_t count() const { return pieces_.size(); }
  /// Whether it is all the bytes of the disk file named path, unchanged.
  bool IsDiskFile(const std::string& path, uint64_t disk_size) const;
  /// Whether the regular file `path` on disk holds exactly these bytes: it
  /// is read, through os, only where the pieces do not tell.
  bool SameAsDisk(Os* os, const std::string& path) const;

  /// Cuts or grows to n bytes; new bytes are zero.
  void Resize(uint64_t n);
  /// Writes len bytes at `at` (past the end, the gap reads as zeros).
  void Write(uint64_t at, const char* p, size_t len);
  /// Makes len bytes at `at` zero.
  void Zero(uint64_t at, uint64_t len);
  /// Puts pieces (of some Slice) at `at`.
  void Put(uint64_t at, const std::vector<Piece>& pieces);
  /// Writes len bytes at `at` as the fewest pieces that hold them: where
  /// they are the bytes of `copied` at `copied_at` (bytes the run read,
  /// which a rebuild writes back elsewhere; copied may be this one, or
  /// null), those bytes' pieces; where they are all zeros (a rebuild's
  /// padding), a run of zeros; else the bytes as written.
  void WriteSharing(uint64_t at, const char* p, size_t len, const Pieces* copied, uint64_t copied_at);
  /// The pieces of len bytes at `at` (cut to the end).
  std::vector<Piece> Slice(uint64_t at, uint64_t len) const;
  /// Reads up to len bytes at `at`: bytes read, or -errno from the disk.
  ssize_t Read(uint64_t at, char* p, size_t len) const;
  /// Calls f(bytes) for the bytes in order, a chunk at a time; 0, or -errno
  /// from the disk.
  template <typename F>
  int ForEachChunk(F f) const;

 private:
  /// Makes a piece start at `at` (at most the size).
  void Split(uint64_t at);
  /// Joins the piece that starts at `at` to the one before where they run on.
  void JoinAt(uint64_t at);
  /// Puts one piece of at most the bytes in place at `at`.
  void Place(uint64_t at, Piece piece);

  std::map<uint64_t, Piece> pieces_;  ///< by where they start: no gaps, no overlaps
  uint64_t size_ = 0;
  std::shared_ptr<std::string> tail_;  ///< where written bytes go, while it has room
};

/// Bytes read from disk pieces at a time: what a buffer holds while a file
/// is hashed, compared or checked for a copy, which a larger one would only
/// add to a check's peak memory.
constexpr size_t kPieceChunk = 64 * 1024;
/// kPieceChunk zero bytes, that runs of zeros are read from.
const char* PieceZeros();

template <typename F>
int Pieces::ForEachChunk(F f) const {
  std::unique_ptr<char[]> buf;
  for (const auto& entry : pieces_) {
    const Piece& piece = entry.second;
    for (uint64_t done = 0; done < piece.length;) {
      size_t n = static_cast<size_t>(piece.length - done < kPieceChunk ? piece.length - done : kPieceChunk);
      if (piece.kind == Piece::Kind::kZeros) {
        f(std::string_view(PieceZeros(), n));
      } else if (piece.kind == Piece::Kind::kBytes) {
        n = static_cast<size_t>(piece.length - done);
        f(std::string_view(piece.bytes->data() + piece.from + done, n));
      } else {
        if (!buf) buf.reset(new char[kPieceChunk]);
        ssize_t got = piece.disk->Read(buf.get(), n, piece.from + done);
        if (got < 0) return static_cast<int>(got);
        if (got == 0) return -EIO;  // the disk file shrank
        n = static_cast<size_t>(got);
        f(std::string_view(buf.get(), n));
      }
      done += n;
    }
  }
  return 0;
}

#endif  // DRYRUN_PIECES_H_
