// The LV2 plug-in's interface: an X11 window of its own inside the one the
// host gives (ui:parent), drawn with cairo, driven by the host's idle calls
// (ui:idleInterface); no toolkit a host would have to share. It tells the
// host its size (ui:resize) and takes the host's scale factor
// (ui:scaleFactor) and sample rate (param:sampleRate) from its options.
// Everything goes through ports: the control values both ways and the
// plug-in's sweep-position output, so a host that runs the plug-in in
// another process shows it too.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "panel.h"
#include "ui_probe.h"

namespace {

// The identifier of this interface, returned in the descriptor for index 0.
constexpr const char* kUiUri = "urn:zur-effects:zur#ui";
// Two presses of one button within this many milliseconds are a double-click.
constexpr unsigned long kDoubleClickMs = 400;

// The state of one interface instance: its own X connection, its window, a cairo surface on that
// window, the panel, and the host's write function. Events and port values only set dirty, and
// idle() redraws once per call when it is set.
struct Ui {
    Display* display = nullptr;
    Window window = 0;
    cairo_surface_t* surface = nullptr;
    zur_ui::Panel* panel = nullptr;
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    double scale = 1.0;
    int width = 0, height = 0;
    // Set from the start, so the first idle call draws even before any Expose arrives.
    bool dirty = true;
    // The server time of the last left press that could begin a double-click. It is cleared after
    // a double-click, so a third quick press starts a new pair.
    Time lastPress = 0;
    unsigned lastButton = 0;

