/*
 * Drives the loaded module through the Module and Instance wrappers and checks what a host can
 * observe. The tests cover the version handshake in `main`, the record's fixed fields, parameter
 * names, labels, displays and read-backs, the edges between modes, programs and their names,
 * independent instances, a session restored the way workstations do it, memory over many
 * lifetimes, and failed allocations. Each test gets a fresh fixture, whose Module loads the
 * library and whose SetUp resets the static host state. Instances are made per test, or per row
 * where one row's values must not affect the next.
 */
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

#include "allocation_failure.h"
#include "module_host.h"

namespace {

class ModuleTest : public ::testing::Test {
protected:
    // Without this reset, requests recorded in an earlier test, or a `versionAnswer` of 0 it left
    // behind, would carry into this one.
    void SetUp() override {
        ASSERT_TRUE(module.loaded()) << Module::error();
        TestHost::requests.clear();
        TestHost::versionAnswer = 2400;
    }
    Module module;
};

// No instance exists yet, so the version request carries a null effect; an answer of 0 must give
// null after exactly that one request.
TEST_F(ModuleTest, MainAsksTheHostVersionFirstAndGivesUpOnZero) {
    TestHost::versionAnswer = 0;
    EXPECT_EQ(module.create(), nullptr);
    ASSERT_EQ(TestHost::requests.size(), 1u);
    EXPECT_EQ(TestHost::requests[0].effect, nullptr);
    EXPECT_EQ(TestHost::requests[0].opcode, master::version);
}

// Without a callback there is no host to ask: no instance, and no crash.
TEST_F(ModuleTest, MainWithoutACallbackGivesNull) {
    EXPECT_EQ(module.createWith(nullptr), nullptr);
    // A host that comes with a callback afterwards still gets an instance.
    Instance zur(module);
    EXPECT_NE(zur.record(), nullptr);
}

// The fields a host reads straight from the record after creation, each compared with the value
// the module is expected to publish.
TEST_F(ModuleTest, RecordAfterCreation) {
    Instance zur(module);
    const AEffect* e = zur.record();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->magic, 0x56737450);
    EXPECT_NE(e->object, nullptr);
    EXPECT_EQ(e->numPrograms, 16);
    EXPECT_EQ(e->numParams, 8);
    EXPECT_EQ(e->numInputs, 1);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->flags, 20);
    EXPECT_EQ(e->uniqueID, 0x514B5631);
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->ioRatio, 1.0f);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_EQ(e->realQualities, 0);
    EXPECT_EQ(e->offQualities, 0);
    EXPECT_EQ(e->resvd1, 0);
    EXPECT_EQ(e->resvd2, 0);
    EXPECT_EQ(e->user, nullptr);
    const char zeros[sizeof e->future] = {};
    EXPECT_EQ(std::memcmp(e->future, zeros, sizeof zeros), 0);
    EXPECT_EQ(zur.dispatch(op::identify), 0x4E764566);
    EXPECT_EQ(zur.dispatch(op::getVu), 0);
    EXPECT_EQ(zur.dispatch(op::getVu), 0);
    EXPECT_EQ(zur.dispatch(op::editGetRect), 0);
    EXPECT_EQ(zur.dispatch(op::editOpen), 0);
    // Closing answers 1, and `close()` clears the pointer, so the destructor sends no second
    // close.
    EXPECT_EQ(zur.close(), 1);
}

// Indices 1111, 3100, 2000 and 2001 lie beyond numParams (8) yet answer read-back and display. The
// tolerance of 1e-6 covers values such as 0.0180108 that are written to six digits.
TEST_F(ModuleTest, ReadBacksAndDisplaysRightAfterCreation) {
    Instance zur(module);
    const struct {
        aeLong index;
        float value;
        const char* display;
    } expected[] = {
        {0, 0.25f, " 397 "},
        {1, 0.25f, " 18.8"},
        {2, 0.1f, "  3.9"},
        {3, 0.2f, "4000"},
        {4, 0.2f, "f = 2073"},
        {5, 0.99f, "Sin      "},
        {6, 0.5f, "---------I---------"},
        {7, 0.0f, " 0 %"},
        {1111, 0.0f, "4PoleFilter"},
        {3100, 0.0f, " i 0"},
        {2000, 0.0180108f, "f = 397"},
        {2001, 0.112043f, "f = 2470"},
    };
    for (const auto& row : expected) {
        EXPECT_NEAR(zur.get(row.index), row.value, 1e-6) << row.index;
        EXPECT_EQ(zur.display(row.index), row.display) << row.index;
    }
}

