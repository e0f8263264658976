// The byte-level reading of the lines prompts list writes, for build's
// reader: the words a line starts with, its numbers, and where its text
// starts.
#ifndef PROMPTS_LISTING_SCAN_H_
#define PROMPTS_LISTING_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

/// Empty, or blanks and tabs only.
bool Blank(std::string_view s);
/// Takes prefix off the front of s, where s starts with it.
bool Eat(std::string_view& s, std::string_view prefix);
/// Takes a decimal number of 1 to 9 digits off the front of s.
bool EatNumber(std::string_view& s, uint32_t* value);
/// A hex digit's value, -1 for none.
int HexValue(char c);
/// A CR or a byte 26, which end a script line.
bool HoldsLineEnd(std::string_view s);
/// The number field as list writes it, 4 digits or "-" and 3, read as
/// ParseNumber reads it; any other field is left to ParseNumber.
bool FieldNumber(std::string_view field, uint16_t* number);
/// Where the text starts of the line at the front of s, when it is one of
/// the two lines list writes for nearly every prompt: a prompt line with
/// its 4-character number field as list writes it and 3 blanks, or a "!"
/// line whose reason is its number's (what follows is not looked at);
/// *number is the prompt's number. nullptr for any other line.
const char* CommonLineText(std::string_view s, uint32_t* number);

#endif  // PROMPTS_LISTING_SCAN_H_
