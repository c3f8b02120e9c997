// Coil arrays and special shapes: saddle coils and their asymmetric variants, toroids,
// tilted helical windings (DHC) with their crossed pairs and stacks, Hilbert curves and
// Halbach rings of small square-wound magnets.
#include "conductors/generator.h"
#include "conductors/modifiers.h"
#include "conductors/shape_builders.h"
#include "core/array_ops.h"
#include "core/number_format.h"
#include "core/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace orbweave {

namespace {

constexpr double kTurn = 2 * std::numbers::pi;

// The saddle-coil type word: 1 turns the second half about z, anything else mirrors it.
int HalfType(std::int64_t type) {
    return type == 1 ? 1 : 0;
}

// Moves the start points of elements [first, last) by -dx along x.
void ShiftX(TElement_Type& elements, std::size_t first, std::size_t last, double dx) {
    for (std::size_t i = first; i < last; ++i) elements[i].pos.X -= dx;
}

// The opening angle (degrees) on radius R that spans the arc length of `angle` on R
// shortened by `shrink`. On a zero radius every angle gives the same (degenerate) arcs, so
// the angle is kept instead of dividing by zero.
double ShrunkAngle(double R, double angle, double shrink) {
    if (R == 0) return angle;
    const double g = R * kTurn / 360 * angle;
    return (g - shrink) * 360 / kTurn / R;
}

// A torus winding: w windings around the tube, spread over `angle` degrees of the ring
// (about the y axis), N elements per winding. With superelliptic exponents n1 (tube) and
// n2 (ring) the cosines and sines are raised by SignedPower.
void AddToroid(TElement_Type& elements, int N, double r, double R, std::int64_t w, double angle,
               bool superelliptic, double n1, double n2) {
    if (w <= 0) return;
    // Rejects (MathError) a count beyond any list instead of overflowing.
    const std::int64_t n = RoundHalfEven(static_cast<double>(w) * N);
    const double count = static_cast<double>(n);
    auto point = [&](std::int64_t k) {
        const double kk = static_cast<double>(k);
        const double theta = static_cast<double>(w) * kTurn / count * kk;
        const double phi = angle * std::numbers::pi / 180 / count * kk;
        double c1 = std::cos(theta), s1 = std::sin(theta);
        double c2 = std::cos(phi), s2 = std::sin(phi);
        if (superelliptic) {
            c1 = SignedPower(c1, n1);
            s1 = SignedPower(s1, n1);
            c2 = SignedPower(c2, n2);
            s2 = SignedPower(s2, n2);
        }
        return TPoint3D{(R + r * c1) * c2, r * s1, (R + r * c1) * s2};
    };
    const std::size_t first = GrowElements(elements, static_cast<double>(n));
    TPoint3D p = point(0);
    for (std::int64_t k = 0; k < n; ++k) {
        const TPoint3D next = point(k + 1);
        TElement& e = elements[first + static_cast<std::size_t>(k)];
        e.pos = p;
        e.dir = next - p;
        p = next;
    }
}

// A helix of radius R (growing by dR per winding) with pitch h whose windings are tilted
// by a sinusoidal axial offset with n periods per winding; beta is the tilt angle in
// degrees. round(G·w) elements, appended.
void AddDHC(TElement_Type& elements, int G, double R, double w, double h, double beta, double n,
            double dR) {
    const std::int64_t t = RoundHalfEven(G * w);
    if (t <= 0) return;
    const double T = std::tan(beta * std::numbers::pi / 180);
    const double B = R / T - h / kTurn;
    const double count = static_cast<double>(t);
    auto point = [&](std::int64_t k) {
        const double kk = static_cast<double>(k);
        const double theta = w * kTurn / count * kk;
        const double rho = R + kk / G * dR;
        return TPoint3D{rho * std::sin(theta), rho * std::cos(theta),
                        kk / G * h - w * h / 2 + B * std::sin(n * theta)};
    };
    const std::size_t first = GrowElements(elements, static_cast<double>(t));
    TPoint3D p = point(0);
    for (std::int64_t k = 0; k < t; ++k) {
        const TPoint3D next = point(k + 1);
        TElement& e = elements[first + static_cast<std::size_t>(k)];
        e.pos = p;
        e.dir = next - p;
        p = next;
    }
}

// The tilt of a DHC enters as R / tan(beta): a beta whose tangent is 0 has no defined
// shape (the elements would be NaN), so such a line is refused.
bool RejectFlatTilt(GeneratorCall& call, double beta) {
    if (std::tan(beta * std::numbers::pi / 180) != 0) return false;
    RejectSettings(call);
    return true;
}

struct DHCSettings {
    int G;
    double R;
    std::int64_t w;
    double h, beta;
    std::int64_t n;
    double dR;
};

// Reads N R w h beta n dR from words 1 … 7 (w and n integer).
DHCSettings ReadCrossSettings(const GeneratorCall& call) {
    return {call.Count(1), call.Real(2),    call.Rounded(3), call.Real(4),
            call.Real(5),  call.Rounded(6), call.Real(7)};
}

// Two identical DHC; the second is turned by 180° about z (dir = 1) or mirrored in the
// y-z plane (otherwise). A flip negates y of both, then both are moved by `centre`.
void AddCrossCoil(TElement_Type& elements, const DHCSettings& s, std::int64_t dir, bool flip,
                  const TPoint3D& centre) {
    const std::size_t first = elements.size();
    const double w = static_cast<double>(s.w);
    const double n = static_cast<double>(s.n);
    AddDHC(elements, s.G, s.R, w, s.h, s.beta, n, s.dR);
    const std::size_t second = elements.size();
    AddDHC(elements, s.G, s.R, w, s.h, s.beta, n, s.dR);
    for (std::size_t i = second; i < elements.size(); ++i) {
        TElement& e = elements[i];
        e.pos.X = -e.pos.X;
        e.dir.X = -e.dir.X;
        if (dir == 1) {
            e.pos.Y = -e.pos.Y;
            e.dir.Y = -e.dir.Y;
        }
    }
    for (std::size_t i = first; i < elements.size(); ++i) {
        TElement& e = elements[i];
        if (flip) {
            e.pos.Y = -e.pos.Y;
            e.dir.Y = -e.dir.Y;
        }
        e.pos += centre;
    }
}

// The recursive Hilbert curve: every leaf adds one line of N elements from the current
// point to the centre of its cell.
struct HilbertWalk {
    TElement_Type& elements;
    int N;
    TPoint3D current;