TEST_F(ModuleTest, NamesAndLabels) {
    Instance zur(module);
    const char* untouched = "(untouched)";
    const struct {
        aeLong index;
        const char* name;
        const char* label;
    } rows[] = {
        {0, "Fres", "Hz"},
        {1, "Resonance", "      "},
        {2, "Q        ", "      "},
        {3, "SweepTime", "ms"},
        {4, "SweepRange", "Hz"},
        {5, "SWEEP", "    "},
        {6, "      PAN   ", "l<------------>r"},
        {7, "MIX", "FX<->Clean"},
        {1111, " 4<->2pole", " "},
        {1000, untouched, "bpm     "},
        {1001, "Measure   ", "beat    "},
        {1002, "Delay 1   ", "measures"},
        {1003, "Delay 2   ", "measures"},
        {1004, untouched, "amount  "},
        {1005, untouched, "amount  "},
        {1006, untouched, "L-R     "},
        {1007, untouched, "L-R     "},
        {1008, untouched, "amount  "},
        {1009, untouched, "amount  "},
        {2000, "Fmin", "Hz"},
        {2001, "Fmax", "Hz"},
        {3100, "Feedback", untouched},
        {8, untouched, untouched},
        {-1, untouched, untouched},
        {1010, untouched, untouched},
    };
    // Name and label are fetched separately, each into a freshly filled buffer, so "(untouched)"
    // means that one opcode wrote nothing for that index.
    for (const auto& row : rows) {
        EXPECT_EQ(zur.text(op::getParamName, row.index), row.name) << row.index;
        EXPECT_EQ(zur.text(op::getParamLabel, row.index), row.label) << row.index;
    }
    // The texts of 1000 to 1009 have no value behind them.
    for (aeLong index : {8, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 9999, -7}) {
        // Every index in this list, including 8 (one past the last parameter), 9999 and -7, must
        // leave the display buffer untouched and read back 0.
        EXPECT_EQ(zur.display(index), untouched) << index;
        EXPECT_EQ(zur.get(index), 0.0f) << index;
    }
}

// The marker of the PAN bar at every one of its 19 places, the middle of each
// place's range of values.
TEST_F(ModuleTest, PanBarAtEveryPosition) {
    Instance zur(module);
    for (int place = 0; place < 19; ++place) {
        // Place 9, for example, is set to 9.5/18 ≈ 0.528; place 18 is 18.5/18, above 1, and it
        // still shows the last place, as 1.0 and 2.0 do in the next test.
        zur.set(6, (static_cast<float>(place) + 0.5f) / 18.0f);
        std::string bar(19, '-');
        bar[static_cast<std::size_t>(place)] = 'I';
        EXPECT_EQ(zur.display(6), bar) << place;
    }
}

// Read-back differs from the value set where the module applies a floor (index 1 at 0 reads 0.03,
// index 2 reads 0.05, index 3 reads 0.015) or quantizes the shape (0.5 reads 10/19, 1.0 reads
// 0.99). PAN keeps out-of-range values as they were given.
TEST_F(ModuleTest, ParameterValuesReadBackAndDisplay) {
    const struct {
        aeLong index;
        float value;
        float readBack;
        const char* display;
    } rows[] = {
        {0, 0.0f, 0.0f, " 44 "},
        {1, 0.0f, 0.03f, " 2.2"},
        {2, 0.0f, 0.05f, "  3.5"},
        {3, 0.0f, 0.015f, "299"},
        {5, 0.5f, static_cast<float>(10.0 / 19.0), "Triangle "},
        {5, 0.3f, 0.0f, "OFF      "},
        {5, 1.0f, 0.99f, "Sin      "},
        {6, 0.0f, 0.0f, "I------------------"},
        {6, 0.5f, 0.5f, "---------I---------"},
        {6, 1.0f, 1.0f, "------------------I"},
        {6, 2.0f, 2.0f, "------------------I"},
        {6, -0.5f, -0.5f, "I------------------"},
        {7, 0.5f, 0.5f, " 50 %"},
        {1111, 1.0f, 1.0f, "2PoleFilter"},
        {1111, 0.5f, 0.5f, "4PoleFilter"},
    };
    for (const auto& row : rows) {
        // A new instance for each row, so a value set in one row cannot change the next row's
        // read-back.
        Instance zur(module);
        zur.set(row.index, row.value);
        EXPECT_EQ(zur.get(row.index), row.readBack) << row.index << " = " << row.value;
        EXPECT_EQ(zur.display(row.index), row.display) << row.index << " = " << row.value;
    }
}

