#include "dryrun/pieces.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>

namespace {

/// Written bytes are kept in buffers of at most this many bytes, each only
/// ever appended to: a piece that refers to some of its bytes never sees
/// them change.
constexpr size_t kBufferCap = 64 * 1024;
/// A write this long or longer may be a copy of bytes read before.
constexpr size_t kCopyAtLeast = 512;

// Whether b runs on where a ends, so that the two can be one piece.
bool RunsOn(const Piece& a, const Piece& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Piece::Kind::kZeros:
      return true;
    case Piece::Kind::kDisk:
      return a.disk == b.disk && a.from + a.length == b.from;
    case Piece::Kind::kBytes:
      return a.bytes == b.bytes && a.from + a.length == b.from;
  }
  return false;
}

// The piece without its first `skip` bytes.
Piece Tail(Piece piece, uint64_t skip) {
  piece.from += skip;
  piece.length -= skip;
  return piece;
}

// Zeros that are only ever read. Not const: a const array would be part
// of the program's file, and every page of it read would count as memory
// the process holds; pages of this one that are only read are the
// kernel's one shared page of zeros.
char g_zeros[kPieceChunk];

bool AllZero(const char* p, size_t len) {
  while (len > 0) {
    size_t n = std::min(len, kPieceChunk);
    if (std::memcmp(p, g_zeros, n) != 0) return false;
    p += n;
    len -= n;
  }
  return true;
}

}  // namespace

const char* PieceZeros() { return g_zeros; }

DiskFile::~DiskFile() {
  if (fd_ >= 0) os_->Close(fd_);
}

ssize_t DiskFile::Read(char* p, size_t len, uint64_t at) {
  if (fd_ < 0 && error_ == 0) {
    // Read only, never waiting: the file was judged a regular file before.
    int fd = os_->Open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0);
    FileInfo info;
    if (fd >= 0 && (os_->FileStat(fd, &info) != 0 || info.kind != FileKind::kRegular || !(info.id == id_))) {
      os_->Close(fd);
      fd = -ESTALE;
    }
    if (fd < 0) error_ = fd;
    fd_ = fd;
  }
  if (error_ != 0) return error_;
  return os_->PRead(fd_, p, len, at);
}

Pieces::Pieces(std::shared_ptr<DiskFile> disk, uint64_t size) : size_(size) {
  if (size == 0) return;
  Piece piece;
  piece.kind = Piece::Kind::kDisk;
  piece.length = size;
  piece.disk = std::move(disk);
  pieces_[0] = piece;
}

bool Pieces::IsDiskFile(const std::string& path, uint64_t disk_size) const {
  if (size_ != disk_size) return false;
  if (size_ == 0) return true;
  const Piece& only = pieces_.begin()->second;
  return pieces_.size() == 1 && only.kind == Piece::Kind::kDisk && only.from == 0 && only.disk->path() == path;
}

void Pieces::Split(uint64_t at) {
  if (at >= size_) return;
  auto it = pieces_.upper_bound(at);
  --it;  // the piece that holds `at`
  if (it->first == at) return;
  uint64_t skip = at - it->first;
  Piece rest = Tail(it->second, skip);
  it->second.length = skip;
  pieces_.emplace(at, rest);
}

void Pieces::JoinAt(uint64_t at) {
  auto it = pieces_.find(at);
  if (it == pieces_.end() || it == pieces_.begin()) return;
  auto before = std::prev(it);
  if (!RunsOn(before->second, it->second)) return;
  before->second.length += it->second.length;
  pieces_.erase(it);
}

void Pieces::Resize(uint64_t n) {
  if (n < size_) {
    Split(n);
    pieces_.erase(pieces_.lower_bound(n), pieces_.end());
    size_ = n;
  } else if (n > size_) {
    Piece zeros;
    zeros.length = n - size_;
    uint64_t at = size_;
    pieces_[at] = zeros;
    size_ = n;
    JoinAt(at);
  }
}

void Pieces::Place(uint64_t at, Piece piece) {
  uint64_t end = at + piece.length;
  if (at > size_) Resize(at);
  Split(at);
  Split(end);
  pieces_.erase(pieces_.lower_bound(at), pieces_.lower_bound(end));
  pieces_[at] = std::move(piece);
  if (end > size_) size_ = end;
  JoinAt(end);
  JoinAt(at);
}

