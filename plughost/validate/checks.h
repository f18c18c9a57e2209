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
//
// Hosts send parameters as values from 0 to 1. What a module does with other
// values is judged in a category of its own, whose findings, a crash or a
// hang included, are warnings.
//
// Each category lives in the file named for what it judges: the record and
// determinism (record.cpp), instances' lives (lifecycle.cpp), processing
// (processing.cpp), parameters (parameters.cpp), texts (texts.cpp), programs
// and state (state.cpp), real-time behaviour (realtime.cpp); drive.h holds
// what they share.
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
    // The module processes values from 0 to 1 without a fault, so that a
    // fault with other values is theirs.
    bool valuesInsideHold = true;
};

// The categories of values from 0 to 1, and beyond, which relies on it.
inline constexpr const char* kParameterFuzz = "parameter fuzz";
inline constexpr const char* kValuesBeyond = "values beyond 0 to 1";

using CheckFunction = void (*)(const LoadedModule& module, const Findings& findings,
                               CheckOutcome& outcome);

struct Check {
    const char* name;
    CheckFunction run;
    // The category sends what hosts never send: a crash or a hang in it is
    // a warning, and the categories after it still run.
    bool beyondContract = false;
};

// In the order they run; the first checks the record, the second whether
// the module is deterministic.
const std::vector<Check>& validateChecks();

namespace validation {

void checkRecord(const LoadedModule&, const Findings&, CheckOutcome&);
void checkDeterminism(const LoadedModule&, const Findings&, CheckOutcome&);
void checkOpenClose(const LoadedModule&, const Findings&, CheckOutcome&);
void checkRatesAndBlocks(const LoadedModule&, const Findings&, CheckOutcome&);
void checkAccumulate(const LoadedModule&, const Findings&, CheckOutcome&);
void checkInPlace(const LoadedModule&, const Findings&, CheckOutcome&);
void checkBlocks(const LoadedModule&, const Findings&, CheckOutcome&);
void checkParameterFuzz(const LoadedModule&, const Findings&, CheckOutcome&);
void checkValuesBeyond(const LoadedModule&, const Findings&, CheckOutcome&);
void checkTexts(const LoadedModule&, const Findings&, CheckOutcome&);
void checkPrograms(const LoadedModule&, const Findings&, CheckOutcome&);
void checkSecondThread(const LoadedModule&, const Findings&, CheckOutcome&);
void checkBudget(const LoadedModule&, const Findings&, CheckOutcome&);
void checkState(const LoadedModule&, const Findings&, CheckOutcome&);
void checkSilenceAfterInput(const LoadedModule&, const Findings&, CheckOutcome&);
void checkAllocations(const LoadedModule&, const Findings&, CheckOutcome&);
void checkInstancesApart(const LoadedModule&, const Findings&, CheckOutcome&);
void checkRateChange(const LoadedModule&, const Findings&, CheckOutcome&);

}  // namespace validation