// The largest float whose product with `factor` (at double precision) stays
// below `level`: the last value before a truncation reaches the next mode.
float lastBelow(double factor, double level) {
    // Starting from level/factor rounded to float, the first loop steps down until the product
    // falls below `level`, and the second steps up while the next float is still below it. For
    // SWEEP, with 2.9 and 1.0, this yields the largest float just under 1/2.9 ≈ 0.3448; its
    // successor, taken at 592, lands in the next mode.
    float v = static_cast<float>(level / factor);
    while (factor * v >= level) v = std::nextafter(v, -INFINITY);
    while (factor * std::nextafter(v, INFINITY) < level) v = std::nextafter(v, INFINITY);
    return v;
}

// Both sides of every mode boundary: SWEEP at 1/2.9, 2/2.9, 3/2.9 and -1/2.9
// (shapes outside OFF, Triangle and Sin show their number), the filter order
// at 1/1.9.
TEST_F(ModuleTest, ModeBoundariesOnBothSides) {
    const struct {
        aeLong index;
        double factor, level;
        float belowReadBack, aboveReadBack;
        const char *belowDisplay, *aboveDisplay;
    } rows[] = {
        {5, 2.9, 1.0, 0.0f, static_cast<float>(10.0 / 19.0), "OFF      ", "Triangle "},
        {5, 2.9, 2.0, static_cast<float>(10.0 / 19.0), 0.99f, "Triangle ", "Sin      "},
        {5, 2.9, 3.0, 0.99f, 0.99f, "Sin      ", "i=3 f=1.034483"},
        {5, 2.9, -1.0, static_cast<float>(-10.0 / 19.0), 0.0f, "i=-1 f=-0.344828", "OFF      "},
        {1111, 1.9, 1.0, 0.0f, 0.0f, "4PoleFilter", "2PoleFilter"},
    };
    for (const auto& row : rows) {
        const float below = lastBelow(row.factor, row.level);
        const float above = std::nextafter(below, INFINITY);
        for (const float v : {below, above}) {
            Instance zur(module);
            zur.set(row.index, v);
            const bool isBelow = v == below;
            const std::string where = std::to_string(row.index) + " at " + std::to_string(v);
            // SWEEP reads back its quantized shape value, so the table supplies the expected value
            // for each side. The filter order instead reads back exactly the float that was set.
            if (row.index == 5) {
                EXPECT_EQ(zur.get(5), isBelow ? row.belowReadBack : row.aboveReadBack) << where;
            } else {
                EXPECT_EQ(zur.get(row.index), v) << where;
            }
            EXPECT_EQ(zur.display(row.index), isBelow ? row.belowDisplay : row.aboveDisplay)
                << where;
        }
    }
}

// Setting 2000 and 2001 leaves their computed values in place, and 3100 and 1005 keep reading 0
// whatever is sent.
TEST_F(ModuleTest, ReadOnlyExtendedIndicesIgnoreValues) {
    Instance zur(module);
    const float fmin = zur.get(2000), fmax = zur.get(2001);
    zur.set(2000, 0.7f);
    zur.set(2001, 0.7f);
    zur.set(3100, 0.7f);
    zur.set(1005, 0.7f);
    EXPECT_EQ(zur.get(2000), fmin);
    EXPECT_EQ(zur.get(2001), fmax);
    EXPECT_EQ(zur.get(3100), 0.0f);
    EXPECT_EQ(zur.get(1005), 0.0f);
}

TEST_F(ModuleTest, SweepOffReturnsToTheFresFrequency) {
    Instance zur(module);
    // 44100 frames of silence, processed with the creation-time shape (Sin), come before SWEEP is
    // turned off; Fres must then display its creation value, 397, again.
    std::vector<float> in(44100, 0.0f), left(in.size()), right(in.size());
    zur.replace(in.data(), left.data(), right.data(), static_cast<aeLong>(in.size()));
    zur.set(5, 0.0f);
    EXPECT_EQ(zur.display(0), " 397 ");
    EXPECT_EQ(zur.display(5), "OFF      ");
}

// Selecting program 0 twice gives different displays (543 and then 544, 2044 and then 2043), so a
// selection works from the current state rather than setting fixed values.
TEST_F(ModuleTest, EachProgramSelectionStartsFromThePreviousState) {
    Instance zur(module);
    zur.dispatch(op::setProgram, 0, 0);
    EXPECT_EQ(zur.display(0), " 543 ");
    EXPECT_EQ(zur.display(4), "f = 2044");
    zur.dispatch(op::setProgram, 0, 0);
    EXPECT_EQ(zur.display(0), " 544 ");
    EXPECT_EQ(zur.display(4), "f = 2043");
}

