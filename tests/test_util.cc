/*
 * Makes scratch folders and files, builds the prompt images the tests feed in, and takes results
 * apart for comparison. An image is a run of 161-byte records, a length byte and then 160 bytes of
 * text and fill; Record lays one out, the set builders join them, and PromptTexts goes the other
 * way. Random texts draw on the caller's generator, so the same seed and calls repeat them.
 */
#include "tests/test_util.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/prompt-test-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable buffer with its own NUL.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::string cmd = "rm -rf '" + path_ + "'";
  if (std::system(cmd.c_str()) != 0) {
    // Leave it behind; a later run makes a new folder.
  }
}

// A file that cannot be opened reads as "", just like an empty one; PathExists tells them apart.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool PathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still exists here.
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> Names(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != ".." && name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    closedir(d);
  }
  // readdir promises no order, and a folder that cannot be opened gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Shown(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char buf[8];
    // The unsigned loop variable keeps byte 0xe9 at \xe9 rather than a sign-extended number. A
    // backslash is not doubled, so the result is for reading, not for turning back.
    std::snprintf(buf, sizeof buf, c >= 32 && c < 127 ? "%c" : "\\x%02x", c);
    out += buf;
  }
  return out;
}

::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // Stops at the first difference, or at the shorter length when one string starts the other. Byte
  // 170 is reported as record 1, since 170 / 161 is 1.
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  auto around = [i](const std::string& s) { return Shown(s.substr(i < 8 ? 0 : i - 8, 24)); };
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at byte "
         << i << " (record " << i / 161 << "): actual \"" << around(actual) << "\" expected \""
         << around(expected) << "\"";
}

::testing::AssertionResult EndsWith(const std::string& text, const std::string& tail) {
  if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the text does not end with\n" << tail << "\nit is\n" << text;
}

std::string Record(const std::string& text, char fill) {
  std::string rec(161, fill);
  size_t n = text.size() < 160 ? text.size() : 160;
  rec[0] = static_cast<char>(n);
  // Replaces n bytes by n bytes, so the record stays 161 long and the fill remains behind the
  // text.
  rec.replace(1, n, text.substr(0, n));
  return rec;
}

std::string Rec(char c) { return std::string(161, c); }

std::string WithLength(const std::string& text, int len) {
  std::string rec = Record(text);
  rec[0] = static_cast<char>(len);
  return rec;
}

std::string Records(const Texts& texts) {
  std::string all;
  for (const std::string& t : texts) all += Record(t);
  return all;
}

std::string TwoSets(const Texts& set1, const Texts& set2) { return Records(set1) + Records(set2); }

Texts PromptTexts(const std::string& bytes) {
  Texts texts;
  // A partial record at the end is left out: 400 bytes give two texts and 78 bytes unread.
  for (size_t at = 0; at + 161 <= bytes.size(); at += 161) {
    unsigned len = static_cast<unsigned char>(bytes[at]);
    texts.push_back(bytes.substr(at + 1, len > 160 ? 160 : len));
  }
  return texts;
}

// n must be at least half of texts.size(), or the writes leave their set. With a, b, c, d and n =
// 3 the result is a, b, blank, c, d, blank.
Texts RebuiltTexts(const Texts& texts, size_t n) {
  size_t o = texts.size() / 2;
  Texts rebuilt(2 * n);
  for (size_t i = 0; i < o; ++i) {
    rebuilt[i] = texts[i];
    rebuilt[n + i] = texts[o + i];
  }
  return rebuilt;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\r\n";
  return all;
}

// A text that stops with `end` gets no extra empty line, but two ends in a row give one between
// them. `end` must not be empty, or the position would never advance.
std::vector<std::string> Split(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t e = text.find(end, at);
    if (e == std::string::npos) e = text.size();
    lines.push_back(text.substr(at, e - at));
    at = e + end.size();
  }
  return lines;
}

bool NotationCarries(const std::string& text) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 26) return false;
    if (c == '[' && i + 1 < text.size() && text[i + 1] == '[') return false;
    bool pair = c == 0 || c == 1 || c == 10 || c == 12 || c == 13 || c == 19 || c == 20 || c == 27 || c == '^';
    // Counts the written form, not the bytes: 124 carets make 248 and pass, 125 make 250 and do
    // not.
    chars += pair ? 2 : 1;
  }
  if (text.size() > 1 && text.back() == '~') return false;
  return chars <= 248;
}

std::string AwkwardText(std::mt19937& rng, size_t max_len, bool with_26) {
  static const char kAwkward[] = {0, 1, 10, 12, 13, 19, 20, 27, '^', '[', '~', ' ', ' ', 'a', 'Z'};
  std::uniform_int_distribution<int> pick(0, 99);
  size_t len;
  int shape = pick(rng);
  // Of 100 draws about 30 give an empty text, 45 one of at most 8 bytes and 25 any length up to
  // max_len, which must be at least 1.
  if (shape < 30) {
    len = 0;
  } else if (shape < 75) {
    len = std::uniform_int_distribution<size_t>(1, max_len < 8 ? max_len : 8)(rng);
  } else {
    len = std::uniform_int_distribution<size_t>(1, max_len)(rng);
  }
  std::string text;
  for (size_t i = 0; i < len; ++i) {
    int what = pick(rng);
    // Byte 26 can come only from here, as the table and both ranges below leave it out. Without
    // with_26 these draws go to the awkward bytes.
    if (with_26 && what < 2) {
      text += '\x1a';
    } else if (what < 70) {
      text += kAwkward[std::uniform_int_distribution<size_t>(0, sizeof kAwkward - 1)(rng)];
    } else if (what < 85) {
      text += static_cast<char>(std::uniform_int_distribution<int>(128, 255)(rng));
    } else {
      text += static_cast<char>(std::uniform_int_distribution<int>(32, 126)(rng));
    }
  }
  return text;
}

int UnprivilegedUser() {
  // nobody, on Debian
  return getuid() == 0 ? 65534 : -1;
}
