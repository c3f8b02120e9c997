// The conductor painter's logic: wire paths drawn freehand in a drawing area, edited point
// by point, and turned into a conductor (generator keyword "paint") or into the particle
// positions of an ensemble (distribution keyword "paint").
//
// Paths are kept in drawing-area pixels: x to the right, y downwards, z always 0. They
// live only while the program runs; the project file does not store them. The window
// owns one PainterState and turns its pointer events into the Paint* operations below, so
// that everything but the drawing itself can be exercised without a window.
#pragma once

#include "core/arrays.h"
#include "core/vector3d.h"
#include "model/conductor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

// One drawn path.
struct TPaint {
    TPoint1DArray points;    // pixels, z = 0
    TInteger1DArray dropped; // indices k after which the path jumps (no segment k -> k+1)
};
using TPaint_Type = std::vector<TPaint>;

// Limits of the painter's number settings.
inline constexpr double kPaintMinScaling = 0.01;  // mm per pixel
inline constexpr double kPaintMinDistance = 0.01; // pixels
inline constexpr int kPaintMaxSubelements = 1000;
// A point is picked when the pointer is closer than 5 pixels (squared distance below 25).
inline constexpr double kPaintPickRadius2 = 25;

struct PainterSettings {
    double scaling = 0.1;          // "structure scaling": mm per pixel, at least 0.01
    double min_distance = 20;      // "min distance": pixels between stroke points and grid
                                   // spacing, at least 0.01
    int subelements = 1;           // "subelements": elements or particles per segment, 1 … 1000
    bool snap = false;             // "snap to grid"
    bool concat_to_project = true; // a new stroke continues the current path
    bool allow_jumps = false;      // a continuing stroke starts with a jump
    bool center_of_mass = true;    // coordinates relative to the mean of the path's points
    bool concat_to_first = false;  // the conductor closes the path back to its first point
};

// (path, point) under the cursor; (-1, -1) when nothing is picked.
struct PaintPick {
    int path = -1;
    int point = -1;
    bool valid() const { return path >= 0 && point >= 0; }
    friend bool operator==(const PaintPick&, const PaintPick&) = default;
};

// Everything the painter keeps between pointer events.
struct PainterState {
    TPaint_Type paths;
    int current = -1; // the path new points go to; -1 none
    PaintPick picked;
    bool drawing = false;  // a left-button stroke is adding points
    bool dragging = false; // the picked point follows the pointer
    PainterSettings settings;
};

// The settings with every number brought into its range: scaling and min distance at
// least 0.01, subelements rounded half to even and held within 1 … 1000.
PainterSettings ClampedPainterSettings(PainterSettings s);

// (x, y, 0); with "snap to grid" each coordinate is rounded to the nearest multiple of the
// grid spacing, halves to the even multiple (with spacing 20: 31 -> 40, 30 -> 40, 9 -> 0).
TPoint3D PaintPosition(const PainterSettings& s, double x, double y);

// "new one": appends an empty path and makes it current. Returns its index.
int NewPaintPath(PainterState& st);
// "clear all": no paths, no current path, nothing picked.
void ClearPaintPaths(PainterState& st);

// Appends a point to the current path, starting a path first when there is none.
void AddPaintPoint(PainterState& st, const TPoint3D& p);
// Makes the current path jump after its last point (nothing for an empty path).
void AddPaintJump(PainterState& st);
// Moves point `point` of path `path` to p (snapping is the caller's).
void MovePaintPoint(PainterState& st, int path, int point, const TPoint3D& p);
// Deletes point k of a path: with exactly one point the point list becomes empty (the
// jumps stay); otherwise later points move down and every jump entry >= k drops by one.
// An index outside the path does nothing.
void DeletePaintPoint(TPaint& path, int k);
// The point closer than 5 pixels to (x, y): the first such point of a path, and of all
// paths the highest-numbered one that has one. (-1, -1) when none is near.
PaintPick NearestPaintPoint(const TPaint_Type& paths, double x, double y);

// Pointer events of the drawing area, in pixels.
// Left press: with a picked point start dragging it; otherwise start a stroke: a new path
// unless there is a current path and "concat to project" is on (then, with "allow
// jumps", the current path first jumps after its last point), and append the press
// position.
void PaintLeftPress(PainterState& st, double x, double y);
// Right press: deletes the picked point and clears the pick. Returns whether it deleted.
bool PaintRightPress(PainterState& st);
// Move: while drawing, append the position once it is at least "min distance" from the
// path's last point; while dragging, move the picked point there; otherwise pick the
// point near the pointer.
void PaintMove(PainterState& st, double x, double y);
// Button up: the stroke or drag ends.
void PaintRelease(PainterState& st);

// The path list's line: "p[002] - 15" (index "000", then the number of points).
std::string PaintPathRow(const TPaint_Type& paths, int index);
// The pick label: "pi: <path> - i: <point>" (-1 - -1 when nothing is picked).
std::string PaintPickLabel(const PaintPick& pick);

// The point the path's coordinates are taken relative to: the mean of its points with
// "center of mass", else the drawing's top-left corner (0, 0, 0).
TPoint3D PaintCentre(const TPaint& path, const PainterSettings& s);

// The conductor elements of a path (mm, in the conductor's x-y plane with the drawing's y
// axis downwards): every segment start i that is not a jump, next = i + 1 (with "concat to
// first" also the last point back to point 0), split into `subelements` elements with
// pos = (point i - centre)·scaling + k·D and dir = D = (next - point i)·scaling/n.
TElement_Type PaintElements(const TPaint& path, const PainterSettings& s);
// The particle positions of a path: as the element starts of PaintElements, but never
// with a closing segment.
TPoint1DArray PaintParticles(const TPaint& path, const PainterSettings& s);

// The message a path that cannot be converted gets, or "" when it can: the path must
// exist, have at least two points and keep at least one segment that is not a jump
// (`closing`: counting the segment from the last point back to the first).
std::string PaintPathProblem(const TPaint_Type& paths, int index, bool closing);

// "create conductor": a new conductor with the generator line "paint" and the elements of
// path `index`, placed and announced (MarkChanged 0); the view repaints when idle. A path
// that PaintPathProblem refuses throws InputError with its message and leaves the
// workspace unchanged. Returns the new conductor's index.
//
// The ensemble made from a path needs the ensemble list, which sits above this folder:
// PaintToEnsemble (particles/painted_ensemble) builds it from PaintParticles.
int PaintToConductor(Workspace& ws, const TPaint_Type& paths, int index, const PainterSettings& s);

} // namespace orbweave
