// Coil arrays wound on a cylinder: CCC, a multi-layer meander winding that zigzags along
// the cylinder axis through several columns, and CCC2, an array of octagonal spirals laid
// out flat and then wrapped around a cylinder.
#include "conductors/generator.h"
#include "conductors/shape_builders.h"
#include "core/matrix3d.h"
#include "core/number_format.h"
#include "model/workspace.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace orbweave {

namespace {

// Appends n points of a spiral around the z axis: point 0 is `start`, every further point
// is the previous one turned by `step` radians about z, raised by dz and moved outward by
// dr along its own horizontal direction. Each element runs to the next point; the last
// one repeats the vector from the point before it (zero for a single point).
void AddRotatedSpiral(TElement_Type& elements, int n, const TPoint3D& start, double dz, double step,
                      double dr) {
    if (n < 1) n = 1;
    const TMatrix3D turn = CreateRotation({0, 0, 1}, step);
    const std::size_t first = GrowElements(elements, n);
    TPoint3D p = start;
    for (int g = 0; g < n; ++g) {
        if (g > 0) {
            p = Transform(p, turn);
            p.Z += dz;
            p = p + Normalize(TPoint3D{p.X, p.Y, 0}) * dr;
        }
        elements[first + static_cast<std::size_t>(g)].pos = p;
    }
    for (std::size_t i = first; i + 1 < elements.size(); ++i)
        elements[i].dir = elements[i + 1].pos - elements[i].pos;
    elements.back().dir = n > 1 ? elements[elements.size() - 2].dir : TPoint3D{};
}

// Every element of [begin, end) points at the start of the next one; the last keeps the
// vector of the element before it.
void ChordDirections(TElement_Type& elements, std::size_t begin, std::size_t end) {
    if (end - begin < 2) return;
    for (std::size_t i = begin; i + 1 < end; ++i)
        elements[i].dir = elements[i + 1].pos - elements[i].pos;
    elements[end - 1].dir = elements[end - 2].dir;
}

// Σ max(a + b·k, 0) for k = 0 … L − 1 (a, b, L whole numbers), in closed form so that a
// line of any layer count is counted at once.
double PositiveArithmeticSum(double a, double b, double L) {
    if (L < 1) return 0;
    double k0 = 0, k1 = L - 1; // the k whose term is at least 1
    if (b == 0) {
        if (a < 1) return 0;
    } else if (b > 0) {
        if (a < 1) k0 = std::floor((1 - a) / b) + (std::fmod(1 - a, b) == 0 ? 0 : 1);
    } else {
        if (a < 1) return 0;
        k1 = std::min(k1, std::floor((a - 1) / -b));
    }
    if (k1 < k0) return 0;
    const double terms = k1 - k0 + 1;
    return terms * a + b * (k0 + k1) * terms / 2;
}

} // namespace

// Per layer l: the lead-in and lead-out of 5, the closing bridge of Nb and
// nw = w + incw·(l − 1) windings of (Nn + Nb)·(4 + 2·c3) elements with c3 = max(NC − 2, 0)
// further columns; type 1 with dir 0 or 1 doubles every layer. A line
// whose radii make no bridge (bw > 2·m) counts what its numbers ask for, although the
// builder refuses it.
double CountCCC(const GeneratorCall& call) {
    const double Nn = call.Count(1);
    const double w = static_cast<double>(call.Rounded(3));
    const double NC = static_cast<double>(call.Rounded(8));
    const std::int64_t dir = call.Rounded(9);
    const std::int64_t type = call.Rounded(10);
    const double layers = static_cast<double>(call.Rounded(11));
    const double incw = static_cast<double>(call.Rounded(13));
    if (layers < 1 || NC == 0) return 0;
    const double Nb = std::max(std::floor(Nn / 3), 1.0);
    const double c3 = std::max(NC - 2, 0.0);
    const double per_winding = (Nn + Nb) * (4 + 2 * c3);
    const double windings = PositiveArithmeticSum(w, incw, layers);
    const double copies = (type == 1 && (dir == 0 || dir == 1)) ? 2 : 1;
    return copies * (layers * (10 + Nb) + windings * per_winding);
}

