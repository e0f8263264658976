/*
 * Reads one JSON text by recursive descent, and turns UTF-8 text back into single bytes. ParseJson
 * clears the result and hands the text to a Reader, whose methods share one position, which only
 * moves forward, and one error message. Value picks the method for the next character, and objects
 * and arrays call Value again for what they hold. A failure returns false all the way up without
 * reading on, so the byte reported is where reading stopped.
 */
#include "tests/json.h"

#include <cstdlib>

namespace {

// Both index operators return a reference to this one object when they find nothing. It has no
// members and no elements, so a chain such as j["x"]["y"][0] keeps landing here instead of
// failing.
const Json kNullJson;

class Reader {
 public:
  explicit Reader(const std::string& text) : s_(text) {}

  // Blanks are skipped after the value too, and then the text must be used up: "1 2" reads the 1,
  // skips to byte 2 and fails there.
  bool Document(Json* out, std::string* error) {
    bool ok = Value(out, 0);
    if (ok) {
      Blanks();
      if (at_ != s_.size()) ok = Fail("text after the value");
    }
    if (!ok) *error = error_ + " at byte " + std::to_string(at_);
    return ok;
  }

 private:
  // Returns false so that a caller can report and leave in one statement. The first message is the
  // one kept.
  bool Fail(const std::string& what) {
    if (error_.empty()) error_ = what;
    return false;
  }
  void Blanks() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
  }
  // Moves past c when it comes next.
  bool Take(char c) {
    if (at_ >= s_.size() || s_[at_] != c) return false;
    ++at_;
    return true;
  }
  // Compares just the length of the word. "tru" fails because the rest of the text is too short to
  // match, while "truex" passes here and the x is refused by whoever reads on.
  bool Literal(const char* word) {
    std::string w = word;
    if (s_.compare(at_, w.size(), w) != 0) return Fail("unknown word");
    at_ += w.size();
    return true;
  }

  bool Value(Json* out, int depth) {
    // The outermost value has depth 0 and each object or array adds 1. The limit bounds the
    // recursion, so a long run of opening brackets ends in an error and not in an exhausted stack.
    if (depth > 100) return Fail("nested too deep");
    Blanks();
    if (at_ >= s_.size()) return Fail("a value is missing");
    char c = s_[at_];
    if (c == '{') return Object(out, depth);
    if (c == '[') return Array(out, depth);
    if (c == '"') {
      out->kind = Json::Kind::kString;
      return String(&out->string);
    }
    if (c == 't' || c == 'f') {
      out->kind = Json::Kind::kBool;
      out->boolean = c == 't';
      return Literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      out->kind = Json::Kind::kNull;
      return Literal("null");
    }
    // Whatever matches no other kind ends up here, so Number also reports characters that start no
    // value, such as the ] in "[1,]".
    return Number(out);
  }

  bool Object(Json* out, int depth) {
    out->kind = Json::Kind::kObject;
    ++at_;
    Blanks();
    if (Take('}')) return true;
    for (;;) {
      Blanks();
      // The loop comes back here after a comma, so a closing brace right behind one is refused:
      // the empty object was handled before the loop.
      if (at_ >= s_.size() || s_[at_] != '"') return Fail("a member name is missing");
      std::pair<std::string, Json> member;
      if (!String(&member.first)) return false;
      Blanks();
      if (!Take(':')) return Fail("':' is missing");
      if (!Value(&member.second, depth + 1)) return false;
      // A repeated name is not refused: both members are kept in order, and Find returns the
      // first.
      out->members.push_back(std::move(member));
      Blanks();
      if (Take(',')) continue;
      if (Take('}')) return true;
      return Fail("',' or '}' is missing");
    }
  }

  bool Array(Json* out, int depth) {
    out->kind = Json::Kind::kArray;
    ++at_;
    Blanks();
    if (Take(']')) return true;
    for (;;) {
      Json element;
      if (!Value(&element, depth + 1)) return false;
      out->array.push_back(std::move(element));
      Blanks();
      if (Take(',')) continue;
      if (Take(']')) return true;
      return Fail("',' or ']' is missing");
    }
  }

