// The control panel of scripts: sliders and push buttons on a window of their own, each
// carrying lists of script commands that run when the slider moves or the button changes
// state. The records keep every field and the widgets' geometry (computed from the
// slider's or button's size); the window only draws the records and hands pointer input
// back to the operations here.
#pragma once

#include "model/control_panel.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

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
