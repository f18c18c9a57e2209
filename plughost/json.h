// JSON for scripts: every --json output is built as a value and written here,
// so that what a command prints is always JSON a parser takes.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// Keys keep the order they were written in, which is the order people read.
using Json = nlohmann::ordered_json;

// The value as text, two blanks to an indent, ending with a line end. A
// string that is not UTF-8 (a module may write any bytes) is read as Latin-1,
// so every byte comes through as a character.
std::string jsonText(Json value);
// A float as the shortest decimal that reads back as the same float (0.1,
// not 0.100000001); null for a value that is not finite.
Json jsonNumber(float value);
