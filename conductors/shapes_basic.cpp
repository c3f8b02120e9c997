// The basic shapes of the generator language: solenoids, wires, arcs, rectangles,
// octagons, curved rectangles, combinations of other conductors, listed cell grids and
// free line sets. Every builder reads its settings from the call (which throws
// ConversionError for a word that is not a number before anything was built) and fills
// call.elements in the conductor's own frame.
#include "conductors/conductor_list.h"
#include "conductors/generator.h"
#include "conductors/shape_builders.h"
#include "core/arrays.h"
#include "core/matrix3d.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "model/script_memory.h"
#include "model/workspace.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace orbweave {

namespace {

constexpr double kDeg = kPi / 180;

// The point at angle phi (degrees, 0 = +y, turning toward +x) on the cylinder of radius R
// around the z axis, at height z.
TPoint3D OnCylinder(double R, double phi, double z) {
    return {R * std::sin(phi * kDeg), R * std::cos(phi * kDeg), z};
}

// One entry of a "Listed" line.
struct TListedConductor {
    float start[2] = {0, 0}; // x, y
    TByte1DArray data;
};

// The real values of the data set `name` of the script memory, each rounded to the
// nearest whole number (halves to even) and clamped into 0 … 255, so a negative value
// counts as 0 and a large one as 255; NaN counts as 0. A name that is not found (the
// look-up logs it) gives [1].
TByte1DArray ListedData(Workspace& ws, const std::string& name) {
    const int index = FindData(ws, name, false);
    if (index < 0) return TByte1DArray{1};
    const TReal1DArray& values = ws.memory.data[static_cast<std::size_t>(index)].data;
    TByte1DArray bytes(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        // Clamped before rounding, so values beyond the 64-bit range cannot fail.
        bytes[i] =
            std::isnan(v) ? 0 : static_cast<std::uint8_t>(RoundHalfEven(std::clamp(v, 0.0, 255.0)));
    }
    return bytes;
}

} // namespace

void AddCurvedRect(TElement_Type& elements, int N, double size, double R, double angle) {
    const double e = angle / 2;
    const double phi1 = 90 - e;
    const double phi2 = 90 + e;
    const double a = size / 2;
    // Down at phi1, top arc from phi2 back to phi1, up at phi2, bottom arc phi1 to phi2.
    AddLine(elements, OnCylinder(R, phi1, a), OnCylinder(R, phi1, -a), N, true);
    AddArc(elements, N, R, angle, 270 - e, {0, 0, a}, true, true);
    AddLine(elements, OnCylinder(R, phi2, -a), OnCylinder(R, phi2, a), N, true);
    AddArc(elements, N, R, angle, 90 - e, {0, 0, -a}, false, true);
}

void BuildCombine(GeneratorCall& call) {
    TElement_Type& out = call.elements;
    out.clear();
    const auto& list = call.ws.conductors;
    for (std::size_t w = 1; w < call.words.size(); ++w) {
        const std::string& word = call.words[w];
        std::int64_t j;
        bool reversed;
        if (!ReadCombineSource(word, j, reversed)) {
            ApplyModifier(out, word.size() > 1 && word[0] == '-' ? word.substr(1) : word);
            continue;
        }
        if (j < 0 || j >= static_cast<std::int64_t>(list.size()) || j == call.conductor) continue;
        // The placed form is computed here from the source's matrices, so a source whose
        // ppos/pdir are stale still contributes its current placement.
        const TConductor& src = list[static_cast<std::size_t>(j)];
        const std::size_t n = src.elements.size();
        const std::size_t first = GrowElements(out, static_cast<double>(n));
        for (std::size_t k = 0; k < n; ++k) {
            const TElement& s = reversed ? src.elements[n - 1 - k] : src.elements[k];
            const TPoint3D p = Transform(s.pos, src.Viewmatrix);
            const TPoint3D d = Transform(s.dir, src.ViewMatrix2);
            TElement& e = out[first + k];
            if (reversed) {
                e.pos = p + d;
                e.dir = -d;
            } else {
                e.pos = p;
                e.dir = d;
            }
        }
    }
}

