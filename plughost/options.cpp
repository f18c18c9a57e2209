/*
 * Turns option texts into numbers and settings, throwing UsageError with a message that names the
 * option, the text and the part at fault. parseNumber and parseWhole check syntax and range. The
 * setting parsers first split an optional "M:" module prefix, then read an index and value, a
 * program, or a comma-separated list of steps. settingsPerModule then sorts the parsed settings
 * into one entry per module of a chain, checking module numbers and settings given twice.
 */
#include "options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// %g gives a short form for a range end, so 48000 stays "48000" and 3.4e38 prints as "3.4e+38".
std::string shown(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Splits "M:REST" into the module (counting from 0) and REST; no colon means
// the first module.
int splitModule(const std::string& option, const std::string& text, std::string& rest) {
    // Splits at the first colon: "2:5=0.5" gives module 1 and rest "5=0.5", since modules are
    // written from 1 to 1000.
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        rest = text;
        return 0;
    }
    rest = text.substr(colon + 1);
    return static_cast<int>(
        parseWhole(option + " '" + text + "': module", text.substr(0, colon), 1, 1000) - 1);
}

}  // namespace

double parseNumber(const std::string& option, const std::string& text, double min, double max) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // Cleared so that an ERANGE afterwards can only come from this strtod.
    errno = 0;
    const double v = std::strtod(begin, &end);
    // Rejects an empty text, a text with no number at all, and trailing characters such as "0.5x".
    if (end == begin || *end != '\0') throw UsageError(option + " '" + text + "' is not a number");
    // An overflow gives an infinity with ERANGE set and goes on to the range message. A written
    // "inf" or "nan" gets the finite-number message.
    if (!std::isfinite(v) && errno != ERANGE)
        throw UsageError(option + " " + text + " is not a finite number");
    if (!(v >= min && v <= max))
        throw UsageError(option + " " + text + " is out of range: " + shown(min) + " to " +
                         shown(max));
    return v;
}

std::int64_t parseWhole(const std::string& option, const std::string& text, std::int64_t min,
                        std::int64_t max) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // Base 10, so "010" is ten and "0x10" is refused.
    const long long v = std::strtoll(begin, &end, 10);
    if (end == begin || *end != '\0') {
        // Read again as a double only to say why it was refused: "5.0" or "5e0" are told to write
        // 5, and "5.5" is not whole. The 1e15 bound keeps the cast to long long in range.
        const double d = std::strtod(begin, &end);
        if (end != begin && *end == '\0') {
            if (!std::isfinite(d))
                throw UsageError(option + " " + text + " is not a finite number");
            // 5e0 and 5.0 are whole, but only digits are taken.
            if (d == std::trunc(d) && std::fabs(d) < 1e15)
                throw UsageError(option + " " + text + " is not written in digits alone: write " +
                                 std::to_string(static_cast<long long>(d)));
            throw UsageError(option + " " + text + " is not a whole number");
        }
        throw UsageError(option + " '" + text + "' is not a number");
    }
    // strtoll clamps an overflow and sets ERANGE, which is reported as out of range too.
    if (errno == ERANGE || v < min || v > max)
        throw UsageError(option + " " + text + " is out of range: " + std::to_string(min) + " to " +
                         std::to_string(max));
    return v;
}

ParameterSetting parseParameterSetting(const std::string& option, const std::string& text) {
    ParameterSetting s;
    std::string rest;
    s.module = splitModule(option, text, rest);
    const auto eq = rest.find('=');
    if (eq == std::string::npos)
        throw UsageError(option + " '" + text + "': expected [MODULE:]INDEX=VALUE, e.g. 5=0.5");
    s.index = static_cast<aeLong>(
        parseWhole(option + " '" + text + "': index", rest.substr(0, eq), INT32_MIN, INT32_MAX));
    // The module takes a 32-bit float; the range check guards the narrowing.
    s.value = static_cast<float>(
        parseNumber(option + " '" + text + "': value", rest.substr(eq + 1), -3.4e38, 3.4e38));
    return s;
}

ProgramSetting parseProgramSetting(const std::string& option, const std::string& text) {
    ProgramSetting s;
    std::string rest;
    s.module = splitModule(option, text, rest);
    // A program is 0 or more; this message names the option alone, without a module or index word.
    s.program = static_cast<aeLong>(parseWhole(option, rest, 0, INT32_MAX));
    return s;
}

