// The windows of the exchange between the control thread and the audio
// thread, made deterministic: a test build of the effect has seams where a
// test runs a control change, exactly where a control thread on another core
// could make one. Stress tests almost never hit these windows, a few
// instructions wide. The rule checked: a change is taken whole from the next
// frame and never lost, so the output equals that of an instance which got
// the same change between those two frames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "zur.h"

namespace {

// The frequency of the sweep step the audio thread is about to write back.
// The effects of the write-back test are made as Probes.
struct Probe : ZUR {
    Probe() : ZUR(nullptr) {}
    static float pendingFrequency(ZUR& z) { return static_cast<Probe&>(z).view.sweep.freq; }
};

// Runs a control change at the n-th time (counting from 0) a seam is met,
// or the first time from then on that `ready` holds.
struct Script {
    ZUR::Seam point;
    int when = 0;
    std::function<void(ZUR&)> change;
    std::function<bool(ZUR&)> ready = nullptr;
    int met = 0;
    bool done = false;
};
Script* script = nullptr;

void atSeam(ZUR& z, ZUR::Seam point) {
    if (!script || point != script->point || script->done) return;
    if (script->met++ >= script->when && (!script->ready || script->ready(z))) {
        script->done = true;
        script->change(z);
    }
}

std::vector<float> noise(std::size_t frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(frames);
    for (float& s : v) s = d(rng);
    return v;
}

// Frames [from, to) through the effect, in blocks of `block`; answers
// interleaved stereo.
std::vector<float> run(ZUR& z, const std::vector<float>& in, std::size_t from, std::size_t to,
                       std::size_t block) {
    std::vector<float> out;
    std::vector<float> left(block), right(block), input(block);
    for (std::size_t pos = from; pos < to; pos += block) {
        const std::size_t n = std::min(block, to - pos);
        std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(pos), n, input.begin());
        float* ins[] = {input.data()};
        float* outs[] = {left.data(), right.data()};
        z.processReplacing(ins, outs, static_cast<aeLong>(n));
        for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), {left[i], right[i]});
    }
    return out;
}

class Protocol : public ::testing::Test {
protected:
    void TearDown() override { script = nullptr; }
};

// Change A comes while the view is taken at the start of a block, change B
// while it is taken again for the block's first frame, in the middle of
// reading it: that frame keeps the old values, and both changes hold from the
// next frame on. A view taken without checking the count again after reading
// would mix the old sweep with the new coefficients in that frame.
TEST_F(Protocol, AViewIsNeverTakenTorn) {
    const auto input = noise(3000, 1);
    ZUR z(nullptr), reference(nullptr);
    for (ZUR* e : {&z, &reference}) e->setParameter(5, 0.0f);  // SWEEP OFF: no write-backs
    auto changeA = [](ZUR& e) { e.setParameter(0, 0.6f); };
    auto changeB = [](ZUR& e) { e.setParameter(2, 0.7f); };
    Script changes{ZUR::Seam::ViewHalfRead, 0, nullptr};
    changes.change = [&](ZUR& e) {
        changeA(e);
        // The next time the view is read, B comes in its middle.
        changes.done = false;
        changes.when = changes.met;
        changes.change = [&](ZUR& f) { changeB(f); };
    };
    z.seam = atSeam;
    std::vector<float> got = run(z, input, 0, 1000, 64);
    // A block takes the view afresh only after a change: one that changes
    // nothing brings the next block's start to the seam.
    for (ZUR* e : {&z, &reference}) e->setParameter(6, e->getParameter(6));
    script = &changes;
    const auto during = run(z, input, 1000, 1500, 500);
    script = nullptr;
    got.insert(got.end(), during.begin(), during.end());
    const auto after = run(z, input, 1500, 3000, 64);
    got.insert(got.end(), after.begin(), after.end());
    ASSERT_TRUE(changes.done) << "the seam was met " << changes.met << " times";

    std::vector<float> expected = run(reference, input, 0, 1000, 64);
    const auto first = run(reference, input, 1000, 1001, 1);  // the frame with the old values
    expected.insert(expected.end(), first.begin(), first.end());
    changeA(reference);
    changeB(reference);
    const auto rest = run(reference, input, 1001, 1500, 499);
    expected.insert(expected.end(), rest.begin(), rest.end());
    const auto tail = run(reference, input, 1500, 3000, 64);
    expected.insert(expected.end(), tail.begin(), tail.end());
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "frame " << i / 2 << ", channel " << i % 2;
}

