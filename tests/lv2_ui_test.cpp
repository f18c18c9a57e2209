// The LV2 plug-in's interface as a host meets it: loaded from the bundle,
// instantiated inside a window of this test host's on an X server (Xvfb in
// the suite), given port values, left to draw, and read back as pixels. The
// drawn curve's peak stands where the effect's own impulse response peaks
// for the same values, at scale factors 1 and 2, in both filter orders and
// after the values change; pointer events reach the host's write function
// with the control's port and value, and the texts shown are the effect's.
// GoogleTest before Xlib, whose macros (None, Bool) it would otherwise meet.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "module_host.h"
#include "ui_probe.h"

namespace {

constexpr std::uint32_t kFres = 3, kResonance = 4, kQ = 5, kSweep = 8, kPan = 9, kMix = 10,
                        kOrder = 11, kSweepPosition = 12;

// The plug-in's ports in the order it sends their values, with the effect's
// index.
constexpr std::pair<std::uint32_t, aeLong> kSendOrder[] = {
    {3, 0}, {4, 1}, {10, 7}, {5, 2}, {11, 1111}, {9, 6}, {6, 3}, {7, 4}, {8, 5}};
// Program 0's values by port, 3 to 11.
constexpr float kProgramZero[] = {0.25f, 0.25f, 0.1f, 0.2f, 0.2f, 0.9f, 0.5f, 0.0f, 0.0f};

std::vector<std::string> uris;
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
    for (std::size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}

// A host of the interface: a top-level window of its own, the features an
// X11 host gives, and what the interface wrote.
class UiHost {
public:
    UiHost(double scale, float rate) : scaleFactor(static_cast<float>(scale)), sampleRate(rate) {
        display = XOpenDisplay(nullptr);
        if (!display) return;
        const int screen = DefaultScreen(display);
        parent =
            XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1700, 1300, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display,
              False);  // the interface makes its window inside this one from its own connection
        library = dlopen(ZUR_LV2_UI_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) return;
        using Entry = const LV2UI_Descriptor* (*)(std::uint32_t);
        const auto entry = reinterpret_cast<Entry>(dlsym(library, "lv2ui_descriptor"));
        descriptor = entry ? entry(0) : nullptr;
        if (!descriptor) return;
        const LV2_URID floatType = mapUri(nullptr, LV2_ATOM__Float);
        options[0] = {LV2_OPTIONS_INSTANCE, 0,         mapUri(nullptr, LV2_UI__scaleFactor),
                      sizeof(float),        floatType, &scaleFactor};
        options[1] = {LV2_OPTIONS_INSTANCE, 0,         mapUri(nullptr, LV2_PARAMETERS__sampleRate),
                      sizeof(float),        floatType, &sampleRate};
        options[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        resize = {this, [](LV2UI_Feature_Handle self, int w, int h) {
                      static_cast<UiHost*>(self)->size = {w, h};
                      return 0;
                  }};
        const LV2_Feature parentFeature{
            LV2_UI__parent, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))};
        const LV2_Feature resizeFeature{LV2_UI__resize, &resize};
        const LV2_Feature mapFeature{LV2_URID__map, &map};
        const LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
        const LV2_Feature* features[] = {&parentFeature, &resizeFeature, &mapFeature,
                                         &optionsFeature, nullptr};
        LV2UI_Widget widget = nullptr;
        ui = descriptor->instantiate(
            descriptor, "urn:zur-effects:zur", ZUR_LV2_BUNDLE_DIR,
            [](LV2UI_Controller self, std::uint32_t port, std::uint32_t bytes, std::uint32_t format,
               const void* buffer) {
                if (format == 0 && bytes == sizeof(float))
                    static_cast<UiHost*>(self)->writes.emplace_back(
                        port, *static_cast<const float*>(buffer));
            },
            this, &widget, features);
        window = static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget));
        idle = static_cast<const LV2UI_Idle_Interface*>(
            descriptor->extension_data(LV2_UI__idleInterface));
        probe = static_cast<const ZurUiProbe*>(descriptor->extension_data(kZurUiProbeUri));
    }
    ~UiHost() {
        if (ui) descriptor->cleanup(ui);
        if (library) dlclose(library);
        if (display) {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }
    UiHost(const UiHost&) = delete;
    UiHost& operator=(const UiHost&) = delete;

    bool ready() const { return ui && idle && probe && window; }

    // A port's value as a host reports it.
    void send(std::uint32_t port, float value) {
        values[port] = value;
        descriptor->port_event(ui, port, sizeof(float), 0, &value);
    }
    // Every control port at program 0's value, as a host starts the plug-in.
    void sendProgramZero() {
        for (std::uint32_t p = 3; p < 12; ++p) send(p, kProgramZero[p - 3]);
    }
    // A value written by the interface, echoed back as hosts do.
    void echo() {
        for (const auto& [port, value] : writes) send(port, value);
    }
    // Lets the interface handle its events and draw.
    void settle() {
        for (int i = 0; i < 6; ++i) {
            XSync(display, False);
            idle->idle(ui);
        }
        XSync(display, False);
    }

    ZurUiBox box(std::uint32_t port) const { return probe->box(ui, port); }
    std::vector<std::string> texts(std::uint32_t port) const {
        char buffer[512];
        probe->texts(ui, port, buffer, sizeof buffer);
        std::vector<std::string> lines;
        std::string line;
        for (const char* c = buffer; *c; ++c) {
            if (*c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += *c;
            }
        }
        return lines;
    }

    // Pointer events at a point in the panel's units.
    void pointer(int type, double x, double y, unsigned button, unsigned state = 0) {
        XEvent e{};
        const int px = static_cast<int>(std::lround(x * scaleFactor));
        const int py = static_cast<int>(std::lround(y * scaleFactor));
        if (type == MotionNotify) {
            e.xmotion = {MotionNotify,
                         0,
                         True,
                         display,
                         window,
                         parent,
                         0,
                         0,
                         px,
                         py,
                         0,
                         0,
                         state | Button1Mask,
                         NotifyNormal,
                         True};
            XSendEvent(display, window, False, PointerMotionMask, &e);
        } else {
            ++clock;
            e.xbutton = {type, 0,  True, display, window, parent, 0,   clock,
                         px,   py, 0,    0,       state,  button, True};
            XSendEvent(display, window, False,
                       type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        }
        settle();
    }
    void key(KeySym sym) {
        XEvent e{};
        e.xkey = {KeyPress, 0, True, display, window, parent, 0,
                  ++clock,  0, 0,    0,       0,      0,      XKeysymToKeycode(display, sym),
                  True};
        XSendEvent(display, window, False, KeyPressMask, &e);
        settle();
    }
    void pause() { clock += 1000; }

    // The device pixels of the window, as 0xRRGGBB.
    std::vector<std::uint32_t> pixels(int& width, int& height) const {
        width = size.first;
        height = size.second;
        XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out[static_cast<std::size_t>(y) * width + x] =
                    static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xffffffu;
        XDestroyImage(image);
        return out;
    }

    std::vector<std::pair<std::uint32_t, float>> writes;
    std::pair<int, int> size{0, 0};
    float values[13] = {};
    float scaleFactor;

private:
    float sampleRate;
    Display* display = nullptr;
    Window parent = 0, window = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle ui = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    const ZurUiProbe* probe = nullptr;
    LV2_URID_Map map{nullptr, mapUri};
    LV2_Options_Option options[3] = {};
    LV2UI_Resize resize{};
    Time clock = 1000;
};

// Where the drawn curve peaks, in Hz: in the picture's device pixels, each
// column's top edge of the curves' colours (to a fraction of a pixel by the
// smoothed pixels there), and the vertex of a parabola fitted to that edge
// where it stands within a pixel (times the scale) of its highest point.
// Both channels' colours where the curves coincide (the right one dashed
// over the left); the left one's alone, solid, where they part.
double drawnPeak(UiHost& host, double nyquist, bool leftOnly = false) {
    int width = 0, height = 0;
    const std::vector<std::uint32_t> image = host.pixels(width, height);
    const ZurUiBox b = host.box(0);
    const double s = host.scaleFactor;
    const int x0 = static_cast<int>(std::lround(b.x * s)),
              y0 = static_cast<int>(std::lround(b.y * s));
    const int columns = static_cast<int>(std::lround(b.w * s)), rows = static_cast<int>(b.h * s);
    const auto channel = [](std::uint32_t c, int k) {
        return static_cast<int>((c >> (16 - 8 * k)) & 0xff);
    };
    const std::vector<std::uint32_t> keys = leftOnly
                                                ? std::vector<std::uint32_t>{0xf2a541}
                                                : std::vector<std::uint32_t>{0xf2a541, 0x5cc8e6};
    const std::uint32_t background = 0x1d2430;
    const auto distance = [&](std::uint32_t a, std::uint32_t c) {
        int d = 0;
        for (int k = 0; k < 3; ++k) d += std::abs(channel(a, k) - channel(c, k));
        return d;
    };
    const auto at = [&](int x, int y) { return image[static_cast<std::size_t>(y) * width + x]; };
    const auto onCurve = [&](int x, int y) {
        return std::any_of(std::begin(keys), std::end(keys),
                           [&](std::uint32_t k) { return distance(at(x, y), k) < 60; });
    };
    const auto cover = [&](int x, int y) {
        double most = 0.0;
        for (std::uint32_t k : keys)
            most =
                std::max(most, std::min(1.0, static_cast<double>(distance(at(x, y), background)) /
                                                 distance(k, background)));
        return most;
    };
    std::vector<double> edge(static_cast<std::size_t>(columns), 1e9);
    for (int c = 1; c < columns - 1; ++c) {
        const int x = x0 + c;
        for (int y = y0 + 1; y < y0 + rows; ++y)
            if (onCurve(x, y)) {
                edge[static_cast<std::size_t>(c)] = y - cover(x, y - 1) + (1.0 - cover(x, y));
                break;
            }
    }
    const double highest = *std::min_element(edge.begin(), edge.end());
    double n = 0, sx = 0, sx2 = 0, sx3 = 0, sx4 = 0, sy = 0, sxy = 0, sx2y = 0, mean = 0;
    std::vector<std::pair<double, double>> near;
    for (int c = 0; c < columns; ++c)
        if (edge[static_cast<std::size_t>(c)] <= highest + s)
            near.emplace_back(c, edge[static_cast<std::size_t>(c)]);
    for (const auto& [x, y] : near) mean += x / static_cast<double>(near.size());
    for (const auto& [x1, y] : near) {
        const double x = x1 - mean;
        n += 1;
        sx += x;
        sx2 += x * x;
        sx3 += x * x * x;
        sx4 += x * x * x * x;
        sy += y;
        sxy += x * y;
        sx2y += x * x * y;
    }
    // Least squares of y = a x^2 + b x + c.
    double m[3][4] = {{sx4, sx3, sx2, sx2y}, {sx3, sx2, sx, sxy}, {sx2, sx, n, sy}};
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            const double f = m[j][i] / m[i][i];
            for (int k = i; k < 4; ++k) m[j][k] -= f * m[i][k];
        }
    const double c2 = m[2][3] / m[2][2], b2 = (m[1][3] - m[1][2] * c2) / m[1][1];
    const double a2 = (m[0][3] - m[0][2] * c2 - m[0][1] * b2) / m[0][0];
    const double peak = near.size() >= 3 && a2 > 0 ? mean - b2 / (2 * a2) : mean;
    return 20.0 * std::pow(nyquist / 20.0, peak / columns);
}

