/*
 * Keeps a ZUR of its own, the mirror, which no audio runs through here: the panel sends it the
 * plug-in's control values and reads back from it the parameter texts and the filter shape it
 * draws. The constructor builds one Control per port, in port order, while kSendOrder fixes the
 * order values are sent in. portValue stores the values, update passes the changed ones to the
 * mirror, and draw paints the response picture and one row per control. press, drag, wheel and key
 * edit a value through set, which clamps it, calls update and returns the Move to report.
 */
#include "panel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "response.h"

namespace zur_ui {

namespace {

constexpr aeIntPtr kHostVersion = 2400;

// Answers only the version request, with kHostVersion; every other opcode gets 0.
aeIntPtr ZUR_CALL hostCallback(AEffect*, aeLong opcode, aeLong, aeIntPtr, void*, float) {
    return opcode == audioMasterVersion ? kHostVersion : 0;
}

// The plug-in's controls in the order it sends their values to its effect,
// with the effect's index and program 0's value.
struct Sent {
    std::uint32_t port;
    aeLong index;
    float programZero;
};
// update walks this table, so changes to several controls reach the mirror in this order. The
// ninth port goes to the extended index 1111 and is sent fifth, between indices 2 and 6.
constexpr Sent kSendOrder[kControlCount] = {
    {kFirstControl + 0, 0, 0.25f}, {kFirstControl + 1, 1, 0.25f},   {kFirstControl + 7, 7, 0.0f},
    {kFirstControl + 2, 2, 0.1f},  {kFirstControl + 8, 1111, 0.0f}, {kFirstControl + 6, 6, 0.5f},
    {kFirstControl + 3, 3, 0.2f},  {kFirstControl + 4, 4, 0.2f},    {kFirstControl + 5, 5, 0.9f},
};

// Only kBand sets a below 1, so the shaded band lets the plot's colour show through.
struct Colour {
    double r, g, b, a = 1.0;
};
constexpr Colour kPanel{1.0, 0.992, 0.973}, kText{0.114, 0.141, 0.188}, kMuted{0.357, 0.392, 0.447},
    kAccent{0.780, 0.420, 0.0}, kTrack{0.870, 0.855, 0.820}, kPlot{0.114, 0.141, 0.188},
    kGrid{0.227, 0.267, 0.329}, kGridText{0.604, 0.647, 0.706}, kLeft{0.949, 0.647, 0.255},
    kRight{0.361, 0.784, 0.902}, kBand{0.949, 0.647, 0.255, 0.18}, kFocus{0.0, 0.373, 0.800};

void paint(cairo_t* g, const Colour& c) { cairo_set_source_rgba(g, c.r, c.g, c.b, c.a); }

// Strips leading and trailing spaces only: "  Fres  " gives "Fres", and an empty or all-space
// string gives "".
std::string trimmed(const std::string& s) {
    const auto a = s.find_first_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Face, size and colour are set on every call, so no earlier drawing decides how this text looks.
void show(cairo_t* g, double x, double y, const std::string& s, const Colour& c, double size,
          bool mono = false, bool italic = false) {
    cairo_select_font_face(g, mono ? "monospace" : "sans-serif",
                           italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(g, size);
    paint(g, c);
    cairo_move_to(g, x, y);
    cairo_show_text(g, s.c_str());
}

// x_advance is how far the pen moves, measured with the font already set on g; callers set the
// size first.
double textWidth(cairo_t* g, const std::string& s) {
    cairo_text_extents_t e;
    cairo_text_extents(g, s.c_str(), &e);
    return e.x_advance;
}

// The layout, in the panel's units.
constexpr Box kPicture{16.0, 44.0, 768.0, 256.0};
// The rows start below the picture, which ends at 300, and below its caption at 318.
constexpr double kRowsTop = 330.0, kRowHeight = 29.0;
constexpr double kBarX = 140.0, kBarW = 320.0, kDisplayX = 474.0, kLabelX = 650.0;
// The picture covers 84 dB over 256 units.
constexpr double kLowestDb = -48.0, kHighestDb = 36.0;

}  // namespace

// choices is empty for a slider; names holds one display text per choice, in the same order.
struct Panel::Control {
    std::uint32_t port;
    aeLong index;
    float programZero;
    std::vector<float> choices;      // the values of a choice's positions
    std::vector<std::string> names;  // and their display texts
    Box bar;
};

// A rate that is not positive, NaN included, becomes 44100. The mirror is allocated without
// throwing; when that fails, every method that needs it skips it.
Panel::Panel(double sampleRate) : rate(sampleRate > 0.0 ? sampleRate : 44100.0) {
    oome = false;
    mirror = new (std::nothrow) ZUR(hostCallback);
    if (mirror) {
        mirror->setSampleRate(static_cast<float>(rate));
        mirror->open();
    }
    // Rows follow port order. Each port from kFirstControl to kFirstControl + 8 appears exactly
    // once in kSendOrder, so find_if always finds its entry.
    for (std::uint32_t i = 0; i < kControlCount; ++i) {
        const Sent* s = std::find_if(std::begin(kSendOrder), std::end(kSendOrder),
                                     [i](const Sent& x) { return x.port == kFirstControl + i; });
        Control c{s->port, s->index, s->programZero, {}, {}, {}};
        if (s->index == 5) c.choices = {0.0f, 0.5f, 0.9f};
        if (s->index == ZUR::kPoleSwitchIndex) c.choices = {0.0f, 1.0f};
        for (float v : c.choices) {
            // A fresh ZUR per choice renders that position's display text, so names match what
            // getParameterDisplay later shows. draw and key find the current position by comparing
            // these texts.
            ZUR probe(hostCallback);
            probe.setParameter(s->index, v);
            char text[64] = {};
            probe.getParameterDisplay(s->index, text);
            c.names.push_back(trimmed(text));
        }
        // The bar sits 6 units inside the 29-unit row at top and bottom, so it is 17 units tall.
        c.bar = {kBarX, kRowsTop + i * kRowHeight + 6.0, kBarW, kRowHeight - 12.0};
        controls.push_back(c);
        values[i] = s->programZero;
    }
    // sentBits is indexed in sending order, values by port offset. update sends only values whose
    // bits differ from program 0's.
    for (std::uint32_t i = 0; i < kControlCount; ++i)
        sentBits[i] = std::bit_cast<std::uint32_t>(kSendOrder[i].programZero);
}

// The mirror is closed through its AEffect record's dispatcher with effClose.
Panel::~Panel() {
    if (!mirror) return;
    AEffect* record = mirror->getAeffect();
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
}

// The sweep position port is stored on its own; any other port outside the control range is
// ignored.
void Panel::portValue(std::uint32_t port, float value) {
    if (port == kSweepPosition) sweepPosition = value;
    if (port < kFirstControl || port >= kFirstControl + kControlCount) return;
    values[port - kFirstControl] = value;
}

// Ports outside the control range read 0.
float Panel::value(std::uint32_t port) const {
    if (port == kSweepPosition) return sweepPosition;
    return port >= kFirstControl && port < kFirstControl + kControlCount
               ? values[port - kFirstControl]
               : 0.0f;
}

// The mirror takes every value that changed, in the plug-in's sending order.
void Panel::update() {
    if (!mirror) return;
    for (std::uint32_t i = 0; i < kControlCount; ++i) {
        const float v = values[kSendOrder[i].port - kFirstControl];
        // Comparing bits rather than floats means a change from 0 to -0 counts. A NaN, never equal
        // to itself under ==, is sent once and not again while its bits stay the same.
        const auto bits = std::bit_cast<std::uint32_t>(v);
        if (bits == sentBits[i]) continue;
        sentBits[i] = bits;
        mirror->setParameter(kSendOrder[i].index, v);
    }
}

// The buffer is zero-filled, and its last byte is forced to zero so the text ends even if a getter
// fills all 64 bytes. With no mirror the text is "".
std::string Panel::text(void (ZUR::*get)(aeLong, char*), aeLong index) const {
    char buffer[64] = {};
    if (mirror) (mirror->*get)(index, buffer);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

// Needs a mirror. When the sweep runs and the position is above 0, the filter is designed at that
// normalised frequency; otherwise the settings shape shows the sweep where it stands.
ZUR::FilterShape Panel::shownShape() const {
    const ZUR::FilterShape settings = mirror->settingsShape();
    const bool sweeping = settings.sweepMode == 1 || settings.sweepMode == 2;
    return sweeping && sweepPosition > 0.0f ? mirror->settingsShapeAt(sweepPosition) : settings;
}

// Index 2 and index 7 change nothing with the 2-pole filter, and index 3 and index 4 change
// nothing with the sweep OFF. An empty text means the control is active.
std::string Panel::idleReason(const Control& c) const {
    if (!mirror) return "";
    const ZUR::FilterShape s = mirror->settingsShape();
    if (s.twoPole && (c.index == 2 || c.index == 7)) return "no effect with the 2-pole filter";
    if (s.sweepMode != 1 && s.sweepMode != 2 && (c.index == 3 || c.index == 4))
        return "no effect with the sweep OFF";
    return "";
}

// An unknown port gets an empty box at the origin.
Box Panel::controlBox(std::uint32_t port) const {
    for (const Control& c : controls)
        if (c.port == port) return c.bar;
    return {0, 0, 0, 0};
}

Box Panel::pictureBox() const { return kPicture; }

// In order: the trimmed name, the display, the label and the idle reason. An unknown port gets
// none.
std::vector<std::string> Panel::shownTexts(std::uint32_t port) const {
    for (const Control& c : controls)
        if (c.port == port)
            return {trimmed(text(&ZUR::getParameterName, c.index)),
                    text(&ZUR::getParameterDisplay, c.index),
                    text(&ZUR::getParameterLabel, c.index), idleReason(c)};
    return {};
}

// ---- Drawing ---------------------------------------------------------------

void Panel::draw(cairo_t* g) const {
    paint(g, kPanel);
    cairo_paint(g);
    show(g, 16.0, 30.0, "ZUR", kAccent, 22.0);
    show(g, 80.0, 30.0, "swept resonant filter", kMuted, 13.0);
    // Without a mirror only the background and the title are drawn.
    if (!mirror) return;

    // The picture, one point per device pixel column.
    const Box& p = kPicture;
    paint(g, kPlot);
    cairo_rectangle(g, p.x, p.y, p.w, p.h);
    cairo_fill(g);
    const double nyquist = rate / 2.0;
    // Log scale, with kLowest at the left edge and half the rate at the right. At 44100 Hz, 1000
    // Hz gives ln 50 / ln 1102.5 ≈ 0.558, so x ≈ 16 + 0.558 × 768 ≈ 445.
    const auto x = [&](double f) {
        return p.x + std::log(f / filter_response::kLowest) /
                         std::log(nyquist / filter_response::kLowest) * p.w;
    };
    // 36 dB is at the top and -48 dB at the bottom, so 0 dB falls at 44 + 36/84 × 256 ≈ 153.7.
    const auto y = [&](double db) {
        return p.y + (kHighestDb - db) / (kHighestDb - kLowestDb) * p.h;
    };
    const ZUR::FilterShape settings = mirror->settingsShape();
    const bool sweeping = settings.sweepMode == 1 || settings.sweepMode == 2;
    cairo_save(g);
    cairo_rectangle(g, p.x, p.y, p.w, p.h);
    cairo_clip(g);
    if (sweeping) {
        // The band runs from the peak of the filter designed at fmin to the peak of the one
        // designed at fmax. It is at least 2 units wide, so a narrow band still shows.
        const double low =
            filter_response::peakFrequency(mirror->settingsShapeAt(settings.fmin), rate);
        const double high =
            filter_response::peakFrequency(mirror->settingsShapeAt(settings.fmax), rate);
        paint(g, kBand);
        cairo_rectangle(g, x(low), p.y, std::max(2.0, x(high) - x(low)), p.h);
        cairo_fill(g);
    }
    cairo_set_line_width(g, 1.0);
    // free is the first x where a label may start; a label that would overlap the one before it is
    // skipped, while its grid line is still drawn.
    double free = 0.0;
    for (double f : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
        // At 44100 Hz the limit is 19845 Hz, so the 20k line is dropped.
        if (f > nyquist * 0.9) continue;
        paint(g, kGrid);
        // Rounding and adding 0.5 puts the 1-unit line on pixel centres.
        cairo_move_to(g, std::round(x(f)) + 0.5, p.y);
        cairo_line_to(g, std::round(x(f)) + 0.5, p.y + p.h);
        cairo_stroke(g);
        const std::string label = f >= 1000.0 ? std::to_string(static_cast<int>(f / 1000.0)) + "k"
                                              : std::to_string(static_cast<int>(f));
        if (x(f) + 3.0 < free) continue;
        show(g, x(f) + 3.0, p.y + p.h - 4.0, label, kGridText, 10.0);
        free = x(f) + 3.0 + textWidth(g, label) + 6.0;
    }
    // There are eight lines from -48 dB to 36 dB. The labels of the end lines, -48 dB at y 300 and
    // 36 dB at y 44, fall outside the margins and are skipped.
    for (double db = kLowestDb; db <= kHighestDb; db += 12.0) {
        paint(g, kGrid);
        cairo_move_to(g, p.x, std::round(y(db)) + 0.5);
        cairo_line_to(g, p.x + p.w, std::round(y(db)) + 0.5);
        cairo_stroke(g);
        if (y(db) > p.y + p.h - 16.0 || y(db) < p.y + 12.0) continue;
        show(g, p.x + 3.0, y(db) - 3.0, std::to_string(static_cast<int>(db)) + " dB", kGridText,
             10.0);
    }
    double scale = 1.0, unused = 0.0;
    // The device distance of one unit gives pixels per unit. At a scale of 2 the 768-unit picture
    // gets 1536 columns, and px / scale maps each one back.
    cairo_user_to_device_distance(g, &scale, &unused);
    const int columns = std::max(2, static_cast<int>(std::lround(p.w * scale)));
    const ZUR::FilterShape shape = shownShape();
    for (int channel = 0; channel < 2; ++channel) {
        cairo_new_path(g);
        for (int px = 0; px <= columns; ++px) {
            // From kLowest at column 0 to half the rate at the last column, spaced evenly on the
            // log scale.
            const double f = filter_response::kLowest * std::pow(nyquist / filter_response::kLowest,
                                                                 static_cast<double>(px) / columns);
            const filter_response::Magnitudes db = filter_response::decibelsAt(shape, f, rate);
            // The values are clamped 10 dB beyond the picture, so an out-of-range curve runs off
            // the clipped edge instead of flattening along it.
            const double v =
                std::clamp(channel == 0 ? db.left : db.right, kLowestDb - 10.0, kHighestDb + 10.0);
            cairo_line_to(g, p.x + px / scale, y(v));
        }
        // The right channel dashed over the left, so both show where they
        // coincide.
        paint(g, channel == 0 ? kLeft : kRight);
        cairo_set_line_width(g, channel == 0 ? 3.0 : 2.0);
        const double dash[] = {6.0, 6.0};
        // A dash count of 0 gives the left channel a solid line.
        cairo_set_dash(g, dash, channel == 0 ? 0 : 2, 0.0);
        cairo_stroke(g);
    }
    cairo_set_dash(g, nullptr, 0, 0.0);
    cairo_restore(g);
    const char* caption =
        !sweeping ? "Magnitude response for the current settings, the sweep OFF"
        : sweepPosition > 0.0f
            ? "Magnitude response where the sweep stands now; shaded: the band the sweep covers"
            : "Magnitude response where the sweep starts; shaded: the band the sweep covers";
    show(g, 16.0, 318.0, caption, kMuted, 12.0);

    // The controls.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const Control& c = controls[i];
        const double rowY = kRowsTop + static_cast<double>(i) * kRowHeight;
        const std::string idle = idleReason(c);
        // The texts of a control with no effect are muted.
        const Colour& words = idle.empty() ? kText : kMuted;
        show(g, 16.0, rowY + 19.0, trimmed(text(&ZUR::getParameterName, c.index)), words, 13.0);
        show(g, kDisplayX, rowY + 19.0, text(&ZUR::getParameterDisplay, c.index), words, 12.0,
             true);
        show(g, kLabelX, rowY + 19.0, text(&ZUR::getParameterLabel, c.index), kMuted, 12.0, true);
        const Box& b = c.bar;
        // A choice bar is split into equal segments, and the one whose name equals the display
        // text is lit; if none matches, none is lit.
        if (!c.choices.empty()) {
            const std::string shown = trimmed(text(&ZUR::getParameterDisplay, c.index));
            const double w = b.w / static_cast<double>(c.choices.size());
            for (std::size_t k = 0; k < c.choices.size(); ++k) {
                const bool on = c.names[k] == shown;
                paint(g, on ? kAccent : kTrack);
                cairo_rectangle(g, b.x + static_cast<double>(k) * w + 1.0, b.y, w - 2.0, b.h);
                cairo_fill(g);
                cairo_set_font_size(g, 11.0);
                const double tw = textWidth(g, c.names[k]);
                show(g, b.x + static_cast<double>(k) * w + (w - tw) / 2.0, b.y + b.h - 5.0,
                     c.names[k], on ? kPanel : kText, 11.0);
            }
        } else {
            // Row i is also port offset i, because the controls were built in port order.
            const double v = std::clamp(static_cast<double>(values[i]), 0.0, 1.0);
            paint(g, kTrack);
            cairo_rectangle(g, b.x, b.y + b.h / 2.0 - 2.0, b.w, 4.0);
            cairo_fill(g);
            paint(g, idle.empty() ? kAccent : kMuted);
            cairo_rectangle(g, b.x, b.y + b.h / 2.0 - 2.0, b.w * v, 4.0);
            cairo_fill(g);
            cairo_arc(g, b.x + b.w * v, b.y + b.h / 2.0, 7.0, 0.0, 2.0 * std::numbers::pi);
            cairo_fill(g);
            // The idle reason is written over the middle of the bar, on a patch of panel colour.
            if (!idle.empty()) {
                cairo_set_font_size(g, 11.0);
                const double tw = textWidth(g, idle);
                paint(g, kPanel);
                cairo_rectangle(g, b.x + (b.w - tw) / 2.0 - 4.0, b.y, tw + 8.0, b.h - 2.0);
                cairo_fill(g);
                show(g, b.x + (b.w - tw) / 2.0, b.y + b.h - 5.0, idle, kMuted, 11.0, false, true);
            }
        }
        if (static_cast<int>(i) == focus) {
            paint(g, kFocus);
            // On pixel centres: crisp at every whole scale.
            cairo_set_line_width(g, 1.0);
            // The focus outline spans the row 10 units inside the panel on each side.
            cairo_rectangle(g, 10.5, rowY + 1.5, kWidth - 21.0, kRowHeight - 3.0);
            cairo_stroke(g);
        }
    }
}

// ---- Hands -----------------------------------------------------------------

const Panel::Control* Panel::controlAt(double x, double y) const {
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const double rowY = kRowsTop + static_cast<double>(i) * kRowHeight;
        // A row takes presses across its full height, between 10 units from either panel edge.
        if (y >= rowY && y < rowY + kRowHeight && x >= 10.0 && x < kWidth - 10.0)
            return &controls[i];
    }
    return nullptr;
}

Panel::Move Panel::set(const Control& c, float v) {
    // A non-finite value falls back to program 0's value; any other is clamped, so a drag to 1.3
    // gives 1.
    const float within = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : c.programZero;
    values[c.port - kFirstControl] = within;
    update();
    return {c.port, within};
}

Panel::Move Panel::press(double x, double y, bool fine, bool twice) {
    const Control* c = controlAt(x, y);
    if (!c) return {};
    focus = static_cast<int>(c - controls.data());
    // A second press puts the control back to program 0's value.
    if (twice) return set(*c, c->programZero);
    if (!c->choices.empty()) {
        if (!c->bar.contains(x, c->bar.y)) return {};
        // With three choices on the 320-unit bar, a press 250 units in gives 250/320 × 3 = 2.34,
        // so segment 2. The min keeps a press at the very right end inside the last segment.
        const auto k = static_cast<std::size_t>((x - c->bar.x) / c->bar.w *
                                                static_cast<double>(c->choices.size()));
        return set(*c, c->choices[std::min(k, c->choices.size() - 1)]);
    }
    // A press within 8 units of either end of the bar starts a drag; a fine press only starts the
    // drag and leaves the value where it was.
    if (x < c->bar.x - 8.0 || x > c->bar.x + c->bar.w + 8.0) return {};
    dragging = focus;
    dragX = x;
    dragFrom = values[c->port - kFirstControl];
    if (fine) return {};
    return set(*c, static_cast<float>((x - c->bar.x) / c->bar.w));
}

Panel::Move Panel::drag(double x, bool fine) {
    if (dragging < 0) return {};
    const Control& c = controls[static_cast<std::size_t>(dragging)];
    // A fine drag is measured from the value at the press: moving a full bar width changes it by
    // 0.1, so 32 units give 0.01.
    const double v = fine ? dragFrom + (x - dragX) / c.bar.w * 0.1 : (x - c.bar.x) / c.bar.w;
    return set(c, static_cast<float>(v));
}

void Panel::release() { dragging = -1; }

// The wheel focuses the row under the pointer and then steps it as keys would.
Panel::Move Panel::wheel(double x, double y, int steps, bool fine) {
    const Control* c = controlAt(x, y);
    if (!c) return {};
    focus = static_cast<int>(c - controls.data());
    return key(steps, fine);
}

Panel::Move Panel::key(int direction, bool fine) {
    const Control& c = controls[static_cast<std::size_t>(focus)];
    const float now = values[c.port - kFirstControl];
    if (!c.choices.empty()) {
        // From the position of the mode the value selects.
        const std::string shown = trimmed(text(&ZUR::getParameterDisplay, c.index));
        // When no name matches the display, at is names.size(), and the clamp keeps the result at
        // the last position or below.
        const auto at = std::find(c.names.begin(), c.names.end(), shown) - c.names.begin();
        const long last = static_cast<long>(c.choices.size()) - 1;
        const long to = direction <= -2  ? 0
                        : direction >= 2 ? last
                                         : std::clamp(static_cast<long>(at) + direction, 0L, last);
        return set(c, c.choices[static_cast<std::size_t>(to)]);
    }
    // A direction of ±2 or beyond jumps to an end; ±1 steps by 0.01, or by 0.001 when fine.
    if (direction <= -2) return set(c, 0.0f);
    if (direction >= 2) return set(c, 1.0f);
    return set(c, now + static_cast<float>(direction) * (fine ? 0.001f : 0.01f));
}

void Panel::focusNext(int direction) {
    const int n = static_cast<int>(controls.size());
    // Wraps both ways: from focus 0, direction -1 with nine rows gives ((-1) % 9 + 9) % 9 = 8.
    focus = ((focus + direction) % n + n) % n;
}

}  // namespace zur_ui
