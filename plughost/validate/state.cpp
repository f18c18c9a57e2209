// Programs selected and renamed, and state saved and restored as hosts do.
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

// First pass selects each program, checks that it reads back, records its name and renames it; the
// second pass reselects each and compares the names.
void checkPrograms(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    Plugin p(m);
    start(p);
    const aeLong count = p.record().numPrograms;
    // A negative count is skipped here too, so count can safely index `factory` below.
    if (count <= 0) {
        o.skip("the module announces no programs (numPrograms " + std::to_string(count) + ")");
        return;
    }
    std::vector<std::string> factory;
    for (aeLong prog = 0; prog < count; ++prog) {
        p.dispatch(effSetProgram, 0, prog);
        // A second effGetProgram call supplies the number for the message.
        if (p.dispatch(effGetProgram) != prog)
            o.fail("program " + std::to_string(prog) + " was selected, but " +
                   std::to_string(p.dispatch(effGetProgram)) + " reads back");
        // The name before renaming lets the second pass tell a rename that was ignored from one
        // that went wrong.
        factory.push_back(p.programName());
        std::string name = "Check " + std::to_string(prog);
        // The new name is passed through the string's own writable buffer.
        p.dispatch(effSetProgramName, 0, 0, name.data());
    }
    // Runs only after every rename, so a name written into the wrong program shows up here.
    for (aeLong prog = 0; prog < count; ++prog) {
        p.dispatch(effSetProgram, 0, prog);
        const std::string name = p.programName();
        // The expected name passes; the name it had before warns; anything else fails, for
        // instance program 2 reading back "Check 1".
        if (name == "Check " + std::to_string(prog)) continue;
        if (name == factory[static_cast<std::size_t>(prog)])
            o.warn(
                "program names stay as they were when the host renames a program "
                "(program " +
                std::to_string(prog) + " keeps '" + name + "')");
        else
            o.fail("program " + std::to_string(prog) + " was renamed 'Check " +
                   std::to_string(prog) + "' but reads back '" + name + "'");
    }
    // "1 program", otherwise "programs".
    o.detail =
        std::to_string(count) + (count == 1 ? " program" : " programs") + " selected and renamed";
}

namespace {

// What a host saves of an instance: the program and every announced value.
struct Saved {
    // Stays 0 for a module with no programs.
    aeLong program = 0;
    std::vector<float> values;
};

// What the instance answers, not what was sent: the program it reports and getParameter for each
// announced index.
Saved readBack(const Plugin& p) {
    Saved s;
    s.program = static_cast<aeLong>(p.dispatch(effGetProgram));
    for (aeLong i = 0; i < p.record().numParams; ++i) s.values.push_back(p.getParameter(i));
    return s;
}

// A random program, then random values for every announced parameter;
// answers what was set.
Saved configureAtRandom(Plugin& p, std::mt19937& rng) {
    Saved s;
    p.configure(kRate, kBlock);
    if (p.record().numPrograms > 0) {
        // rng() % numPrograms picks a program from 0 to numPrograms − 1; this branch runs only
        // when numPrograms is positive.
        s.program = static_cast<aeLong>(rng() % static_cast<unsigned>(p.record().numPrograms));
        p.dispatch(effSetProgram, 0, s.program);
    }
    // Values in [0, 1), set in index order and recorded as sent.
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (aeLong i = 0; i < p.record().numParams; ++i) {
        s.values.push_back(unit(rng));
        p.setParameter(i, s.values.back());
    }
    // Mains go on only after the program and values are set.
    p.setMains(true);
    return s;
}

// As hosts restore a session: sample rate and block size, mains on, every
// announced parameter in index order, mains on again. No program is selected.
void restoreAsHostsDo(Plugin& p, const Saved& s) {
    // The saved program is never applied, and the program is not compared after a restore: only
    // values are.
    p.configure(kRate, kBlock);
    p.setMains(true);
    for (std::size_t i = 0; i < s.values.size(); ++i)
        p.setParameter(static_cast<aeLong>(i), s.values[i]);
    p.setMains(true);
}

void compareValues(const Saved& expected, const Saved& actual, const std::string& what,
                   CheckOutcome& o) {
    // A NaN read back matches a saved NaN, which == alone would never allow; any other mismatch
    // fails at the first index, so each call fails at most once.
    for (std::size_t i = 0; i < expected.values.size(); ++i)
        if (!(actual.values[i] == expected.values[i]) &&
            !(std::isnan(actual.values[i]) && std::isnan(expected.values[i]))) {
            char text[200];
            // %.9g prints enough digits to tell any two floats apart.
            std::snprintf(text, sizeof text, "%s: parameter %zu reads back %.9g instead of %.9g",
                          what.c_str(), i, static_cast<double>(actual.values[i]),
                          static_cast<double>(expected.values[i]));
            return o.fail(text);
        }
}

}  // namespace

void checkState(const LoadedModule& m, const Findings& f, CheckOutcome& o) {
    // Two instances set differently and alive at once, saved by reading back,
    // then each restored into a fresh instance.
    std::mt19937 rng(11);
    // Both instances are alive at once and drawn from one generator in turn, so they get different
    // programs and values.
    Plugin a(m), b(m);
    const Saved setA = configureAtRandom(a, rng);
    const Saved savedA = readBack(a);
    // What was set on b is not kept; only its read-back values are restored and compared.
    configureAtRandom(b, rng);
    const Saved savedB = readBack(b);
    // Only the program is compared with what was set; values are judged after reading back.
    if (savedA.program != setA.program)
        o.fail("program " + std::to_string(setA.program) + " was selected, but " +
               std::to_string(savedA.program) + " reads back");
    // A value that is no number cannot be saved as one.
    for (std::size_t i = 0; i < savedA.values.size(); ++i)
        if (!std::isfinite(savedA.values[i])) {
            // Only the first non-finite value is reported, because of the break below.
            o.fail("parameter " + std::to_string(i) + " reads back " + number(savedA.values[i]) +
                   ", which a host cannot save and send back");
            break;
        }
    // Reads a again after b was set, so values that changed through b fail here.
    compareValues(savedA, readBack(a), "the first instance, once the second was set", o);
    // Fresh instances receive the saved values the way a host restores a session.
    Plugin restoredA(m), restoredB(m);
    restoreAsHostsDo(restoredA, savedA);
    restoreAsHostsDo(restoredB, savedB);
    compareValues(savedA, readBack(restoredA), "the first instance, restored", o);
    compareValues(savedB, readBack(restoredB), "the second instance, restored", o);
    o.detail = std::to_string(savedA.values.size()) +
               " values of each of two instances read back alike after a restore";
    // The sound comparison needs determinism, and its result is only information.
    if (!f.deterministic) return;
    // 44100 frames, one second at 44100 Hz.
    const auto input = noise(44100, 12);
    double largest = 0.0;
    // Each original and its restored copy process the same noise, and the largest difference of
    // the two pairs is kept.
    for (auto [original, restored] : {std::pair{&a, &restoredA}, std::pair{&b, &restoredB}})
        largest = std::max(largest,
                           largestDifference(process(*original, input), process(*restored, input)));
    o.inform(largest == 0.0 ? "restored instances sound the same as the originals over 1 s of noise"
                            : "restored instances differ from the originals by up to " +
                                  number(largest) + " over 1 s of noise");
}

}  // namespace validation
