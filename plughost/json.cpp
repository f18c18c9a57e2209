#include "json.h"

#include <cmath>
#include <cstdlib>

#include "report.h"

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
        if (n - i < length || s[i + 1] < low || s[i + 1] > high) return false;
        for (std::size_t k = 2; k < length; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
        i += length;
    }
    return true;
}

namespace {

std::string fromLatin1(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void readable(Json& value) {
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        if (!isUtf8(text)) text = fromLatin1(text);
    } else if (value.is_structured()) {
        for (auto& item : value) readable(item);
    }
}

}  // namespace

std::string jsonText(Json value) {
    readable(value);
    return value.dump(2) + "\n";
}

Json jsonNumber(float value) {
    if (!std::isfinite(value)) return nullptr;
    return std::strtod(shortestFloat(value).c_str(), nullptr);
}
