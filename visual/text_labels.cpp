/*
 * Keeps the workspace's text labels and their world matrices. Each per-label operation checks the
 * index through LabelAt and its values before writing, then asks for a repaint when idle. Changes
 * to text, size or colour take a new display revision. Changes to position, rotation or view mode
 * only rebuild the world matrix through Place. Labels in view mode 1 are overwritten each frame by
 * UpdateLabelOrientation with the camera's orientation at their own position.
 */
#include "visual/text_labels.h"

#include "core/errors.h"
#include "core/matrix3d.h"
#include "core/number_format.h"
#include "model/workspace.h"
#include "visual/display_revision.h"

#include <cmath>

namespace orbweave {

namespace {

// Bounds check shared by every per-label operation; testing the negative case first makes the
// size_t cast and the unsigned comparison with size() sound.
T3DText& LabelAt(Workspace& ws, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= ws.labels.size())
        throw InputError("there is no text label " + IntToStr(index) + " (" +
                         IntToStr(static_cast<std::int64_t>(ws.labels.size())) + " in the list)");
    return ws.labels[static_cast<std::size_t>(index)];
}

// Copies row by row, so row 3 holds the translation (m41 … m43) as the row-vector convention
// expects.
LabelMatrix FromMatrix(const TMatrix3D& m) {
    return {{{m.m11, m.m12, m.m13, m.m14},
             {m.m21, m.m22, m.m23, m.m24},
             {m.m31, m.m32, m.m33, m.m34},
             {m.m41, m.m42, m.m43, m.m44}}};
}

void PutPosition(LabelMatrix& m, const T3DText& label) {
    // w = 1 keeps the row a point; the stored float position is widened back to double.
    m[3] = {label._pos[0], label._pos[1], label._pos[2], 1};
}

// The world matrix after a change of placement or view mode. A billboard keeps the
// orientation of the last frame (until the next frame turns it) at its new position; one
// that never faced a camera starts upright like a fixed label.
void Place(T3DText& label) {
    if (label._viewmode == 1 && label.world[3][3] != 0) {
        PutPosition(label.world, label);
        return;
    }
    label.world = FixedLabelMatrix(label);
}

bool Finite3(const std::array<double, 3>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

std::array<float, 3> ToFloat3(const std::array<double, 3>& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

} // namespace

LabelMatrix FixedLabelMatrix(const T3DText& label) {
    // Degrees to radians: 90° becomes 90 · π/180 = π/2. With row vectors the left factor applies
    // first, so x turns first and the translation comes last.
    const double rad = kPi / 180;
    const TMatrix3D m = CreateRotationX(label.rotation[0] * rad) *
                        CreateRotationY(label.rotation[1] * rad) *
                        CreateRotationZ(label.rotation[2] * rad) *
                        CreateTranslation(label._pos[0], label._pos[1], label._pos[2]);
    return FromMatrix(m);
}

int AddLabel(Workspace& ws, const std::array<double, 3>& pos, const std::string& text) {
    // Checked before anything is built, so a failing call appends nothing.
    if (!Finite3(pos)) throw InputError("a text label needs a finite position");
    T3DText label;
    label.text = text;
    label._pos = ToFloat3(pos);
    label.world = FixedLabelMatrix(label);
    label.revision = NextDisplayRevision();
    ws.labels.push_back(std::move(label));
    RepaintIfIdle(ws);
    // The new label is last, so a list that now holds 3 returns 2.
    return static_cast<int>(ws.labels.size()) - 1;
}

void DeleteLabel(Workspace& ws, int index) {
    // Called only for its check, so erase never gets an iterator past the end.
    LabelAt(ws, index);
    ws.labels.erase(ws.labels.begin() + index);
    RepaintIfIdle(ws);
}

void DeleteAllLabels(Workspace& ws) {
    while (!ws.labels.empty()) ws.labels.pop_back();
    RepaintIfIdle(ws);
}

void SetLabelText(Workspace& ws, int index, const std::string& text) {
    T3DText& label = LabelAt(ws, index);
    label.text = text;
    label.revision = NextDisplayRevision();
    RepaintIfIdle(ws);
}

void SetLabelViewMode(Workspace& ws, int index, int mode) {
    T3DText& label = LabelAt(ws, index);
    // Without this check the byte cast would wrap, e.g. 257 into 1, making a label face the
    // camera.
    if (mode < 0 || mode > 255)
        throw InputError(
            "the view mode of a text label is a byte 0 … 255 (1 faces the camera, any other is "
            "fixed), not " +
            IntToStr(mode));
    label._viewmode = static_cast<std::uint8_t>(mode);
    Place(label);
    RepaintIfIdle(ws);
}

void SetLabelSize(Workspace& ws, int index, double size_mm) {
    T3DText& label = LabelAt(ws, index);
    // Written negated so NaN fails too, since every comparison with NaN is false; isfinite then
    // rejects +infinity.
    if (!(size_mm > 0) || !std::isfinite(size_mm))
        throw InputError("the size of a text label must be above 0 mm, not " +
                         FormatFloat("0.######", size_mm));
    label._size = size_mm;
    label.revision = NextDisplayRevision();
    RepaintIfIdle(ws);
}

void SetLabelColour(Workspace& ws, int index, std::uint32_t argb) {
    T3DText& label = LabelAt(ws, index);
    label.colour = argb;
    label.revision = NextDisplayRevision();
    RepaintIfIdle(ws);
}

void SetLabelRotation(Workspace& ws, int index, const std::array<double, 3>& degrees) {
    T3DText& label = LabelAt(ws, index);
    if (!Finite3(degrees)) throw InputError("the rotation of a text label must be finite");
    // Placement setters take no new revision; they only rebuild the world matrix.
    label.rotation = degrees;
    Place(label);
    RepaintIfIdle(ws);
}

void SetLabelPosition(Workspace& ws, int index, const std::array<double, 3>& pos) {
    T3DText& label = LabelAt(ws, index);
    if (!Finite3(pos)) throw InputError("a text label needs a finite position");
    label._pos = ToFloat3(pos);
    Place(label);
    RepaintIfIdle(ws);
}

void UpdateLabelOrientation(Workspace& ws, const LabelMatrix& camera_world) {
    for (T3DText& label : ws.labels) {
        // Other modes keep the matrix set by Place; nothing here repaints or takes a revision.
        if (label._viewmode != 1) continue;
        label.world = camera_world;
        PutPosition(label.world, label);
    }
}

} // namespace orbweave
