// The categories of `validate`: each checks, from outside and through the
// record only, one kind of promise a module makes to its host. Every instance
// is driven as a host drives one: sample rate and block size, mains on, then
// blocks no larger than announced, mains off before it is closed.
//
// Severity: a category FAILs for a fault that hurts a user (a crash, a hang,
// output that is not a number, writing beyond a buffer, state that does not
// come back, a wrong answer through the record); it WARNs for a deviation
// from the letter of the interface that hosts live with; it is SKIPped where
// the module gives nothing to judge; otherwise it PASSes. Figures that are no
// verdict (a level beyond full scale, the differences of a restored session)
// are information.
#pragma once

#include <string>
#include <vector>

#include "module.h"

struct CheckOutcome {
    std::string failure;                // the first fault found; empty when none
    std::vector<std::string> warnings;  // deviations, each once
    std::string skipped;                // why nothing could be judged
    std::string detail;                 // what was checked, shown when nothing failed
    std::string information;            // a figure that is no verdict
    bool nondeterministic = false;      // found by the determinism probe

    void fail(const std::string& why) {
        if (failure.empty()) failure = why;
    }
    void warn(const std::string& why);
    void skip(const std::string& why) { skipped = why; }
    void inform(const std::string& what);
};

// What earlier categories found out, for the later ones.
struct Findings {
    bool deterministic = true;  // two fresh instances give identical output
};

struct Check {
    const char* name;
    void (*run)(const LoadedModule& module, const Findings& findings, CheckOutcome& outcome);
};

// In the order they run; the first checks the record, the second whether
// the module is deterministic.
const std::vector<Check>& validateChecks();
