// The permission rules a dry run applies itself: a table of facts and the
// kernel's answers, then the same rules against the kernel itself, as
// another user, on real files.
#include "dryrun/permissions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

// The all-ones id is what chown takes as "leave this id alone". The same constant goes to
// ChownAllows and to the real fchown, so both are asked the same thing.
constexpr uint32_t kKeep = static_cast<uint32_t>(-1);

// The mode holds permission bits alone and the kind travels beside it. Folders in the tables below
// keep the default kind, so those cases do not show whether a rule looks at the kind of the
// folder; the facts made by Stated do carry it.
FileInfo Facts(uint32_t mode, uint32_t uid, uint32_t gid, FileKind kind = FileKind::kRegular) {
  FileInfo info;
  info.kind = kind;
  info.mode = mode;
  info.uid = uid;
  info.gid = gid;
  return info;
}

// The fields are the user id, the group id and the umask. In the tables the ids 2000 and 200
// belong to somebody else.
const Caller kUser = {1000, 100, 022};
const Caller kRoot = {0, 0, 022};

// One class is picked first, owner before group before others, and its bits alone decide. A file
// 0077 owned by 1000 refuses that user a read, because the owner's digit is 0 even though the
// others' digit is 7. Answers are 0 or a negative errno, the form the kernel comparison further
// down relies on.
TEST(PermissionsTest, ModeBitsOfTheCallersClass) {
  struct Case {
    const char* what;
    Caller caller;
    FileInfo file;
    // R_OK, W_OK and X_OK or'ed together, and the whole set must be granted: 0400 gives its owner
    // 4 of the 6 asked for by R_OK | W_OK, which is a refusal. A 0 asks for nothing and passes
    // even on mode 0000.
    int how;
    int want;
  } cases[] = {
      {"the owner reads and writes by the owner's bits", kUser, Facts(0600, 1000, 100), R_OK | W_OK, 0},
      {"the owner's bits have no x", kUser, Facts(0600, 1000, 100), X_OK, -EACCES},
      {"the owner's bits count, not the group's that allow more", kUser, Facts(0077, 1000, 100), R_OK, -EACCES},
      {"the group's bits for a member", kUser, Facts(0640, 2000, 100), R_OK, 0},
      {"the group's bits refuse a write", kUser, Facts(0640, 2000, 100), W_OK, -EACCES},
      {"the group's bits count, not the others' that allow more", kUser, Facts(0606, 2000, 100), R_OK, -EACCES},
      {"the others' bits for anyone else", kUser, Facts(0604, 2000, 200), R_OK, 0},
      {"the others' bits refuse", kUser, Facts(0660, 2000, 200), R_OK, -EACCES},
      {"read and write asked at once need both", kUser, Facts(0400, 1000, 100), R_OK | W_OK, -EACCES},
      {"nothing asked is allowed", kUser, Facts(0000, 2000, 200), 0, 0},
      {"root reads and writes a file without bits", kRoot, Facts(0000, 1000, 100), R_OK | W_OK, 0},
      {"root runs one its owner may run", kRoot, Facts(0700, 0, 0), X_OK, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ModeAllows(c.caller, c.file, c.how), c.want) << c.what;
}

// In a sticky folder the caller must own the file or the folder, or be root. That the two owners
// match each other does not help: folder and file both of 2000 still refuse user 1000. The refusal
// is -EPERM, unlike the -EACCES of the mode bits.
TEST(PermissionsTest, StickyFolderLetsOwnersMove) {
  struct Case {
    const char* what;
    Caller caller;
    FileInfo folder, file;
    int want;
  } cases[] = {
      {"no sticky bit: anyone who may write the folder", kUser, Facts(0777, 0, 0), Facts(0644, 2000, 200), 0},
      {"another user's file", kUser, Facts(01777, 0, 0), Facts(0644, 2000, 200), -EPERM},
      {"the caller's own file", kUser, Facts(01777, 0, 0), Facts(0644, 1000, 100), 0},
      {"the caller's own folder", kUser, Facts(01777, 1000, 100), Facts(0644, 2000, 200), 0},
      {"a file of the folder's owner is still another's", kUser, Facts(01777, 2000, 200), Facts(0644, 2000, 200),
       -EPERM},
      {"the file's group is no owner", kUser, Facts(01777, 0, 100), Facts(0664, 2000, 100), -EPERM},
      {"root", kRoot, Facts(01777, 2000, 200), Facts(0644, 3000, 300), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(StickyAllows(c.caller, c.folder, c.file), c.want) << c.what;
}

// The level matters only for a regular file in a sticky folder when the file belongs neither to
// the caller nor to the folder's owner. Then level 1 refuses if others may write the folder, and
// level 2 also if its group may: 01770 passes at 1 and is refused at 2, while 01755 passes at 2.
// Root gets no exemption here.
TEST(PermissionsTest, ProtectedRegularRefusesAnotherUsersFileInASharedStickyFolder) {
  struct Case {
    const char* what;
    Caller caller;
    FileInfo folder, file;
    int level;
    int want;
    bool asked;  // whether the level decides
  } cases[] = {
      {"no sticky bit", kUser, Facts(0777, 0, 0), Facts(0666, 2000, 200), 2, 0, false},
      {"the caller's own file", kUser, Facts(01777, 0, 0), Facts(0666, 1000, 100), 2, 0, false},
      {"a file of the folder's owner", kUser, Facts(01777, 2000, 0), Facts(0666, 2000, 200), 2, 0, false},
      {"a pipe: the rule is for regular files", kUser, Facts(01777, 0, 0), Facts(0666, 2000, 200, FileKind::kOther),
       2, 0, false},
      {"others may write the folder, the rule off", kUser, Facts(01777, 0, 0), Facts(0666, 2000, 200), 0, 0, true},
      {"others may write the folder, at 1", kUser, Facts(01777, 0, 0), Facts(0666, 2000, 200), 1, -EACCES, true},
      {"others may write the folder, at 2", kUser, Facts(01777, 0, 0), Facts(0666, 2000, 200), 2, -EACCES, true},
      {"only the group may write the folder, at 1", kUser, Facts(01770, 0, 100), Facts(0666, 2000, 200), 1, 0, true},
      {"only the group may write the folder, at 2", kUser, Facts(01770, 0, 100), Facts(0666, 2000, 200), 2, -EACCES,
       true},
      {"only the folder's owner may write it", kUser, Facts(01755, 0, 0), Facts(0666, 2000, 200), 2, 0, true},
      {"root too", kRoot, Facts(01777, 1000, 100), Facts(0666, 2000, 200), 1, -EACCES, true},
  };
  for (const Case& c : cases) {
    bool asked = false;
    // The level is handed over as a callback, so the test can see whether the rule needed it at
    // all. The flag starts false for each case, or an earlier call would count for a later one.
    int r = ProtectedAllows(c.caller, c.folder, c.file, [&] {
      asked = true;
      return c.level;
    });
    EXPECT_EQ(r, c.want) << c.what;
    EXPECT_EQ(asked, c.asked) << c.what;
  }
}

TEST(PermissionsTest, NewFileOwnerAndWhoMayChangeIt) {
  FileInfo made;
  NewFileOwner({1000, 100, 022}, Facts(0777, 0, 0), 0666, &made);
  EXPECT_EQ(made.mode, 0644u);
  EXPECT_EQ(made.uid, 1000u);
  EXPECT_EQ(made.gid, 100u);
  // The mask takes 077 out of 04755, which leaves 04700. The folder's 02000 bit makes the new file
  // take group 300 instead of the caller's 100.
  NewFileOwner({1000, 100, 077}, Facts(02777, 0, 300), 04755, &made);
  EXPECT_EQ(made.mode, 04700u) << "the mask clears bits, the set-user-id bit stays";
  EXPECT_EQ(made.gid, 300u) << "a set-group-id folder gives its group";

  struct Case {
    const char* what;
    Caller caller;
    FileInfo file;
    uint32_t uid, gid;
    // The expected answers of ChownAllows and ChmodAllows for the same caller and file. They can
    // differ: an owner may change the mode yet may not pass the file to a group that is not the
    // caller's.
    int chown, chmod;
  } cases[] = {
      {"the owner keeps the owner and gives the own group", kUser, Facts(0644, 1000, 200), kKeep, 100, 0, 0},
      {"the owner names the owner again", kUser, Facts(0644, 1000, 200), 1000, kKeep, 0, 0},
      {"the owner gives another group", kUser, Facts(0644, 1000, 100), kKeep, 200, -EPERM, 0},
      {"the owner gives the file away", kUser, Facts(0644, 1000, 100), 2000, kKeep, -EPERM, 0},
      {"another's file, given the caller's group", kUser, Facts(0644, 2000, 200), kKeep, 100, -EPERM, -EPERM},
      {"root gives any owner", kRoot, Facts(0644, 1000, 100), 2000, 300, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChownAllows(c.caller, c.file, c.uid, c.gid), c.chown) << c.what;
    EXPECT_EQ(ChmodAllows(c.caller, c.file), c.chmod) << c.what;
  }
}

// Runs f in a child as the user (its own group only, with the mask given);
// what f returned, or "" when the child could not become the user.
std::string AsUser(int user, uint32_t mask, const std::function<std::string()>& f) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    umask(mask);
    // The groups must be changed before the user id, since a process that has given up root may no
    // longer change them. The first failure stops the chain, so f does not run with only part of
    // the change made.
    if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(user)) != 0 || setuid(static_cast<uid_t>(user)) != 0) {
      // _exit skips the exit handlers and the flushing of stdio buffers that the child copied from
      // the test program.
      _exit(2);
    }
    // f runs in a copy of the process, so a failed EXPECT or a changed variable in it is lost to
    // the parent. The returned string is all that comes back.
    std::string out = f();
    // A short or failed write gives status 3, so the parent discards a cut-off text instead of
    // comparing it.
    _exit(write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 3);
  }
  // The parent has to drop its own write end, or the read loop would never meet the end of the
  // pipe.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // Waiting comes after reading: a child with more text than the pipe holds blocks in write until
  // somebody drains it, and waiting first would hang both.
  waitpid(pid, &status, 0);
  // An empty result from f looks the same as a failure, so callers pass functions that return some
  // text on success.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "";
}