namespace {

// A part of an address with its %XX escapes decoded; throws for a broken one.
std::string unescaped(const std::string& option, const std::string& part) {
    std::string out;
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] != '%') {
            out += part[i];
            continue;
        }
        // Near the end of the text substr gives fewer than 2 characters, so a trailing "%4" is
        // broken too.
        const std::string hex = part.substr(i + 1, 2);
        if (hex.size() != 2 || !std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1])))
            throw UsageError(option + ": '" + part + "' holds a broken escape");
        // Each escape is two hex digits, turned into one byte and then skipped.
        out += static_cast<char>(std::stoi(hex, nullptr, 16));
        i += 2;
    }
    return out;
}

}  // namespace

StepsSetting parseStepsSetting(const std::string& option, const std::string& text) {
    StepsSetting s;
    std::string list = text;
    // With a '#', only what follows the last one is the list, and no module prefix is read.
    if (const auto hash = text.rfind('#'); hash != std::string::npos) {
        list = text.substr(hash + 1);
    } else if (text.find(':') != std::string::npos) {
        s.module = splitModule(option, text, list);
    }
    // Parts are parted by commas, which an address may carry escaped.
    std::vector<std::string> parts(1);
    // Commas are split before unescaping, so "%2C" in either case parts steps like a plain comma:
    // "p1%2C5=0.5" gives "p1" and "5=0.5". The i += 2 skips the rest of the escape.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string next = list.substr(i, 3);
        if (list[i] == ',' || next == "%2C" || next == "%2c") {
            parts.emplace_back();
            i += list[i] == ',' ? 0 : 2;
        } else {
            parts.back() += list[i];
        }
    }
    for (const std::string& raw : parts) {
        std::string part = unescaped(option, raw);
        const auto first = part.find_first_not_of(' ');
        // Blank parts are skipped, so "p1,,p2" gives two steps.
        if (first == std::string::npos) continue;
        part = part.substr(first, part.find_last_not_of(' ') - first + 1);
        const std::string what = option + " '" + text + "': part '" + part + "'";
        Step step;
        // "p2" asks for program 2; anything else must be INDEX=VALUE.
        if (part[0] == 'p') {
            step.isProgram = true;
            step.number =
                static_cast<aeLong>(parseWhole(what + ": program", part.substr(1), 0, INT32_MAX));
        } else if (const auto eq = part.find('='); eq != std::string::npos) {
            step.number = static_cast<aeLong>(
                parseWhole(what + ": index", part.substr(0, eq), INT32_MIN, INT32_MAX));
            step.value = static_cast<float>(
                parseNumber(what + ": value", part.substr(eq + 1), -3.4e38, 3.4e38));
        } else {
            throw UsageError(what + " is neither a program (p2) nor a value (INDEX=VALUE)");
        }
        s.steps.push_back(step);
    }
    // A list of blanks alone ends here.
    if (s.steps.empty()) throw UsageError(option + " '" + text + "' holds no steps");
    return s;
}

std::vector<ModuleSettings> settingsPerModule(const std::vector<ProgramSetting>& programs,
                                              const std::vector<ParameterSetting>& parameters,
                                              const std::vector<StepsSetting>& steps,
                                              std::size_t modules) {
    std::vector<ModuleSettings> settings(modules);
    // Modules count from 0 in the settings but from 1 in the message.
    auto check = [modules](int module, const std::string& what) {
        if (static_cast<std::size_t>(module) >= modules)
            throw UsageError(what + " addresses module " + std::to_string(module + 1) +
                             ", but the chain has " + std::to_string(modules));
    };
    for (const ProgramSetting& p : programs) {
        check(p.module, "--program");
        // A program of 0 or more already in the entry means one was given before for that module.
        if (settings[static_cast<std::size_t>(p.module)].program >= 0)
            throw UsageError("--program is given twice for module " + std::to_string(p.module + 1));
        settings[static_cast<std::size_t>(p.module)].program = p.program;
    }
    for (const ParameterSetting& p : parameters) {
        check(p.module, "--param");
        // Several --param settings for one module are all kept, in the order given.
        settings[static_cast<std::size_t>(p.module)].parameters.push_back(p);
    }
    for (const StepsSetting& s : steps) {
        check(s.module, "--steps");
        auto& to = settings[static_cast<std::size_t>(s.module)].steps;
        if (!to.empty())
            throw UsageError("--steps is given twice for module " + std::to_string(s.module + 1));
        to = s.steps;
    }
    return settings;
}
