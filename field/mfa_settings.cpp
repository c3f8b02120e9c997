// Field-arrow arrays: the list operations, the settings language that generates the sample
// points, and the field update.
#include "core/errors.h"
#include "core/formula.h"
#include "core/list_lookup.h"
#include "core/machine_memory.h"
#include "core/matrix3d.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "core/unique_name.h"
#include "field/mfa.h"
#include "model/list_deletion.h"
#include "model/progress_note.h"
#include "model/record_lookup.h"
#include "model/script_memory.h"
#include "model/workspace.h"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <functional>
#include <limits>
#include <string_view>

namespace orbweave {

namespace {

double Number(const std::string& piece) {
    return StrToFloat(piece);
}

// A count is read as a number and rounded, halves to the even neighbour.
std::int64_t Count(const std::string& piece) {
    return RoundHalfEven(StrToFloat(piece));
}

std::int32_t Saturated(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// One axis of a grid: n nodes d apart, centred on the origin. a0 = -(n div 2)·d, moved
// by d/2 for even n, so n = 3 gives -d, 0, d and n = 4 gives -1,5d … 1,5d.
struct Axis {
    std::int32_t n = 0;
    double d = 0;
    double a0 = 0;

    Axis(std::int64_t count, double spacing) : d(spacing) {
        n = static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, kMaxMFAElements));
        a0 = -static_cast<double>(n / 2) * d;
        if (n % 2 == 0) a0 += d / 2;
    }
    double At(std::int32_t i) const { return a0 + i * d; }
};

// Refuses, before anything is allocated, an array that could never be held: more points
// than an index reaches, or more memory than half of the machine's (each point's record,
// its arrow and its kept unit field of one conductor at least).
void CheckSize(double elements) {
    if (elements > static_cast<double>(kMaxMFAElements)) throw InputError("MFA grid too large");
    constexpr double kBytesPerPoint = sizeof(TMFAelement) + 2 * sizeof(TPoint3D);
    CheckMemoryBudget(elements * kBytesPerPoint,
                      "the array would have " + FloatToStr(elements) + " points");
}

TMFAelement Element(const TPoint3D& pos, const TIVector3D& indices) {
    TMFAelement e;
    e.pos = pos;
    e.indices = indices;
    return e;
}

// Appends the node alone (plain arrays) or its group of seven (gradient arrays): the
// node, then the node shifted by a third of the spacing along -x, +x, -y, +y, -z, +z.
void AppendNode(TMFA& m, const TPoint3D& p, const TIVector3D& ix, bool gradient,
                const TPoint3D& spacing) {
    m.data.push_back(Element(p, ix));
    if (!gradient) return;
    const double sx = spacing.X / 3, sy = spacing.Y / 3, sz = spacing.Z / 3;
    m.data.push_back(Element({p.X - sx, p.Y, p.Z}, ix));
    m.data.push_back(Element({p.X + sx, p.Y, p.Z}, ix));
    m.data.push_back(Element({p.X, p.Y - sy, p.Z}, ix));
    m.data.push_back(Element({p.X, p.Y + sy, p.Z}, ix));
    m.data.push_back(Element({p.X, p.Y, p.Z - sz}, ix));
    m.data.push_back(Element({p.X, p.Y, p.Z + sz}, ix));
}

double EllipsoidValue(const TPoint3D& p, double rx, double ry, double rz) {
    return p.X * p.X / (rx * rx) + p.Y * p.Y / (ry * ry) + p.Z * p.Z / (rz * rz);
}

// The six leading numbers of every grid line: node counts and spacing, read in order.
struct GridHead {
    Axis x, y, z;
    TPoint3D spacing;
};

GridHead ReadGridHead(const std::vector<std::string>& p) {
    const std::int64_t cx = Count(p[1]), cy = Count(p[2]), cz = Count(p[3]);
    const TPoint3D spacing{Number(p[4]), Number(p[5]), Number(p[6])};
    return {Axis(cx, spacing.X), Axis(cy, spacing.Y), Axis(cz, spacing.Z), spacing};
}

// Cuboid and ellipsoid grids: nodes x fastest, then y, then z. `inside` (when given)
// decides which nodes are used.
void GenerateGrid(TMFA& m, const GridHead& g, std::uint8_t gradient,
                  const std::function<bool(const TPoint3D&)>& inside) {
    const double nodes = static_cast<double>(g.x.n) * g.y.n * g.z.n;
    CheckSize(gradient != 0 ? 7 * nodes : nodes);
    m.gradientview = gradient;
    m.MCube_size = {g.x.n, g.y.n, g.z.n};
    m.MCube_res = g.spacing;
    m.MCubeData = TReal3DArray{};
    if (nodes == 0) return; // an axis without nodes: no point, and no loop over the others
    if (!inside) m.data.reserve(static_cast<std::size_t>(nodes) * (gradient != 0 ? 7 : 1));
    for (std::int32_t iz = 0; iz < g.z.n; ++iz)
        for (std::int32_t iy = 0; iy < g.y.n; ++iy)
            for (std::int32_t ix = 0; ix < g.x.n; ++ix) {
                const TPoint3D pos{g.x.At(ix), g.y.At(iy), g.z.At(iz)};
                if (inside && !inside(pos)) continue;
                AppendNode(m, pos, {ix, iy, iz}, gradient != 0, g.spacing);
            }
}

// Hollow ellipsoid: nodes z fastest, then y, then x; inside the outer ellipsoid and
// outside the inner one. The iso-surface grid of the array is left as it was.
void GenerateHollowEllipsoid(TMFA& m, const std::vector<std::string>& p) {
    const GridHead g = ReadGridHead(p);
    const Axis &x = g.x, &y = g.y, &z = g.z;
    const double rx = Number(p[7]), ry = Number(p[8]), rz = Number(p[9]);
    const double rx2 = Number(p[10]), ry2 = Number(p[11]), rz2 = Number(p[12]);
    CheckSize(static_cast<double>(x.n) * y.n * z.n);
    if (x.n == 0 || y.n == 0 || z.n == 0) return;
    for (std::int32_t ix = 0; ix < x.n; ++ix)
        for (std::int32_t iy = 0; iy < y.n; ++iy)
            for (std::int32_t iz = 0; iz < z.n; ++iz) {
                const TPoint3D pos{x.At(ix), y.At(iy), z.At(iz)};
                if (EllipsoidValue(pos, rx, ry, rz) <= 1 && EllipsoidValue(pos, rx2, ry2, rz2) > 1)
                    m.data.push_back(Element(pos, {ix, iy, iz}));
            }
}

// CUSTOM: n points from one formula triple (evaluated at x = y = i, z = SR) or from n
// explicit triples. Returns false when the piece count fits neither form.
bool GenerateCustom(TMFA& m, const std::vector<std::string>& p, std::int32_t SR) {
    if (p.size() < 2) return false;
    const std::int64_t n = Count(p[1]);
    const auto pieces = static_cast<std::int64_t>(p.size());
    auto eval = [&](const std::string& f, std::int64_t i) {
        const auto v = static_cast<double>(i);
        return EvaluateFormula(f, v, v, static_cast<double>(SR), SR);
    };
    auto point = [&](std::int64_t i, const std::string& fx, const std::string& fy,
                     const std::string& fz) {
        const TPoint3D pos{eval(fx, i), eval(fy, i), eval(fz, i)};
        m.data.push_back(Element(pos, {static_cast<std::int32_t>(i), 0, 0}));
    };
    if (pieces == 5) {
        CheckSize(static_cast<double>(n));
        for (std::int64_t i = 0; i < n; ++i) point(i, p[2], p[3], p[4]);
        return true;
    }
    if (n >= 0 && n <= pieces && pieces == 3 * n + 2) {
        for (std::int64_t i = 0; i < n; ++i) {
            const auto at = static_cast<std::size_t>(2 + 3 * i);
            point(i, p[at], p[at + 1], p[at + 2]);
        }
        return true;
    }
    return false;
}

std::uint8_t GradientOf(std::string_view prefix) {
    if (prefix.empty()) return 0;
    if (prefix == "GX") return 1;
    if (prefix == "GY") return 2;
    if (prefix == "GZ") return 3;
    if (prefix == "G") return 4;
    return 255;
}

// The ensemble's magnetization (the first sub-particle of every particle's history).
bool CopyFromEnsemble(const TEnsemble& ens, TMFA& m) {
    return CopyEnsembleMagnetization(ens.MFA, ens.lastM, m.mnp_index_vis, m);
}

} // namespace

