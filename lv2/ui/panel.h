// What the LV2 plug-in's interface shows and how a person moves it, apart
// from any window system: the nine controls with the effect's own names,
// display texts and labels, and the response picture of the filter the
// plug-in runs, drawn with cairo in the panel's own units (a scale factor
// makes it crisp on a dense screen).
//
// The texts and the filter's shape come from an instance of the effect of
// the panel's own (the mirror), given the control values in the order the
// plug-in sends them to its effect; where the sweep stands comes from the
// plug-in's sweep-position output. Nothing is asked of the running plug-in
// but its ports.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zur.h"

namespace zur_ui {

// The plug-in's ports the panel shows.
constexpr std::uint32_t kFirstControl = 3;
constexpr std::uint32_t kControlCount = 9;
constexpr std::uint32_t kSweepPosition = kFirstControl + kControlCount;

// The panel's size in its own units, before the scale factor.
constexpr double kWidth = 800.0, kHeight = 600.0;

struct Box {
    double x, y, w, h;
    bool contains(double px, double py) const {
        return px >= x && px < x + w && py >= y && py < y + h;
    }
};

class Panel {
public:
    explicit Panel(double sampleRate);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // A value of one of the plug-in's ports, as the host reports it. The
    // mirror takes the values reported since the last update() together, in
    // the order the plug-in sends them, as the plug-in takes the values set
    // since its last block.
    void portValue(std::uint32_t port, float value);
    void update();
    float value(std::uint32_t port) const;

    void draw(cairo_t* g) const;

    // A person's hands, in the panel's units. Each answers the port to write
    // and its new value when a control moved (port 0: nothing moved).
    struct Move {
        std::uint32_t port = 0;
        float value = 0.0f;
    };
    Move press(double x, double y, bool fine, bool twice);
    Move drag(double x, bool fine);
    void release();
    Move wheel(double x, double y, int steps, bool fine);
    // Keys: -1 or +1 a step down or up, -2 the lowest, +2 the highest.
    Move key(int direction, bool fine);
    void focusNext(int direction);

    // Where a control's slider or choices stand, and the texts it shows:
    // its name, display text, label and, when it does nothing in the
    // current mode, why.
    Box controlBox(std::uint32_t port) const;
    std::vector<std::string> shownTexts(std::uint32_t port) const;
    // Where the response picture stands.
    Box pictureBox() const;

private:
    struct Control;
    const Control* controlAt(double x, double y) const;
    Move set(const Control& c, float v);
    std::string text(void (ZUR::*get)(aeLong, char*), aeLong index) const;
    ZUR::FilterShape shownShape() const;
    std::string idleReason(const Control& c) const;

    double rate;
    ZUR* mirror = nullptr;
    std::vector<Control> controls;  // in the order shown
    float values[kControlCount] = {};
    std::uint32_t sentBits[kControlCount] = {};
    float sweepPosition = 0.0f;
    int focus = 0;
    int dragging = -1;
    double dragX = 0.0;
    float dragFrom = 0.0f;
};

}  // namespace zur_ui
