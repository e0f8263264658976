// What a merge's conflicts script shows before SOP, read back as an
// operator reads it: each conflict's lines, and a text copied from them.
#ifndef TESTS_MERGE_FIXTURE_H_
#define TESTS_MERGE_FIXTURE_H_

#include <string>
#include <vector>

#include "common/message.h"
#include "common/script_format.h"
#include "tests/program_fixture.h"

/// One conflict as the comments of a conflicts script show it: its first
/// line ("Prompt N (...)..."), what follows the label of each text, and the
/// line it offers for NEW's text where it has no line of its own.
struct ConflictComment {
  size_t number = 0;
  std::string head, base, mine, now, hint;
};

inline constexpr char kHintLabel[] = "  to choose NEW's text, add this line before EOP: ";

/// The conflicts a conflicts script shows before SOP, in its order.
inline std::vector<ConflictComment> ConflictComments(const std::string& script) {
  std::vector<ConflictComment> all;
  for (const std::string& line : Split(script, "\r\n")) {
    if (line == "SOP") break;
    if (line.rfind("Prompt ", 0) == 0) {
      all.push_back({std::stoul(line.substr(7)), line, "", "", "", ""});
      continue;
    }
    if (all.empty()) continue;
    ConflictComment& c = all.back();
    for (auto [label, field] : {std::pair<std::string, std::string*>{"  base ", &c.base}, {"  mine ", &c.mine},
                                {"  new  ", &c.now}, {kHintLabel, &c.hint}}) {
      if (line.rfind(label, 0) == 0) *field = line.substr(label.size());
    }
  }
  return all;
}

/// Whether the comments show a text in quotes, in notation, which a
/// script line can carry.
inline bool InQuotes(const std::string& shown) {
  return shown.size() >= 2 && shown.front() == '"' && shown.back() == '"';
}
/// The notation between the quotes, as an operator copies it into a
/// prompt line; "" when the text is not in quotes.
inline std::string Quoted(const std::string& shown) {
  return InQuotes(shown) ? shown.substr(1, shown.size() - 2) : "";
}

/// Whether the comments show `text` as it is: in quotes, in a notation
/// that reads back as the text, where a script line can carry it; else why
/// not and its bytes in hex, in brackets.
inline ::testing::AssertionResult ShowsText(const std::string& shown, const std::string& text) {
  if (NotationCarries(text)) {
    if (InQuotes(shown) && DecodePromptText(Quoted(shown)).View() == text) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "shown as " << shown;
  }
  std::string hex = "; hex " + std::string(Hex(text, true)) + ")";
  if (shown.rfind("(the text ", 0) == 0 && EndsWith(shown, hex)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "shown as " << shown << ", not in hex";
}

#endif  // TESTS_MERGE_FIXTURE_H_