double CountCombine(const GeneratorCall& call) {
    const auto& list = call.ws.conductors;
    double total = 0;
    for (std::size_t w = 1; w < call.words.size(); ++w) {
        std::int64_t j;
        bool reversed;
        if (!ReadCombineSource(call.words[w], j, reversed)) continue; // a modifier word
        if (j < 0 || j >= static_cast<std::int64_t>(list.size()) || j == call.conductor) continue;
        total += static_cast<double>(list[static_cast<std::size_t>(j)].elements.size());
    }
    return total;
}

double CountN(const GeneratorCall& call) {
    return call.Count(1);
}

double CountFourN(const GeneratorCall& call) {
    return 4.0 * call.Count(1);
}

void BuildSolenoid(GeneratorCall& call) {
    AddHelix(call.elements, call.Count(1), call.Real(2), call.Real(3), call.Real(4), call.Real(5),
             0, {0, 0, 0}, false, false);
}

double CountSolenoid(const GeneratorCall& call) {
    return HelixCount(call.Count(1), call.Real(3));
}

double CountVarPitchSolenoid(const GeneratorCall& call) {
    return RoundedCount(call.Count(1) * call.Real(3));
}

void BuildVarPitchSolenoid(GeneratorCall& call) {
    const int N = call.Count(1);
    const double R = call.Real(2);
    const double windings = call.Real(3);
    const double dR = call.Real(4);
    const double ds = call.Real(5);
    const double alpha = call.Real(6);
    TElement_Type& out = call.elements;
    out.clear();
    const std::int64_t t = RoundHalfEven(N * windings);
    if (t <= 0) return;
    const std::int64_t half = t / 2;
    auto point = [&](std::int64_t i) {
        const double g = std::atan(alpha * static_cast<double>(i - half));
        const double theta = windings * 2 * kPi / static_cast<double>(t) * static_cast<double>(i);
        const double v = windings * ds * g / kPi;
        const double w = R + v * dR;
        return TPoint3D{w * std::sin(theta), w * std::cos(theta), v};
    };
    GrowElements(out, static_cast<double>(t));
    TPoint3D p = point(0);
    for (std::int64_t i = 0; i < t; ++i) {
        const TPoint3D next = point(i + 1);
        TElement& e = out[static_cast<std::size_t>(i)];
        e.pos = p;
        e.dir = next - p;
        p = next;
    }
}

// Layers of helices (length ≠ 0: at least one layer of w_per_layer windings) or
// w_per_layer flat spirals of `layers` windings (length 0).
double CountVolSolenoid(const GeneratorCall& call) {
    const int N = call.Count(1);
    const double layers = static_cast<double>(call.Rounded(4));
    const double w_per_layer = static_cast<double>(call.Rounded(5));
    if (call.Real(6) != 0) return std::max(layers, 1.0) * HelixCount(N, w_per_layer);
    return std::max(w_per_layer, 0.0) * HelixCount(N, layers);
}

void BuildVolSolenoid(GeneratorCall& call) {
    const int N = call.Count(1);
    const double iR = call.Real(2);
    const double dR = call.Real(3);
    const std::int64_t layers = call.Rounded(4);
    const std::int64_t w_per_layer = call.Rounded(5);
    const double length = call.Real(6);
    TElement_Type& out = call.elements;
    out.clear();
    const double wpl = static_cast<double>(w_per_layer);
    if (length != 0) {
        // Layers of solenoids on growing radii, all of the same length.
        const std::int64_t count = std::max<std::int64_t>(layers, 1);
        for (std::int64_t k = 0; k < count; ++k)
            AddHelix(out, N, iR + static_cast<double>(k) * dR, wpl, 0, length / wpl, 0, {0, 0, 0},
                     false, true);
        return;
    }
    // Flat spirals of `layers` windings, stacked downward along z with spacing dR and
    // centred on z = 0.
    const double f = (w_per_layer % 2 != 0) ? static_cast<double>(w_per_layer / 2) * dR
                                            : (wpl / 2 - 1) * dR + dR / 2;
    for (std::int64_t k = 0; k < w_per_layer; ++k)
        AddHelix(out, N, iR, static_cast<double>(layers), dR, 0, 0,
                 {0, 0, f - static_cast<double>(k) * dR}, false, true);
}

