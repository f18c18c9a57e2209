// Work that touches a module runs in a child process, so that a module that
// crashes, blocks or prints cannot take the host down or garble its output:
// - a crash ends only the child, and the parent names the signal;
// - every call into the module is watched: a call that makes no progress for
//   longer than the time limit gets the child killed, however long the work
//   as a whole takes (a slow module is not a hung one);
// - a signal that interrupts the host is passed on to the child, which stops
//   at its next check; a child stuck inside the module is killed soon after;
// - what the module itself prints on standard output or standard error is
//   passed on, line by line, marked as the module's.
#pragma once

#include <csignal>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

// The user stopped the work with a signal (Ctrl-C, a closed terminal, kill).
struct Interrupted : std::runtime_error {
    explicit Interrupted(int s) : std::runtime_error("interrupted"), signal(s) {}
    int signal;
};

// The seconds one call into a module may go without returning, unless the
// user gives another limit.
inline constexpr double kDefaultCallSeconds = 30.0;
// Seconds an interrupted child is given to stop by itself before it is killed.
inline constexpr double kStopGraceSeconds = 0.5;

struct ChildOptions {
    // What the child gets should the host die first: SIGKILL where nothing is
    // left to clean up, SIGTERM where the child removes what it was writing.
    int orphanSignal = SIGKILL;
    // The longest one call into the module may take; 0: no limit.
    double callSeconds = kDefaultCallSeconds;
    // Whether the module's own output is passed on (marked) or dropped.
    bool passModuleOutput = true;
};

// How work run in a child process ended.
struct ChildOutcome {
    int status = 0;            // the child's exit status, when it exited
    int signal = 0;            // the signal that ended it, 0 when it exited
    bool hung = false;         // a call into the module did not return in time
    std::string hungIn;        // which call, e.g. "main" or "processReplacing"
    bool interrupted = false;  // the user stopped it and it was killed
    bool endedEarly = false;   // it exited before the work came to its end
    std::string endedIn;       // the call it exited in, e.g. "loading the module"
    std::string report;        // what the work wrote into its report
    bool crashed() const { return signal != 0 && !hung && !interrupted; }
};

// Runs `work` in a child process and waits for it. The work answers the
// child's exit status and may fill `report`, which comes back to the caller.
// In the child, file descriptors 1 and 2, and the C library's stdout and
// stderr on them, which a module writes to, lead to the parent, which marks
// each line as the module's; plughost's own output goes to ownOutput() and
// ownErrors() (console.h).
ChildOutcome runInChild(const std::function<int(std::string& report)>& work,
                        const ChildOptions& options = {});

// "signal 11, Segmentation fault"
std::string signalText(int signal);
// "the module crashed (signal 11, Segmentation fault)"
std::string crashText(int signal);
// "did not return from main within 30 s; the module was stopped"
std::string hungText(const ChildOutcome& outcome, double callSeconds);

// "the module ended the process (exit status 1) instead of returning from
// loading the module"
std::string endedText(const ChildOutcome& outcome);

// The prefix of each line the module prints.
inline constexpr const char* kModuleOutputMark = "[module] ";

// Marks a call into the module for the parent's watch while it lasts; does
// nothing outside a child. `call` names it: a request number (0 and up) of
// the dispatcher, or one of the kinds below.
class WatchedCall {
public:
    enum Kind : int {
        Loading = -1,
        Main = -2,
        Process = -3,
        ProcessReplacing = -4,
        SetParameter = -5,
        GetParameter = -6,
        Unloading = -7
    };
    explicit WatchedCall(int call);
    ~WatchedCall();
    WatchedCall(const WatchedCall&) = delete;
    WatchedCall& operator=(const WatchedCall&) = delete;
};

// In a child: the file to remove should the host die while the module does
// not return (the child then stops itself a second and a half later).
void removeIfOrphaned(const std::string& path);

// From here on SIGINT, SIGTERM and SIGHUP set a flag instead of ending the
// process; checkInterrupted() throws Interrupted once one has arrived.
void catchInterruptions();
void checkInterrupted();
// The exit status after an interruption by `signal`: 128 + its number.
int interruptedStatus(int signal);