// lstat describes a link itself, not its target. The type bits are turned into the kind and 07777
// keeps the permission, sticky and set-id bits, the same split the tables use.
FileInfo Stated(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  FileKind kind = S_ISREG(st.st_mode) ? FileKind::kRegular : S_ISDIR(st.st_mode) ? FileKind::kDirectory : FileKind::kOther;
  return Facts(st.st_mode & 07777, st.st_uid, st.st_gid, kind);
}

// An empty text counts as level 0, the rule switched off. stoi stops at the newline after the
// number.
int ProtectedRegularNow() {
  std::string text = ReadFileBytes("/proc/sys/fs/protected_regular");
  return text.empty() ? 0 : std::stoi(text);
}

// Every rule against the kernel: real folders and files with the modes and
// owners of each case, and the call made as another user; the rule given
// the facts as stat tells them must answer as the kernel did.
TEST(PermissionsTest, TheRulesAnswerAsTheKernel) {
  int user = UnprivilegedUser();
  if (user < 0) GTEST_SKIP() << "needs root, to run as another user";
  // Both numbers serve as user ids and as group ids. The second stands for a stranger who is
  // neither the user nor in the user's group.
  const uint32_t me = static_cast<uint32_t>(user), third = me - 1;
  // These facts must match what AsUser sets up in the child: the user's number as the only group,
  // and the mask 022 passed below.
  const Caller caller = {me, me, 022};
  TempDir top;
  // The other user has to pass through this folder to reach every case beneath it.
  ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
  // One case, answered twice: rule computes from facts, call tries the real thing. The file path
  // stays empty until the loop that fills in the wanted answers.
  struct Row {
    std::string what;
    std::string folder, file;
    std::function<int(const FileInfo& folder, const FileInfo& file)> rule;
    std::function<int(const std::string& folder, const std::string& file)> call;  // as the user: 0 or -errno
  };
  std::vector<Row> rows;
  auto lay = [&](uint32_t folder_mode, uint32_t folder_uid, uint32_t file_uid, uint32_t file_gid, uint32_t file_mode) {
    // The row count names the folder, so each lay must be followed by its push_back before the
    // next lay. Every row needs its own folder because unlink and rename use up the file.
    std::string folder = top / std::to_string(rows.size());
    EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
    WriteFileBytes(folder + "/f", "bytes");
    EXPECT_EQ(chown((folder + "/f").c_str(), file_uid, file_gid), 0);
    EXPECT_EQ(chmod((folder + "/f").c_str(), file_mode), 0);
    // The folder's group is the user's, so that 0770 lets the user in.
    EXPECT_EQ(chown(folder.c_str(), folder_uid, me), 0);
    // The mode is set by chmod since the one given to mkdir is cut by the umask; 01777 has to
    // arrive whole.
    EXPECT_EQ(chmod(folder.c_str(), folder_mode), 0);
    return folder;
  };
  // Read once, so every row is judged by the same level.
  const int level = ProtectedRegularNow();
  // Each of these modes lets the user write the folder, so a refused unlink or rename comes from
  // the sticky bit and not from a missing write bit.
  for (uint32_t folder_mode : {0777u, 01777u, 01770u}) {
    for (uint32_t folder_uid : {0u, me}) {
      for (uint32_t file_uid : {0u, me, third}) {
        // The modes print in decimal: 01777 shows as 1023 in a failure message.
        std::string facts = "folder " + std::to_string(folder_mode) + " of " + std::to_string(folder_uid) +
                            ", file of " + std::to_string(file_uid);
        // The row keeps a reference to caller, which is declared before rows and so outlives them.
        auto sticky = [&](const FileInfo& d, const FileInfo& f) { return StickyAllows(caller, d, f); };
        rows.push_back({"unlink, " + facts, lay(folder_mode, folder_uid, file_uid, third, 0666), "", sticky,
                        [](const std::string&, const std::string& f) { return unlink(f.c_str()) == 0 ? 0 : -errno; }});
        rows.push_back({"rename, " + facts, lay(folder_mode, folder_uid, file_uid, third, 0666), "", sticky,
                        [](const std::string& d, const std::string& f) {
                          return rename(f.c_str(), (d + "/moved").c_str()) == 0 ? 0 : -errno;
                        }});
        // File mode 0666 lets anyone read, which leaves the protected_regular rule as the one
        // thing that can refuse.
        rows.push_back({"open with O_CREAT, " + facts, lay(folder_mode, folder_uid, file_uid, third, 0666), "",
                        [&caller, level](const FileInfo& d, const FileInfo& f) {
                          return ProtectedAllows(caller, d, f, [level] { return level; });
                        },
                        [](const std::string&, const std::string& f) {
                          // The file exists already, so nothing is created and 0644 goes unused.
                          // O_CREAT is there because the kernel applies protected_regular only to
                          // opens that carry it.
                          int fd = open(f.c_str(), O_RDONLY | O_CREAT, 0644);
                          if (fd < 0) return -errno;
                          close(fd);
                          return 0;
                        }});
      }
    }
  }
  // The modes include ones where a later class has more rights than an earlier one, such as 0060
  // and 0006, to show that the classes are not added up.
  for (uint32_t file_mode : {0600u, 0060u, 0006u, 0640u, 0404u, 0070u, 0111u, 0707u}) {
    for (uint32_t file_uid : {me, third}) {
      for (uint32_t file_gid : {me, third}) {
        for (int how : {R_OK, W_OK, X_OK, R_OK | W_OK}) {
          rows.push_back({"access " + std::to_string(how) + " of a file " + std::to_string(file_mode) + " of " +
                              std::to_string(file_uid) + ":" + std::to_string(file_gid),
                          lay(0755, 0, file_uid, file_gid, file_mode), "",
                          [&caller, how](const FileInfo&, const FileInfo& f) { return ModeAllows(caller, f, how); },
                          [how](const std::string&, const std::string& f) {
                            // AT_EACCESS checks with the effective ids, the ones an open would
                            // use, instead of the real ids.
                            return faccessat(AT_FDCWD, f.c_str(), how, AT_EACCESS) == 0 ? 0 : -errno;
                          }});
        }
      }
    }
  }
  // The file's group is the user's own: the kernel lets an owner name a
  // file's own group again, which no run asks for.
  for (uint32_t file_uid : {me, third}) {
    // Pairs of user id and group id. An id left alone prints as 4294967295 in the row's text.
    for (auto ids : std::vector<std::pair<uint32_t, uint32_t>>{{kKeep, me}, {kKeep, third}, {me, kKeep},
                                                               {third, kKeep}, {me, me}}) {
      rows.push_back({"fchown to " + std::to_string(ids.first) + ":" + std::to_string(ids.second) + " of a file of " +
                          std::to_string(file_uid),
                      lay(0755, 0, file_uid, me, 0644), "",
                      [&caller, ids](const FileInfo&, const FileInfo& f) {
                        return ChownAllows(caller, f, ids.first, ids.second);
                      },
                      [ids](const std::string&, const std::string& f) {
                        int fd = open(f.c_str(), O_RDONLY);
                        // A value no rule returns, so a row whose open failed cannot agree with
                        // the rule by accident.
                        if (fd < 0) return -1000;
                        int r = fchown(fd, ids.first, ids.second) == 0 ? 0 : -errno;
                        close(fd);
                        return r;
                      }});
    }
    rows.push_back({"fchmod of a file of " + std::to_string(file_uid), lay(0755, 0, file_uid, third, 0644), "",
                    [&caller](const FileInfo&, const FileInfo& f) { return ChmodAllows(caller, f); },
                    [](const std::string&, const std::string& f) {
                      // A read-only descriptor is enough, as fchmod goes by who owns the file and
                      // not by how it was opened. Mode 0644 lets the stranger get this far too.
                      int fd = open(f.c_str(), O_RDONLY);
                      if (fd < 0) return -1000;
                      int r = fchmod(fd, 0600) == 0 ? 0 : -errno;
                      close(fd);
                      return r;
                    }});
  }
  // The rules must be asked before the child runs, because the calls remove, move and change the
  // very files that Stated looks at.
  std::vector<std::string> want;
  for (Row& row : rows) {
    row.file = row.folder + "/f";
    want.push_back(row.what + ": " + std::to_string(row.rule(Stated(row.folder), Stated(row.file))));
  }
  // One child makes all the calls in row order and sends back a line for each, worded like the
  // entries of want, so the two lists can be compared by index.
  std::string out = AsUser(user, 022, [&rows] {
    std::string got;
    for (const Row& row : rows) got += row.what + ": " + std::to_string(row.call(row.folder, row.file)) + "\n";
    return got;
  });
  ASSERT_FALSE(out.empty()) << "the child did not run as the user";
  std::vector<std::string> kernel;
  for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
    kernel.push_back(out.substr(at, end - at));
  }
  // The loop below indexes both lists by the same number, so a difference in length has to stop
  // the test here.
  ASSERT_EQ(kernel.size(), want.size());
  int refused = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(want[i], kernel[i]);
    // Looks at the last digit: "-13" and "-1" count as refusals, while "0" does not, and neither
    // does the -1000 of a failed open.
    if (kernel[i].back() != '0') ++refused;
  }
  EXPECT_GT(refused, 0) << "the kernel refused nothing: the cases test no rule";

  // A new file as another user with a mask, in a plain folder and in one
  // whose set-group-id bit gives its group.
  for (uint32_t mode : {0777u, 02777u}) {
    std::string folder = top / ("new" + std::to_string(mode));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The folder's group is not the user's, so the group of the new file tells which of the two it
    // came from.
    ASSERT_EQ(chown(folder.c_str(), 0, third), 0);
    ASSERT_EQ(chmod(folder.c_str(), mode), 0);
    for (uint32_t mask : {022u, 077u}) {
      std::string name = folder + "/made" + std::to_string(mask);
      ASSERT_EQ(AsUser(user, mask, [&name] {
                  // O_EXCL makes the open fail if the name exists, so success proves that the file
                  // was made by this user with this mask.
                  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                  return std::string(fd >= 0 && close(fd) == 0 ? "made" : "not made");
                }),
                "made");
      FileInfo made, kernel_made = Stated(name);
      // The mask must be the one given to AsUser above. With 077, 0666 becomes 0600; with 022, it
      // becomes 0644.
      NewFileOwner({me, me, mask}, Stated(folder), 0666, &made);
      EXPECT_EQ(made.mode, kernel_made.mode) << name;
      EXPECT_EQ(made.uid, kernel_made.uid) << name;
      EXPECT_EQ(made.gid, kernel_made.gid) << name;
    }
  }
}

}  // namespace
