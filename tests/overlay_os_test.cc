// The dry run's view of the files: names resolve as the kernel resolves
// them, and nothing reaches the disk but questions and reads.
#include "dryrun/overlay_os.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dryrun/digest.h"
#include "tests/test_util.h"
#include "upgrader/upgrade_run.h"

namespace {

// What reaches the Os below the view.
class RecordingOs : public OsWrapper {
 public:
  RecordingOs() : OsWrapper(&PosixOs()) {}
  std::vector<std::string> calls;
  int Open(const char* path, int flags, mode_t mode) override {
    calls.push_back(std::string("open ") + path + ((flags & O_ACCMODE) == O_RDONLY ? " r" : " w") +
                    ((flags & O_NONBLOCK) ? " nonblock" : "") + ((flags & O_CREAT) ? " create" : ""));
    return OsWrapper::Open(path, flags, mode);
  }
  ssize_t Write(int fd, const void* buf, size_t len) override {
    if (fd > 2) calls.push_back("write");
    return OsWrapper::Write(fd, buf, len);
  }
  ssize_t PWrite(int fd, const void* buf, size_t len, uint64_t offset) override {
    calls.push_back("pwrite");
    return OsWrapper::PWrite(fd, buf, len, offset);
  }
  int Truncate(int fd, uint64_t size) override {
    calls.push_back("truncate");
    return OsWrapper::Truncate(fd, size);
  }
  int Sync(int fd, bool metadata) override {
    calls.push_back("sync");
    return OsWrapper::Sync(fd, metadata);
  }
  int Lock(int fd, LockOp op) override {
    calls.push_back(op == LockOp::kTest ? "lock test" : "lock take or release");
    return OsWrapper::Lock(fd, op);
  }
  int Chmod(int fd, uint32_t mode) override {
    calls.push_back("chmod");
    return OsWrapper::Chmod(fd, mode);
  }
  int Chown(int fd, uint32_t uid, uint32_t gid) override {
    calls.push_back("chown");
    return OsWrapper::Chown(fd, uid, gid);
  }
  int Unlink(const char* path) override {
    calls.push_back(std::string("unlink ") + path);
    return OsWrapper::Unlink(path);
  }
  int Rename(const char* from, const char* to, bool replace) override {
    calls.push_back(std::string("rename ") + from + " " + to);
    return OsWrapper::Rename(from, to, replace);
  }
};

class OverlayOsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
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
    ASSERT_EQ(symlink("nowhere", (d / "dangling").c_str()), 0);
    ASSERT_EQ(symlink("nofolder/x", (d / "into_missing").c_str()), 0);
    ASSERT_EQ(symlink("loop2", (d / "loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", (d / "loop2").c_str()), 0);
    ASSERT_EQ(symlink("P.DAT", (d / "file_link").c_str()), 0);
    ASSERT_EQ(symlink(d.path().c_str(), (d / "absolute").c_str()), 0);
    ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0644), 0);
  }
  std::unique_ptr<TempDir> tree_;
  std::string cwd_;
};

// What one call gave: its status (a descriptor counts as 0), and what a
// look at a name or descriptor found.
std::string Outcome(int r) { return r >= 0 ? "ok" : std::string("-") + std::to_string(-r); }
std::string Looked(int r, const FileInfo& info) {
  return Outcome(r) + " kind " + std::to_string(static_cast<int>(info.kind)) + " size " + std::to_string(info.size);
}

