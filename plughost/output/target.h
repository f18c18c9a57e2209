// What the user points at is never replaced by anything but the finished
// file:
// - An ordinary file (new, or replacing one the user may write) is written
//   under a temporary name beside it and renamed when complete, so a failed
//   or interrupted render leaves the old file, or none, and no partial one.
//   A replaced file keeps its permissions (and its owner, where the host may
//   give it).
// - A symbolic link is followed to the file it names, which is then written
//   as above; the link stays.
// - A pipe or a character device (and "-", standard output) is written
//   through, as a stream; nothing is created or renamed.
// - A folder, a block device, a terminal and a file the user could not open
//   for writing are refused before any audio is made.
#pragma once

#include <string>

#include "module.h"

// The reader of a stream went away before the end (`... -o - | head -c 1000`).
// For a filter of a pipe that is no error: the render ends quietly.
struct ReaderGone : HostError {
    using HostError::HostError;
};

// Where the output goes, checked and opened before any audio is made. The
// temporary file of an ordinary file exists from here on; whoever holds the
// target removes it unless it was committed.
class OutputTarget {
public:
    // `path` as the user gave it; "-" is standard output.
    explicit OutputTarget(const std::string& path);
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    const std::string& name() const { return shown; }
    bool toStandardOutput() const { return shown == "-"; }
    // Whether the output is written through as a stream (no seeking back).
    bool isStream() const { return stream; }
    int descriptor() const { return fd; }
    // The temporary file written until commit; empty for a stream.
    const std::string& partialPath() const { return temporary; }

    // Gives the finished file its name.
    void commit();
    // Removes the temporary file unless it was committed.
    void discard();

private:
    std::string shown;      // the name the user gave
    std::string finalPath;  // the file it names, links followed
    std::string temporary;  // the file written until commit, for ordinary files
    bool stream = false;
    bool replacing = false;  // an ordinary file exists under the final name
    unsigned mode = 0;       // its permissions, kept
    unsigned owner = 0, group = 0;
    int fd = -1;
    bool committed = false;
};
