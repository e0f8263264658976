/*
 * Turns the JSON plan of a predicted run into PlanBlock records, then replays those records in
 * memory and compares the outcome with the folder. ReadPlan must come before the real run, because
 * it saves each prompt file's bytes as the replay's starting point; PlanHolds must come after it,
 * because it ends by reading the files from disk. PlanHolds holds each block to the script's
 * lines, when the script's bytes are there, and walks it over a map of texts that carries on from
 * one block to the next. Both key files by ResolvedName, so two spellings of one file share an
 * entry.
 */
#include "tests/prediction_plan.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include <map>

#include "common/prompt_file.h"
#include "common/script_format.h"
#include "tests/test_util.h"

namespace {

// A string of the check's JSON as its bytes.
std::string Bytes(const Json& j) {
  std::string bytes;
  EXPECT_TRUE(Latin1Bytes(j.string, &bytes)) << j.string;
  return bytes;
}

}  // namespace

void ReadPlan(const Json& blocks, const std::string& dir, Prediction* p) {
  for (const Json& b : blocks.array) {
    Prediction::PlanBlock block;
    block.line = static_cast<int>(b["line"].number);
    block.prompt_file = Bytes(b["prompt_file"]);
    // A null count becomes -1, which no real count equals, so PlanHolds cannot take it for a file
    // of zero prompts.
    block.old_count = b["old_count"].IsNull() ? -1 : static_cast<int>(b["old_count"].number);
    block.new_count = static_cast<int>(b["new_count"].number);
    block.opened = !b["backup"].IsNull();
    if (block.opened) block.backup = Bytes(b["backup"]);
    block.left = b["unchanged"].boolean;
    block.done = b["done"].boolean;
    EXPECT_EQ(b["plan"].kind, Json::Kind::kArray) << "no plan for the block on line " << block.line;
    for (const Json& l : b["plan"].array) {
      Prediction::PlanLine line;
      line.line = static_cast<int>(l["line"].number);
      line.prompt = static_cast<int>(l["prompt"].number);
      line.what = l["what"].string;
      if (line.what != "skip") {
        line.before = Bytes(l["before"]);
        line.after = Bytes(l["after"]);
        line.text = Bytes(l["text"]);
      }
      block.lines.push_back(line);
    }
    std::string name = ResolvedName(dir, block.prompt_file);
    struct stat st;
    // Blocks that name the same file share one entry, read once. lstat does not follow a link, so
    // a prompt file that is itself a link gets no entry.
    if (!name.empty() && !p->prompt_files.count(name) && lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      p->prompt_files[name] = ReadFileBytes(name);
    }
    p->plan.push_back(block);
  }
}

namespace {

// A script's lines as talmere reads them: each ends at a CR (with an LF
// right after it), the script at a byte 26, and a line keeps its first 255
// bytes; a last line without its CR counts.
std::vector<std::string> ScriptLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  for (; i < bytes.size() && bytes[i] != '\x1a'; ++i) {
    if (bytes[i] != '\r') {
      line += bytes[i];
      continue;
    }
    // The LF goes only as part of a CR LF pair; one standing alone stays in its line.
    // "a\r\nb\nc\rd" gives "a", "b\nc" and "d".
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    lines.push_back(line.substr(0, Str255::kCapacity));
    line.clear();
  }
  if (!line.empty()) lines.push_back(line.substr(0, Str255::kCapacity));
  return lines;
}

// Whether a block's plan lines are its prompt lines: from the line after
// its SOP on, one each, in script order, up to its EOP where the block
// stands; each with the number and the text that its script line carries.
::testing::AssertionResult LinesAreTheScripts(const Prediction::PlanBlock& b, const std::vector<std::string>& script,
                                               const std::string& where) {
  // The header's four lines, then lines up to SOP, which talmere skips.
  size_t at = static_cast<size_t>(b.line - 1) + 4;
  while (at < script.size() && script[at] != "SOP") ++at;
  ++at;
  for (const Prediction::PlanLine& l : b.lines) {
    if (l.line != static_cast<int>(at) + 1) {
      return ::testing::AssertionFailure() << where << "planned line " << l.line << " where line " << at + 1
                                           << " comes";
    }
    uint16_t number = 0;
    // The size test comes first because at may already be past the last line.
    if (at >= script.size() || !ParseNumber(std::string_view(script[at]).substr(0, kNumberFieldLen), &number) ||
        number != l.prompt) {
      return ::testing::AssertionFailure() << where << "line " << l.line << " is no line for prompt " << l.prompt;
    }
    // kTextColumn counts from 1, hence the minus one. The length test keeps substr from throwing
    // on a line that ends well before the text column.
    std::string text = script[at].size() < kTextColumn ? "" : script[at].substr(kTextColumn - 1);
    // Decoding comes before the cut, so the capacity limits the decoded text and not the script's
    // spelling of it.
    text = std::string(DecodePromptText(text).View().substr(0, PromptRecord::kCapacity));
    if (l.what != "skip" && text != l.text) {
      return ::testing::AssertionFailure() << where << "line " << l.line << " carries \"" << Shown(text)
                                           << "\", planned \"" << Shown(l.text) << "\"";
    }
    ++at;
  }
  // Only a block that is done or left has to reach its EOP; one that stopped midway may plan fewer
  // lines.
  if ((b.done || b.left) && (at >= script.size() || script[at] != "EOP")) {
    return ::testing::AssertionFailure() << where << "the plan ends before the block's EOP, at line " << at + 1;
  }
  return ::testing::AssertionSuccess();
}