    void Visit(double x0, double y0, double xi, double xj, double yi, double yj,
               std::int64_t depth) {
        if (depth <= 0) {
            const TPoint3D next{x0 + (xi + yi) / 2, y0 + (xj + yj) / 2, 0};
            AddLine(elements, current, next, N, true);
            current = next;
            return;
        }
        Visit(x0, y0, yi / 2, yj / 2, xi / 2, xj / 2, depth - 1);
        Visit(x0 + xi / 2, y0 + xj / 2, xi / 2, xj / 2, yi / 2, yj / 2, depth - 1);
        Visit(x0 + xi / 2 + yi / 2, y0 + xj / 2 + yj / 2, xi / 2, xj / 2, yi / 2, yj / 2,
              depth - 1);
        Visit(x0 + xi / 2 + yi, y0 + xj / 2 + yj, -yi / 2, -yj / 2, -xi / 2, -xj / 2, depth - 1);
    }
};

// A square of side 2a in the plane at height z, N elements per side, in the corner order
// of the Rect shape: (a, -a) -> (-a, -a) -> (-a, a) -> (a, a) -> (a, -a).
void AddSquare(TElement_Type& elements, int N, double a, double z) {
    const TPoint3D corners[] = {{a, -a, z}, {-a, -a, z}, {-a, a, z}, {a, a, z}, {a, -a, z}};
    for (int side = 0; side < 4; ++side)
        AddLine(elements, corners[side], corners[side + 1], N, true);
}

} // namespace