void BuildWire(GeneratorCall& call) {
    const int N = call.Count(1);
    const double length = call.Real(2);
    TElement_Type& out = call.elements;
    out.clear();
    GrowElements(out, N);
    const double step = length / N;
    for (int k = 0; k < N; ++k) {
        TElement& e = out[static_cast<std::size_t>(k)];
        e.pos = {step * k - length / 2, 0, 0};
        e.dir = {step, 0, 0};
    }
}

void BuildArc(GeneratorCall& call) {
    AddArc(call.elements, call.Count(1), call.Real(2), call.Real(3), 0, {0, 0, 0}, false, false);
}

void BuildArc2(GeneratorCall& call) {
    const int N = call.Count(1);
    const double R = call.Real(2);
    const double angle = call.Real(3);
    const double offset = call.Real(4);
    const TPoint3D centre{call.Real(5), call.Real(6), call.Real(7)};
    const bool mirror = call.Rounded(8) == 1;
    AddArc(call.elements, N, R, angle, offset, centre, mirror, false);
}

void BuildCakeCoil(GeneratorCall& call) {
    const int N = call.Count(1);
    const double R1 = call.Real(2);
    const double R2 = call.Real(3);
    const double angle = call.Real(4);
    const double e = angle / 2;
    TElement_Type& out = call.elements;
    out.clear();
    AddArc(out, N, R1, angle, -e, {0, 0, 0}, false, true);
    AddLine(out, OnCylinder(R1, e, 0), OnCylinder(R2, e, 0), N, true);
    AddArc(out, N, R2, angle, 360 - e, {0, 0, 0}, true, true);
    AddLine(out, OnCylinder(R2, -e, 0), OnCylinder(R1, -e, 0), N, true);
}

void BuildRect(GeneratorCall& call) {
    const int N = call.Count(1);
    const double a = call.Real(2) / 2;
    const TPoint3D corners[] = {{a, -a, 0}, {-a, -a, 0}, {-a, a, 0}, {a, a, 0}, {a, -a, 0}};
    call.elements.clear();
    for (int k = 0; k < 4; ++k) AddLine(call.elements, corners[k], corners[k + 1], N, true);
}

void BuildRoundRect(GeneratorCall& call) {
    const int N = call.Count(1);
    const double sX = call.Real(2);
    const double sY = call.Real(3);
    const std::int64_t windings = call.Rounded(4);
    const double Rsize = call.Real(5);
    const double s = std::abs(call.Real(6));
    if (windings == 0) {
        call.keep_previous = true;
        return;
    }
    TElement_Type& out = call.elements;
    out.clear();
    if (Rsize == 0) {
        // A rectangular spiral: each winding ends where the next, larger one starts.
        for (std::int64_t i = 0; i < windings; ++i) {
            const double di = static_cast<double>(i);
            const double g = sX / 2 + di * s;
            const double h = sY / 2 + di * s;
            const TPoint3D p[] = {{i == 0 ? g : g - s, -h, 0},
                                  {-g, -h, 0},
                                  {-g, h, 0},
                                  {g, h, 0},
                                  {g, windings == 1 ? -h : -h - s, 0}};
            for (int k = 0; k < 4; ++k) AddLine(out, p[k], p[k + 1], N, true);
        }
        return;
    }
    double r0 = std::abs(Rsize);
    if (sX <= 2.01 * r0) r0 = sX / 2.01;
    if (sY <= 2.01 * r0) r0 = sY / 2.01;
    const double m = sX / 2 - r0;
    const double q = sY / 2 - r0;
    const double y_end = windings == 1 ? -q : -q - s;
    for (std::int64_t i = 0; i < windings; ++i) {
        const double l = r0 + static_cast<double>(i) * s;
        const double o = q + l;
        const double t = m + l;
        AddLine(out, {m, -o, 0}, {-m, -o, 0}, N, true);
        AddArc(out, N, l, 90, 180, {-m, -q, 0}, false, true);
        AddLine(out, {-t, -q, 0}, {-t, q, 0}, N, true);
        AddArc(out, N, l, 90, 270, {-m, q, 0}, false, true);
        AddLine(out, {-m, o, 0}, {m, o, 0}, N, true);
        AddArc(out, N, l, 90, 0, {m, q, 0}, false, true);
        AddLine(out, {t, q, 0}, {t, y_end, 0}, N, true);
        // A single winding closes on itself; several windings lead into the next one and
        // the last stays open.
        if (windings == 1 || i < windings - 1)
            AddArc(out, N, l, 90, 90, {m, y_end, 0}, false, true);
    }
}