// A series of calls, made on the view and then on the disk itself in a
// fresh copy of the same tree: each call must give what the kernel gives.
TEST_F(OverlayOsTest, NamesResolveAsTheKernelResolvesThem) {
  using Steps = std::function<std::vector<std::string>(Os&)>;
  auto open = [](const char* name, int flags) {
    return [=](Os& os) {
      int fd = os.Open(name, flags, 0644);
      FileInfo info;
      std::string got = Outcome(fd);
      if (fd >= 0) {
        got += " " + Looked(os.FileStat(fd, &info), info);
        os.Close(fd);
      }
      return std::vector<std::string>{got};
    };
  };
  auto stat = [](const char* name) {
    return [=](Os& os) {
      FileInfo a, b;
      int r = os.Stat(name, &a);
      int s = os.LinkStat(name, &b);
      return std::vector<std::string>{Looked(r, a), Looked(s, b)};
    };
  };
  struct Case {
    const char* what;
    Steps steps;
  } cases[] = {
      {"a folder that does not exist before ..", stat("nosuchdir/../P.DAT")},
      {".. after a linked folder is the link target's parent", stat("link/../P.DAT")},
      {"a link to a folder, and one to the top by its absolute name", stat("absolute/link/../../P.DAT")},
      {"a file is no folder", stat("P.DAT/x")},
      {"a name with a slash at its end", open("P.DAT/", O_RDONLY)},
      {"a dangling link is followed to nothing", open("dangling", O_RDWR | O_APPEND)},
      {"an exclusive create finds a dangling link taken", open("dangling", O_RDWR | O_CREAT | O_EXCL)},
      {"O_NOFOLLOW refuses a link", open("file_link", O_RDWR | O_NOFOLLOW)},
      {"a create through a link into a missing folder", open("into_missing", O_RDWR | O_CREAT)},
      {"links that lead to each other", open("loop1", O_RDONLY)},
      {"a folder opened for writing", open("sub", O_RDWR)},
      {"a file opened as a folder", open("P.DAT", O_RDONLY | O_DIRECTORY)},
      {"a pipe opened to read and write, without waiting", open("fifo", O_RDWR | O_NONBLOCK)},
      {"a create through a dangling link makes its target",
       [](Os& os) {
         int fd = os.Open("dangling", O_RDWR | O_CREAT, 0644);
         if (fd >= 0) os.Write(fd, "made", 4);
         if (fd >= 0) os.Close(fd);
         FileInfo info;
         int r = os.Stat("nowhere", &info);
         return std::vector<std::string>{Outcome(fd), Looked(r, info)};
       }},
      {"a rename onto a dangling link, a folder, and within a linked folder",
       [](Os& os) {
         FileInfo info;
         std::vector<std::string> got = {Outcome(os.Rename("P.DAT", "dangling", false)),
                                         Outcome(os.Rename("P.DAT", "sub", true)),
                                         Outcome(os.Unlink("sub")),
                                         Outcome(os.Rename("link/../P.DAT", "link/../Q.DAT", false))};
         int r = os.Stat("elsewhere/Q.DAT", &info);
         got.push_back(Looked(r, info));
         r = os.LinkStat("dangling", &info);
         got.push_back(Looked(r, info));
         return got;
       }},
  };
  for (const Case& c : cases) {
    Lay();
    OverlayOs view(&PosixOs(), "");
    std::vector<std::string> seen = c.steps(view);
    Lay();  // the view changed nothing, but the disk's own calls do
    std::vector<std::string> kernel = c.steps(PosixOs());
    EXPECT_EQ(seen, kernel) << c.what;
  }
}

// A whole run through the view: only questions and reads reach the disk,
// every open is for reading only, the pipe and the devices are never
// opened, and the lock held on disk is only tested (F_OFD_GETLK), never
// taken, also when another run holds it.
TEST_F(OverlayOsTest, ARunAsksAndReadsAndNeverTakesALock) {
  Lay();
  const TempDir& d = *tree_;
  std::string old = Record("a", '\0') + Record("", '\0') + Record("b", '\0') + Record("", '\0');
  WriteFileBytes(d / "P.DAT", old);
  WriteFileBytes(d / "Q.DAT", old);
  WriteFileBytes(d / "P.DAT.lock", "talmere 99999\r\n");  // left by a run that is gone
  ASSERT_EQ(symlink("/dev/zero", (d / "ZERO.LOG").c_str()), 0);
  ASSERT_EQ(mkfifo((d / "Q.DAT.lock").c_str(), 0644), 0);
  WriteFileBytes(d / "UPG.DAT", "P.DAT\r\nv2\r\n3\r\nfifo\r\nSOP\r\n0002   x\r\n0001   y\r\nEOP\r\n"
                                "Q.DAT\r\nv2\r\n3\r\nZERO.LOG\r\nSOP\r\nEOP\r\n");
  for (bool held : {false, true}) {
    // A live run's lock, held by an open file of this process.
    int holder = -1;
    if (held) {
      holder = open((d / "P.DAT.lock").c_str(), O_RDWR);
      struct flock fl = {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &fl), 0);
    }
    RecordingOs disk;
    OverlayOs view(&disk, "y\n");
    auto u = std::make_unique<Upgrader>(view);
    char program[] = "talmere", script[] = "UPG";
    char* argv[] = {program, script, nullptr};
    StartUpgrader(*u);
    int status = UpgradeRun(*u, 2, argv);
    EXPECT_EQ(status, 1) << view.console();
    EXPECT_NE(view.console().find(held ? "P.DAT is in use by another run (talmere 99999)"
                                       : "Lock file Q.DAT.lock is not a regular file"),
              std::string::npos)
        << view.console();
    for (const std::string& call : disk.calls) {
      EXPECT_TRUE(call.rfind("open ", 0) == 0 || call == "lock test") << call;
      EXPECT_EQ(call.find(" w"), std::string::npos) << call;
      EXPECT_EQ(call.find("fifo"), std::string::npos) << call;
      EXPECT_EQ(call.find("Q.DAT.lock"), std::string::npos) << call;
      EXPECT_EQ(call.find("/dev/"), std::string::npos) << call;
    }
    EXPECT_NE(std::find(disk.calls.begin(), disk.calls.end(), "lock test"), disk.calls.end());
    if (!held) {
      // What the run wrote to the pipe is kept, and none of it went there.
      EXPECT_EQ(view.Appended("fifo"), Lines({"A backup was created with the name of P.OLD",
                                              "Prompts that were changed during the upgrade: ", "Prompt 1    > y",
                                              "Converted P.DAT to v2 prompt file", "Changed 2 prompts"}));
    }
    if (holder >= 0) close(holder);
  }
  EXPECT_EQ(ReadFileBytes(d / "P.DAT"), old);
  EXPECT_EQ(ReadFileBytes(d / "P.DAT.lock"), "talmere 99999\r\n");
}