// 4-pole mode switched on in the middle of a block that began in 2-pole
// mode: section 2 goes on from the state its rings hold where the block has
// got to, which 2-pole frames leave standing while the position moves on.
TEST_F(Protocol, FourPolesFromTheMiddleOfABlockGoOnFromTheRings) {
    const auto input = noise(3000, 2);
    ZUR z(nullptr), reference(nullptr);
    for (ZUR* e : {&z, &reference}) e->setParameter(5, 0.0f);  // SWEEP OFF: no write-backs
    auto poles = [](ZUR& e, bool four) {
        e.setParameter(ZUR::kPoleSwitchIndex, four ? 0.0f : 1.0f);
    };
    z.seam = atSeam;
    // Section 2's rings filled in 4-pole mode, then left standing for 700 frames.
    std::vector<float> got = run(z, input, 0, 1000, 64);
    poles(z, false);
    auto more = run(z, input, 1000, 1700, 64);
    got.insert(got.end(), more.begin(), more.end());
    // A change that changes nothing brings the next block's start to the
    // seam, where another such change makes the view be read again before the
    // first frame; the switch comes in the middle of that reading. So the
    // block's first frame runs in 2-pole mode, the others in 4-pole mode.
    auto nothing = [](ZUR& e) { e.setParameter(6, e.getParameter(6)); };
    nothing(z);
    Script change{ZUR::Seam::ViewHalfRead, 0, nullptr};
    change.change = [&](ZUR& e) {
        nothing(e);
        change.done = false;
        change.when = change.met;
        change.change = [&](ZUR& f) { poles(f, true); };
    };
    script = &change;
    more = run(z, input, 1700, 2200, 500);
    script = nullptr;
    got.insert(got.end(), more.begin(), more.end());
    ASSERT_TRUE(change.done);

    std::vector<float> expected = run(reference, input, 0, 1000, 64);
    poles(reference, false);
    more = run(reference, input, 1000, 1701, 64);
    expected.insert(expected.end(), more.begin(), more.end());
    poles(reference, true);
    more = run(reference, input, 1701, 2200, 499);
    expected.insert(expected.end(), more.begin(), more.end());
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "frame " << i / 2 << ", channel " << i % 2;
}