    // A Move with port 0 means nothing moved, so nothing is written. Otherwise one float is
    // written with format 0, the plain control-port protocol.
    void send(const zur_ui::Panel::Move& m) {
        if (m.port == 0) return;
        write(controller, m.port, sizeof(float), 0, &m.value);
        dirty = true;
    }
    // Window pixels to panel units: at scale 2, pixel 400 is unit 200.
    double unitsX(int x) const { return x / scale; }
    double unitsY(int y) const { return y / scale; }
    void draw();
    void handle(XEvent& e);
};

void Ui::draw() {
    if (!surface) return;
    // Drawn off screen, then shown at once: no flicker.
    cairo_t* g = cairo_create(surface);
    cairo_push_group(g);
    // The panel draws in its own 800 by 600 units; the scale maps these to window pixels, for
    // example 1600 by 1200 at scale 2.
    cairo_scale(g, scale, scale);
    panel->draw(g);
    cairo_pop_group_to_source(g);
    cairo_paint(g);
    cairo_destroy(g);
    cairo_surface_flush(surface);
    // Drawn on the server before the idle call returns: a host that reads
    // the window next (a screenshot, a test) sees this picture.
    XSync(display, False);
    dirty = false;
}

void Ui::handle(XEvent& e) {
    switch (e.type) {
        case Expose:
            // A count of 0 marks the last Expose of a series, so a series causes one redraw.
            if (e.xexpose.count == 0) dirty = true;
            break;
        case ConfigureNotify:
            // ConfigureNotify also arrives when the window only moves. The xlib surface does not
            // follow the window's size by itself, so it is resized here.
            if (e.xconfigure.width != width || e.xconfigure.height != height) {
                width = e.xconfigure.width;
                height = e.xconfigure.height;
                cairo_xlib_surface_set_size(surface, width, height);
                dirty = true;
            }
            break;
        case ButtonPress: {
            const XButtonEvent& b = e.xbutton;
            const bool fine = (b.state & ShiftMask) != 0;
            // Any press takes the keyboard focus, so that key events then reach this window.
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            // X reports the wheel as buttons 4 (up) and 5 (down), one step per event.
            if (b.button == Button4 || b.button == Button5) {
                send(panel->wheel(unitsX(b.x), unitsY(b.y), b.button == Button4 ? 1 : -1, fine));
            } else if (b.button == Button1) {
                // For example, presses at 1000 and 1300 ms are 300 ms apart, which is under 400,
                // so the second is a double-click.
                const bool twice = lastButton == Button1 && b.time - lastPress < kDoubleClickMs;
                send(panel->press(unitsX(b.x), unitsY(b.y), fine, twice));
                lastPress = twice ? 0 : b.time;
                lastButton = b.button;
            }
            dirty = true;
            break;
        }
        case MotionNotify:
            // PointerMotionMask delivers motion with no button held as well; only motion with the
            // left button held drags.
            if (e.xmotion.state & Button1Mask)
                send(panel->drag(unitsX(e.xmotion.x), (e.xmotion.state & ShiftMask) != 0));
            break;
        case ButtonRelease:
            if (e.xbutton.button == Button1) panel->release();
            break;
        case KeyPress: {
            // Index 0 gives the unshifted keysym, so Shift does not change the key and is read
            // from the state as the fine flag instead.
            const KeySym key = XLookupKeysym(&e.xkey, 0);
            const bool fine = (e.xkey.state & ShiftMask) != 0;
            if (key == XK_Left || key == XK_Down) send(panel->key(-1, fine));
            if (key == XK_Right || key == XK_Up) send(panel->key(1, fine));
            if (key == XK_Home) send(panel->key(-2, fine));
            if (key == XK_End) send(panel->key(2, fine));
            if (key == XK_Tab) panel->focusNext(fine ? -1 : 1);
            // Some keyboard layouts send Shift+Tab as ISO_Left_Tab.
            if (key == XK_ISO_Left_Tab) panel->focusNext(-1);
            dirty = true;
            break;
        }
        default: break;
    }
}

// Only the parent, resize, URID map and options features are read; any other feature is ignored.
LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    Window parent = 0;
    const LV2UI_Resize* resize = nullptr;
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    for (const LV2_Feature* const* f = features; f && *f; ++f) {
        const char* uri = (*f)->URI;
        if (!std::strcmp(uri, LV2_UI__parent))
            parent = static_cast<Window>(reinterpret_cast<std::uintptr_t>((*f)->data));
        if (!std::strcmp(uri, LV2_UI__resize))
            resize = static_cast<const LV2UI_Resize*>((*f)->data);
        if (!std::strcmp(uri, LV2_URID__map)) map = static_cast<const LV2_URID_Map*>((*f)->data);
        if (!std::strcmp(uri, LV2_OPTIONS__options))
            options = static_cast<const LV2_Options_Option*>((*f)->data);
    }
    double scale = 1.0, rate = 44100.0;
    // Option keys are URIDs, so without the map they cannot be matched. Without either feature,
    // the scale stays 1.0 and the rate stays 44100.
    if (map && options) {
        const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
        const LV2_URID scaleKey = map->map(map->handle, LV2_UI__scaleFactor);
        const LV2_URID rateKey = map->map(map->handle, LV2_PARAMETERS__sampleRate);
        // The options array ends with an entry whose key is 0.
        for (const LV2_Options_Option* o = options; o->key; ++o) {
            if (o->type != floatType || !o->value) continue;
            const float v = *static_cast<const float*>(o->value);
            // A scale outside 0.5 to 8 is ignored: 0.25 leaves the scale at 1.0.
            if (o->key == scaleKey && v >= 0.5f && v <= 8.0f) scale = v;
            if (o->key == rateKey && v > 0.0f) rate = v;
        }
    }

    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    Ui* ui = new (std::nothrow) Ui;
    // The panel is created only if the Ui was; on either failure, everything made so far is
    // released and the host receives null.
    zur_ui::Panel* panel = ui ? new (std::nothrow) zur_ui::Panel(rate) : nullptr;
    if (!panel) {
        delete ui;
        XCloseDisplay(display);
        return nullptr;
    }
    ui->display = display;
    ui->panel = panel;
    ui->write = write;
    ui->controller = controller;
    ui->scale = scale;
    // The window's pixel size is the panel's size times the scale: 1200 by 900 at scale 1.5.
    ui->width = static_cast<int>(std::lround(zur_ui::kWidth * scale));
    ui->height = static_cast<int>(std::lround(zur_ui::kHeight * scale));
    const int screen = DefaultScreen(display);
    // Without a host parent, the window goes on the root window.
    ui->window =
        XCreateSimpleWindow(display, parent ? parent : RootWindow(display, screen), 0, 0,
                            static_cast<unsigned>(ui->width), static_cast<unsigned>(ui->height), 0,
                            BlackPixel(display, screen), WhitePixel(display, screen));
    // These masks select exactly the events that handle() acts on, plus focus changes.
    XSelectInput(display, ui->window,
                 ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                     PointerMotionMask | KeyPressMask | FocusChangeMask);
    // The scaled panel size is both the base size and the minimum size for a window manager.
    XSizeHints hints{};
    hints.flags = PMinSize | PBaseSize;
    hints.min_width = hints.base_width = ui->width;
    hints.min_height = hints.base_height = ui->height;
    XSetWMNormalHints(display, ui->window, &hints);
    XStoreName(display, ui->window, "ZUR");
    XMapRaised(display, ui->window);
    ui->surface = cairo_xlib_surface_create(display, ui->window, DefaultVisual(display, screen),
                                            ui->width, ui->height);
    // The host is told the pixel size that the window was created with.
    if (resize) resize->ui_resize(resize->handle, ui->width, ui->height);
    // The requests are sent now, so the window exists on the server when the host embeds it.
    XFlush(display);
    *widget = reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(ui->window));
    return ui;
}