// The device columns the sweep's shaded band covers along the picture's
// top row, as frequencies in Hz: { low, high }, or { 0, 0 } for none.
std::pair<double, double> drawnBand(UiHost& host, double nyquist) {
    int width = 0, height = 0;
    const std::vector<std::uint32_t> image = host.pixels(width, height);
    const ZurUiBox b = host.box(0);
    const double s = host.scaleFactor;
    const int x0 = static_cast<int>(std::lround(b.x * s)),
              y = static_cast<int>(std::lround(b.y * s)) + 1;
    const int columns = static_cast<int>(std::lround(b.w * s));
    // The band's colour over the picture's: 18 % of the left channel's.
    const int band[3] = {67, 59, 51};
    int first = -1, last = -1;
    for (int c = 0; c < columns; ++c) {
        const std::uint32_t px = image[static_cast<std::size_t>(y) * width + x0 + c];
        int d = 0;
        for (int k = 0; k < 3; ++k)
            d += std::abs(static_cast<int>((px >> (16 - 8 * k)) & 0xff) - band[k]);
        if (d > 8) continue;
        if (first < 0) first = c;
        last = c;
    }
    if (first < 0) return {0.0, 0.0};
    const auto hz = [&](int c) {
        return 20.0 * std::pow(nyquist / 20.0, static_cast<double>(c) / columns);
    };
    return {hz(first), hz(last)};
}

