// What a test host reads of the interface beside its pixels: where the
// response picture and each control stand, in the panel's units (times the
// scale factor in the window), and the texts a control shows (its name,
// display text, label and, when it does nothing in the current mode, why),
// each followed by a line end. Given as the interface's extension data
// under kZurUiProbeUri.
#pragma once

#include <lv2/ui/ui.h>

#include <cstddef>
#include <cstdint>

#define kZurUiProbeUri "urn:zur-effects:zur#ui-probe"

struct ZurUiBox {
    double x, y, w, h;
};

struct ZurUiProbe {
    // Port 0 asks for the picture.
    ZurUiBox (*box)(LV2UI_Handle handle, std::uint32_t port);
    // Writes at most `size` bytes, the zero included; answers the texts' length.
    std::size_t (*texts)(LV2UI_Handle handle, std::uint32_t port, char* out, std::size_t size);
};
