// Text labels of the 3D scene: annotations that scripts place at a position, either with
// a fixed orientation (their own rotation) or turned every frame to face the camera (a
// billboard). The engine keeps the text and its placement; the 3D view renders the text
// and asks for each label's world matrix once per frame. Labels are never saved; "clear
// all" removes them.
//
// A label's text lies in its local x-y plane, centred on the local origin, reading
// towards local -x with local +y up and its face turned towards local -z. That is how
// the camera's own frame looks at the scene (the eye looks along its +z, its +x is the
// screen's left), so a label that takes the camera's orientation shows its text face-on
// and reads left to right; a fixed label without rotation reads along -x, face-on to a
// camera that looks along +z.
#pragma once

#include "model/text_label.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

// Appends a label at `pos` (mm) with `text`, size 10 mm, opaque white, fixed orientation
// without rotation; returns its index.
int AddLabel(Workspace& ws, const std::array<double, 3>& pos, const std::string& text);
// Removes the label; later labels move down by one. An index outside the list throws
// InputError and changes nothing.
void DeleteLabel(Workspace& ws, int index);
// Removes every label, from the last to the first.
void DeleteAllLabels(Workspace& ws);

// Setters of one label; an index outside the list or a value outside its range throws
// InputError and changes nothing. Each asks for a repaint.
void SetLabelText(Workspace& ws, int index, const std::string& text);
void SetLabelViewMode(Workspace& ws, int index,
                      int mode); // 0 … 255: 1 faces the camera, others fixed
void SetLabelSize(Workspace& ws, int index, double size_mm); // above 0
void SetLabelColour(Workspace& ws, int index, std::uint32_t argb);
void SetLabelRotation(Workspace& ws, int index, const std::array<double, 3>& degrees);
void SetLabelPosition(Workspace& ws, int index, const std::array<double, 3>& pos);

// The world matrix of a fixed label: turned about x, then y, then z by its rotation
// (degrees), then moved to its position.
LabelMatrix FixedLabelMatrix(const T3DText& label);
// Once per drawn frame, with the camera's world matrix W (row-vector convention, the
// eye's axes in rows 0 … 2 and its position in row 3): every label in view mode 1 gets
// W with the translation row replaced by its own position as its world matrix.
void UpdateLabelOrientation(Workspace& ws, const LabelMatrix& camera_world);

} // namespace orbweave
