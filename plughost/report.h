// Text for people: tables, and floats as the shortest text that reads back
// as the same value.
#pragma once

#include <string>
#include <vector>

// The shortest decimal text that reads back as the same float: 0.1, not 0.100000001.
std::string shortestFloat(float value);
// The text without blanks at either end.
std::string trimmed(const std::string& text);

// Rows as columns of equal width, two blanks apart, each line indented by
// two blanks; a column marked in `right` is aligned to the right.
std::string table(const std::vector<std::vector<std::string>>& rows,
                  const std::vector<bool>& right);