bool CopyEnsembleMagnetization(const TMFA& ensemble_points, const std::vector<TPoint1DArray>& lastM,
                               std::int32_t component, TMFA& out) {
    out.data.resize(ensemble_points.data.size());
    out.MCube_size = ensemble_points.MCube_size;
    out.MCube_res = ensemble_points.MCube_res;
    for (std::size_t i = 0; i < lastM.size(); ++i) {
        if (i >= ensemble_points.data.size() || lastM[i].empty()) return false;
        TMFAelement& e = out.data[i];
        e.pos = ensemble_points.data[i].pos;
        e.indices = ensemble_points.data[i].indices;
        const TPoint3D M = lastM[i][0];
        switch (component) {
        case 0:
            e.dir = M;
            break;
        case 1:
            e.dir = {M.X, 0, 0};
            break;
        case 2:
            e.dir = {0, M.Y, 0};
            break;
        case 3:
            e.dir = {0, 0, M.Z};
            break;
        case 4:
            e.dir = {M.X, M.Y, 0};
            break;
        case 5:
            e.dir = {M.X, 0, M.Z};
            break;
        case 6:
            e.dir = {0, M.Y, M.Z};
            break;
        default:
            break;
        }
    }
    return true;
}

int AddMFA(Workspace& ws, const std::string& settings) {
    const std::size_t index = ws.mfas.size();
    ws.mfas.emplace_back();
    TMFA& m = ws.mfas.back();
    m.name = UniqueName(ws.mfas, "MFA", index);
    m.isVisible = true;
    m.autoupdate = false;
    m.changed = true;
    m.settings = settings;
    ParseMFASettings(ws, static_cast<int>(index));
    return static_cast<int>(index);
}

