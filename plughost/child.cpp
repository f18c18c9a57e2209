#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "aeffect.h"
#include "console.h"
#include "module.h"

namespace {

using Clock = std::chrono::steady_clock;

// Shared between the child, which counts its calls into the module, and the
// parent, which watches the counts. Lives in memory both processes map.
struct Watch {
    std::atomic<long> active{0};             // calls under way
    std::atomic<unsigned long> finished{0};  // calls that have returned
    std::atomic<int> call{0};                // the latest call started
    std::atomic<int> done{0};                // the work came to its end
};
static_assert(std::atomic<long>::is_always_lock_free &&
              std::atomic<unsigned long>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free);

// Set in the child only.
Watch* watch = nullptr;

// The signal that interrupted the work, 0 while none has; and the child the
// host is waiting for, which gets every interrupting signal passed on.
std::atomic<int> interruption{0};
std::atomic<pid_t> waitingFor{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// In a child: the host that started it, and the file to remove should the
// child have to stop itself once the host has gone.
std::atomic<pid_t> host{0};
char leftover[4096] = {};

void onInterrupt(int signal) {
    interruption = signal;
    const pid_t child = waitingFor;
    if (child > 0) kill(child, signal);
    // A child whose host has gone has nobody to stop it should the module
    // not return: it stops itself, soon.
    const pid_t started = host;
    if (started > 0 && getppid() != started) alarm(static_cast<unsigned>(kStopGraceSeconds + 1.0));
}

void onOrphanedTooLong(int) {
    if (leftover[0] != '\0') unlink(leftover);
    _exit(128 + SIGALRM);
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string callName(int call) {
    switch (call) {
        case WatchedCall::Loading: return "loading the module";
        case WatchedCall::Main: return "main";
        case WatchedCall::Process: return "process";
        case WatchedCall::ProcessReplacing: return "processReplacing";
        case WatchedCall::SetParameter: return "setParameter";
        case WatchedCall::GetParameter: return "getParameter";
        case WatchedCall::Unloading: return "unloading the module";
        case effOpen: return "the open request";
        case effClose: return "the close request";
        case effMainsChanged: return "the mains request";
        case effSetSampleRate: return "the sample rate request";
        case effSetBlockSize: return "the block size request";
        case effSetProgram: return "the program request";
        default: return "dispatcher request " + std::to_string(call);
    }
}

// Lines of the module's own output, passed on as they complete.
class ModuleLines {
public:
    explicit ModuleLines(bool passOn) : pass(passOn) {}
    void add(const char* data, std::size_t size) {
        pending.append(data, size);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            emit(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    void finish() {
        if (!pending.empty()) emit(pending);
        pending.clear();
    }

private:
    void emit(const std::string& line) {
        if (pass) std::fprintf(ownErrors(), "%s%s\n", kModuleOutputMark, line.c_str());
    }
    bool pass;
    std::string pending;
};

// In the child: file descriptors 1 and 2, and with them the C library's
// stdout and stderr that a module writes to, lead to `modulePipe`; plughost
// writes to streams of its own on the files they led to before.
void separateModuleOutput(int modulePipe) {
    if (keepOwnStreams()) {
        dup2(modulePipe, STDOUT_FILENO);
        dup2(modulePipe, STDERR_FILENO);
    }
    close(modulePipe);
}

// Reads what is there without waiting; false once the writer has gone.
bool readAvailable(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

}  // namespace

WatchedCall::WatchedCall(int call) {
    if (Watch* w = watch) {
        w->call.store(call, std::memory_order_relaxed);
        w->active.fetch_add(1, std::memory_order_relaxed);
    }
}

WatchedCall::~WatchedCall() {
    if (Watch* w = watch) {
        w->finished.fetch_add(1, std::memory_order_relaxed);
        w->active.fetch_sub(1, std::memory_order_relaxed);
    }
}

ChildOutcome runInChild(const std::function<int(std::string& report)>& work,
                        const ChildOptions& options) {
    int reportPipe[2], modulePipe[2];
    if (pipe2(reportPipe, O_CLOEXEC) != 0)
        throw HostError(std::string("cannot start a child process: ") + std::strerror(errno));
    if (pipe2(modulePipe, O_CLOEXEC) != 0) {
        close(reportPipe[0]);
        close(reportPipe[1]);
        throw HostError(std::string("cannot start a child process: ") + std::strerror(errno));
    }
    void* page =
        mmap(nullptr, sizeof(Watch), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        for (int fd : {reportPipe[0], reportPipe[1], modulePipe[0], modulePipe[1]}) close(fd);
        throw HostError(std::string("cannot start a child process: ") + std::strerror(errno));
    }
    Watch* shared = new (page) Watch();

    // Nothing buffered may be written twice, by both processes.
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {reportPipe[0], reportPipe[1], modulePipe[0], modulePipe[1]}) close(fd);
        munmap(page, sizeof(Watch));
        throw HostError(std::string("cannot start a child process: ") + std::strerror(errno));
    }
    if (pid == 0) {
        close(reportPipe[0]);
        close(modulePipe[0]);
        waitingFor = 0;
        host = parent;
        std::signal(SIGALRM, onOrphanedTooLong);
        prctl(PR_SET_PDEATHSIG, options.orphanSignal);
        if (getppid() != parent) raise(options.orphanSignal);
        // A reader that goes away makes writing fail with an error, reported
        // as such, instead of ending the child silently.
        std::signal(SIGPIPE, SIG_IGN);
        separateModuleOutput(modulePipe[1]);
        watch = shared;
        std::string report;
        int status = 1;
        try {
            status = work(report);
        } catch (const std::exception& e) {
            std::fprintf(ownErrors(), "plughost: error: %s\n", e.what());
        }
        shared->done.store(1, std::memory_order_relaxed);
        writeAll(reportPipe[1], report);
        std::fflush(nullptr);
        _exit(status);
    }
    close(reportPipe[1]);
    close(modulePipe[1]);
    fcntl(modulePipe[0], F_SETFL, O_NONBLOCK);
    fcntl(reportPipe[0], F_SETFL, O_NONBLOCK);
    waitingFor = pid;
    // A signal that came between the fork and now was noted but not passed on.
    if (const int signal = interruption.load()) kill(pid, signal);

    ChildOutcome outcome;
    ModuleLines lines(options.passModuleOutput);
    bool reportOpen = true, moduleOpen = true, killed = false;
    unsigned long lastFinished = 0;
    auto progressSeen = Clock::now();
    Clock::time_point interruptedAt{};
    while (reportOpen) {
        pollfd fds[2] = {{reportPipe[0], POLLIN, 0}, {moduleOpen ? modulePipe[0] : -1, POLLIN, 0}};
        poll(fds, 2, 50);
        reportOpen = readAvailable(reportPipe[0], outcome.report);
        if (moduleOpen) {
            std::string text;
            moduleOpen = readAvailable(modulePipe[0], text);
            lines.add(text.data(), text.size());
        }
        if (killed) continue;
        const auto now = Clock::now();
        // A call under way that has not returned since the last one did.
        const unsigned long finished = shared->finished.load(std::memory_order_relaxed);
        if (shared->active.load(std::memory_order_relaxed) <= 0 || finished != lastFinished) {
            lastFinished = finished;
            progressSeen = now;
        } else if (options.callSeconds > 0.0 &&
                   now - progressSeen > std::chrono::duration<double>(options.callSeconds)) {
            outcome.hung = true;
            outcome.hungIn = callName(shared->call.load(std::memory_order_relaxed));
            kill(pid, SIGKILL);
            killed = true;
        }
        if (interruption.load() != 0 && !killed) {
            if (interruptedAt == Clock::time_point{}) interruptedAt = now;
            if (now - interruptedAt > std::chrono::duration<double>(kStopGraceSeconds)) {
                outcome.interrupted = true;
                kill(pid, SIGKILL);
                killed = true;
            }
        }
    }
    close(reportPipe[0]);
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    waitingFor = 0;
    // The child has gone; what it printed last is in the pipe already.
    if (moduleOpen) {
        std::string text;
        readAvailable(modulePipe[0], text);
        lines.add(text.data(), text.size());
    }
    lines.finish();
    close(modulePipe[0]);
    if (WIFSIGNALED(raw)) {
        outcome.signal = WTERMSIG(raw);
    } else {
        outcome.status = WEXITSTATUS(raw);
        // A module may end the process itself, from a call or while it loads.
        if (shared->done.load(std::memory_order_relaxed) == 0) {
            outcome.endedEarly = true;
            if (shared->active.load(std::memory_order_relaxed) > 0)
                outcome.endedIn = callName(shared->call.load(std::memory_order_relaxed));
        }
    }
    munmap(page, sizeof(Watch));
    return outcome;
}

std::string signalText(int signal) {
    return "signal " + std::to_string(signal) + ", " + strsignal(signal);
}

std::string crashText(int signal) { return "the module crashed (" + signalText(signal) + ")"; }

std::string hungText(const ChildOutcome& outcome, double callSeconds) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", callSeconds);
    return "the module did not return from " + outcome.hungIn + " within " + seconds +
           " s; it was stopped";
}

std::string endedText(const ChildOutcome& outcome) {
    return "the module ended the process (exit status " + std::to_string(outcome.status) +
           ") instead of returning " +
           (outcome.endedIn.empty() ? "to the host" : "from " + outcome.endedIn);
}

void removeIfOrphaned(const std::string& path) {
    if (path.size() >= sizeof leftover) return;
    std::memcpy(leftover, path.c_str(), path.size() + 1);
}

void catchInterruptions() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void checkInterrupted() {
    if (const int signal = interruption.load()) throw Interrupted(signal);
}

int interruptedStatus(int signal) { return 128 + signal; }