  bool Hex4(unsigned* value) {
    if (at_ + 4 > s_.size()) return Fail("a \\u escape is cut short");
    *value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[at_++];
      unsigned d = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                   : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                   : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                          : 16u;
      // Real digits reach 15 at most, so 16 can mark a character that is none.
      if (d == 16) return Fail("a \\u escape holds a non-hex digit");
      *value = *value << 4 | d;
    }
    return true;
  }

  // The first byte tells the length and holds the top bits; each later byte holds six more. U+20AC
  // gives E0|2, 80|02 and 80|2C, that is E2 82 AC. String has already joined or refused
  // surrogates, so none arrives here.
  static void PutUtf8(unsigned cp, std::string* out) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | cp >> 6));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | cp >> 12));
      out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | cp >> 18));
      out->push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool String(std::string* out) {
    ++at_;  // the opening quote
    for (;;) {
      if (at_ >= s_.size()) return Fail("a string is not closed");
      // As an unsigned value, a byte of 0x80 or more can't pass for a control character below.
      // Such bytes are copied as they stand, without a check that they form valid UTF-8.
      unsigned char c = static_cast<unsigned char>(s_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return Fail("a control character in a string");
      if (c != '\\') {
        out->push_back(static_cast<char>(c));
        continue;
      }
      if (at_ >= s_.size()) return Fail("an escape is cut short");
      char e = s_[at_++];
      switch (e) {
        case '"': out->push_back('"'); break;
        case '\\': out->push_back('\\'); break;
        case '/': out->push_back('/'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          unsigned cp;
          if (!Hex4(&cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {  // a high surrogate needs its low half
            unsigned low;
            if (s_.compare(at_, 2, "\\u") != 0) return Fail("a lone high surrogate");
            at_ += 2;
            if (!Hex4(&low)) return false;
            if (low < 0xDC00 || low >= 0xE000) return Fail("a high surrogate without a low one");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            return Fail("a lone low surrogate");
          }
          PutUtf8(cp, out);
          break;
        }
        default: return Fail("an unknown escape");
      }
    }
  }

  bool Number(Json* out) {
    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    size_t start = at_;
    auto digits = [&] {
      size_t from = at_;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
      return at_ > from;
    };
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    // A leading zero stands alone: of "01" only the 0 is taken, and the 1 left over makes the
    // caller fail.
    if (at_ < s_.size() && s_[at_] == '0') {
      ++at_;
    } else if (!digits()) {
      return Fail("no value starts here");
    }
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      if (!digits()) return Fail("a fraction without digits");
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (!digits()) return Fail("an exponent without digits");
    }
    out->kind = Json::Kind::kNumber;
    // strtod gets just the characters checked above, so its wider syntax, such as hex or "inf",
    // can't get in.
    out->number = std::strtod(s_.substr(start, at_ - start).c_str(), nullptr);
    return true;
  }

  // A reference, not a copy: the text has to outlive the Reader.
  const std::string& s_;
  size_t at_ = 0;
  std::string error_;
};

}  // namespace

// The pointer leads into this object's own members, so it is good only while they stay unchanged.
const Json* Json::Find(const std::string& key) const {
  for (const auto& m : members) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

const Json& Json::operator[](const std::string& key) const {
  const Json* j = Find(key);
  return j ? *j : kNullJson;
}

const Json& Json::operator[](size_t i) const { return i < array.size() ? array[i] : kNullJson; }

// Clearing first lets a caller reuse the same Json. After a failure it may hold the part read so
// far; *error is written on failure only.
bool ParseJson(const std::string& text, Json* out, std::string* error) {
  *out = Json();
  return Reader(text).Document(out, error);
}

bool Latin1Bytes(const std::string& utf8, std::string* bytes) {
  bytes->clear();
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes->push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      // C2 leads to 80-BF and C3 to C0-FF, so the low two bits of the lead byte become the top
      // two: C3 BF gives C0 | 3F = FF.
      bytes->push_back(static_cast<char>((c & 0x03) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
      ++i;
    } else {
      return false;
    }
  }
  return true;
}