// How many device pixels in a box (in the panel's units) are within 24 of a
// colour (0xRRGGBB, summed over the channels).
int pixelsOf(UiHost& host, const ZurUiBox& box, std::uint32_t colour) {
    int width = 0, height = 0;
    const std::vector<std::uint32_t> image = host.pixels(width, height);
    const double s = host.scaleFactor;
    int count = 0;
    for (int y = static_cast<int>(box.y * s); y < static_cast<int>((box.y + box.h) * s); ++y)
        for (int x = static_cast<int>(box.x * s); x < static_cast<int>((box.x + box.w) * s); ++x) {
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            const std::uint32_t px = image[static_cast<std::size_t>(y) * width + x];
            int d = 0;
            for (int k = 0; k < 3; ++k)
                d += std::abs(static_cast<int>((px >> (16 - 8 * k)) & 0xff) -
                              static_cast<int>((colour >> (16 - 8 * k)) & 0xff));
            if (d < 24) ++count;
        }
    return count;
}

constexpr std::uint32_t kAccent = 0xc76b00, kTrack = 0xdedad1, kFocusColour = 0x005fcc,
                        kGridColour = 0x3a4454;

// The row a control stands in, across the panel.
ZurUiBox rowOf(const ZurUiBox& bar) { return {4.0, bar.y - 6.0, 792.0, bar.h + 12.0}; }