// The surface is destroyed before the window and display it draws on.
void cleanup(LV2UI_Handle handle) {
    Ui* ui = static_cast<Ui*>(handle);
    cairo_surface_destroy(ui->surface);
    XDestroyWindow(ui->display, ui->window);
    XCloseDisplay(ui->display);
    delete ui->panel;
    delete ui;
}

void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer) {
    Ui* ui = static_cast<Ui*>(handle);
    // Only plain floats are taken; any other format or size is ignored.
    if (format != 0 || size != sizeof(float)) return;
    const float v = *static_cast<const float*>(buffer);
    // An unchanged value neither reaches the panel nor causes a redraw.
    if (ui->panel->value(port) == v) return;
    ui->panel->portValue(port, v);
    ui->dirty = true;
}

// The host calls this often: events are handled and the picture redrawn
// when something changed.
int idle(LV2UI_Handle handle) {
    Ui* ui = static_cast<Ui*>(handle);
    // Every event the server holds for the window so far is read in.
    XSync(ui->display, False);
    while (XPending(ui->display)) {
        XEvent e;
        XNextEvent(ui->display, &e);
        ui->handle(e);
    }
    // Values reported since the last idle call reach the mirror together here, before any redraw.
    ui->panel->update();
    if (ui->dirty) ui->draw();
    // Returning 0 tells the host the interface is still open.
    return 0;
}

constexpr LV2UI_Idle_Interface kIdle = {idle};

// Port 0 selects the response picture; any other port selects that control. The result is in panel
// units.
ZurUiBox boxOf(LV2UI_Handle handle, std::uint32_t port) {
    const zur_ui::Box b = port == 0 ? static_cast<Ui*>(handle)->panel->pictureBox()
                                    : static_cast<Ui*>(handle)->panel->controlBox(port);
    return {b.x, b.y, b.w, b.h};
}

std::size_t textsOf(LV2UI_Handle handle, std::uint32_t port, char* out, std::size_t size) {
    // Values reported since the last idle call are applied first, so the texts match them even
    // between idle calls.
    static_cast<Ui*>(handle)->panel->update();
    std::string joined;
    for (const std::string& s : static_cast<Ui*>(handle)->panel->shownTexts(port))
        joined += s + '\n';
    if (size > 0) {
        // The output is cut to fit with its terminating zero: 10 bytes of text with size 4 copy 3
        // bytes and write the zero at out[3]. With size 0, nothing is written; the full length is
        // still returned, so a caller can ask again with that length plus 1.
        const std::size_t n = joined.size() < size ? joined.size() : size - 1;
        std::memcpy(out, joined.data(), n);
        out[n] = '\0';
    }
    return joined.size();
}

constexpr ZurUiProbe kProbe = {boxOf, textsOf};

// Answers the idle interface and the probe; any other URI gets null.
const void* extensionData(const char* uri) {
    if (!std::strcmp(uri, LV2_UI__idleInterface)) return &kIdle;
    if (!std::strcmp(uri, kZurUiProbeUri)) return &kProbe;
    return nullptr;
}

constexpr LV2UI_Descriptor kDescriptor = {kUiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace

// This binary provides a single interface, at index 0.
LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
