// Helpers shared by the tests: a scratch folder, whole-file reads and
// writes, prompt file images, lines of text, and the file layer's fixture.
#ifndef TESTS_TEST_UTIL_H_
#define TESTS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/os.h"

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
/// The names in a folder that start with prefix (all of them when it is
/// empty), sorted; "." and ".." are none.
std::vector<std::string> Names(const std::string& dir, const std::string& prefix = "");

/// The bytes with those outside printable ASCII as \xHH, for messages.
std::string Shown(const std::string& bytes);

/// Compares two byte strings and, when they differ, says where, without
/// printing large binary contents.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);

/// Whether text ends with tail; says what it ends with when it does not.
::testing::AssertionResult EndsWith(const std::string& text, const std::string& tail);

/// The texts of prompts, in record order.
using Texts = std::vector<std::string>;

/// One 161-byte record holding text (cut to 160) and then fill bytes.
std::string Record(const std::string& text, char fill = '\0');
/// One record of 161 bytes c.
std::string Rec(char c);
/// A record whose length byte is `len`, whatever its text's length.
std::string WithLength(const std::string& text, int len);
/// Records for the given texts, back to back.
std::string Records(const Texts& texts);
/// A prompt file of two sets: set 1's texts, then set 2's.
std::string TwoSets(const Texts& set1, const Texts& set2);

/// The texts of a prompt file's whole records (a length byte above 160
/// counts as 160).
Texts PromptTexts(const std::string& bytes);

/// The texts of a file of two sets (given as all its texts) as talmere
/// rebuilds it with n prompts per set: each old set at the start of its new
/// set, blank texts after it.
Texts RebuiltTexts(const Texts& texts, size_t n);

/// Lines joined, each ended by CR LF: a script, or expected console or log text.
std::string Lines(const std::vector<std::string>& lines);
/// The lines of a text, each ended by `end`; a last one without it counts.
std::vector<std::string> Split(const std::string& text, const std::string& end);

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

/// A user id other than root's for running a program without its rights,
/// or -1 when the tests do not run as root.
int UnprivilegedUser();

/// The fixture of the file layer's tests: a scratch folder, the names in
/// it, and the Os a case uses unless it wants faults.
class FileLayerTest : public ::testing::Test {
 protected:
  /// The full name of a file in the folder.
  std::string Name(const std::string& name) const { return dir_ / name; }
  TempDir dir_;
  Os& os_ = PosixOs();
};

#endif  // TESTS_TEST_UTIL_H_