void MirrorSecondHalf(TElement_Type& elements, int type) {
    for (std::size_t i = elements.size() / 2; i < elements.size(); ++i) {
        TElement& e = elements[i];
        e.pos.X = -e.pos.X;
        e.dir.X = -e.dir.X;
        if (type == 1) {
            e.pos.Y = -e.pos.Y;
            e.dir.Y = -e.dir.Y;
        }
    }
}

// The curved rectangles of 4·N elements: two sets of `windings`.
double CountSaddleCoil(const GeneratorCall& call) {
    const double windings = static_cast<double>(call.Rounded(5));
    return 2 * std::max(windings, 0.0) * 4 * call.Count(1);
}

double CountTwoCurvedRects(const GeneratorCall& call) {
    return 8.0 * call.Count(1);
}

void BuildSaddleCoil(GeneratorCall& call) {
    const int N = call.Count(1);
    const double size = call.Real(2);
    const double R = call.Real(3);
    const double angle = call.Real(4);
    const std::int64_t windings = call.Rounded(5);
    const double dSize = call.Real(6);
    const std::int64_t type = call.Rounded(7);
    // The second set repeats the first; MirrorSecondHalf then moves it to the other side.
    for (int set = 0; set < 2; ++set)
        for (std::int64_t i = 0; i < windings; ++i) {
            const double shrink = 2 * static_cast<double>(i) * dSize;
            AddCurvedRect(call.elements, N, size - shrink, R, ShrunkAngle(R, angle, shrink));
        }
    MirrorSecondHalf(call.elements, HalfType(type));
}

void BuildAsymSaddleCoil(GeneratorCall& call) {
    const int N = call.Count(1);
    const double size = call.Real(2);
    const double R = call.Real(3);
    const double angle = call.Real(4);
    const double dist = call.Real(5);
    const std::int64_t type = call.Rounded(6);
    AddCurvedRect(call.elements, N, size, R, angle);
    AddCurvedRect(call.elements, N, size, R, angle);
    ShiftX(call.elements, 0, call.elements.size(), dist / 2);
    MirrorSecondHalf(call.elements, HalfType(type));
}

void BuildAsymSaddleCoil2(GeneratorCall& call) {
    const int N = call.Count(1);
    const double size = call.Real(2);
    const double size2 = call.Real(3);
    const double R = call.Real(4);
    const double R2 = call.Real(5);
    const double angle = call.Real(6);
    const double angle2 = call.Real(7);
    const double dist = call.Real(8);
    const double dist2 = call.Real(9);
    const std::int64_t type = call.Rounded(10);
    AddCurvedRect(call.elements, N, size, R, angle);
    const std::size_t second = call.elements.size();
    AddCurvedRect(call.elements, N, size2, R2, angle2);
    ShiftX(call.elements, 0, second, dist);
    ShiftX(call.elements, second, call.elements.size(), dist2);
    MirrorSecondHalf(call.elements, HalfType(type));
}

namespace {

// The windings a pyramid saddle coil makes: a triangle of Nlayer layers holds
// Nlayer·(Nlayer + 1)/2 windings, 1 for fewer than two layers (the product would
// overflow only for layer counts no list could hold anyway).
std::int64_t PyramidWindings(std::int64_t Nlayer, std::int64_t windings) {
    std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    if (Nlayer < 2)
        limit = 1;
    else if (Nlayer < 3000000000LL)
        limit = Nlayer * (Nlayer + 1) / 2;
    return std::min(windings, limit);
}

} // namespace

// Both halves walk the same windings, one curved rectangle of 4·N elements each.
double CountAsymPyramidSaddleCoil(const GeneratorCall& call) {
    const double windings = static_cast<double>(PyramidWindings(call.Rounded(6), call.Rounded(7)));
    return 2 * std::max(windings, 0.0) * 4 * call.Count(1);
}

