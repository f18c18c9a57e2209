#include "target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "module.h"
#include "options.h"

namespace {

constexpr int kMostLinks = 40;

std::string systemError() { return std::strerror(errno); }

std::string parentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a name leads to through symbolic links, when that file does not
// exist yet (a link that points at nothing yet is followed to what it names).
std::string followLinks(std::string path) {
    for (int hop = 0; hop < kMostLinks; ++hop) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0) return path;
        const std::string to(target, static_cast<std::size_t>(n));
        path = to.front() == '/' ? to : parentFolder(path) + "/" + to;
    }
    errno = ELOOP;
    return path;
}

// Shortens a file name to `bytes`, without cutting a UTF-8 character in two.
std::string cutName(const std::string& name, std::size_t bytes) {
    if (name.size() <= bytes) return name;
    std::size_t n = bytes;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return name.substr(0, n);
}

}  // namespace

OutputTarget::OutputTarget(const std::string& path) : shown(path) {
    if (path.empty()) throw UsageError("--output is empty");
    if (path == "-") {
        if (isatty(STDOUT_FILENO))
            throw HostError("standard output is a terminal; send it to a file or a pipe");
        // A descriptor of its own: in the child that writes the audio,
        // descriptor 1 takes what the module itself prints.
        fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) throw HostError("cannot write to standard output: " + systemError());
        stream = true;
        return;
    }
    const std::string why = "cannot write output '" + path + "': ";
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) throw HostError(why + "it is a folder");
        if (S_ISBLK(info.st_mode))
            throw HostError(why +
                            "it is a block device; plughost writes only to files, pipes "
                            "and character devices");
        if (!S_ISREG(info.st_mode)) {
            fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) throw HostError(why + systemError());
            if (isatty(fd)) {
                close(fd);
                fd = -1;
                throw HostError(why + "it is a terminal");
            }
            stream = true;
            return;
        }
        char* real = realpath(path.c_str(), nullptr);
        if (!real) throw HostError(why + systemError());
        finalPath = real;
        std::free(real);
        // Only a file the user may write is replaced.
        const int probe = open(finalPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (probe < 0)
            throw HostError(
                why + systemError() +
                (errno == EACCES ? " (plughost replaces only files you may write)" : ""));
        close(probe);
        replacing = true;
        mode = info.st_mode & 07777;
        owner = info.st_uid;
        group = info.st_gid;
    } else if (errno == ENOENT) {
        finalPath = followLinks(path);
        if (errno == ELOOP) throw HostError(why + systemError());
    } else {
        throw HostError(why + systemError());
    }

    // The temporary file, beside the final one so that the rename stays on
    // one file system; its name says what it is and fits the folder's limit.
    const std::string folder = parentFolder(finalPath);
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t most = limit > 0 ? static_cast<std::size_t>(limit) : 255;
    for (int attempt = 0; fd < 0; ++attempt) {
        const std::string suffix = ".plughost-partial-" + std::to_string(getpid()) +
                                   (attempt ? "-" + std::to_string(attempt) : "");
        temporary = folder + "/" +
                    cutName(fileName(finalPath), most > suffix.size() ? most - suffix.size() : 0) +
                    suffix;
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            const std::string error = systemError();
            temporary.clear();
            throw HostError(why + "cannot create a file in '" + folder + "': " + error);
        }
    }
}

OutputTarget::~OutputTarget() {
    discard();
    if (fd >= 0) close(fd);
}

void OutputTarget::commit() {
    if (stream) {
        committed = true;
        return;
    }
    if (replacing) {
        fchmod(fd, static_cast<mode_t>(mode));
        // Giving a file away takes privileges; without them the file is ours.
        if (geteuid() == 0 && fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0)
            std::fprintf(ownErrors(), "plughost: warning: '%s' could not keep its owner: %s\n",
                         shown.c_str(), std::strerror(errno));
    }
    const int closed = close(fd);
    fd = -1;
    if (closed != 0) throw HostError("cannot write output '" + shown + "': " + systemError());
    // What the name leads to may have changed since the start; only an
    // ordinary file (or nothing) is replaced.
    struct stat info {};
    if (lstat(finalPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        throw HostError("cannot write output '" + shown +
                        "': it is no longer an ordinary file; nothing was replaced");
    if (std::rename(temporary.c_str(), finalPath.c_str()) != 0)
        throw HostError("cannot write output '" + shown + "': " + systemError());
    committed = true;
}

void OutputTarget::discard() {
    if (!committed && !temporary.empty()) unlink(temporary.c_str());
}