// The magnitude of `h` at `hz` (Goertzel's recurrence).
double magnitudeAt(const std::vector<float>& h, double hz, double rate) {
    const double w = 2.0 * std::numbers::pi * hz / rate, c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float v : h) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2));
}

// The effect's settings for the ports' values reported in batches, each
// batch's changes sent in the plug-in's order, as the plug-in sends the
// values set before each block: (index, value) in the order sent.
using Sequence = std::vector<std::pair<aeLong, float>>;
Sequence sentFor(const std::vector<std::vector<std::pair<std::uint32_t, float>>>& batches) {
    float held[13] = {};
    for (std::uint32_t p = 3; p < 12; ++p) held[p] = kProgramZero[p - 3];
    Sequence sent;
    for (const auto& batch : batches) {
        float next[13];
        std::copy(std::begin(held), std::end(held), next);
        for (const auto& [port, value] : batch) next[port] = value;
        for (const auto& [port, index] : kSendOrder)
            if (next[port] != held[port]) sent.emplace_back(index, next[port]);
        std::copy(std::begin(next), std::end(next), held);
    }
    return sent;
}

// Where the effect's impulse response peaks, in Hz, after `sent`: its left
// output for an impulse less its output for silence.
double effectPeak(const Sequence& sent, float rate) {
    constexpr std::size_t kFrames = 16384;
    constexpr float kImpulse = 1e-3f;
    Module module;
    const auto respond = [&](float first) {
        Instance e(module);
        e.dispatch(op::setSampleRate, 0, 0, nullptr, rate);
        e.dispatch(op::mainsChanged, 0, 1);
        for (const auto& [index, value] : sent) e.set(index, value);
        std::vector<float> in(kFrames), left(kFrames), right(kFrames);
        in[0] = first;
        e.replace(in.data(), left.data(), right.data(), static_cast<aeLong>(kFrames));
        return left;
    };
    const std::vector<float> out = respond(kImpulse), still = respond(0.0f);
    std::vector<float> h(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) h[i] = (out[i] - still[i]) / kImpulse;
    double best = 0, most = -1;
    for (int i = 0; i < 3000; ++i) {
        const double f = 20.0 * std::pow(0.45 * rate / 20.0, i / 2999.0);
        const double m = magnitudeAt(h, f, rate);
        if (m > most) {
            best = f;
            most = m;
        }
    }
    return best;
}