// No windings: the previous elements stay. A rectangular spiral has four sides of N
// elements per winding; a rounded one four sides and three corners, and a fourth corner
// on every winding but the last of several.
double CountRoundRect(const GeneratorCall& call) {
    const double N = call.Count(1);
    const double windings = static_cast<double>(call.Rounded(4));
    if (windings < 1) return 0;
    if (call.Real(5) == 0) return 4 * N * windings;
    return windings == 1 ? 8 * N : 8 * N * windings - N;
}

// Seven sides per winding and a link into the next winding, at least two windings.
double CountOctagon(const GeneratorCall& call) {
    const double windings = std::max(static_cast<double>(call.Rounded(4)), 2.0);
    return call.Count(1) * (8 * windings - 1);
}

void BuildOctagon(GeneratorCall& call) {
    AddOctagon(call.elements,
               {call.Count(1), call.Real(2), call.Real(3), call.Rounded(4), call.Real(5),
                call.Real(6), call.Real(7), call.Whole(8), call.Real(9)});
}

void AddOctagon(TElement_Type& out, const OctagonSettings& settings) {
    const int N = settings.N;
    const double sX = settings.sX;
    const double sY = settings.sY;
    const std::int64_t windings = std::max<std::int64_t>(settings.windings, 2);
    const double Csize = settings.Csize;
    const double s = std::abs(settings.s);
    double corr = settings.corr;
    const std::int32_t mirror = settings.mirror;
    const double asym = settings.asym;
    if (std::abs(corr) >= 90) corr = 89;
    const double c0 = std::max(Csize, 0.5);
    const double o = s * std::tan(corr * kDeg);
    const double a = asym / std::sqrt(2.0);
    const double hx = sX / 2 - c0;
    const double hy = sY / 2 - c0;
    auto corners = [&](std::int64_t w, TPoint3D(&P)[8]) {
        const double i = static_cast<double>(w);
        const double X = sX / 2 + i * s;
        const double Y = sY / 2 + i * s;
        P[0] = {hx + i * o - a, -Y + a, 0};
        P[1] = {-hx - i * o, -Y, 0};
        P[2] = {-X, -hy - i * o, 0};
        P[3] = {-X + a, hy + i * o - a, 0};
        P[4] = {-hx - i * o + a, Y - a, 0};
        P[5] = {hx + i * o, Y, 0};
        P[6] = {X, hy + i * o, 0};
        P[7] = {X - a, -(hy + (i + 1) * o) - s + a, 0};
    };
    out.clear();
    TPoint3D P[8];
    TPoint3D next[8];
    corners(0, P);
    for (std::int64_t i = 0; i < windings; ++i) {
        for (int k = 0; k < 7; ++k) AddLine(out, P[k], P[k + 1], N, true);
        if (i + 1 < windings) {
            corners(i + 1, next);
            AddLine(out, P[7], next[0], N, true);
            std::copy(std::begin(next), std::end(next), std::begin(P));
        }
    }
    const TMatrix3D turn = CreateRotation({0, 0, 1}, 45 * kDeg);
    const double mx = (mirror == 1 || mirror == 3) ? -1 : 1;
    const double my = (mirror == 2 || mirror == 3) ? -1 : 1;
    for (TElement& e : out) {
        e.pos = Transform(e.pos, turn);
        e.dir = Transform(e.dir, turn);
        e.pos.X *= mx;
        e.dir.X *= mx;
        e.pos.Y *= my;
        e.dir.Y *= my;
    }
}