void Pieces::Write(uint64_t at, const char* p, size_t len) {
  if (len == 0) {
    if (at > size_) Resize(at);
    return;
  }
  if (!tail_ || tail_->size() + len > kBufferCap) {
    tail_ = std::make_shared<std::string>();
    tail_->reserve(len < kBufferCap ? kBufferCap / 16 : len);
  }
  Piece piece;
  piece.kind = Piece::Kind::kBytes;
  piece.length = len;
  piece.bytes = tail_;
  piece.from = tail_->size();
  tail_->append(p, len);
  Place(at, std::move(piece));
}

void Pieces::Zero(uint64_t at, uint64_t len) {
  if (len == 0) return;
  Piece zeros;
  zeros.length = len;
  Place(at, zeros);
}

void Pieces::Put(uint64_t at, const std::vector<Piece>& pieces) {
  for (const Piece& piece : pieces) {
    Place(at, piece);
    at += piece.length;
  }
}

void Pieces::WriteSharing(uint64_t at, const char* p, size_t len, const Pieces* copied, uint64_t copied_at) {
  // A copy counts once a second read shows the bytes are the same.
  if (copied && len >= kCopyAtLeast) {
    std::unique_ptr<char[]> again(new char[std::min(len, kPieceChunk)]);
    bool same = true;
    for (size_t done = 0; same && done < len;) {
      size_t want = std::min(len - done, kPieceChunk);
      ssize_t got = copied->Read(copied_at + done, again.get(), want);
      same = got == static_cast<ssize_t>(want) && std::memcmp(again.get(), p + done, want) == 0;
      done += want;
    }
    if (same) {
      Put(at, copied->Slice(copied_at, len));
      return;
    }
  }
  if (AllZero(p, len)) {
    Zero(at, len);
  } else {
    Write(at, p, len);
  }
}

std::vector<Piece> Pieces::Slice(uint64_t at, uint64_t len) const {
  std::vector<Piece> out;
  if (at >= size_) return out;
  uint64_t end = len < size_ - at ? at + len : size_;
  auto it = pieces_.upper_bound(at);
  --it;
  for (; it != pieces_.end() && it->first < end; ++it) {
    uint64_t start = it->first > at ? it->first : at;
    uint64_t stop = it->first + it->second.length < end ? it->first + it->second.length : end;
    Piece piece = Tail(it->second, start - it->first);
    piece.length = stop - start;
    out.push_back(std::move(piece));
  }
  return out;
}

ssize_t Pieces::Read(uint64_t at, char* p, size_t len) const {
  if (at >= size_ || len == 0) return 0;
  if (len > size_ - at) len = static_cast<size_t>(size_ - at);
  auto it = pieces_.upper_bound(at);
  --it;
  size_t done = 0;
  while (done < len) {
    const Piece& piece = it->second;
    uint64_t in = at + done - it->first;
    size_t n = static_cast<size_t>(piece.length - in < len - done ? piece.length - in : len - done);
    if (piece.kind == Piece::Kind::kZeros) {
      std::memset(p + done, 0, n);
    } else if (piece.kind == Piece::Kind::kBytes) {
      std::memcpy(p + done, piece.bytes->data() + piece.from + in, n);
    } else {
      ssize_t got = piece.disk->Read(p + done, n, piece.from + in);
      if (got < 0) return got;
      if (got == 0) return -EIO;  // the disk file shrank
      n = static_cast<size_t>(got);
    }
    done += n;
    if (it->first + piece.length <= at + done) ++it;
  }
  return static_cast<ssize_t>(done);
}

bool Pieces::SameAsDisk(Os* os, const std::string& path) const {
  FileInfo disk;
  if (os->LinkStat(path.c_str(), &disk) != 0 || disk.kind != FileKind::kRegular || disk.size != size_) return false;
  if (IsDiskFile(path, disk.size)) return true;
  int fd = os->Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  std::unique_ptr<char[]> buf(new char[kPieceChunk]);
  uint64_t at = 0;
  bool same = true;
  int r = ForEachChunk([&](std::string_view chunk) {
    for (size_t off = 0; same && off < chunk.size();) {
      // A chunk of written bytes may be longer than the buffer.
      ssize_t got = os->PRead(fd, buf.get(), std::min(chunk.size() - off, kPieceChunk), at);
      if (got <= 0 || std::memcmp(buf.get(), chunk.data() + off, static_cast<size_t>(got)) != 0) same = false;
      if (got > 0) {
        off += static_cast<size_t>(got);
        at += static_cast<uint64_t>(got);
      }
    }
  });
  os->Close(fd);
  return r == 0 && same;
}
