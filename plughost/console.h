// plughost's console: its own output and error streams, which stay its own
// while a module in a child process writes to file descriptors 1 and 2, the
// width of the terminal, and the progress bar drawn on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// plughost's own standard output and standard error: stdout and stderr, or
// the streams keepOwnStreams() opened.
FILE* ownOutput();
FILE* ownErrors();

// Opens streams of plughost's own on the files descriptors 1 and 2 lead to
// now, so that they can be led elsewhere (to what a module prints) while
// ownOutput() and ownErrors() still reach the user. False when it could not.
bool keepOwnStreams();

// The width of the terminal that standard output is, or 0 when it is none.
std::size_t terminalWidth();

// "0:42", "12:05", "1:15:00": whole seconds as a clock shows them.
std::string clockText(double seconds);

// "[#####    ]  42%  0:03 elapsed, 0:04 left" on the terminal's last line,
// drawn only when `to` is a terminal and the bar is wanted. The line is
// ended when the bar goes, however the work ends.
class Progress {
public:
    explicit Progress(bool wanted, FILE* to = ownErrors());
    ~Progress() { end(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // `done` of `total` after `elapsed` seconds; what is left is estimated
    // at the pace so far.
    void draw(std::int64_t done, std::int64_t total, double elapsed);
    // Ends the bar's line, so that what follows starts on a line of its own.
    void end();

private:
    FILE* to;
    bool on;
    bool drawn = false;
};