void BuildCurvedRect(GeneratorCall& call) {
    const int N = call.Count(1);
    const double size = call.Real(2);
    const double R = call.Real(3);
    const double angle = call.Real(4);
    call.elements.clear();
    AddCurvedRect(call.elements, N, size, R, angle);
}

// Two sides and two arcs of N elements, four radial pieces of 2.
double CountNestedCurvedRect(const GeneratorCall& call) {
    return 4.0 * call.Count(1) + 8;
}

void BuildNestedCurvedRect(GeneratorCall& call) {
    const int N = call.Count(1);
    const double size = call.Real(2);
    const double Ri = call.Real(3);
    const double Ro = call.Real(4);
    const double angle = call.Real(5);
    const double e = angle / 2;
    const double phi1 = 90 - e;
    const double phi2 = 90 + e;
    const double a = size / 2;
    TElement_Type& out = call.elements;
    out.clear();
    AddLine(out, OnCylinder(Ri, phi1, a), OnCylinder(Ri, phi1, -a), N, true);
    AddLine(out, OnCylinder(Ri, phi1, -a), OnCylinder(Ro, phi1, -a), 2, true);
    AddArc(out, N, Ro, angle, 270 - e, {0, 0, a}, true, true);
    AddLine(out, OnCylinder(Ro, phi2, -a), OnCylinder(Ri, phi2, -a), 2, true);
    AddLine(out, OnCylinder(Ri, phi2, -a), OnCylinder(Ri, phi2, a), N, true);
    AddLine(out, OnCylinder(Ri, phi2, a), OnCylinder(Ro, phi2, a), 2, true);
    AddArc(out, N, Ro, angle, 90 - e, {0, 0, -a}, false, true);
    AddLine(out, OnCylinder(Ro, phi1, a), OnCylinder(Ri, phi1, a), 2, true);
}

// Four elements per value of the first entry's data set ([1] when it is not found).
double CountListed(const GeneratorCall& call) {
    const std::int64_t listN = call.Rounded(2);
    const std::int64_t entries = (static_cast<std::int64_t>(call.words.size()) - 3) / 3;
    if (listN < 1 || listN > entries) return 0;
    const int index = LookUpData(call.ws, call.words[5]);
    if (index < 0) return 4;
    const TSData& set = call.ws.memory.data[static_cast<std::size_t>(index)];
    return 4.0 * static_cast<double>(set.data.size());
}

