// The modifier language: a short text of items separated by ";" that bends (B items),
// twists (S items), smooths (C) or rolls (RXY) an element path after it was built.
//
// Every rotation item turns each point about a coordinate axis through the origin by an
// angle proportional to one of its own coordinates, scaled so that the angle t (radians)
// is reached at the outermost start point. Start and end point of an element are turned
// separately, and the element's dir is rebuilt from them.
//
// Degenerate cases: an item whose scale would divide by zero (a zero extent along the
// coordinate it uses, or RXY when the largest y of the start points is 0) leaves the
// elements as they are instead of filling them with NaN; so does a rotation item with
// t = 0, which keeps the elements bit for bit.
#include "conductors/modifiers.h"

#include "core/matrix3d.h"
#include "core/number_format.h"
#include "core/text_split.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace orbweave {

namespace {

// The extents of the start points, measured once before any item runs.
struct Extents {
    double coord[3]; // max(max c, |min c|) for x, y, z
    double ymax;     // the largest y
};

Extents Measure(const TElement_Type& elements) {
    double hi[3] = {-1e9, -1e9, -1e9};
    double lo[3] = {1e9, 1e9, 1e9};
    for (const TElement& e : elements) {
        const double c[3] = {e.pos.X, e.pos.Y, e.pos.Z};
        for (int i = 0; i < 3; ++i) {
            hi[i] = std::max(hi[i], c[i]);
            lo[i] = std::min(lo[i], c[i]);
        }
    }
    Extents x{};
    for (int i = 0; i < 3; ++i) x.coord[i] = std::max(hi[i], std::abs(lo[i]));
    x.ymax = hi[1];
    return x;
}

double Component(const TPoint3D& p, int c) {
    return c == 0 ? p.X : c == 1 ? p.Y : p.Z;
}

struct RotationItem {
    const char* key;
    TPoint3D axis;
    int coord; // the coordinate the angle grows along (0 x, 1 y, 2 z)
};

// B items bend about one axis along another coordinate; S items twist about an axis along
// that axis' own coordinate.
const RotationItem kRotations[] = {
    {"BXY", {1, 0, 0}, 1}, {"BXZ", {1, 0, 0}, 2}, {"BYX", {0, 1, 0}, 0},
    {"BYZ", {0, 1, 0}, 2}, {"BZX", {0, 0, 1}, 0}, {"BZY", {0, 0, 1}, 1},
    {"SX", {1, 0, 0}, 0},  {"SY", {0, 1, 0}, 1},  {"SZ", {0, 0, 1}, 2},
};

const RotationItem* FindRotation(const std::string& key) {
    for (const RotationItem& r : kRotations)
        if (key == r.key) return &r;
    return nullptr;
}

void Rotate(TElement_Type& elements, const RotationItem& item, double t, const Extents& ext) {
    const double extent = ext.coord[item.coord];
    if (t == 0 || extent == 0) return;
    for (TElement& e : elements) {
        const TPoint3D end = e.pos + e.dir;
        const TPoint3D p =
            Transform(e.pos, CreateRotation(item.axis, Component(e.pos, item.coord) * t / extent));
        const TPoint3D q =
            Transform(end, CreateRotation(item.axis, Component(end, item.coord) * t / extent));
        e.pos = p;
        e.dir = q - p;
    }
}

// Points each element straight at the next start point when its end lies within v of it.
void Close(TElement_Type& elements, double v) {
    for (std::size_t j = 0; j + 1 < elements.size(); ++j) {
        TElement& e = elements[j];
        const TPoint3D next = elements[j + 1].pos;
        if (Distance(e.pos + e.dir, next) <= v) e.dir = next - e.pos;
    }
}

// Rolls the path onto the cylinder of radius r about the x axis: y becomes an angle of
// c/2 half-turns at y = ymax, the former z is dropped.
void Roll(TElement_Type& elements, double r, double c, double ymax) {
    if (ymax == 0) return;
    auto roll = [&](const TPoint3D& p) {
        const double a = 2 * std::numbers::pi / ymax * p.Y * c / 2;
        return TPoint3D{p.X, r * std::sin(a), r * std::cos(a)};
    };
    for (TElement& e : elements) {
        const TPoint3D p = roll(e.pos);
        const TPoint3D q = roll(e.pos + e.dir);
        e.pos = p;
        e.dir = q - p;
    }
}

} // namespace

void ApplyModifier(TElement_Type& elements, const std::string& text) {
    const Extents ext = Measure(elements);
    for (const std::string& item : SplitText(text, ";", kTrimNone, false, false)) {
        const std::vector<std::string> parts = SplitText(item, ":", kTrimAllBlanks, true, true);
        if (parts.size() == 2) {
            const std::string& key = parts[0];
            if (const RotationItem* r = FindRotation(key))
                Rotate(elements, *r, StrToFloat(parts[1]), ext);
            else if (key == "C")
                Close(elements, StrToFloat(parts[1]));
        } else if (parts.size() == 3 && parts[0] == "RXY") {
            const double r = StrToFloat(parts[1]);
            const double c = StrToFloat(parts[2]);
            Roll(elements, r, c, ext.ymax);
        }
    }
}

} // namespace orbweave