void ParseMFASettings(Workspace& ws, int index) {
    TMFA* found = FindMFA(ws, index);
    if (!found) return;
    TMFA& m = *found;
    m.cond_inf.clear();
    m.cond_count = 0;
    m.data.clear();
    m._data.clear();
    m.mnp_index = -1;
    m.mnp_index_vis = 0;
    m.gradientview = 0;

    std::vector<std::string> p = SplitText(m.settings, " ", kTrimBoth, true, false);
    // A last word "MCube" switches the array's iso-surface display on, "NoMCube" off;
    // the rest of the line is read without it.
    if (!p.empty()) {
        const std::string last = AsciiUpper(p.back());
        if (last == "MCUBE" || last == "NOMCUBE") {
            m.MCube = last == "MCUBE";
            p.pop_back();
        }
    }
    if (p.empty()) return;
    const std::string keyword = AsciiUpper(p[0]);
    const std::string_view key = keyword;
    const std::size_t n = p.size();

    bool handled = false;
    if (key.ends_with("CUBOID")) {
        const std::uint8_t g = GradientOf(key.substr(0, key.size() - 6));
        if (g != 255 && n >= 7) {
            GenerateGrid(m, ReadGridHead(p), g, nullptr);
            handled = true;
        }
    } else if (key == "HOLLOWELLIPSOID") {
        if (n >= 13) {
            GenerateHollowEllipsoid(m, p);
            handled = true;
        }
    } else if (key.ends_with("ELLIPSOID")) {
        const std::uint8_t g = GradientOf(key.substr(0, key.size() - 9));
        if (g != 255 && n >= 10) {
            const GridHead head = ReadGridHead(p);
            const double rx = Number(p[7]), ry = Number(p[8]), rz = Number(p[9]);
            GenerateGrid(m, head, g,
                         [&](const TPoint3D& pos) { return EllipsoidValue(pos, rx, ry, rz) <= 1; });
            handled = true;
        }
    } else if (key == "CUSTOM") {
        handled = GenerateCustom(m, p, ws.settings.SR);
    } else if (key == "MNP") {
        if (n == 2 || n == 3) {
            m.mnp_index = Saturated(Count(p[1]));
            m.mnp_index_vis = n == 3 ? Saturated(Count(p[2])) : 0;
            handled = true;
        }
    }
    if (handled) m.changed = true;
}

