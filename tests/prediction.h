// Holds prompts check to what talmere then does: the same exit status,
// console bytes, log bytes and files, and nothing on disk changed by the
// check itself.
#ifndef TESTS_PREDICTION_H_
#define TESTS_PREDICTION_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/prediction_record.h"
#include "tests/program_run.h"

/// The regular files below a folder, read as FolderState has them.
FolderState ReadFolder(const std::string& dir);
/// The names of the regular files below a folder, as ReadFolder has them,
/// each followed by a blank.
std::string FileNames(const std::string& dir);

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
