/*
 * Holds the list of categories in the order they run, and the two helpers that add warnings and
 * figures to an outcome. `validateChecks` builds its table once and returns the same one on every
 * call. Only the "values beyond 0 to 1" entry sets `beyondContract`.
 */
#include "checks.h"

#include <algorithm>

void CheckOutcome::warn(const std::string& why) {
    // A warning whose text is already held is dropped, so a deviation found again and again is
    // reported once; texts that differ, even by a parameter index, are each kept.
    if (std::find(warnings.begin(), warnings.end(), why) == warnings.end()) warnings.push_back(why);
}

void CheckOutcome::inform(const std::string& what) {
    // Figures are joined into one line, e.g. "a" then "b" gives "a; b".
    information += (information.empty() ? "" : "; ") + what;
}

const std::vector<Check>& validateChecks() {
    using namespace validation;
    // A function-local static, built on the first call and shared by every later call.
    static const std::vector<Check> checks = {
        {"record", checkRecord},
        {"determinism", checkDeterminism},
        {"open/close x100", checkOpenClose},
        {"rates and block sizes", checkRatesAndBlocks},
        {"accumulate adds", checkAccumulate},
        {"input is an output", checkInPlace},
        {"blocks change nothing", checkBlocks},
        {kParameterFuzz, checkParameterFuzz},
        {kValuesBeyond, checkValuesBeyond, true},
        {"texts", checkTexts},
        {"programs", checkPrograms},
        {"second thread", checkSecondThread},
        {"real-time budget", checkBudget},
        {"state", checkState},
        {"silence after input", checkSilenceAfterInput},
        {"allocations", checkAllocations},
        {"instances apart", checkInstancesApart},
        {"sample rate change", checkRateChange},
    };
    return checks;
}
