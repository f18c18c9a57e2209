/*
 * Reads a text file of timed parameter changes into events sorted by frame. Each line, with any
 * text from '#' on dropped, is blank or holds three fields: seconds, an optional 1-based module
 * number with a colon, a parameter index, and a value. The parse helpers throw UsageError; each is
 * rethrown as HostError that names the file, the line number and the line's text. Times become
 * frames at the given sample rate, and modules become 0-based.
 */
#include "automation.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "module.h"
#include "options.h"
#include "report.h"

std::vector<AutomationEvent> readAutomation(const std::string& path, double sampleRate) {
    const std::string file = "automation file '" + path + "'";
    struct stat info {};
    // A folder is refused with its own message before the file is opened.
    if (stat(path.c_str(), &info) != 0)
        throw HostError("cannot read " + file + ": " + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) throw HostError("cannot read " + file + ": it is a folder");
    std::ifstream in(path);
    if (!in) throw HostError("cannot read " + file + ": " + std::strerror(errno));

    std::vector<AutomationEvent> events;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The byte-order mark some editors put at the start of a UTF-8 file.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        // Every message quotes the line as it stands in the file.
        const std::string where =
            file + ", line " + std::to_string(number) + " '" + trimmed(line) + "'";
        // Splitting on whitespace after dropping the comment makes a line with only spaces or a
        // comment count as blank.
        std::istringstream fields(line.substr(0, line.find('#')));
        std::vector<std::string> words;
        for (std::string w; fields >> w;) words.push_back(w);
        if (words.empty()) continue;
        if (words.size() != 3)
            throw HostError(where + ": expected SECONDS [MODULE:]INDEX VALUE, got " +
                            std::to_string(words.size()) + " field(s)");
        try {
            const double seconds = parseNumber("time", words[0], -1e9, 1e9);
            if (seconds < 0.0) throw UsageError("time " + words[0] + " is negative");
            std::string index = words[1];
            int module = 0;
            if (const auto colon = index.find(':'); colon != std::string::npos) {
                module =
                    static_cast<int>(parseWhole("module", index.substr(0, colon), 1, 1000) - 1);
                index.erase(0, colon + 1);
            }
            const auto i = static_cast<aeLong>(parseWhole("index", index, INT32_MIN, INT32_MAX));
            // The module takes a 32-bit float; the range check guards the narrowing.
            const auto value = static_cast<float>(parseNumber("value", words[2], -3.4e38, 3.4e38));
            events.push_back(
                {std::llround(seconds * sampleRate), module, i, value, number, trimmed(line)});
        } catch (const UsageError& e) {
            throw HostError(where + ": " + e.what());
        }
    }
    if (in.bad()) throw HostError("cannot read " + file + ": " + std::strerror(errno));
    // The sort is stable, so events on one frame keep their order in the file.
    std::stable_sort(
        events.begin(), events.end(),
        [](const AutomationEvent& a, const AutomationEvent& b) { return a.frame < b.frame; });
    return events;
}