// A change that comes while a sweep step is about to be written back: the
// step is kept under the change, as if the change had come after the step's
// frame, unless the change resets the sweep (SWEEP OFF, a new Fres), which
// then wins. Each case runs one frame a block, so that the frame of the step
// is known, and compares with an instance that got the change after it.
TEST_F(Protocol, AChangeDuringAStepsWriteBackIsNeverLost) {
    const struct {
        const char* what;
        std::function<void(ZUR&)> change;
        bool high = false;  // swept to the top, and the change comes up there
    } cases[] = {
        {"SWEEP OFF", [](ZUR& e) { e.setParameter(5, 0.0f); }},
        {"a new Fres", [](ZUR& e) { e.setParameter(0, 0.5f); }},
        {"a new Resonance", [](ZUR& e) { e.setParameter(1, 0.9f); }},
        {"a new pan", [](ZUR& e) { e.setParameter(6, 0.1f); }},
        {"a wider SweepRange", [](ZUR& e) { e.setParameter(4, 0.9f); }},
        // Resonance 0 lowers the ceiling from 0.488 to 0.439, below the step.
        {"a ceiling lowered below the step", [](ZUR& e) { e.setParameter(1, 0.0f); }, true},
    };
    constexpr std::size_t kFrames = 20000;  // time for a fast sweep to reach the ceiling
    const auto input = noise(kFrames, 2);
    for (const auto& c : cases)
        for (float shape : {0.5f, 0.9f}) {  // Triangle, Sin
            auto setUp = [&](ZUR& e) {
                if (c.high) {
                    e.setParameter(4, 1.0f);  // the sweep reaches the ceiling
                    e.setParameter(3, 0.0f);  // quickly
                }
                e.setParameter(5, shape);
            };
            Probe z;
            setUp(z);
            // The fourth write-back after frame 100: a step well into the sweep.
            Script changes{ZUR::Seam::BeforeWriteBack, 3, c.change};
            if (c.high) changes.ready = [](ZUR& e) { return Probe::pendingFrequency(e) > 0.45f; };
            int stepFrame = -1;
            z.seam = atSeam;
            std::vector<float> got = run(z, input, 0, 100, 1);
            script = &changes;
            for (std::size_t frame = 100; frame < kFrames; ++frame) {
                const auto one = run(z, input, frame, frame + 1, 1);
                got.insert(got.end(), one.begin(), one.end());
                if (changes.done && stepFrame < 0) stepFrame = static_cast<int>(frame);
            }
            script = nullptr;
            ASSERT_GE(stepFrame, 0) << c.what;

            Probe reference;
            setUp(reference);
            std::vector<float> expected =
                run(reference, input, 0, static_cast<std::size_t>(stepFrame) + 1, 1);
            c.change(reference);
            const auto rest =
                run(reference, input, static_cast<std::size_t>(stepFrame) + 1, kFrames, 1);
            expected.insert(expected.end(), rest.begin(), rest.end());
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(got[i], expected[i]) << c.what << ", shape " << shape << ": frame "
                                               << i / 2 << " (step at " << stepFrame << ")";
        }
}

// While a step is being written back, a change made on another thread
// waits until the write-back is published, and then holds: a write-back that
// published before its stores would let the change run in between and then
// overwrite it with the step's values. The seam starts the change on a
// thread of its own and gives it a moment: in a sound exchange it cannot
// finish then, and the wait changes nothing; a machine too busy to run it in
// that moment can only hide a fault, never report one.
TEST_F(Protocol, AChangeWaitsForAWriteBackToBePublished) {
    constexpr std::size_t kFrames = 4000;
    const auto input = noise(kFrames, 3);
    std::thread control;
    std::atomic<bool> finished{false};
    Script changes{ZUR::Seam::WriteBackStoring, 3, nullptr};
    changes.change = [&](ZUR& e) {
        control = std::thread([&e, &finished] {
            e.setParameter(5, 0.0f);  // SWEEP OFF
            finished = true;
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (!finished && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    };
    Probe z;
    z.setParameter(5, 0.5f);
    z.seam = atSeam;
    std::vector<float> got = run(z, input, 0, 100, 1);
    script = &changes;
    int stepFrame = -1;
    for (std::size_t frame = 100; frame < kFrames; ++frame) {
        const auto one = run(z, input, frame, frame + 1, 1);
        got.insert(got.end(), one.begin(), one.end());
        if (changes.done && stepFrame < 0) {
            stepFrame = static_cast<int>(frame);
            control.join();  // the change has landed before the next frame
        }
    }
    script = nullptr;
    ASSERT_GE(stepFrame, 0);

    Probe reference;
    reference.setParameter(5, 0.5f);
    std::vector<float> expected =
        run(reference, input, 0, static_cast<std::size_t>(stepFrame) + 1, 1);
    reference.setParameter(5, 0.0f);
    const auto rest = run(reference, input, static_cast<std::size_t>(stepFrame) + 1, kFrames, 1);
    expected.insert(expected.end(), rest.begin(), rest.end());
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "frame " << i / 2 << " (step at " << stepFrame << ")";
}

}  // namespace
