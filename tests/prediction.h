// Holds prompts check to what talmere then does: the same exit status,
// console bytes, log bytes and files, and nothing on disk changed by the
// check itself.
#ifndef TESTS_PREDICTION_H_
#define TESTS_PREDICTION_H_

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/program_run.h"

/// The regular files below a folder (by their names relative to it), with
/// their sizes, digests and modification times (a file is read a piece at
/// a time: some are large).
struct FolderState {
  struct File {
    uint64_t size = 0;
    std::string sha256;
    long long mtime_ns = 0;
    bool operator==(const File& o) const { return size == o.size && sha256 == o.sha256; }
  };
  std::map<std::string, File> files;
};
FolderState ReadFolder(const std::string& dir);
/// The names of the regular files below a folder, as ReadFolder has them,
/// each followed by a blank.
std::string FileNames(const std::string& dir);

/// What `prompts check --json` said of a run, read back.
struct Prediction {
  bool made = false;  ///< false when the arguments are no script a check takes
  int exit = -1;
  std::string console;
  std::map<std::string, std::string> logs;  ///< name: bytes appended
  struct File {
    bool exists = false;
    uint64_t size = 0;
    std::string sha256;
  };
  std::map<std::string, File> files;
  std::vector<std::pair<int, std::string>> warnings;
  FolderState before;  ///< the folder as the check found it
  /// The plan of the run predicted (`--plan`), block by block.
  struct PlanLine {
    int line = 0, prompt = 0;
    std::string what;                ///< fill, replace, keep, hold or skip
    std::string before, after, text;  ///< empty for a line that is skipped
  };
  struct PlanBlock {
    int line = 0;
    std::string prompt_file;
    int old_count = -1;  ///< -1: not known (the block did not get that far)
    int new_count = 0;
    bool opened = false, left = false, done = false;
    std::string backup;
    std::vector<PlanLine> lines;
  };
  std::vector<PlanBlock> plan;
  /// The bytes of the blocks' prompt files before the run, by the name each
  /// resolves to (its folder's real path, then its own name).
  std::map<std::string, std::string> prompt_files;
  /// The script's bytes as the check read it (empty when it is no regular
  /// file).
  std::string script;
};

/// Runs `prompts check --json` as talmere would be run in dir with these
/// arguments and this standard input (as the user uid, when given), and
/// checks that the folder is as it was.
Prediction Predict(const std::string& prompts_bin, const std::string& dir, const std::vector<std::string>& args,
                   const std::string& input, int uid = -1);
/// Checks that what the real run did, and left in dir, is what was predicted:
/// its exit status, console, logs and files, and, line by line, its plan
/// (see PlanHolds).
::testing::AssertionResult Predicted(const Prediction& p, const std::string& dir, const RunResult& real);

#endif  // TESTS_PREDICTION_H_
