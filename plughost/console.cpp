/*
 * Keeps plughost's output reachable while file descriptors 1 and 2 are led elsewhere, and draws a
 * progress bar in place on one terminal line. keepOwnStreams copies both descriptors once.
 * ownOutput and ownErrors answer those copies from then on, and stdout and stderr before. A
 * Progress redraws its line with a carriage return on each draw, and end() closes that line only
 * if something was drawn.
 */
#include "console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace {

// plughost's own streams once keepOwnStreams() opened them; null before.
FILE* ownOut = nullptr;
FILE* ownErr = nullptr;

}  // namespace

FILE* ownOutput() { return ownOut ? ownOut : stdout; }
FILE* ownErrors() { return ownErr ? ownErr : stderr; }

bool keepOwnStreams() {
    // The lowest free descriptor at or above 3 is taken, so a copy never lands on 0 to 2. It is
    // closed in any program the process executes, and it keeps the original target when 1 and 2
    // are later redirected.
    const int out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int err = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    ownOut = out >= 0 ? fdopen(out, "w") : nullptr;
    ownErr = err >= 0 ? fdopen(err, "w") : nullptr;
    // If only one copy opened, it is still kept and used, and the other accessor falls back to
    // stdout or stderr.
    if (!ownOut || !ownErr) return false;
    // Errors reach the user at once, as stderr's do.
    setvbuf(ownErr, nullptr, _IONBF, 0);
    return true;
}

std::size_t terminalWidth() {
    winsize size{};
    if (!isatty(STDOUT_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

std::string clockText(double seconds) {
    // Seconds are truncated, not rounded: 59.9 gives "0:59", and 3725 gives "1:02:05".
    const auto whole = static_cast<long long>(seconds);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

Progress::Progress(bool wanted, FILE* stream) : to(stream), on(wanted && isatty(fileno(stream))) {}

void Progress::end() {
    // Only a drawn bar gets a newline, so the destructor calling end() after an explicit end()
    // adds no blank line.
    if (drawn) std::fputc('\n', to);
    drawn = false;
}

void Progress::draw(std::int64_t done, std::int64_t total, double elapsed) {
    if (!on) return;
    constexpr int kWidth = 40;
    // Clamping to 1 keeps a total of 0 from dividing by zero.
    const std::int64_t whole = std::max<std::int64_t>(total, 1);
    // Worked example: 21 of 50 done gives 40 * 21 / 50 = 16 hashes, 24 blanks and 42%.
    const int filled = static_cast<int>(kWidth * done / whole);
    // The remaining time is estimated at the pace so far. After 3 s with 21 of 50 done, 3 * 29 /
    // 21 ≈ 4.1 s shows as "0:04". Before any frame is done it shows "?".
    const std::string left =
        done > 0
            ? clockText(elapsed * static_cast<double>(total - done) / static_cast<double>(done))
            : "?";
    // The trailing blanks overwrite what is left of a longer earlier line. %.*s takes `filled`
    // characters from the 40 hashes, and %*s pads the rest with blanks.
    std::fprintf(to, "\r[%.*s%*s] %3d%%  %s elapsed, %s left  ", filled,
                 "########################################", kWidth - filled, "",
                 static_cast<int>(100 * done / whole), clockText(elapsed).c_str(), left.c_str());
    std::fflush(to);
    drawn = true;
}
