// The control-panel records of scripts: sliders and push buttons with their command lists
// and the geometry of their parts (the operations are in scripting/control_panel.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orbweave {

// A rectangle in pixels: left, top, width, height, relative to what the field says.
struct PanelRect {
    double x = 0, y = 0, w = 0, h = 0;
};

// Where the slider's parts are, in the frame's own (unturned) coordinates; the frame is
// turned by `turn` degrees (clockwise) about its centre on the panel, so a horizontal
// slider has its top end (position 1) on the right.
struct SliderGeometry {
    double turn = 0; // 0 vertical, 90 horizontal
    PanelRect title; // the title text, turned by -90° about its top-left corner
    double title_font = 0;
    PanelRect track;       // the track line: x is its centre line
    PanelRect knob;        // relative to the frame
    double value_turn = 0; // the value text's turn (0 or 270)
    double value_font = 0;
    std::string value_text; // what the knob shows
};

struct TSlider {
    double value = 0;           // position, 0 (bottom) … 1 (top)
    double minvalue = 0;        // real value at position 0 (normal mode)
    double maxvalue = 1;        // real value at position 1 (normal mode)
    double value2 = 0;          // the real value handed to the commands
    std::array<float, 2> pos{}; // placement on the panel, pixels
    double width = 60;          // pixels
    double height = 200;
    std::string text;           // title
    std::uint8_t textview = 2;  // 0 none, 1 position × 100, 2 real value
    std::uint8_t mode = 0;      // 0 normal, 1 differential
    std::uint8_t alignment = 0; // 0 vertical, 1 horizontal
    bool sliding = false;
    bool running = false; // its command list is being run (a nested run is refused)
    std::vector<std::string> cmd;
    SliderGeometry geometry;
};

struct ButtonGeometry {
    PanelRect caption; // relative to the face
    double caption_font = 0;
    std::uint32_t face_colour = 0xFFC0C0C0;
    std::uint32_t caption_colour = 0xFF808080;
};

struct TSButton {
    std::array<float, 2> pos{};
    double width = 100;
    double height = 40;
    std::string text;
    std::uint8_t state = 0; // 0 released, 1 pressed
    std::int32_t radiogroup = -1;
    std::int32_t toggle = 0;
    std::vector<std::string> cmd_down;
    std::vector<std::string> cmd_up;
    bool running = false; // one of its command lists is being run
    ButtonGeometry geometry;
};

// The design client area of the panel window.
inline constexpr int kControlPanelWidth = 630;
inline constexpr int kControlPanelHeight = 328;

struct ControlPanel {
    std::vector<TSlider> SliderList;
    std::vector<TSButton> ButtonList;
    bool visible = false; // "show control panel" toggles it
    // Pointer input is being served (PanelPointer): the widget commands it starts are runs
    // of their own, not part of a script line that set the widget.
    bool pointer = false;
    std::uint64_t revision = 0; // raised by every change the window must draw
};

} // namespace orbweave