class Lv2Ui : public ::testing::Test {
protected:
    // A connection held for the whole run: an X server that sees its last
    // client leave resets, and refuses connections while it does.
    static void SetUpTestSuite() { keeper = getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr; }
    static void TearDownTestSuite() {
        if (keeper) XCloseDisplay(keeper);
    }
    void SetUp() override {
        if (!keeper) GTEST_SKIP() << "no X server (the suite runs this under Xvfb)";
    }
    static inline Display* keeper = nullptr;
};

// Within 5 %: a flat top a few pixels wide limits what the pixels tell.
void expectNear(double drawn, double expected, const std::string& what) {
    EXPECT_LT(std::fabs(std::log(drawn / expected)), std::log(1.05))
        << what << ": drawn at " << drawn << " Hz, the effect peaks at " << expected << " Hz";
}

TEST_F(Lv2Ui, DrawsTheCurveOfTheFilterItRunsAtScaleOneAndTwoInBothOrders) {
    for (const double scale : {1.0, 2.0})
        for (const float order : {0.0f, 1.0f}) {
            const float rate = 48000.0f;
            UiHost host(scale, rate);
            ASSERT_TRUE(host.ready());
            EXPECT_EQ(host.size,
                      std::make_pair(static_cast<int>(800 * scale), static_cast<int>(600 * scale)));
            std::vector<std::pair<std::uint32_t, float>> first;
            for (std::uint32_t p = 3; p < 12; ++p) first.emplace_back(p, kProgramZero[p - 3]);
            first.emplace_back(kSweep, 0.0f);
            first.emplace_back(kOrder, order);
            for (const auto& [port, value] : first) host.send(port, value);
            host.settle();
            const std::string what =
                "scale " + std::to_string(scale) + ", order " + std::to_string(order);
            expectNear(drawnPeak(host, rate / 2), effectPeak(sentFor({first}), rate), what);
            // After the values change.
            const std::vector<std::pair<std::uint32_t, float>> then = {
                {kFres, 0.45f}, {kResonance, 0.7f}, {kPan, 0.8f}};
            for (const auto& [port, value] : then) host.send(port, value);
            host.settle();
            // PAN 0.8 parts the channels' curves: the left one, solid, is read.
            expectNear(drawnPeak(host, rate / 2, true), effectPeak(sentFor({first, then}), rate),
                       what + ", changed");
        }
}

// With the sweep on, the curve is the filter where the running plug-in's
// sweep stands (its sweep-position output): the filter the sweep OFF gives
// when Fres puts its frequency there.
TEST_F(Lv2Ui, DrawsTheFilterWhereTheSweepStands) {
    const float rate = 44100.0f;
    UiHost host(1.0, rate);
    ASSERT_TRUE(host.ready());
    host.sendProgramZero();
    Module module;
    Instance probe(module);
    probe.set(5, 0.0f);
    probe.set(0, 1.0f);  // Fres as high as the filter allows: its frequency limit
    const float limit = probe.get(2000);
    // The band: from the filter's peak where the sweep starts (Fres's
    // frequency) to its peak at the sweep's top, each within 3 device pixels.
    host.settle();
    const float top = Instance(module).get(2001);
    const auto [low, high] = drawnBand(host, rate / 2);
    const double pixel = std::pow(rate / 2 / 20.0, 3.0 / 768.0);
    for (const auto& [drawn, expected] :
         {std::pair{low, effectPeak({{5, 0.0f}}, rate)},
          std::pair{high, effectPeak({{5, 0.0f}, {0, std::sqrt(top / limit)}}, rate)}})
        EXPECT_LT(std::fabs(std::log(drawn / expected)), std::log(pixel))
            << "the band's edge at " << drawn << " Hz, the effect's peak at " << expected << " Hz";
    for (const float position : {0.05f, 0.2f}) {
        host.send(kSweepPosition, position);
        host.settle();
        expectNear(drawnPeak(host, rate / 2),
                   effectPeak({{5, 0.0f}, {0, std::sqrt(position / limit)}}, rate),
                   "sweep at " + std::to_string(position));
    }
}