void BuildAsymPyramidSaddleCoil(GeneratorCall& call) {
    const int N = call.Count(1);
    const double size = call.Real(2);
    const double R = call.Real(3);
    const double angle = call.Real(4);
    const double dist = call.Real(5);
    const std::int64_t Nlayer = call.Rounded(6);
    const std::int64_t windings = PyramidWindings(Nlayer, call.Rounded(7));
    const double diameter = call.Real(8);
    const std::int64_t type = call.Rounded(9);

    // Walk the triangle: up through the layers t of the first column, then back down with
    // each winding one stacking column further out, and so on. The same walk builds both
    // halves.
    for (int half = 0; half < 2; ++half) {
        std::int64_t top = Nlayer, col = 1, last = 0, step = 1;
        bool flag = false;
        for (std::int64_t i = 0; i < windings; ++i) {
            const std::int64_t t = last + step;
            const bool atTop = top == t;
            std::int64_t u = atTop ? -1 : step;
            if (t == 1 && u == 0) {
                top -= 2;
                u = 1;
            }
            const std::int64_t f = flag ? 1 : 0;
            const double v = R - diameter * static_cast<double>(t - 1);
            const double height = size + 2 * diameter * static_cast<double>(t + col + f - 1);
            // On a zero radius every angle gives the same degenerate arcs.
            const double a = v != 0 ? angle + (360 / std::numbers::pi) * diameter *
                                                  static_cast<double>(col + f - t + 1) / v
                                    : angle;
            AddCurvedRect(call.elements, N, height, v, a);
            col += f;
            last = t;
            if (t == 1 && u == -1) {
                step = 0;
                flag = true;
            } else {
                step = u;
                flag = atTop;
            }
        }
    }
    ShiftX(call.elements, 0, call.elements.size(), dist / 2);
    MirrorSecondHalf(call.elements, HalfType(type));
}

double CountToroid(const GeneratorCall& call) {
    const double N = call.Count(1);
    const double w = static_cast<double>(call.Rounded(4));
    return w > 0 ? w * N : 0;
}

void BuildToroid(GeneratorCall& call) {
    const int N = call.Count(1);
    const double r = call.Real(2);
    const double R = call.Real(3);
    const std::int64_t w = call.Rounded(4);
    const double angle = call.Real(5);
    AddToroid(call.elements, N, r, R, w, angle, false, 1, 1);
}

void BuildToroid2(GeneratorCall& call) {
    const int N = call.Count(1);
    const double r = call.Real(2);
    const double R = call.Real(3);
    const std::int64_t w = call.Rounded(4);
    const double angle = call.Real(5);
    const double n1 = call.Real(6);
    const double n2 = call.Real(7);
    AddToroid(call.elements, N, r, R, w, angle, true, n1, n2);
}

double CountDHC(const GeneratorCall& call) {
    const int G = call.Count(1);
    const double w = call.Real(3);
    if (std::tan(call.Real(5) * std::numbers::pi / 180) == 0) return 0; // refused
    return RoundedCount(G * w);
}

// Two DHC of w (a whole number) windings.
double CountCrossCoil(const GeneratorCall& call) {
    const DHCSettings s = ReadCrossSettings(call);
    if (std::tan(s.beta * std::numbers::pi / 180) == 0) return 0; // refused
    return 2 * RoundedCount(s.G * static_cast<double>(s.w));
}

// NC crossed coils.
double CountCrossCoils(const GeneratorCall& call) {
    const double NC = static_cast<double>(call.Rounded(8));
    return std::max(NC, 0.0) * CountCrossCoil(call);
}

void BuildDHC(GeneratorCall& call) {
    const int G = call.Count(1);
    const double R = call.Real(2);
    const double w = call.Real(3);
    const double h = call.Real(4);
    const double beta = call.Real(5);
    const std::int64_t n = call.Rounded(6);
    const double dR = call.Real(7);
    if (RejectFlatTilt(call, beta)) return;
    AddDHC(call.elements, G, R, w, h, beta, static_cast<double>(n), dR);
}

void BuildCrossCoil(GeneratorCall& call) {
    const DHCSettings s = ReadCrossSettings(call);
    const std::int64_t dir = call.Rounded(8);
    if (RejectFlatTilt(call, s.beta)) return;
    AddCrossCoil(call.elements, s, dir, false, {0, 0, 0});
}

