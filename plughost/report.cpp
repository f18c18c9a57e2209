/*
 * Formats text for the terminal: it checks UTF-8 and repairs text that is not, counts the
 * characters a text shows, writes floats as briefly as they read back, and lays rows out in
 * columns. table measures each cell with columns, so cells passed through utf8 first line up by
 * characters rather than by bytes.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

bool isUtf8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned c = s[i];
        std::size_t length = 1;
        unsigned low = 0x80, high = 0xBF;  // the range of the second byte
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;   // overlong below U+0800
            if (c == 0xED) high = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;   // overlong below U+10000
            if (c == 0xF4) high = 0x8F;  // beyond U+10FFFF
        } else {
            return false;
        }
        // Checks that the whole sequence fits before reading it, then holds the second byte to its
        // narrowed range: E0 followed by 9F is rejected as overlong, and ED followed by A0 as a
        // surrogate.
        if (n - i < length || s[i + 1] < low || s[i + 1] > high) return false;
        for (std::size_t k = 2; k < length; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
        i += length;
    }
    return true;
}

std::string utf8(const std::string& text) {
    if (isUtf8(text)) return text;
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Each byte is taken as the Latin-1 character of that value and written as two bytes:
            // 0xE9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::size_t columns(const std::string& text) {
    std::size_t count = 0;
    // Counts every byte that is not a continuation byte (10xxxxxx), so each character counts once.
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

std::string shortestFloat(float value) {
    char text[32];
    for (int digits = 1; digits <= 9; ++digits) {
        // Tries 1 to 9 significant digits. Nine always read back as the same float, so the loop
        // ends by then. For 0.1f, "%.1g" gives "0.1", which strtof reads back equal, and the
        // search stops there.
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string table(const std::vector<std::vector<std::string>>& rows,
                  const std::vector<bool>& right) {
    std::vector<std::size_t> width;
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (width.size() <= c) width.push_back(0);
            width[c] = std::max(width[c], columns(row[c]));
        }
    std::string out;
    for (const auto& row : rows) {
        out += ' ';
        for (std::size_t c = 0; c < row.size(); ++c) {
            // Right-aligned cells are padded before the text, and left-aligned ones after it,
            // except in the last column. Lines therefore end without trailing blanks.
            const std::size_t pad = width[c] - columns(row[c]);
            const bool last = c + 1 == row.size();
            out += ' ';
            if (c < right.size() && right[c]) out.append(pad, ' ');
            out += row[c];
            if (!(c < right.size() && right[c]) && !last) out.append(pad, ' ');
            if (!last) out += ' ';
        }
        out += '\n';
    }
    return out;
}