// A drag, the wheel, a double-click and the keyboard reach the host's write
// function with the control's port and value; the texts then shown are the
// effect's for that value.
TEST_F(Lv2Ui, PointerAndKeysWriteThePortAndShowTheEffectsText) {
    for (const double scale : {1.0, 2.0}) {
        UiHost host(scale, 44100.0f);
        ASSERT_TRUE(host.ready());
        host.sendProgramZero();
        host.settle();
        const ZurUiBox bar = host.box(kFres);
        const double y = bar.y + bar.h / 2;
        host.pointer(ButtonPress, bar.x + 0.7 * bar.w, y, Button1);
        host.pointer(MotionNotify, bar.x + 0.5 * bar.w, y, 0);
        host.pointer(MotionNotify, bar.x + 0.3 * bar.w, y, 0);
        host.pointer(ButtonRelease, bar.x + 0.3 * bar.w, y, Button1);
        ASSERT_GE(host.writes.size(), 3u);
        for (const auto& [port, value] : host.writes) EXPECT_EQ(port, kFres);
        const float dragged = host.writes.back().second;
        EXPECT_NEAR(dragged, 0.3f, 1.0f / static_cast<float>(bar.w * scale));
        host.echo();
        host.settle();
        Module module;
        {
            Instance effect(module);
            effect.set(0, dragged);
            EXPECT_EQ(host.texts(kFres)[1], effect.display(0));
            EXPECT_EQ(host.texts(kFres)[0], "Fres");
            EXPECT_EQ(host.texts(kFres)[2], effect.text(op::getParamLabel, 0));
        }
        // The wheel: a hundredth up; with Shift, a thousandth.
        host.writes.clear();
        host.pointer(ButtonPress, bar.x + bar.w / 2, y, Button4);
        host.pointer(ButtonPress, bar.x + bar.w / 2, y, Button5, ShiftMask);
        ASSERT_EQ(host.writes.size(), 2u);
        EXPECT_FLOAT_EQ(host.writes[0].second, dragged + 0.01f);
        EXPECT_FLOAT_EQ(host.writes[1].second, dragged + 0.01f - 0.001f);
        // A double-click: program 0's value.
        host.writes.clear();
        host.pause();
        host.pointer(ButtonPress, bar.x + 0.9 * bar.w, y, Button1);
        host.pointer(ButtonRelease, bar.x + 0.9 * bar.w, y, Button1);
        host.pointer(ButtonPress, bar.x + 0.9 * bar.w, y, Button1);
        ASSERT_FALSE(host.writes.empty());
        EXPECT_EQ(host.writes.back(), std::make_pair(kFres, 0.25f));
        // The keyboard moves the control last touched.
        host.writes.clear();
        host.key(XK_Right);
        host.key(XK_End);
        ASSERT_EQ(host.writes.size(), 2u);
        EXPECT_FLOAT_EQ(host.writes[0].second, 0.26f);
        EXPECT_EQ(host.writes[1], std::make_pair(kFres, 1.0f));
        // SWEEP is a choice of three: a click on a position sends its value.
        host.writes.clear();
        const ZurUiBox sweep = host.box(kSweep);
        host.pause();
        host.pointer(ButtonPress, sweep.x + sweep.w * 0.5, sweep.y + sweep.h / 2, Button1);
        ASSERT_EQ(host.writes.size(), 1u);
        EXPECT_EQ(host.writes[0], std::make_pair(kSweep, 0.5f));
        host.echo();
        host.settle();
        EXPECT_EQ(host.texts(kSweep)[1], "Triangle ");
    }
}