void update_MFA(Workspace& ws, int index) {
    TMFA* found = FindMFA(ws, index);
    if (!found) return;
    TMFA& m = *found;
    if (m.mnp_index != -1) {
        ScriptLog(ws, "update_MFA.mnp_index " + IntToStr(index), false);
        const bool copied =
            m.mnp_index >= 0 && static_cast<std::size_t>(m.mnp_index) < ws.ensembles.size() &&
            CopyFromEnsemble(ws.ensembles[static_cast<std::size_t>(m.mnp_index)], m);
        if (!copied) {
            m.mnp_index = -1;
            return;
        }
    } else if (m.vis_mode != kMFACustom) {
        ScriptLog(ws, "update_MFA.changed " + IntToStr(index), false);
        Compute_MFA2(ws, m, ws.settings.MT_useV2);
    }
    m.changed = false;
    m.changed3D = true;
}

void ChangeMFASettings(Workspace& ws, int index, const std::string& text) {
    TMFA* found = FindMFA(ws, index);
    if (!found) return;
    if (!TrimBlanks(text).empty()) found->settings = text;
    ParseMFASettings(ws, index);
    WithPrecalculationNote(ws.host, found->changed, "MFA [" + IntToStr(index) + "]",
                           [&] { update_MFA(ws, index); });
}

void NormalizeMFA(Workspace& ws, int index) {
    TMFA* found = FindMFA(ws, index);
    if (!found) return;
    double largest = 0;
    for (const TMFAelement& e : found->data) largest = std::max(largest, Length(e.dir));
    if (largest == 0) return;
    for (TMFAelement& e : found->data) e.dir = e.dir / largest;
}

void ApplyMFAField(Workspace& ws, int index, const TMatrix& M, const TPoint3D& o) {
    TMFA* found = FindMFA(ws, index);
    if (!found) return;
    TMFA& m = *found;
    m.vis_mode = kMFACustom;
    m.scale = 1;
    for (TMFAelement& e : m.data) {
        const double x = e.pos.X, y = e.pos.Y, z = e.pos.Z;
        e.dir = o + TPoint3D{x * M.m11 + y * M.m21 + z * M.m31, x * M.m12 + y * M.m22 + z * M.m32,
                             x * M.m13 + y * M.m23 + z * M.m33};
    }
    NormalizeMFA(ws, index);
    m.changed = false;
    m.changed3D = true;
}

