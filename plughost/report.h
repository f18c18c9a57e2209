// Text for people: tables, and floats as the shortest text that reads back
// as the same value.
#pragma once

#include <string>
#include <vector>

// The shortest decimal text that reads back as the same float: 0.1, not 0.100000001.
std::string shortestFloat(float value);
// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing beyond U+10FFFF.
bool isUtf8(const std::string& text);
// The text as UTF-8: as it is when it is UTF-8; otherwise (a module may write
// any bytes, often in an 8-bit code page) read as Latin-1, so that every byte
// shows as a character.
std::string utf8(const std::string& text);
// How many characters a UTF-8 text shows: the columns it takes.
std::size_t columns(const std::string& text);
// The text without blanks at either end.
std::string trimmed(const std::string& text);

// Rows as columns of equal width (in characters), two blanks apart, each
// line indented by two blanks; a column marked in `right` is aligned to the
// right.
std::string table(const std::vector<std::vector<std::string>>& rows,
                  const std::vector<bool>& right);