// The floored value 0.03 stays with program 3 across a switch to program 5 and back. Program 16,
// one past the 16-program bank, and -1 are both ignored.
TEST_F(ModuleTest, ProgramsKeepTheirOwnValues) {
    Instance zur(module);
    zur.dispatch(op::setProgram, 0, 3);
    EXPECT_EQ(zur.dispatch(op::getProgram), 3);
    zur.set(1, 0.0f);
    EXPECT_EQ(zur.get(1), 0.03f);
    zur.dispatch(op::setProgram, 0, 5);
    EXPECT_EQ(zur.get(1), 0.25f);
    zur.dispatch(op::setProgram, 0, 3);
    EXPECT_EQ(zur.get(1), 0.03f);
    zur.dispatch(op::setProgram, 0, 16);  // beyond the bank: ignored
    zur.dispatch(op::setProgram, 0, -1);
    EXPECT_EQ(zur.dispatch(op::getProgram), 3);
}

TEST_F(ModuleTest, ProgramNames) {
    Instance zur(module);
    for (aeLong p = 0; p < 16; ++p) {
        zur.dispatch(op::setProgram, 0, p);
        EXPECT_EQ(zur.text(op::getProgramName), "ZUR Tidewander 1.03") << p;
    }
    zur.dispatch(op::setProgram, 0, 2);
    char name[] = "Wave";
    // The new name goes only to the current program, 2, as the final loop checks for all 16.
    zur.dispatch(op::setProgramName, 0, 0, name);
    EXPECT_EQ(zur.text(op::getProgramName), "Wave");
    char tooLong[] = "A name that is far longer than the field";
    zur.dispatch(op::setProgram, 0, 9);
    zur.dispatch(op::setProgramName, 0, 0, tooLong);
    // The 40-character name is kept as its first 23 characters.
    EXPECT_EQ(zur.text(op::getProgramName), std::string(tooLong, 23));
    for (aeLong p = 0; p < 16; ++p) {
        zur.dispatch(op::setProgram, 0, p);
        const char* expected = p == 2   ? "Wave"
                               : p == 9 ? "A name that is far long"
                                        : "ZUR Tidewander 1.03";
        EXPECT_EQ(zur.text(op::getProgramName), expected) << p;
    }
}

// Two instances must have separate records and objects, and a value set on one must never show on
// the other.
TEST_F(ModuleTest, TwoInstancesKeepTheirOwnValues) {
    Instance a(module), b(module);
    ASSERT_NE(a.record(), b.record());
    EXPECT_NE(a.record()->object, b.record()->object);
    a.set(4, 0.1f);
    b.set(4, 0.9f);
    EXPECT_EQ(a.get(4), 0.1f);
    EXPECT_EQ(b.get(4), 0.9f);
    a.set(0, 0.9f);
    EXPECT_EQ(b.display(0), " 397 ");
    EXPECT_EQ(a.close(), 1);

    // The survivor keeps its own value, and a newcomer starts from program 0's.
    EXPECT_EQ(b.get(4), 0.9f);
    // A newcomer reads 0.2 for index 4, the creation-time value, not the 0.9 of the surviving
    // instance.
    Instance c(module);
    EXPECT_EQ(c.get(4), 0.2f);
    EXPECT_EQ(b.get(4), 0.9f);

    // 1000 frames of a constant 0.25 through the survivor must be finite throughout and end
    // nonzero; its SWEEP was never set, so it still shows Sin.
    std::vector<float> in(1000, 0.25f), left(1000), right(1000);
    b.replace(in.data(), left.data(), right.data(), 1000);
    for (float s : left) ASSERT_TRUE(std::isfinite(s));
    EXPECT_NE(left.back(), 0.0f);
    EXPECT_EQ(b.display(5), "Sin      ");
}