// A file the run writes over with the bytes it already holds is no change,
// in one write however long; one byte that differs is, with the digest of
// what the file would hold.
TEST_F(OverlayOsTest, AFileWrittenOverAsItWasIsNoChange) {
  Lay();
  std::string bytes;
  for (int i = 0; i < 600000; ++i) bytes += static_cast<char>(1 + i % 253);
  WriteFileBytes(tree_->path() + "/BIG.DAT", bytes);
  for (bool differ : {false, true}) {
    std::string put = bytes;
    if (differ) put.back() ^= 1;
    OverlayOs view(&PosixOs(), "");
    int fd = view.Open("BIG.DAT", O_RDWR, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(view.PWrite(fd, put.data(), put.size(), 0), static_cast<ssize_t>(put.size()));
    EXPECT_EQ(view.Close(fd), 0);
    std::vector<OverlayOs::Change> changes = view.Changes();
    if (!differ) {
      EXPECT_TRUE(changes.empty()) << changes[0].name;
      continue;
    }
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].name, "BIG.DAT");
    EXPECT_TRUE(changes[0].exists);
    EXPECT_EQ(changes[0].size, put.size());
    EXPECT_EQ(changes[0].sha256, Sha256Hex(put));
  }
  EXPECT_EQ(ReadFileBytes(tree_->path() + "/BIG.DAT"), bytes);
}

// The two rules the view keeps where only a write would tell: in a folder
// with the sticky bit another user's file cannot be renamed or removed, and
// (where fs.protected_regular is set) not opened with O_CREAT either. Run as
// another user, call by call against the kernel.
TEST_F(OverlayOsTest, StickyFolderRulesAsAnotherUser) {
  int user = UnprivilegedUser();
  if (user < 0) GTEST_SKIP() << "needs root, to run as another user";
  auto steps = [](Os& os) {
    std::vector<std::string> got;
    int fd = os.Open("mine.dat", O_RDWR | O_CREAT | O_EXCL, 0644);
    got.push_back(Outcome(fd));
    if (fd >= 0) os.Close(fd);
    for (int flags : {O_RDWR, O_RDWR | O_CREAT, O_RDONLY | O_CREAT}) {
      fd = os.Open("root.dat", flags, 0644);
      got.push_back(Outcome(fd));
      if (fd >= 0) os.Close(fd);
    }
    got.push_back(Outcome(os.Rename("root.dat", "moved.dat", false)));
    got.push_back(Outcome(os.Rename("mine.dat", "root.dat", true)));
    got.push_back(Outcome(os.Unlink("root.dat")));
    got.push_back(Outcome(os.Rename("mine.dat", "moved.dat", false)));
    got.push_back(Outcome(os.Unlink("moved.dat")));
    return got;
  };
  auto lay = [&](const TempDir& d) {
    WriteFileBytes(d / "root.dat", "root's");
    ASSERT_EQ(chmod((d / "root.dat").c_str(), 0666), 0);
    ASSERT_EQ(chmod(d.path().c_str(), 01777), 0);
  };
  TempDir for_view, for_kernel;
  lay(for_view);
  lay(for_kernel);
  // Both series in a child that runs as the other user; the outcomes come
  // back one a line through a pipe.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(user)) != 0 || setuid(static_cast<uid_t>(user)) != 0) {
      _exit(2);
    }
    std::string out;
    if (chdir(for_view.path().c_str()) != 0) _exit(3);
    {
      OverlayOs view(&PosixOs(), "");
      for (const std::string& s : steps(view)) out += s + "\n";
    }
    out += "--\n";
    if (chdir(for_kernel.path().c_str()) != 0) _exit(3);
    for (const std::string& s : steps(PosixOs())) out += s + "\n";
    if (write(fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(4);
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  size_t cut = out.find("--\n");
  ASSERT_NE(cut, std::string::npos) << out;
  EXPECT_EQ(out.substr(0, cut), out.substr(cut + 3)) << out;
  // The kernel did refuse the renames of root's file.
  EXPECT_NE(out.substr(cut + 3).find("-1\n"), std::string::npos) << out;
  EXPECT_EQ(ReadFileBytes(for_view / "root.dat"), "root's");
  EXPECT_FALSE(PathExists(for_view / "mine.dat"));
}

}  // namespace