// Whether a plan line's texts fit what it says it does.
bool LineFits(const Prediction::PlanLine& l) {
  // An empty record with an empty text is no fill; it fits only "hold". With "A" in the record and
  // "B" in the line, "replace" must end with "B" and "keep" with "A".
  if (l.what == "fill") return l.before.empty() && !l.text.empty() && l.after == l.text;
  if (l.what == "replace") return !l.before.empty() && l.before != l.text && l.after == l.text;
  if (l.what == "keep") return !l.before.empty() && l.before != l.text && l.after == l.before;
  if (l.what == "hold") return l.before == l.text && l.after == l.text;
  return false;
}

}  // namespace

::testing::AssertionResult PlanHolds(const Prediction& p, const std::string& dir) {
  // The prompt texts each file holds, as the blocks that stand leave them.
  std::map<std::string, Texts> files;
  std::vector<std::string> script = ScriptLines(p.script);
  for (const Prediction::PlanBlock& b : p.plan) {
    std::string where = "the block on line " + std::to_string(b.line) + ": ";
    if (!p.script.empty()) {
      ::testing::AssertionResult read = LinesAreTheScripts(b, script, where);
      if (!read) return read;
    }
    if (!b.opened && !b.left) {
      // It stopped before it read the prompt file: nothing of it can stand.
      if (!b.lines.empty() || b.done) return ::testing::AssertionFailure() << where << "lines of a file never read";
      continue;
    }
    std::string name = ResolvedName(dir, b.prompt_file);
    // Only the first block to touch a file starts from the bytes saved before the run; later ones
    // start from what earlier blocks left. The entry stays even if this block is not done, so the
    // last loop also checks that such a file kept its texts.
    if (!files.count(name)) {
      auto was = p.prompt_files.find(name);
      if (was == p.prompt_files.end()) return ::testing::AssertionFailure() << where << "no file " << b.prompt_file;
      files[name] = PromptTexts(was->second);
    }
    // A copy, so that a block that is not done leaves the map untouched.
    Texts texts = files[name];
    size_t count = static_cast<size_t>(b.new_count);
    if (static_cast<int>(texts.size() / 2) != b.old_count) {
      return ::testing::AssertionFailure() << where << "the file holds " << texts.size() / 2
                                           << " prompts per set, not " << b.old_count;
    }
    Texts old_texts = texts;
    // A file with more prompts per set than the new layout is not rebuilt. With 15 per set and a
    // new count of 12, texts keeps 30 entries, not 24, so each line counts as outside below and
    // must be a "skip".
    if (b.opened && texts.size() / 2 <= count) texts = RebuiltTexts(texts, count);
    for (const Prediction::PlanLine& l : b.lines) {
      std::string at = where + "line " + std::to_string(l.line) + ", prompt " + std::to_string(l.prompt) + ": ";
      bool outside = l.prompt < 1 || static_cast<size_t>(l.prompt) > texts.size() || texts.size() != 2 * count;
      if (l.what == "skip") {
        if (!outside) return ::testing::AssertionFailure() << at << "skipped, but in the layout";
        continue;
      }
      if (outside) return ::testing::AssertionFailure() << at << l.what << ", but outside the layout";
      // A reference into texts: the assignment at the end of the loop is what a later line for the
      // same prompt meets, so its "before" must equal this line's "after".
      std::string& record = texts[static_cast<size_t>(l.prompt - 1)];
      if (record != l.before) {
        return ::testing::AssertionFailure() << at << "meets \"" << Shown(record) << "\", planned \""
                                             << Shown(l.before) << "\"";
      }
      if (!LineFits(l)) return ::testing::AssertionFailure() << at << "texts that do not fit " << l.what;
      record = l.after;
    }
    if (!b.done) continue;
    files[name] = texts;
    // The backup is expected to hold the texts from before the rebuild and before this block's
    // lines, not those from before the whole run.
    if (b.opened) files[ResolvedName(dir, b.backup)] = old_texts;
  }
  for (const auto& f : files) {
    Texts now = PromptTexts(ReadFileBytes(f.first));
    if (now != f.second) {
      return ::testing::AssertionFailure() << f.first << " does not hold the texts the plan leaves there";
    }
  }
  return ::testing::AssertionSuccess();
}

std::string ResolvedName(const std::string& dir, const std::string& name) {
  std::string path = !name.empty() && name[0] == '/' ? name : dir + "/" + name;
  size_t slash = path.rfind('/');
  // For "/P" the slash is at 0 and the folder must be "/", as realpath fails on an empty path.
  // Only the folder is resolved, so the name may be a link or a file not yet made, such as a
  // backup.
  std::string folder = path.substr(0, slash == 0 ? 1 : slash), base = path.substr(slash + 1);
  char real[PATH_MAX];
  if (base.empty() || base == "." || base == ".." || realpath(folder.c_str(), real) == nullptr) return "";
  return std::string(real) + (std::string(real) == "/" ? "" : "/") + base;
}