void BuildCCC(GeneratorCall& call) {
    const int Nn = call.Count(1);
    const double R = call.Real(2);
    const std::int64_t w = call.Rounded(3);
    const double dist = call.Real(4);
    const double wd = call.Real(5);
    const double bw = call.Real(6);
    const double bth = call.Real(7);
    const std::int64_t NC = call.Rounded(8);
    const std::int64_t dir = call.Rounded(9);
    const std::int64_t type = call.Rounded(10);
    const std::int64_t layers = call.Rounded(11);
    const double incR = call.Real(12);
    const std::int64_t incw = call.Rounded(13);
    const double incl = call.Real(14);

    // The bridge half-angle arcsin(bw / 2m) needs a real value on every layer, and the
    // column pitch divides by the column count.
    for (std::int64_t l = 1; l <= layers; ++l) {
        const double m = R + static_cast<double>(l - 1) * incR;
        if (m == 0 || !(std::fabs(bw) <= 2 * std::fabs(m))) return RejectSettings(call);
    }
    if (layers >= 1 && NC == 0) return RejectSettings(call);

    const int Nb = std::max(Nn / 3, 1);
    const double g = wd + bth;
    TElement_Type& el = call.elements;
    auto S = [&el](int n, const TPoint3D& p, double dz, double step, double dr) {
        AddRotatedSpiral(el, n, p, dz, step, dr);
    };

    for (std::int64_t l = 1; l <= layers; ++l) {
        const double lm1 = static_cast<double>(l - 1);
        const double m = R + lm1 * incR;
        const double mo = m + wd;
        const std::int64_t nw = w + incw * (l - 1);
        const double A = std::asin(bw / (2 * m));
        const double L = dist + lm1 * incl;
        const double t = L / 2;
        const double u = static_cast<double>(nw - 1) * g;
        const double z0 = -L / 2 + u;
        const double o = (L - u) / static_cast<double>(NC);
        const double G = o / Nn;
        const double ac = (o - wd - bth) / Nn;
        const double H = 2 * A / Nb;
        const double K = (kPi - 2 * A) / Nn;
        const double Q = wd / Nn;
        const double sA = std::sin(A), cA = std::cos(A);
        const std::size_t first = el.size();

        AddLine(el, {-(m - wd) * sA, -(m - wd) * cA, t + 10}, {-(m - wd) * sA, -(m - wd) * cA, t},
                5, true);
        for (std::int64_t j = 0; j < nw; ++j) {
            const double zj = static_cast<double>(j) * g;
            // Down the inner radius through the columns.
            S(Nb, {-m * sA, -m * cA, t - zj}, 0, H, 0);
            S(Nn, {m * sA, -m * cA, t - zj}, -G, K, 0);
            S(Nb, {m * sA, m * cA, t - o - zj}, 0, H, 0);
            for (std::int64_t c = 3; c <= NC; ++c) {
                const double a = A + static_cast<double>((c + 1) % 2) * kPi;
                const double cd = static_cast<double>(c);
                S(Nn, {-m * std::sin(a), m * std::cos(a), t - (cd - 2) * o - zj}, -G, K, 0);
                S(Nb, {-m * std::sin(a), -m * std::cos(a), t - (cd - 1) * o - zj}, 0, H, 0);
            }
            // The last column, the step out to the outer radius and back up.
            const double M = A + static_cast<double>(NC % 2) * kPi;
            const double sM = std::sin(M), cM = std::cos(M);
            S(Nn, {-m * sM, m * cM, z0 + o - zj}, -G, K, 0);
            S(Nb, {-m * sM, -m * cM, z0 - zj}, 0, H, 0);
            S(Nn, {m * sM, -m * cM, z0 - zj}, G, K, Q);
            S(Nb, {mo * sM, mo * cM, z0 + o - zj}, 0, H, 0);
            for (std::int64_t c = 3; c <= NC; ++c) {
                const double b = A + static_cast<double>((NC + c + 1) % 2) * kPi;
                const double cd = static_cast<double>(c);
                S(Nn, {-mo * std::sin(b), mo * std::cos(b), z0 + (cd - 2) * o - zj}, G, K, 0);
                S(Nb, {-mo * std::sin(b), -mo * std::cos(b), z0 + (cd - 1) * o - zj}, 0, H, 0);
            }
            // Back to the inner radius, one winding further down.
            S(Nn, {-mo * sA, mo * cA, t - o - zj}, ac, K, -Q);
        }
        S(Nb, {-m * sA, -m * cA, t - static_cast<double>(nw) * g}, 0, H, 0);
        const double zw = dist / 2 - static_cast<double>(w) * g;
        AddLine(el, {(m - wd) * sA, -(m - wd) * cA, zw},
                {(m - wd) * sA, -(m - wd) * cA, dist / 2 + 10}, 5, true);

        const std::size_t end = el.size();
        ChordDirections(el, first, end);
        // The turned copy: x and y negated, in the same order (dir 1) or reversed (dir 0).
        // Any other dir adds no copy (it would be a run of zero-length elements).
        if (type == 1 && (dir == 0 || dir == 1)) {
            const std::size_t count = end - first;
            GrowElements(el, static_cast<double>(count));
            for (std::size_t i = 0; i < count; ++i) {
                const TElement& src = el[dir == 1 ? first + i : end - 1 - i];
                el[end + i].pos = {-src.pos.X, -src.pos.Y, src.pos.Z};
            }
            ChordDirections(el, end, end + count);
        }
    }
}

