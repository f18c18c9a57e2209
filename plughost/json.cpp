/*
 * Turns values into indented JSON text after recursively turning every string, in arrays and
 * objects alike, into UTF-8, and turns floats into their shortest round-trip decimal, or null when
 * not finite.
 */
#include "json.h"

#include <cmath>
#include <cstdlib>

#include "report.h"

namespace {

void readable(Json& value) {
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        text = utf8(text);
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
