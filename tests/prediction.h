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
};

/// Runs `prompts check --json` as talmere would be run in dir with these
/// arguments and this standard input (as the user uid, when given), and
/// checks that the folder is as it was.
Prediction Predict(const std::string& prompts_bin, const std::string& dir, const std::vector<std::string>& args,
                   const std::string& input, int uid = -1);
/// Checks that what the real run did, and left in dir, is what was predicted.
::testing::AssertionResult Predicted(const Prediction& p, const std::string& dir, const RunResult& real);

#endif  // TESTS_PREDICTION_H_
