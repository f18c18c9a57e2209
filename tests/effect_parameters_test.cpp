/*
 * Pins how parameters and programs become the effect's working values, reading and setting its
 * fields through ZURProbe. Construction applies program 0, and the first group fixes the working
 * values that leaves. The Programs tests show that a selection leaves the same state as sending
 * the program's nine values one by one in a fixed order, starting from what the last selection
 * left, and that an index out of range is ignored. The Parameters tests pin floors and ceilings,
 * switching the sweep off, the pole switch, per-instance read-back, and texts that stay inside
 * their buffers whatever the fields hold.
 */
#include <cmath>

#include "zur_probe.h"

namespace {

// After program 0 is applied at construction, curFreq, restFreq, fmin and sinePos all equal the
// resting frequency, the sweep is in mode 2, the meter, feedback and mix are 0, and all four rings
// are cleared.
TEST(Construction, WorkingValuesAfterProgramZero) {
    ZURProbe z;
    EXPECT_TRUE(matchesFigure(z.fresFreq, "0.0180108"));
    EXPECT_EQ(z.curFreq, z.fresFreq);
    EXPECT_EQ(z.restFreq, z.fresFreq);
    EXPECT_EQ(z.fmin, z.fresFreq);
    EXPECT_EQ(z.sinePos, z.fresFreq);
    EXPECT_TRUE(matchesFigure(z.sweepWidth, "0.0940323"));
    EXPECT_TRUE(matchesFigure(z.fmax, "0.112043"));
    EXPECT_TRUE(matchesFigure(z.freqLimit, "0.488172"));
    EXPECT_EQ(z.sweepTime, 0.2f);
    EXPECT_TRUE(matchesFigure(z.sineIncrement, "0.144805"));
    EXPECT_TRUE(matchesFigure(z.triangleIncrement, "0.0000532928"));
    EXPECT_EQ(z.lfoMode, 2);
    EXPECT_EQ(z.twoPole, 0);
    EXPECT_EQ(z.sweepCountdown, 100);
    EXPECT_EQ(z.bufPos, 0);
    EXPECT_EQ(z.sineStep, 0.0f);
    EXPECT_EQ(z.vu, 0.0f);
    EXPECT_EQ(z.feedback, 0.0f);
    EXPECT_EQ(z.mix, 0.0f);
    for (float* ring : {z.sec1Z1.get(), z.sec1Z2.get(), z.sec2Z1.get(), z.sec2Z2.get()})
        for (int i = 0; i < ZUR::kRingSize; ++i) ASSERT_EQ(ring[i], 0.0f);
}

// Every program holds identical defaults and the same name, so programs differ only once they are
// edited.
TEST(Construction, EveryProgramStartsWithTheSameDefaults) {
    ZURProbe z;
    for (int i = 0; i < ZUR::kNumPrograms; ++i) {
        const ZURProgram& p = z.programs[static_cast<std::size_t>(i)];
        EXPECT_EQ(p.fres, 0.25f);
        EXPECT_EQ(p.resonance, 0.25f);
        EXPECT_EQ(p.q, 0.1f);
        EXPECT_EQ(p.pan, 0.5f);
        EXPECT_EQ(p.sweepRange, 0.2f);
        EXPECT_EQ(p.sweepTime, 0.2f);
        EXPECT_EQ(p.poleSwitch, 0.0f);
        EXPECT_EQ(p.sweep, 0.9f);
        EXPECT_EQ(p.mix, 0.0f);
        EXPECT_STREQ(p.name, "ZUR Tidewander 1.03");
    }
}

// Construction already applied program 0; selecting it again gives fresFreq 0.0246337 instead of
// 0.0180108, so a selection's result depends on the state the previous one left and not only on
// the stored values.
TEST(Programs, ReselectingStartsFromTheStateTheLastSelectionLeft) {
    ZURProbe z;
    z.setProgram(0);
    EXPECT_TRUE(matchesFigure(z.fresFreq, "0.0246337"));
    EXPECT_TRUE(matchesFigure(z.sweepWidth, "0.0927077"));
}

// The order array gives mix (index 7) third and the pole switch fifth; a selection must match that
// order exactly. poleSwitch 1.0 gives twoPole 1, and sweep 0.4 gives lfoMode 1.
TEST(Programs, SelectionEqualsSendingTheValuesInOrder) {
    ZURProbe selected, sent;
    ZURProgram& p = selected.programs[4];
    p.fres = 0.6f;
    p.resonance = 0.7f;
    p.mix = 0.2f;
    p.q = 0.9f;
    p.poleSwitch = 1.0f;
    p.pan = 0.1f;
    p.sweepTime = 0.5f;
    p.sweepRange = 0.8f;
    p.sweep = 0.4f;
    selected.setProgram(4);
    const std::pair<aeLong, float> order[] = {
        {0, 0.6f}, {1, 0.7f}, {7, 0.2f}, {2, 0.9f}, {ZUR::kPoleSwitchIndex, 1.0f},
        {6, 0.1f}, {3, 0.5f}, {4, 0.8f}, {5, 0.4f}};
    for (auto [index, value] : order) sent.setParameter(index, value);
    EXPECT_EQ(selected.fresFreq, sent.fresFreq);
    EXPECT_EQ(selected.fmin, sent.fmin);
    EXPECT_EQ(selected.fmax, sent.fmax);
    EXPECT_EQ(selected.sweepWidth, sent.sweepWidth);
    EXPECT_EQ(selected.triangleIncrement, sent.triangleIncrement);
    EXPECT_EQ(selected.sineIncrement, sent.sineIncrement);
    EXPECT_EQ(selected.twoPole, 1);
    EXPECT_EQ(selected.lfoMode, 1);
    EXPECT_EQ(selected.sec1Gain, sent.sec1Gain);
    EXPECT_EQ(selected.sec1A1, sent.sec1A1);
    EXPECT_EQ(selected.freqLimit, sent.freqLimit);
}

// Each of -1, 16 and 1000 is rejected, and program 0 stays current.
TEST(Programs, OutOfRangeSelectionChangesNothing) {
    ZURProbe z;
    for (aeLong program : {-1, 16, 1000}) {
        z.setProgram(program);
        EXPECT_EQ(z.getProgram(), 0) << program;
    }
}

// The working value is floored while the program keeps what was sent: resonance 0 becomes 0.03 in
// the working field but stays 0 in programs[0]; q floors at 0.05 even for -5, and sweepTime at
// 0.015.
TEST(Parameters, FloorsAndCeilingsOfTheWorkingValues) {
    ZURProbe z;
    z.setParameter(1, 0.0f);
    EXPECT_EQ(z.resonance, 0.03f);
    EXPECT_EQ(z.programs[0].resonance, 0.0f);
    z.setParameter(2, -5.0f);
    EXPECT_EQ(z.q, 0.05f);
    z.setParameter(3, 0.0f);
    EXPECT_EQ(z.sweepTime, 0.015f);

    // Whatever Fres is, the resting frequency stays between 0.002 and the ceiling.
    for (float fres : {-10.0f, 0.0f, 0.5f, 1.0f, 3.0f, 1e6f}) {
        // A fresh instance for each value, so one value's clamping leaves nothing for the next.
        ZURProbe f;
        f.setParameter(0, fres);
        EXPECT_GE(f.fresFreq, 0.002f) << fres;
        EXPECT_LE(f.fresFreq, f.freqLimit) << fres;
        EXPECT_LE(f.fmax, 0.995f) << fres;
    }
    // Whatever SweepRange is, the sweep's top stays at or below the ceiling.
    for (float range : {-3.0f, 0.0f, 0.5f, 1.0f, 7.0f}) {
        ZURProbe r;
        r.setParameter(4, range);
        EXPECT_LE(r.fmax, r.freqLimit) << range;
        EXPECT_GE(r.fmin, 0.002f) << range;
    }
}

// Sweep 0.2 selects mode 0, which puts the planted curFreq of 0.3 back to restFreq and the sine
// position back to 0.
TEST(Parameters, SweepOffReturnsToTheRestingFrequency) {
    ZURProbe z;
    z.curFreq = 0.3f;
    z.sinePos = 200.0f;
    z.setParameter(5, 0.2f);
    EXPECT_EQ(z.lfoMode, 0);
    EXPECT_EQ(z.curFreq, z.restFreq);
    EXPECT_EQ(z.sinePos, 0.0f);
}

// The switch changes twoPole at once but not sec1Gain; only a later parameter that redesigns the
// filter, here resonance, changes the gain. 0.6 gives two-pole and 0.5 four-pole, so the threshold
// lies above 0.5.
TEST(Parameters, PoleSwitchTakesEffectAtTheNextFilterDesign) {
    ZURProbe z;
    const float gain = z.sec1Gain;
    z.setParameter(ZUR::kPoleSwitchIndex, 0.6f);
    EXPECT_EQ(z.twoPole, 1);
    EXPECT_EQ(z.sec1Gain, gain);
    z.setParameter(1, 0.25f);
    EXPECT_NE(z.sec1Gain, gain);
    z.setParameter(ZUR::kPoleSwitchIndex, 0.5f);
    EXPECT_EQ(z.twoPole, 0);
}

// Setting a, then b, then creating c leaves each instance reading its own value, or program 0's
// 0.2 if none was set.
TEST(Parameters, SweepRangeReadsBackWhatWasSetOnThisInstance) {
    ZURProbe a, b;
    EXPECT_EQ(a.getParameter(4), 0.2f);  // program 0's, applied at construction
    a.setParameter(4, 0.375f);
    EXPECT_EQ(b.getParameter(4), 0.2f);
    b.setParameter(4, 0.125f);
    EXPECT_EQ(a.getParameter(4), 0.375f);
    EXPECT_EQ(b.getParameter(4), 0.125f);
    ZURProbe c;
    EXPECT_EQ(a.getParameter(4), 0.375f);
    EXPECT_EQ(c.getParameter(4), 0.2f);
}

// Displaying either bound with fmin above fmax raises fmax to fmin. The texts scale the fraction
// by 22050: 0.3 shows 6615, and fmax at 0.1 shows 2205, the value held before the repair lifts it
// to 0.3.
TEST(Parameters, ReadOnlyBoundsDisplayAndRepairTheirOrder) {
    ZURProbe z;
    z.fmin = 0.3f;
    z.fmax = 0.2f;
    char text[ZUR::kDisplaySize];
    z.getParameterDisplay(ZUR::kFminIndex, text);
    EXPECT_STREQ(text, "f = 6615");
    EXPECT_EQ(z.fmax, 0.3f);
    z.fmax = 0.1f;
    z.getParameterDisplay(ZUR::kFmaxIndex, text);
    EXPECT_STREQ(text, "f = 2205");
    EXPECT_EQ(z.fmax, 0.3f);
}

// Every field is set to each extreme, NaN and the infinities included, and the indices include
// ones no parameter has. Buffers are prefilled with 'x', so a byte written at kDisplaySize,
// kNameSize or kLabelSize shows as overwritten.
TEST(Parameters, TextsStayInsideTheirBuffersWhateverTheFieldsHold) {
    const float extremes[] = {0.0f, -1.0f, 1e30f, -1e30f, 1e9f, INFINITY, -INFINITY, NAN, 2.5f};
    const aeLong indices[] = {0, 1, 2, 3, 4, 5, 6, 7, 1000, 1001, 1111, 2000, 2001, 3100, -1};
    for (float v : extremes) {
        ZURProbe z;
        z.fresFreq = z.resonance = z.sweepTime = z.sweepWidth = z.sweep = z.poleSwitch = v;
        z.q = v;
        z.pan = v;
        z.mix = v;
        z.fmin = v;
        z.fmax = v;
        z.feedback = v;
        for (aeLong index : indices) {
            char buffer[64];
            std::memset(buffer, 'x', sizeof buffer);
            z.getParameterDisplay(index, buffer);
            EXPECT_EQ(buffer[ZUR::kDisplaySize], 'x') << index << " " << v;
            // A display left untouched is allowed; a written text must end before kDisplaySize.
            if (buffer[0] != 'x') {
                EXPECT_LT(strnlen(buffer, sizeof buffer), std::size_t{ZUR::kDisplaySize}) << index;
            }
            std::memset(buffer, 'x', sizeof buffer);
            z.getParameterName(index, buffer);
            EXPECT_EQ(buffer[ZUR::kNameSize], 'x') << index;
            std::memset(buffer, 'x', sizeof buffer);
            z.getParameterLabel(index, buffer);
            EXPECT_EQ(buffer[ZUR::kLabelSize], 'x') << index;
        }
    }
}

// The display texts for values far outside 0 to 1, sent through
// setParameter as a host would: each pinned, since each is this effect's
// own choice of what to show within the buffer.
TEST(Parameters, DisplaysForValuesFarOutsideTheRange) {
    const struct {
        aeLong index;
        const char* high;  // after 1e30
        const char* low;   // after -1e30
    } cases[] = {
        {0, " 10764 ", " 10764 "},
        {1, " 750000011285599664", " 2.2"},
        {2, "  79000001188749831", "  3.5"},
        {3, "2147483647", "299"},
        {4, "f = 10367", "f = -2147483648"},
        {5, "i=2147483647 f=1000", "i=-2147483648 f=-10"},
        {6, "------------------I", "I------------------"},
        {7, " 2147483647 %", " -2147483648 %"},
    };
    for (const auto& c : cases)
        for (const auto& [value, expected] : {std::pair{1e30f, c.high}, {-1e30f, c.low}}) {
            // A fresh ZUR, built with nullptr, for each value, so one case's clamping carries into
            // no other.
            ZUR z(nullptr);
            z.setParameter(c.index, value);
            char text[64];
            z.getParameterDisplay(c.index, text);
            EXPECT_STREQ(text, expected) << "index " << c.index << " after " << value;
        }
}

// A program name of 23 characters fills the field; a longer one is cut to
// 23. Either way the copy stays inside its own program: the next program's
// first value (set so that none of its bytes is zero) and the bank's last
// program, whose name ends the bank, keep what they hold.
TEST(Programs, NamesOfTheFieldsLengthAndLongerStayInTheirProgram) {
    const std::string exact(23, 'n');
    const std::string longer = exact + "beyond the field";
    for (const std::string& name : {exact, longer})
        for (aeLong program : {3, ZUR::kNumPrograms - 1}) {
            ZURProbe z;
            // next is the neighbour whose bytes are watched: program 4 for program 3, and the one
            // before it for the last program.
            const aeLong next = program + 1 < ZUR::kNumPrograms ? program + 1 : program - 1;
            z.setProgram(next);
            z.setParameter(0, 0.3f);  // bytes 0x9A 0x99 0x99 0x3E
            z.setProgram(program);
            // setProgramName takes a writable pointer, so a copy of the name is passed.
            std::string copy = name;
            z.setProgramName(copy.data());
            char text[64];
            z.getProgramName(text);
            EXPECT_EQ(std::string(text), exact)
                << name.size() << " characters, program " << program;
            EXPECT_EQ(z.programs[static_cast<std::size_t>(next)].fres, 0.3f)
                << name.size() << " characters, program " << program;
            EXPECT_EQ(std::string(z.programs[static_cast<std::size_t>(next)].name),
                      "ZUR Tidewander 1.03");
        }
}

}  // namespace
