#include "tests/prediction.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <functional>

#include "dryrun/digest.h"
#include "tests/json.h"
#include "upgrader/upgrade_run.h"

namespace {

std::string FileDigest(const std::string& path) {
  Sha256 hash;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return "unreadable";
  std::vector<char> buf(1 << 20);
  ssize_t n;
  while ((n = read(fd, buf.data(), buf.size())) > 0) hash.Add(std::string_view(buf.data(), static_cast<size_t>(n)));
  close(fd);
  return n == 0 ? hash.HexDigest() : "unreadable";
}

// The last `len` bytes of a regular file (all of it, when shorter), read
// through any link; false for no regular file.
bool FileTail(const std::string& path, size_t len, std::string* tail) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  size_t size = static_cast<size_t>(st.st_size), take = std::min(len, size);
  tail->assign(take, '\0');
  ssize_t n = pread(fd, &(*tail)[0], take, static_cast<off_t>(size - take));
  close(fd);
  tail->resize(n > 0 ? static_cast<size_t>(n) : 0);
  return true;
}

void Walk(const std::string& dir, const std::string& rel, FolderState* state) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name, rel_name = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      Walk(path, rel_name, state);
    } else if (S_ISREG(st.st_mode)) {
      FolderState::File f;
      f.size = static_cast<uint64_t>(st.st_size);
      f.sha256 = FileDigest(path);
      f.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
      state->files[rel_name] = f;
    }
  }
  closedir(d);
}

// A name as the script writes it, as the folder's listing has it.
std::string Relative(std::string name) {
  while (name.rfind("./", 0) == 0) name.erase(0, 2);
  return name;
}

bool IsLock(const std::string& name) {
  return name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0;
}

}  // namespace

FolderState ReadFolder(const std::string& dir) {
  FolderState state;
  Walk(dir, "", &state);
  return state;
}

std::string FileNames(const std::string& dir) {
  std::string names;
  for (const auto& f : ReadFolder(dir).files) names += f.first + " ";
  return names;
}

Prediction Predict(const std::string& prompts_bin, const std::string& dir, const std::vector<std::string>& args,
                   const std::string& input, int uid) {
  Prediction p;
  // talmere's arguments as it reads them; no script, help, version, usage
  // or a refused answer leave nothing to check.
  std::vector<std::string> held = args;
  char program[] = "talmere";
  std::vector<char*> argv = {program};
  for (std::string& arg : held) argv.push_back(&arg[0]);
  UpgradeArgs read = ReadUpgradeArgs(static_cast<int>(argv.size()), argv.data());
  if (read.ask != UpgradeArgs::Ask::kRun || read.script.empty()) return p;
  std::string script(read.script), answer(read.answer);
  bool answer_given = read.answer_given;
  if (answer_given && answer != "y" && answer != "Y" && answer != "n" && answer != "N") return p;
  // A typed answer is read as talmere reads it (n or N first: no; anything
  // else, or nothing: yes), and the console shows no echo of it.
  bool typed = !answer_given;
  if (typed) answer = !input.empty() && (input[0] == 'n' || input[0] == 'N') ? "n" : "y";
  p.before = ReadFolder(dir);
  RunOptions options;
  options.uid = uid;
  RunResult r = RunProgram(prompts_bin, {"check", "--json", "--answer=" + answer, "--", script}, dir, options);
  FolderState after = ReadFolder(dir);
  EXPECT_EQ(after.files.size(), p.before.files.size()) << "the check made or removed a file";
  for (const auto& f : p.before.files) {
    auto it = after.files.find(f.first);
    EXPECT_TRUE(it != after.files.end() && it->second == f.second && it->second.mtime_ns == f.second.mtime_ns)
        << "the check changed " << f.first;
  }
  Json json;
  std::string error;
  if (!ParseJson(r.out, &json, &error)) {
    ADD_FAILURE() << "prompts check --json: " << error << "\n" << r.out << r.err;
    return p;
  }
  p.made = true;
  p.exit = static_cast<int>(json["exit"].number);
  EXPECT_TRUE(Latin1Bytes(json["console"].string, &p.console));
  if (typed) {
    // The check gives the answer as --answer does: shown after the question.
    std::string question = "Overwrite Existing Prompts? [Y/N]: ", echo = question + answer + "\r\n";
    size_t at = p.console.find(echo);
    if (at != std::string::npos) p.console.replace(at, echo.size(), question);
  }
  for (const auto& log : json["logs"].members) {
    std::string name, bytes;
    EXPECT_TRUE(Latin1Bytes(log.first, &name) && Latin1Bytes(log.second.string, &bytes));
    p.logs[name] = bytes;
  }
  for (const auto& file : json["files"].members) {
    std::string name;
    EXPECT_TRUE(Latin1Bytes(file.first, &name));
    Prediction::File f;
    f.exists = !file.second.IsNull();
    if (f.exists) {
      f.size = static_cast<uint64_t>(file.second["size"].number);
      f.sha256 = file.second["sha256"].string;
    }
    p.files[Relative(name)] = f;
  }
  for (const Json& w : json["warnings"].array) p.warnings.emplace_back(static_cast<int>(w["line"].number), w["text"].string);
  return p;
}

::testing::AssertionResult Predicted(const Prediction& p, const std::string& dir, const RunResult& real) {
  if (!p.made) return ::testing::AssertionSuccess();
  if (p.exit != real.status) {
    return ::testing::AssertionFailure() << "exit " << real.status << ", predicted " << p.exit << "\nconsole:\n"
                                         << real.out;
  }
  if (p.console != real.out) {
    return ::testing::AssertionFailure() << "console\n" << real.out << "predicted\n" << p.console;
  }
  FolderState after = ReadFolder(dir);
  // Every file the run made, changed or removed, and nothing else.
  std::map<std::string, Prediction::File> actual;
  for (const auto& f : after.files) {
    auto was = p.before.files.find(f.first);
    if (was != p.before.files.end() && was->second == f.second) continue;
    actual[f.first] = {true, f.second.size, f.second.sha256};
  }
  for (const auto& f : p.before.files) {
    if (!after.files.count(f.first)) actual[f.first] = Prediction::File();
  }
  for (const auto& f : actual) {
    auto it = p.files.find(f.first);
    if (it == p.files.end()) return ::testing::AssertionFailure() << f.first << " changed, not predicted";
    // A lock file records the run's own process: its bytes differ.
    bool same = it->second.exists == f.second.exists &&
                (IsLock(f.first) || (it->second.size == f.second.size && it->second.sha256 == f.second.sha256));
    if (!same) return ::testing::AssertionFailure() << f.first << " is not as predicted";
  }
  for (const auto& f : p.files) {
    if (!actual.count(f.first)) return ::testing::AssertionFailure() << f.first << " predicted to change, did not";
  }
  // A log is read where its name leads; a pipe or a device keeps nothing.
  for (const auto& log : p.logs) {
    std::string now, path = log.first[0] == '/' ? log.first : dir + "/" + log.first;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;
    FileTail(path, log.second.size(), &now);
    if (now != log.second) {
      return ::testing::AssertionFailure() << "the log " << log.first << " does not end with the predicted lines\n"
                                           << log.second;
    }
  }
  return ::testing::AssertionSuccess();
}