namespace {

// The octagon windings of a CCC2 line: the windings word limited to what the
// circumference leaves room for. False for a line that is refused (wd = 0, S = 0 or a zero
// circumference, which the limit and the wrap would divide by).
struct CCC2Turns {
    double g, S, h;
    std::int64_t turns;
};
bool ReadCCC2Turns(const GeneratorCall& call, CCC2Turns& out) {
    const double R = call.Real(2);
    const std::int32_t windings = call.Whole(3);
    const double wd = call.Real(4);
    const double corr = call.Real(8);
    out.g = 2 * kPi * R;
    out.S = std::sin((2 * corr + 45) * kPi / 180);
    // S is compared with a tolerance because the sine of a multiple of π is not exactly 0.
    if (wd == 0 || std::fabs(out.S) < 1e-12 || out.g == 0) return false;
    out.h = out.g / 2 - wd;
    const double limit = std::nearbyint((out.h - (2 * std::sqrt(2.0) - 1)) / (wd * 2 * out.S) + 1);
    out.turns = limit < windings ? RoundHalfEven(limit) : windings;
    return true;
}

} // namespace

// NC columns × rows × 2 octagons of N·(8·max(turns, 2) − 1) elements.
double CountCCC2(const GeneratorCall& call) {
    const double Nn = call.Count(1);
    CCC2Turns t{};
    if (!ReadCCC2Turns(call, t)) return 0;
    const double NC = std::max<double>(call.Whole(5), 0);
    const double rows = std::max<double>(call.Whole(6), 0);
    const double per_octagon = Nn * (8 * std::max<double>(static_cast<double>(t.turns), 2) - 1);
    return 2 * NC * rows * per_octagon;
}

void BuildCCC2(GeneratorCall& call) {
    const int Nn = call.Count(1);
    const double R = call.Real(2);
    const double wd = call.Real(4);
    const std::int32_t NC = call.Whole(5);
    const std::int32_t rows = call.Whole(6);
    const double Rinc = call.Real(7);
    const double corr = call.Real(8);
    const double asym = call.Real(9);

    CCC2Turns t{};
    if (!ReadCCC2Turns(call, t)) return RejectSettings(call);
    const double g = t.g;
    const std::int64_t turns = t.turns;
    const double hs = (t.h - static_cast<double>(2 * turns - 2) * wd * t.S + 1) / std::sqrt(2.0);

    const double o = g / 2 - 2 * asym;
    const double t0 = (1.0 - NC) / 2 * o;
    // The octagons are built as the Octagon shape builds them, one at a time so that its
    // 45° turn and mirror act on that octagon alone, then moved to their centres.
    TElement_Type& el = call.elements;
    TElement_Type octagon;
    for (std::int32_t i = 0; i < NC; ++i) {
        for (std::int32_t k = 0; k < rows; ++k) {
            const double x = i * o + t0;
            const TPoint3D centres[2] = {{x, k * g + g / 4, 0}, {x, k * g + 3 * g / 4, 0}};
            for (int half = 0; half < 2; ++half) {
                AddOctagon(octagon, {Nn, hs, hs, turns, 1, wd, corr, i % 2 + 2 * half, asym});
                for (TElement& e : octagon) e.pos = e.pos + centres[half];
                const std::size_t at = GrowElements(el, static_cast<double>(octagon.size()));
                std::copy(octagon.begin(), octagon.end(),
                          el.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
    }

    // Wrap y around the x axis once per circumference, the radius growing by Rinc per
    // turn, then turn the cylinder axis from x onto z.
    auto wrap = [&](const TPoint3D& p) {
        const double turn = p.Y / g;
        const double rho = R + Rinc * turn;
        return TPoint3D{p.X, rho * std::sin(2 * kPi * turn), rho * std::cos(2 * kPi * turn)};
    };
    const TMatrix3D toZ = CreateRotation({0, 1, 0}, kPi / 2);
    for (TElement& e : el) {
        const TPoint3D a = wrap(e.pos);
        const TPoint3D b = wrap(e.pos + e.dir);
        e.pos = Transform(a, toZ);
        e.dir = Transform(b - a, toZ);
    }
}

} // namespace orbweave