void BuildListed(GeneratorCall& call) {
    const double size = call.Real(1);
    const std::int64_t listN = call.Rounded(2);
    const std::size_t words = call.words.size();
    const std::int64_t entries = (static_cast<std::int64_t>(words) - 3) / 3;
    if (listN < 1 || listN > entries) {
        RejectSettings(call);
        return;
    }
    std::vector<TListedConductor> list(static_cast<std::size_t>(listN));
    for (std::size_t k = 0; k < list.size(); ++k) {
        const std::size_t w = 3 + 3 * k;
        list[k].start[0] = static_cast<float>(call.Real(w));
        list[k].start[1] = static_cast<float>(call.Real(w + 1));
        list[k].data = ListedData(call.ws, call.words[w + 2]);
    }

    // Only the first entry shapes the conductor: an n x n grid of small loops on the
    // cylinder of radius size² around the y axis, one loop per data value, its
    // circulation given by bit 0 of the value.
    const TByte1DArray& data = list[0].data;
    const std::size_t L = data.size();
    const std::int64_t n = RoundHalfEven(std::sqrt(static_cast<double>(L)));
    const double R = size * size;
    auto Q = [&](std::int64_t c, std::int64_t r) {
        const double phi = 2 * kPi * static_cast<double>(c) / static_cast<double>(n);
        return TPoint3D{R * std::sin(phi), size * static_cast<double>(r - n / 2),
                        R * std::cos(phi)};
    };
    TElement_Type& out = call.elements;
    out.clear();
    GrowElements(out, 4.0 * static_cast<double>(L));
    std::size_t cell = 0;
    for (std::int64_t r = 0; r < n && cell < L; ++r) {
        for (std::int64_t c = 0; c < n && cell < L; ++c, ++cell) {
            TPoint3D p[4] = {Q(c, r), Q(c + 1, r), Q(c + 1, r + 1), Q(c, r + 1)};
            if (data[cell] & 1) std::reverse(std::begin(p), std::end(p));
            for (int k = 0; k < 4; ++k) {
                TElement& e = out[4 * cell + static_cast<std::size_t>(k)];
                e.pos = p[k];
                e.dir = p[(k + 1) % 4] - p[k];
            }
        }
    }

    const std::size_t modifier = 3 + 3 * list.size();
    if (modifier < words) ApplyModifier(out, call.words[modifier]);
}

namespace {

// Whether a Lines line has the words its counts announce: #points points of three words
// and #lines pairs of indices.
bool LinesFit(std::int64_t points, std::int64_t lines, std::size_t words) {
    const std::int64_t available = static_cast<std::int64_t>(words) - 4;
    return points >= 0 && lines >= 0 && points <= available / 3 &&
           lines <= (available - 3 * points) / 2;
}

} // namespace

// #sub elements per line; 0 for a line the builder refuses (words missing, an index that
// is no point).
double CountLines(const GeneratorCall& call) {
    const int sub = call.Count(1);
    const std::int64_t points = call.Rounded(2);
    const std::int64_t lines = call.Rounded(3);
    if (!LinesFit(points, lines, call.words.size())) return 0;
    const std::size_t first_pair = 4 + 3 * static_cast<std::size_t>(points);
    for (std::size_t k = 0; k < 2 * static_cast<std::size_t>(lines); ++k) {
        const std::int64_t index = call.Rounded(first_pair + k);
        if (index < 0 || index >= points) return 0;
    }
    return static_cast<double>(lines) * sub;
}

void BuildLines(GeneratorCall& call) {
    const int sub = call.Count(1);
    const std::int64_t points = call.Rounded(2);
    const std::int64_t lines = call.Rounded(3);
    if (!LinesFit(points, lines, call.words.size())) {
        RejectSettings(call);
        return;
    }
    std::vector<TPoint3D> p(static_cast<std::size_t>(points));
    for (std::size_t k = 0; k < p.size(); ++k)
        p[k] = {call.Real(4 + 3 * k), call.Real(5 + 3 * k), call.Real(6 + 3 * k)};
    const std::size_t first_pair = 4 + 3 * p.size();
    std::vector<std::int64_t> index(static_cast<std::size_t>(2 * lines));
    for (std::size_t k = 0; k < index.size(); ++k) {
        index[k] = call.Rounded(first_pair + k);
        if (index[k] < 0 || index[k] >= points) {
            RejectSettings(call);
            return;
        }
    }
    TElement_Type& out = call.elements;
    out.clear();
    for (std::size_t k = 0; k < index.size(); k += 2)
        AddLine(out, p[static_cast<std::size_t>(index[k])],
                p[static_cast<std::size_t>(index[k + 1])], sub, true);
}

} // namespace orbweave