void BuildCrossCoils(GeneratorCall& call) {
    const DHCSettings s = ReadCrossSettings(call);
    const std::int64_t NC = call.Rounded(8);
    const double dist = call.Real(9);
    const std::int64_t dir = call.Rounded(10);
    const std::int64_t type = call.Rounded(11);
    if (RejectFlatTilt(call, s.beta)) return;
    // The stack is centred on z = 0.
    double z0 = -static_cast<double>(NC / 2) * dist;
    if (NC % 2 == 0) z0 += dist / 2;
    for (std::int64_t i = 1; i <= NC; ++i) {
        const double z = static_cast<double>(i - 1) * dist + z0;
        // Type 1 flips every second coil, type 2 alternates the turn of the second helix;
        // any other type stacks identical coils.
        std::int64_t coilDir = dir;
        bool flip = false;
        if (type == 1)
            flip = i % 2 == 0;
        else if (type == 2)
            coilDir = (dir + i - 1) % 2;
        AddCrossCoil(call.elements, s, coilDir, flip, {0, 0, z});
    }
}

// A curve of depth n has 4^n leaves (one for n <= 0), each a line of N elements.
double CountHilbert(const GeneratorCall& call) {
    const double N = call.Count(1);
    const std::int64_t depth = call.Rounded(2);
    return depth > 0 ? std::pow(4.0, static_cast<double>(depth)) * N : N;
}

void BuildHilbert(GeneratorCall& call) {
    const int N = call.Count(1);
    const std::int64_t depth = call.Rounded(2);
    const double x = call.Real(3);
    const double y = call.Real(4);
    const double xi = call.Real(5);
    const double xj = call.Real(6);
    const double yi = call.Real(7);
    const double yj = call.Real(8);
    call.elements.clear();
    HilbertWalk walk{call.elements, N, {x, y, 0}};
    walk.Visit(x, y, xi, xj, yi, yj, depth);
}

// n magnets of five squares of four sides of N elements.
double CountHalbachRing(const GeneratorCall& call) {
    const double N = call.Count(1);
    const double n = static_cast<double>(call.Rounded(2));
    return std::max(n, 0.0) * 20 * N;
}

void BuildHalbachRing(GeneratorCall& call) {
    const int N = call.Count(1);
    const std::int64_t n = call.Rounded(2);
    const double size = call.Real(3);
    const double R = call.Real(4);
    const double rx = call.Real(5), ry = call.Real(6), rz = call.Real(7);
    const double drx = call.Real(8), dry = call.Real(9), drz = call.Real(10);
    const double ds = call.Real(11);
    // An out-of-range convention reaches ComposePlacement, which rejects it.
    const int rot = call.words.size() > 12 ? static_cast<int>(std::clamp<std::int64_t>(
                                                 call.Rounded(12), std::numeric_limits<int>::min(),
                                                 std::numeric_limits<int>::max()))
                                           : 0;
    call.elements.clear();
    for (std::int64_t k = 0; k < n; ++k) {
        const std::size_t first = call.elements.size();
        for (int j = 0; j < 5; ++j) AddSquare(call.elements, N, size / 2, size / 2 - size / 4 * j);
        const double kk = static_cast<double>(k);
        T3DData p;
        p.rx = rx + kk * drx;
        p.ry = ry + kk * dry;
        p.rz = rz + kk * drz;
        const double a = kTurn * kk / static_cast<double>(n);
        p.tx = R * std::sin(a);
        p.ty = R * std::cos(a);
        p.tz = ds * kk;
        const TMatrix3D placed = ComposePlacement(p, true, rot);
        const TMatrix3D turned = ComposePlacement(p, false, rot);
        for (std::size_t i = first; i < call.elements.size(); ++i) {
            TElement& e = call.elements[i];
            e.pos = Transform(e.pos, placed);
            e.dir = Transform(e.dir, turned);
        }
    }
}

} // namespace orbweave
