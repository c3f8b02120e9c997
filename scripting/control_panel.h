// The control panel of scripts: sliders and push buttons on a window of their own, each
// carrying lists of script commands that run when the slider moves or the button changes
// state. The records keep every field and the widgets' geometry (computed from the
// slider's or button's size); the window only draws the records and hands pointer input
// back to the operations here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

// A rectangle in pixels: left, top, width, height, relative to what the field says.
struct PanelRect {
    double x = 0, y = 0, w = 0, h = 0;
};

// Where the slider's parts are, in the frame's own (unturned) coordinates; the frame is
// turned by `turn` degrees (clockwise) about its centre on the panel, so a horizontal
// slider has its top end (position 1) on the right.
struct SliderGeometry {
    double turn = 0;             // 0 vertical, 90 horizontal
    PanelRect title;             // the title text, turned by -90° about its top-left corner
    double title_font = 0;
    PanelRect track;             // the track line: x is its centre line
    PanelRect knob;              // relative to the frame
    double value_turn = 0;       // the value text's turn (0 or 270)
    double value_font = 0;
    std::string value_text;      // what the knob shows
};

struct TSlider {
    double value = 0;            // position, 0 (bottom) … 1 (top)
    double minvalue = 0;         // real value at position 0 (normal mode)
    double maxvalue = 1;         // real value at position 1 (normal mode)
    double value2 = 0;           // the real value handed to the commands
    std::array<float, 2> pos{};  // placement on the panel, pixels
    double width = 60;           // pixels
    double height = 200;
    std::string text;            // title
    std::uint8_t textview = 2;   // 0 none, 1 position × 100, 2 real value
    std::uint8_t mode = 0;       // 0 normal, 1 differential
    std::uint8_t alignment = 0;  // 0 vertical, 1 horizontal
    bool sliding = false;
    bool running = false;        // its command list is being run (a nested run is refused)
    std::vector<std::string> cmd;
    SliderGeometry geometry;
};

struct ButtonGeometry {
    PanelRect caption;                  // relative to the face
    double caption_font = 0;
    std::uint32_t face_colour = 0xFFC0C0C0;
    std::uint32_t caption_colour = 0xFF808080;
};

struct TSButton {
    std::array<float, 2> pos{};
    double width = 100;
    double height = 40;
    std::string text;
    std::uint8_t state = 0;      // 0 released, 1 pressed
    std::int32_t radiogroup = -1;
    std::int32_t toggle = 0;
    std::vector<std::string> cmd_down;
    std::vector<std::string> cmd_up;
    bool running = false;        // one of its command lists is being run
    ButtonGeometry geometry;
};

// The design client area of the panel window.
inline constexpr int kControlPanelWidth = 630;
inline constexpr int kControlPanelHeight = 328;

struct ControlPanel {
    std::vector<TSlider> SliderList;
    std::vector<TSButton> ButtonList;
    bool visible = false;        // "show control panel" toggles it
    // Pointer input is being served (PanelPointer): the widget commands it starts are runs
    // of their own, not part of a script line that set the widget.
    bool pointer = false;
    std::uint64_t revision = 0;  // raised by every change the window must draw
};

// --- Operations (scripting/control_panel.cpp) --------------------------------------------
// Indices are the numbers scripts use (0-based, creation order); an index outside the list
// raises InputError. Every change the window must draw raises panel.revision.

// Sliders.
int AddSlider(Workspace& ws, double x, double y, double w, double h); // returns the index
// Clamps p to 0 … 1, places the knob, sets value2 and the value text, and runs the
// slider's commands (a move while sliding during a script run is dropped).
void SetSliderValue(Workspace& ws, int index, double p);
// The position for a real value in normal mode: (v − min) / (max − min), clamped.
void SetSliderRealValue(Workspace& ws, int index, double v);
void SetSliderTextView(Workspace& ws, int index, int view);
void SetSliderMode(Workspace& ws, int index, int mode);
void SetSliderAlignment(Workspace& ws, int index, int alignment); // lays the slider out again
void SetSliderMinMax(Workspace& ws, int index, double minvalue, double maxvalue);
void SetSliderTitle(Workspace& ws, int index, const std::string& text);
void SetSliderPlacement(Workspace& ws, int index, double x, double y);
void LayoutSlider(Workspace& ws, int index, double w, double h);
void AddSliderCommand(Workspace& ws, int index, const std::string& command);
void ClearSliderCommands(Workspace& ws, int index);
// The command with the slider placeholders replaced, upper-cased.
std::string EncodeSliderCommand(const Workspace& ws, int index, const std::string& command);
void DeleteSlider(Workspace& ws, int index);

// Buttons. event: 1 a press, −1 a release, 0 a change made by the program.
int AddButton(Workspace& ws, double x, double y, double w, double h);
void SetButtonState(Workspace& ws, int index, int state, int event);
void SetButtonCaption(Workspace& ws, int index, const std::string& text);
void SetButtonPlacement(Workspace& ws, int index, double x, double y);
void SetButtonToggle(Workspace& ws, int index, int toggle);
void SetButtonRadioGroup(Workspace& ws, int index, int group);
void LayoutButton(Workspace& ws, int index, double w, double h);
void AddButtonCommand(Workspace& ws, int index, bool down, const std::string& command);
void ClearButtonCommands(Workspace& ws, int index, bool down);
std::string EncodeButtonCommand(const Workspace& ws, int index, const std::string& command);
void DeleteButton(Workspace& ws, int index);

// Pointer input on the panel, in panel pixels: touch down, move (left button held) and up.
enum class PanelTouch { Down, Move, Up };
void PanelPointer(Workspace& ws, PanelTouch kind, double x, double y);
// Where a point of the panel lies in a slider's own (unturned) frame coordinates.
void SliderFramePoint(const TSlider& s, double x, double y, double& fx, double& fy);

} // namespace orbweave