// MIX and Q shape only the 4-pole filter: with the 2-pole one the interface
// says they do nothing, and the effect's output indeed does not change.
TEST_F(Lv2Ui, SaysWhichControlsDoNothingInTheCurrentMode) {
    UiHost host(1.0, 44100.0f);
    ASSERT_TRUE(host.ready());
    host.sendProgramZero();
    host.settle();
    EXPECT_EQ(host.texts(kMix)[3], "");
    host.send(kOrder, 1.0f);
    host.settle();
    EXPECT_EQ(host.texts(kMix)[3], "no effect with the 2-pole filter");
    EXPECT_EQ(host.texts(kQ)[3], "no effect with the 2-pole filter");
    EXPECT_EQ(host.texts(kFres)[3], "");
    Module module;
    const auto render = [&](float mix) {
        Instance e(module);
        e.dispatch(op::mainsChanged, 0, 1);
        e.set(1111, 1.0f);
        e.set(7, mix);
        std::vector<float> in(4096), left(4096), right(4096);
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.01f * static_cast<float>(i));
        e.replace(in.data(), left.data(), right.data(), 4096);
        left.insert(left.end(), right.begin(), right.end());
        return left;
    };
    EXPECT_EQ(render(0.0f), render(1.0f));
}

// What a person sees of the controls: each slider's knob where its value
// puts it, the chosen position of a choice filled, a unit label where the
// effect gives one, and an outline around the control the keys move, which
// a click on a row takes.
TEST_F(Lv2Ui, DrawsEachControlWhereItsValueStands) {
    UiHost host(1.0, 44100.0f);
    ASSERT_TRUE(host.ready());
    host.sendProgramZero();
    host.send(kPan, 0.8f);
    host.settle();
    for (std::uint32_t port : {kFres, kResonance, kPan}) {
        const ZurUiBox bar = host.box(port);
        const double knob = bar.x + bar.w * host.values[port], y = bar.y + bar.h / 2 - 5.5;
        EXPECT_GT(pixelsOf(host, {knob - 2, y, 4, 2}, kAccent), 0) << "port " << port;
        for (double away : {-15.0, 15.0})
            EXPECT_EQ(pixelsOf(host, {knob + away - 2, y, 4, 2}, kAccent), 0)
                << "port " << port << " at " << away;
    }
    const ZurUiBox sweep = host.box(kSweep);
    for (int k = 0; k < 3; ++k) {
        const ZurUiBox top{sweep.x + sweep.w * (k + 0.5) / 3 - 2, sweep.y + 1, 4, 2};
        EXPECT_GT(pixelsOf(host, top, k == 2 ? kAccent : kTrack), 0) << "SWEEP position " << k;
    }
    // The unit's column, right of the display text: "Hz" for Fres, blanks
    // for Resonance.
    const auto unit = [&](std::uint32_t port) {
        const ZurUiBox bar = host.box(port);
        const ZurUiBox column{bar.x + bar.w + 185, bar.y - 2, 130, bar.h + 4};
        int width = 0, height = 0;
        const std::vector<std::uint32_t> image = host.pixels(width, height);
        int inked = 0;
        for (int y = static_cast<int>(column.y); y < static_cast<int>(column.y + column.h); ++y)
            for (int x = static_cast<int>(column.x); x < static_cast<int>(column.x + column.w); ++x)
                if ((image[static_cast<std::size_t>(y) * width + x] & 0xff) < 200) ++inked;
        return inked;
    };
    EXPECT_GT(unit(kFres), 10);
    EXPECT_EQ(unit(kResonance), 0);
    // Focus: on the first control, then where a click on a row's name puts it.
    EXPECT_GT(pixelsOf(host, rowOf(host.box(kFres)), kFocusColour), 100);
    const ZurUiBox q = host.box(kQ);
    host.pointer(ButtonPress, 20.0, q.y + q.h / 2, Button1);
    host.pointer(ButtonRelease, 20.0, q.y + q.h / 2, Button1);
    EXPECT_TRUE(host.writes.empty());
    EXPECT_EQ(pixelsOf(host, rowOf(host.box(kFres)), kFocusColour), 0);
    EXPECT_GT(pixelsOf(host, rowOf(q), kFocusColour), 100);
    host.key(XK_Right);
    ASSERT_EQ(host.writes.size(), 1u);
    EXPECT_EQ(host.writes[0].first, kQ);
    EXPECT_FLOAT_EQ(host.writes[0].second, kProgramZero[kQ - 3] + 0.01f);
    host.key(XK_Tab);
    EXPECT_GT(pixelsOf(host, rowOf(host.box(kQ + 1)), kFocusColour), 100);
}

