// A small JSON reader for the tests: objects, arrays, strings with their
// escapes (\uXXXX and surrogate pairs included), numbers, true, false, null.
#ifndef TESTS_JSON_H_
#define TESTS_JSON_H_

#include <string>
#include <utility>
#include <vector>

struct Json {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string string;  ///< UTF-8
  std::vector<Json> array;
  std::vector<std::pair<std::string, Json>> members;  ///< in the order read

  bool IsNull() const { return kind == Kind::kNull; }
  /// The member of that name, or nullptr (also when this is no object).
  const Json* Find(const std::string& key) const;
  /// The member of that name; a null value when there is none.
  const Json& operator[](const std::string& key) const;
  /// Element i of an array; a null value past its end.
  const Json& operator[](size_t i) const;
};

/// Parses text as one JSON value, blanks around it allowed. False, with
/// *error saying what and where, when the text is not exactly that.
bool ParseJson(const std::string& text, Json* out, std::string* error);

/// The bytes of a UTF-8 string whose code points are all below 256, one
/// byte each; false when one is not.
bool Latin1Bytes(const std::string& utf8, std::string* bytes);

#endif  // TESTS_JSON_H_
