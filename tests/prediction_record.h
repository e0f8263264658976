// What prompts check said of a run, read back, and the folder it found:
// the record that the prediction and its plan's checks share.
#ifndef TESTS_PREDICTION_RECORD_H_
#define TESTS_PREDICTION_RECORD_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

#endif  // TESTS_PREDICTION_RECORD_H_
