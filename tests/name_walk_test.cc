// The walk of a name through a dry run's view, call by call against the
// kernel on a real tree: the key it gives names the file the kernel
// reaches (or makes, for a name that does not exist yet), and a name the
// kernel refuses is refused with the same error.
#include "dryrun/name_walk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

// The disk below the walk: it may only be asked lstat and readlink.
class QuestionsOnly : public OsWrapper {
 public:
  QuestionsOnly() : OsWrapper(&PosixOs()) {}
  std::vector<std::string> other;  // any other call made
  int Open(const char* path, int flags, mode_t mode) override {
    other.push_back(std::string("open ") + path);
    return OsWrapper::Open(path, flags, mode);
  }
  int Stat(const char* path, FileInfo* info) override {
    other.push_back(std::string("stat ") + path);
    return OsWrapper::Stat(path, info);
  }
  int Unlink(const char* path) override {
    other.push_back(std::string("unlink ") + path);
    return -EPERM;
  }
  int Rename(const char* from, const char*, bool) override {
    other.push_back(std::string("rename ") + from);
    return -EPERM;
  }
  int Access(const char* path, int how) override {
    other.push_back(std::string("access ") + path);
    return OsWrapper::Access(path, how);
  }
};

// What the kernel reaches by a name: 0 and the file's identity, or -errno.
struct Reached {
  int error = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const Reached& o) const { return error == o.error && dev == o.dev && ino == o.ino; }
};

std::ostream& operator<<(std::ostream& out, const Reached& r) {
  return r.error != 0 ? out << "error " << -r.error : out << "file " << r.dev << ":" << r.ino;
}

Reached Of(const struct stat& st) {
  Reached r;
  r.dev = st.st_dev;
  r.ino = st.st_ino;
  return r;
}

Reached Failed(int err) {
  Reached r;
  r.error = -err;
  return r;
}

// The file the kernel reaches by path, the last link followed or not; a
// name that does not exist is made (as an open with O_CREAT makes it,
// through a dangling link where the last link is followed), and the file
// made is the one reached.
Reached KernelReaches(const std::string& path, bool follow) {
  struct stat st;
  // A slash at the end follows the last link whatever lstat is asked.
  bool folder = !path.empty() && path.back() == '/';
  if ((follow || folder ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) == 0) return Of(st);
  if (errno != ENOENT || folder) return Failed(errno);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | (follow ? 0 : O_EXCL), 0644);
  if (fd < 0) return Failed(errno);
  EXPECT_EQ(fstat(fd, &st), 0);
  close(fd);
  return Of(st);
}

// A name is clean when it is absolute, with no empty, "." or ".." part, and
// no folder in it is a link.
::testing::AssertionResult Clean(const std::string& key) {
  if (key.empty() || key[0] != '/') return ::testing::AssertionFailure() << key << " is not absolute";
  if (key == "/") return ::testing::AssertionSuccess();
  for (size_t at = 1, end;; at = end + 1) {
    end = std::min(key.find('/', at), key.size());
    std::string part = key.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return ::testing::AssertionFailure() << key << " is not clean";
    if (end == key.size()) break;
  }
  std::string folder = key.substr(0, key.rfind('/'));
  if (folder.empty()) return ::testing::AssertionSuccess();
  char real[PATH_MAX];
  if (!realpath(folder.c_str(), real) || folder != real) {
    return ::testing::AssertionFailure() << "the folder of " << key << " is reached through a link";
  }
  return ::testing::AssertionSuccess();
}

class NameWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[PATH_MAX];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    cwd_ = buf;
  }
  void TearDown() override { ASSERT_EQ(chdir(cwd_.c_str()), 0); }

  // A fresh tree of files, folders and links in a fresh folder, entered.
  void Lay() {
    tree_ = std::make_unique<TempDir>();
    const TempDir& d = *tree_;
    ASSERT_EQ(chdir(d.path().c_str()), 0);
    WriteFileBytes(d / "P.DAT", "top");
    ASSERT_EQ(mkdir((d / "sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((d / "elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((d / "elsewhere/inner").c_str(), 0755), 0);
    WriteFileBytes(d / "elsewhere/P.DAT", "the other one");
    ASSERT_EQ(symlink("elsewhere/inner", (d / "link").c_str()), 0);
    ASSERT_EQ(symlink("link", (d / "link_to_link").c_str()), 0);
    ASSERT_EQ(symlink("../P.DAT", (d / "elsewhere/inner/rel").c_str()), 0);
    ASSERT_EQ(symlink("..", (d / "sub/up").c_str()), 0);
    ASSERT_EQ(symlink(".", (d / "self").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (d / "dangling").c_str()), 0);
    ASSERT_EQ(symlink("nofolder/x", (d / "into_missing").c_str()), 0);
    ASSERT_EQ(symlink("loop2", (d / "loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", (d / "loop2").c_str()), 0);
    ASSERT_EQ(symlink("P.DAT", (d / "file_link").c_str()), 0);
    ASSERT_EQ(symlink(d.path().c_str(), (d / "absolute").c_str()), 0);
    // c0 -> c1 -> ... -> c40 -> P.DAT: 40 links the kernel follows, 41 not.
    for (int i = 0; i <= 40; ++i) {
      std::string to = i == 40 ? "P.DAT" : "c" + std::to_string(i + 1);
      ASSERT_EQ(symlink(to.c_str(), (d / ("c" + std::to_string(i))).c_str()), 0);
    }
  }
  std::unique_ptr<TempDir> tree_;
  std::string cwd_;
};

TEST_F(NameWalkTest, GivesTheFileTheKernelReaches) {
  struct Case {
    std::string path;
    bool follow;
    std::map<std::string, ViewEntry> view;  // the view's own names, relative to the tree
  };
  std::vector<Case> cases = {
      {"P.DAT", true, {}},
      {"P.DAT", false, {}},
      {"./sub/../P.DAT", true, {}},
      {"sub//.//../P.DAT", false, {}},
      {"nosuchdir/../P.DAT", true, {}},
      {"link/../P.DAT", true, {}},
      {"link/../P.DAT", false, {}},
      {"link_to_link/../P.DAT", false, {}},
      {"absolute/link/../../P.DAT", true, {}},
      {"link", true, {}},
      {"link", false, {}},
      {"link/", false, {}},
      {"link/rel", true, {}},
      {"link/rel", false, {}},
      {"sub/up/P.DAT", true, {}},
      {"sub/up/sub/up/link/rel", true, {}},
      {"self/self/P.DAT", false, {}},
      {"P.DAT/", true, {}},
      {"P.DAT/x", false, {}},
      {"file_link", true, {}},
      {"file_link", false, {}},
      {"file_link/", false, {}},
      {"file_link/x", true, {}},
      {"dangling", true, {}},
      {"dangling", false, {}},
      {"dangling/", true, {}},
      {"into_missing", true, {}},
      {"loop1", true, {}},
      {"loop1", false, {}},
      {"loop1/x", false, {}},
      {"c1", true, {}},
      {"c0", true, {}},
      {"c0", false, {}},
      {"new.dat", true, {}},
      {"sub/new.dat", false, {}},
      {"link/new.dat", true, {}},
      {"nosuchdir/new.dat", true, {}},
      {"", true, {}},
      // The view's own names: what the run made, moved or removed.
      {"P.DAT", true, {{"P.DAT", ViewEntry::kGone}}},
      {"file_link", true, {{"P.DAT", ViewEntry::kGone}}},
      {"link/../P.DAT", true, {{"elsewhere/P.DAT", ViewEntry::kGone}}},
      {"link/x", true, {{"link", ViewEntry::kFile}}},
      {"link", true, {{"link", ViewEntry::kFile}}},
      {"into_missing", true, {{"nofolder", ViewEntry::kFile}}},
      {"new.dat/", true, {{"new.dat", ViewEntry::kFile}}},
      {"new.dat/x", false, {{"new.dat", ViewEntry::kGone}}},
      {"dangling", true, {{"nowhere", ViewEntry::kFile}}},
  };
  for (const Case& c : cases) {
    // Each name as given and as an absolute name with ".." above the root.
    for (bool absolute : {false, true}) {
      if (c.path.empty() && absolute) continue;
      Lay();
      std::string path = absolute ? "/../.." + tree_->path() + "/" + c.path : c.path;
      std::string what = path + (c.follow ? ", followed" : ", not followed");
      for (const auto& e : c.view) what += ", " + e.first + (e.second == ViewEntry::kFile ? " the view's" : " gone");
      QuestionsOnly disk;
      NameWalk walk;
      walk.disk = &disk;
      walk.cwd = tree_->path();
      std::map<std::string, ViewEntry> view;
      for (const auto& e : c.view) view[tree_->path() + "/" + e.first] = e.second;
      walk.entry = [&view](const std::string& key) {
        auto it = view.find(key);
        return it == view.end() ? ViewEntry::kNone : it->second;
      };
      std::string key;
      int r = WalkName(walk, path.c_str(), c.follow, &key);
      EXPECT_TRUE(disk.other.empty()) << what << ": " << disk.other[0];
      // The disk as the view has it, for the kernel.
      for (const auto& e : c.view) {
        std::string name = tree_->path() + "/" + e.first;
        unlink(name.c_str());
        if (e.second == ViewEntry::kFile) WriteFileBytes(name, "the view's");
      }
      Reached kernel = KernelReaches(path, c.follow);
      Reached walked = Failed(-r);
      struct stat st;
      if (r == 0) {
        EXPECT_TRUE(Clean(key)) << what;
        walked = lstat(key.c_str(), &st) == 0 ? Of(st) : Failed(errno);
      }
      EXPECT_EQ(walked, kernel) << what << (r == 0 ? ": key " + key : std::string());
    }
  }
}

TEST(NameWalkNames, LexicalAndReportedNames) {
  struct Lexical {
    std::string cwd, path, want;
  } lexical[] = {
      {"/a/b", "c", "/a/b/c"},
      {"/a/b", "../c/./d/", "/a/c/d"},
      {"/a/b", "/x//y/..", "/x"},
      {"/a", "../../..", "/"},
      {"", "c", "/c"},
      {"", ".", "/"},
  };
  for (const Lexical& c : lexical) EXPECT_EQ(LexicalName(c.cwd, c.path.c_str()), c.want) << c.cwd << " " << c.path;
  struct Reported {
    std::string key, written, want;
  } reported[] = {
      {"/a/b/P.DAT", "P.DAT", "P.DAT"},
      {"/a/b/P.DAT", "./P.DAT", "./P.DAT"},
      {"/a/b/sub/P.DAT", "/a/b/sub/P.DAT", "/a/b/sub/P.DAT"},
      // Reached through a link or "..": the file's own name.
      {"/a/b/elsewhere/P.DAT", "link/../P.DAT", "elsewhere/P.DAT"},
      {"/x/P.DAT", "link", "/x/P.DAT"},
      {"/a/bc/P.DAT", "link", "/a/bc/P.DAT"},
  };
  for (const Reported& c : reported) EXPECT_EQ(ReportedName("/a/b", c.key, c.written.c_str()), c.want) << c.written;
}

}  // namespace
