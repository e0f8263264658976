// Helpers shared by the tests: a scratch folder, whole-file reads and
// writes, prompt file images, and running a built program.
#ifndef TESTS_TEST_UTIL_H_
#define TESTS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

/// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// The absolute name of a file in the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);

/// Compares two byte strings and, when they differ, says where, without
/// printing large binary contents.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);

/// Whether text ends with tail; says what it ends with when it does not.
::testing::AssertionResult EndsWith(const std::string& text, const std::string& tail);

/// One 161-byte record holding text (cut to 160) and then fill bytes.
std::string Record(const std::string& text, char fill = '\0');
/// Records for the given texts, back to back.
std::string Records(const std::vector<std::string>& texts);

/// The texts of a prompt file's whole records (a length byte above 160
/// counts as 160).
std::vector<std::string> PromptTexts(const std::string& bytes);

/// Whether a script prompt line can carry the text, by the rules of the
/// escape notation: no byte 26, no "[[", no '~' at the end but as the
/// first byte, and at most 248 characters once the bytes 0, 1, 10, 12, 13,
/// 19, 20, 27 and '^' are written as pairs.
bool NotationCarries(const std::string& text);

/// A random text of up to max_len bytes (often none, often short) drawn
/// mostly from the bytes a script writes as escapes or that trip the
/// notation: 0, 1, 10, 12, 13, 19, 20, 27, '^', '[', '~', blanks, 128-255,
/// and byte 26 when with_26.
std::string AwkwardText(std::mt19937& rng, size_t max_len, bool with_26);

/// What a finished program run left.
struct RunResult {
  int status = -1;  ///< exit code, or 128 + signal
  std::string out;
  std::string err;
};

/// Runs a program in cwd with the given standard input; extra environment
/// entries are "NAME=value". Kills it after timeout_s seconds.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string& input = "",
                     const std::vector<std::string>& env = {}, int timeout_s = 60);

#endif  // TESTS_TEST_UTIL_H_
