// The texts a module writes into the host's buffers: parameter names,
// labels and displays, and program names.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "drive.h"

namespace validation {

// Measures each text kind per index with textLength, keeps the longest per kind, and fails for
// each text that runs past the host's buffer.
void checkTexts(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    Plugin p(m);
    start(p);
    struct Kind {
        aeLong op;
        const char* what;
        std::size_t documented;  // characters the documented buffer holds
        // Starting at -1 keeps a kind whose texts were never written at -1, below every documented
        // size, so it is never warned about.
        long longest = -1;
        aeLong longestIndex = 0;
    };
    Kind kinds[] = {{effGetParamName, "parameter name", 12},
                    {effGetParamLabel, "parameter label", 16},
                    {effGetParamDisplay, "parameter display", 19},
                    {effGetProgramName, "program name", 23}};
    // Every call can fail separately, so one parameter can fail several times over the values
    // tried.
    auto measure = [&](Kind& k, aeLong index) {
        const long length = textLength(p, k.op, index);
        if (length > static_cast<long>(kHostText))
            o.fail(std::string("the ") + k.what + " of " + std::to_string(index) +
                   " runs beyond the host's buffer of " + std::to_string(kHostText) + " bytes");
        if (length > k.longest) {
            k.longest = length;
            k.longestIndex = index;
        }
    };
    // Parameter texts are measured after each of five values from 0 to 1, since displays change
    // with the value.
    for (float v : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
        for (aeLong i = 0; i < p.record().numParams; ++i) {
            p.setParameter(i, v);
            // The first three kinds are the parameter texts; the fourth, program names, is
            // measured below.
            for (int k = 0; k < 3; ++k) measure(kinds[k], i);
        }
    // Program names are read after selecting each program in turn.
    for (aeLong prog = 0; prog < p.record().numPrograms; ++prog) {
        p.dispatch(effSetProgram, 0, prog);
        measure(kinds[3], prog);
    }
    // Only lengths between the documented size and the host's buffer warn; longer ones have
    // already failed.
    for (const Kind& k : kinds)
        if (k.longest > static_cast<long>(k.documented) &&
            k.longest <= static_cast<long>(kHostText))
            o.warn(std::string("a ") + k.what + " (of " + std::to_string(k.longestIndex) +
                   ") has " + std::to_string(k.longest) + " characters, more than the " +
                   std::to_string(k.documented) +
                   " a host's buffer is documented to hold: a host "
                   "with such a buffer cuts it or overruns it");
    o.detail =
        "names, labels, displays and program names, for values from 0 to 1, within their "
        "buffers";
}

}  // namespace validation