// A workstation saves a session by reading back every instance's values, and
// reopens it by creating fresh instances and sending those values again:
// sample rate and block size, mains on, indices 0 to 7 in order, mains on.
TEST_F(ModuleTest, SessionSavedAndReopenedTheWayHostsDoIt) {
    const float settings[2][8] = {{0.3f, 0.6f, 0.7f, 0.35f, 0.1f, 0.5f, 0.2f, 0.4f},
                                  {0.8f, 0.02f, 0.3f, 0.9f, 0.9f, 0.1f, 0.9f, 0.6f}};
    float saved[2][8];
    {
        Instance first(module), second(module);
        const Instance* track[] = {&first, &second};
        for (int t = 0; t < 2; ++t)
            for (aeLong i = 0; i < 8; ++i) track[t]->set(i, settings[t][i]);
        for (int t = 0; t < 2; ++t)
            for (aeLong i = 0; i < 8; ++i) saved[t][i] = track[t]->get(i);
    }
    // What each track reads back is what was set on it (floors and the shape aside).
    EXPECT_EQ(saved[0][4], 0.1f);
    EXPECT_EQ(saved[1][4], 0.9f);
    // Index 1 was set to 0.02 and reads back the floor 0.03. For index 5, 0.5 reads back 10/19 and
    // 0.1 reads back 0 (OFF).
    EXPECT_EQ(saved[1][1], 0.03f);
    EXPECT_EQ(saved[0][5], static_cast<float>(10.0 / 19.0));
    EXPECT_EQ(saved[1][5], 0.0f);

    Instance first(module), second(module);
    const Instance* track[] = {&first, &second};
    for (const Instance* t : track) {
        t->dispatch(op::setSampleRate, 0, 0, nullptr, 48000.0f);
        t->dispatch(op::setBlockSize, 0, 256);
        t->dispatch(op::mainsChanged, 0, 1);
    }
    for (int t = 0; t < 2; ++t)
        for (aeLong i = 0; i < 8; ++i) track[t]->set(i, saved[t][i]);
    for (const Instance* t : track) t->dispatch(op::mainsChanged, 0, 1);
    // The read-back values must come back unchanged when sent again; for example, 0.03 stays 0.03
    // and 10/19 stays 10/19.
    for (int t = 0; t < 2; ++t)
        for (aeLong i = 0; i < 8; ++i)
            EXPECT_EQ(track[t]->get(i), saved[t][i]) << "track " << t << " index " << i;
}

// The resident size of this process in kilobytes, or -1 where it cannot be read.
long residentKilobytes() {
#if defined(_WIN32)
    return -1;
#else
    // The second field of statm counts resident pages; with 4096-byte pages each page adds 4
    // kilobytes. If the file cannot be read, the result is -1 and the check is skipped.
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    if (!(statm >> size >> resident)) return -1;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
#endif
}

#if defined(__SANITIZE_ADDRESS__)
// GCC marks an address-sanitizer build with __SANITIZE_ADDRESS__, while Clang reports it through
// __has_feature.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST_F(ModuleTest, TenThousandLifetimesLeaveMemoryFlat) {
    std::vector<float> in(256, 0.25f), left(256), right(256);
    // Each pass is a full lifetime: open, mains on, one 256-frame block, mains off, and close in
    // the destructor. A failed ASSERT leaves only the lambda, so the remaining cycles are skipped
    // while the test is still marked failed.
    auto cycles = [&](int count) {
        for (int i = 0; i < count; ++i) {
            Instance zur(module);
            ASSERT_NE(zur.record(), nullptr);
            zur.dispatch(op::open);
            zur.dispatch(op::mainsChanged, 0, 1);
            zur.replace(in.data(), left.data(), right.data(), 256);
            zur.dispatch(op::mainsChanged, 0, 0);
        }  // closed here
    };
    // The first 1000 lifetimes bring one-time and allocator costs into the baseline; the 9000
    // after them may add at most 1024 kilobytes.
    cycles(1000);
    const long warm = residentKilobytes();
    cycles(9000);
    // Under the address sanitizer freed memory waits in quarantine; its leak
    // checker covers that build instead.
    if (!kSanitized && warm >= 0) {
        EXPECT_LT(residentKilobytes() - warm, 1024) << "kilobytes grown";
    }
}

TEST_F(ModuleTest, AllocationFailureGivesNullAndLaterCreationsStillWork) {
#if defined(_WIN32)
    // GTEST_SKIP returns from the test body, so none of the code below runs on Windows.
    GTEST_SKIP() << "a DLL keeps its own allocation functions; nothing can stand in for them";
#endif
    // The object itself, then the four rings and the bank.
    for (int failing = 0; failing < 6; ++failing) {
        // Each of indices 0 to 5 is set in turn as the failing allocation while `create` must give
        // null. After the index is reset to -1, a new instance must work and show its creation
        // value.
        failAllocationIn = failing;
        EXPECT_EQ(module.create(), nullptr) << "allocation " << failing;
        failAllocationIn = -1;
        Instance zur(module);
        ASSERT_NE(zur.record(), nullptr) << "after failing allocation " << failing;
        EXPECT_EQ(zur.display(0), " 397 ");
    }
}

}  // namespace