// Shift held, a drag moves the value a tenth of the pointer's way, from the
// value the control had when it was pressed.
TEST_F(Lv2Ui, AFineDragMovesATenthFromTheValueItStartsAt) {
    UiHost host(1.0, 44100.0f);
    ASSERT_TRUE(host.ready());
    host.sendProgramZero();
    host.send(kResonance, 0.6f);
    host.settle();
    const ZurUiBox bar = host.box(kResonance);
    const double y = bar.y + bar.h / 2;
    host.pointer(ButtonPress, bar.x + 0.5 * bar.w, y, Button1, ShiftMask);
    EXPECT_TRUE(host.writes.empty());
    host.pointer(MotionNotify, bar.x + 0.7 * bar.w, y, 0, ShiftMask);
    host.pointer(ButtonRelease, bar.x + 0.7 * bar.w, y, Button1, ShiftMask);
    ASSERT_EQ(host.writes.size(), 1u);
    EXPECT_EQ(host.writes[0].first, kResonance);
    EXPECT_NEAR(host.writes[0].second, 0.62f, 1e-4f);
}

// The frequency grid: a line at each of 50 Hz to 10 kHz, and none above 0.9
// of half the sample rate (20 kHz at 44.1 kHz).
TEST_F(Lv2Ui, DrawsTheFrequencyGridBelowTheTopOfTheRange) {
    UiHost host(2.0, 44100.0f);
    ASSERT_TRUE(host.ready());
    host.sendProgramZero();
    host.settle();
    const ZurUiBox picture = host.box(0);
    for (const double f : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
        const double x = picture.x + std::log(f / 20.0) / std::log(22050.0 / 20.0) * picture.w;
        const int lines =
            pixelsOf(host, {x - 1, picture.y + picture.h * 0.6, 2, picture.h * 0.3}, kGridColour);
        // A line down the strip is hundreds of pixels; the dB lines crossing
        // it a few dozen.
        if (f < 0.9 * 22050.0)
            EXPECT_GT(lines, 100) << f << " Hz";
        else
            EXPECT_LT(lines, 40) << f << " Hz";
    }
}

// In every mode, a control is marked as doing nothing exactly when the
// effect's output is the same for two of its values.
TEST_F(Lv2Ui, MarksTheControlsThatDoNothingAsTheEffectsOutputSays) {
    UiHost host(1.0, 44100.0f);
    ASSERT_TRUE(host.ready());
    host.sendProgramZero();
    Module module;
    for (const float sweep : {0.0f, 0.5f, 0.9f})
        for (const float order : {0.0f, 1.0f}) {
            host.send(kSweep, sweep);
            host.send(kOrder, order);
            host.settle();
            for (std::uint32_t port = 3; port < 11; ++port) {
                const aeLong index =
                    std::find_if(std::begin(kSendOrder), std::end(kSendOrder), [&](const auto& e) {
                        return e.first == port;
                    })->second;
                if (index == 5) continue;
                const auto render = [&](float v) {
                    Instance e(module);
                    e.dispatch(op::mainsChanged, 0, 1);
                    e.set(1111, order);
                    e.set(5, sweep);
                    e.set(index, v);
                    std::vector<float> in(8192), left(8192), right(8192);
                    for (std::size_t i = 0; i < in.size(); ++i)
                        in[i] = std::sin(0.013f * static_cast<float>(i)) * 0.3f;
                    e.replace(in.data(), left.data(), right.data(), 8192);
                    left.insert(left.end(), right.begin(), right.end());
                    return left;
                };
                const bool same = render(0.2f) == render(0.8f);
                EXPECT_EQ(!host.texts(port)[3].empty(), same)
                    << "port " << port << " with SWEEP " << sweep << ", order " << order << ": "
                    << (same ? "does nothing" : "changes the sound") << ", marked '"
                    << host.texts(port)[3] << "'";
            }
        }
}

}  // namespace