namespace {

using Matrix3 = std::array<std::array<double, 3>, 3>;

// The eigenvalues and unit eigenvectors (columns of V) of a symmetric 3×3 matrix, by
// Jacobi rotations: A = V·diag(lambda)·Vᵀ.
void SymmetricEigen(Matrix3 A, std::array<double, 3>& lambda, Matrix3& V) {
    V = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = A[0][1] * A[0][1] + A[0][2] * A[0][2] + A[1][2] * A[1][2];
        const double all = off + A[0][0] * A[0][0] + A[1][1] * A[1][1] + A[2][2] * A[2][2];
        if (off <= 1e-30 * all) break;
        for (int p = 0; p < 2; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                if (A[p][q] == 0) continue;
                // The rotation in the (p, q) plane that zeroes A[p][q].
                const double theta = (A[q][q] - A[p][p]) / (2 * A[p][q]);
                const double t =
                    (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 3; ++k) {
                    const double akp = A[k][p], akq = A[k][q];
                    A[k][p] = c * akp - s * akq;
                    A[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = A[p][k], aqk = A[q][k];
                    A[p][k] = c * apk - s * aqk;
                    A[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k) {
                    const double vkp = V[k][p], vkq = V[k][q];
                    V[k][p] = c * vkp - s * vkq;
                    V[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    lambda = {A[0][0], A[1][1], A[2][2]};
}

} // namespace

MFALinearField FitMFALinearField(const Workspace& ws, int index) {
    const TMFA& m = EntryAt(ws.mfas, index, "field-arrow array");
    if (m.data.empty())
        throw InputError("the field-arrow array [" + IntToStr(index) + "] has no elements");
    // Centred on the mean position and the mean field, the fit is M = C⁺·G with C the
    // scatter of the positions and G their cross scatter with the field; o follows from
    // the means. Centring keeps C well conditioned for arrays far from the origin.
    const double n = static_cast<double>(m.data.size());
    TPoint3D centre, mean_field;
    for (const TMFAelement& e : m.data) {
        centre += e.pos;
        mean_field += e.dir;
    }
    centre = centre / n;
    mean_field = mean_field / n;
    Matrix3 C{}, G{};
    for (const TMFAelement& e : m.data) {
        const TPoint3D d = e.pos - centre, b = e.dir - mean_field;
        const double dv[3] = {d.X, d.Y, d.Z}, bv[3] = {b.X, b.Y, b.Z};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) {
                C[i][k] += dv[i] * dv[k];
                G[i][k] += dv[i] * bv[k];
            }
    }
    std::array<double, 3> lambda{};
    Matrix3 V{};
    SymmetricEigen(C, lambda, V);
    // The pseudo-inverse: directions whose spread is below a relative 1e-12 of the largest
    // count as no spread at all.
    const double largest = std::max({lambda[0], lambda[1], lambda[2]});
    Matrix3 Cplus{};
    for (int j = 0; j < 3; ++j) {
        if (!(lambda[j] > 1e-12 * largest)) continue;
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) Cplus[i][k] += V[i][j] * V[k][j] / lambda[j];
    }
    Matrix3 F{};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j) F[i][k] += Cplus[i][j] * G[j][k];
    MFALinearField fit;
    fit.M =
        TMatrix{F[0][0], F[0][1], F[0][2], F[1][0], F[1][1], F[1][2], F[2][0], F[2][1], F[2][2]};
    const TPoint3D c = centre;
    fit.o = mean_field - TPoint3D{c.X * F[0][0] + c.Y * F[1][0] + c.Z * F[2][0],
                                  c.X * F[0][1] + c.Y * F[1][1] + c.Z * F[2][1],
                                  c.X * F[0][2] + c.Y * F[1][2] + c.Z * F[2][2]};
    return fit;
}

void ResetMFAKept(Workspace& ws, int index) {
    TMFA* found = FindMFA(ws, index);
    if (!found) return;
    found->_data.clear();
    found->_data2.clear();
    found->_dummy = 0;
    found->_W = 0;
}

void DeleteMFA(Workspace& ws, int index) {
    if (!FindMFA(ws, index)) return;
    ws.mfas.erase(ws.mfas.begin() + index);
}

void DeleteAllMFAs(Workspace& ws) {
    ws.mfas.clear();
}

bool AskDeleteMFAs(Workspace& ws, std::span<const int> indices) {
    return DeleteSelectionAsked(ws, indices, " MFA(s)", [&](int i) { DeleteMFA(ws, i); });
}

bool AskDeleteAllMFAs(Workspace& ws) {
    return DeleteAllAsked(ws, ws.mfas, "Delete all MFAs?", [&] { DeleteAllMFAs(ws); });
}

} // namespace orbweave
