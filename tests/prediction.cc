#include "tests/prediction.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "common/file_names.h"
#include "common/options.h"
#include "dryrun/digest.h"
#include "tests/json.h"
#include "tests/prediction_plan.h"
#include "tests/test_util.h"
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

// What talmere shows after the question for the answer it reads from
// input (not a terminal): the line as read and where it came from, or why
// it means yes; *no gets whether it is a no.
std::string AnswerShownFor(const std::string& input, bool* no) {
  std::string line;
  bool ended = false;
  for (char c : input) {
    if (c == '\x1a') break;  // an end-of-file mark ends the input unread
    if (c == '\r' || c == '\n') {
      ended = true;
      break;
    }
    if (line.size() < 255) line += c;
  }
  *no = !line.empty() && (line[0] == 'n' || line[0] == 'N');
  if (!line.empty()) return line + " (read from standard input)";
  return ended ? "Y (an empty line on standard input means yes)" : "Y (end of input means yes)";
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
  bool answer_given = read.answer_given, answer_yes;
  if (answer_given && !ReadAnswer(answer, &answer_yes)) return p;
  p.before = ReadFolder(dir);
  struct stat st;
  std::string script_name(ScriptNameFor(script).View());
  std::string script_path = script_name[0] == '/' ? script_name : dir + "/" + script_name;
  if (stat(script_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) p.script = ReadFileBytes(script_path);
  RunOptions options;
  options.uid = uid;
  // Without --answer the check predicts the run whose input has ended, and
  // says what N typed at the question would do instead.
  std::vector<std::string> check_args = {"check", "--json", "--plan"};
  if (answer_given) check_args.push_back("--answer=" + answer);
  check_args.insert(check_args.end(), {"--", script});
  RunResult r = RunProgram(prompts_bin, check_args, dir, options);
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
  bool no = false;
  std::string shown = AnswerShownFor(input, &no);
  // A typed answer is read as talmere reads it (n or N first: no; anything
  // else, or nothing: yes).
  bool typed_no = !answer_given && no && !json["answers"].IsNull();
  const Json& run = typed_no ? json["answers"]["n"] : json;
  p.exit = static_cast<int>(run["exit"].number);
  EXPECT_TRUE(Latin1Bytes(run["console"].string, &p.console));
  if (!answer_given) {
    // The console shows the answer as it was read.
    std::string question = "Overwrite Existing Prompts? [Y/N]: ";
    std::string predicted = question + (typed_no ? "n (read from standard input)" : "Y (end of input means yes)");
    size_t at = p.console.find(predicted + "\r\n");
    if (at != std::string::npos) p.console.replace(at, predicted.size(), question + shown);
  }
  for (const auto& log : run["logs"].members) {
    std::string name, bytes;
    EXPECT_TRUE(Latin1Bytes(log.first, &name) && Latin1Bytes(log.second.string, &bytes));
    p.logs[name] = bytes;
  }
  for (const auto& file : run["files"].members) {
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
  ReadPlan(run["blocks"], dir, &p);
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
  return PlanHolds(p, dir);
}
