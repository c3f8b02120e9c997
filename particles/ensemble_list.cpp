// The ensemble list: list operations, the particle distribution language, placement,
// updates, display crosses and the MNP tab's actions.
#include "particles/ensemble_list.h"

#include "conductors/change_marks.h"
#include "conductors/conductor_list.h"
#include "conductors/precalculation.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/formula.h"
#include "core/list_lookup.h"
#include "core/number_format.h"
#include "core/random.h"
#include "core/text_split.h"
#include "core/unique_name.h"
#include "field/mfa.h"
#include "model/list_deletion.h"
#include "model/record_lookup.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "particles/magnetization.h"
#include "particles/motion.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <system_error>

namespace orbweave {

namespace {

namespace fs = std::filesystem;

// Counts are read as reals and rounded, halves to the even neighbour. Negative counts make
// nothing, and counts too large to round are held at 1e18, far above kMaxEnsembleParticles, so that
// the size check refuses them.
std::int64_t Size(const std::string& word) {
    const double v = StrToFloat(word);
    if (v >= 1e18) return 1'000'000'000'000'000'000;
    if (v <= 0) return 0;
    return RoundHalfEven(v);
}

// Empties the particles together with their sample points and the points' unit fields.
void EmptyParticles(TEnsemble& e) {
    e.mnps.clear();
    e.MFA.cond_inf.clear();
    e.MFA.cond_count = 0;
    e.MFA.data.clear();
}

// Refuses a request for more particles than kMaxEnsembleParticles, telling the user why.
bool Affordable(Workspace& ws, double particles) {
    if (particles <= static_cast<double>(kMaxEnsembleParticles)) return true;
    ws.host.AddMessage(std::string("MNP distribution refused: ") + FloatToStr(particles) +
                       " particles exceed the limit of " + IntToStr(kMaxEnsembleParticles));
    return false;
}

// Mean and variance of the weights: read from words `at` and `at + 1` when the line has
// exactly `length` words, else 1 and 0.
struct Weights {
    double m = 1;
    double v = 0;
};

Weights ReadWeights(const std::vector<std::string>& w, std::size_t at, std::size_t length) {
    Weights out;
    if (w.size() == length) {
        out.m = StrToFloat(w[at]);
        out.v = StrToFloat(w[at + 1]);
    }
    return out;
}

double DrawWeight(const Weights& wt) {
    return wt.m - wt.v / 2 + wt.v * RandomUniform();
}

// One weight per particle, drawn in particle order.
void FillWeights(TEnsemble& e, const Weights& wt) {
    e.weightpattern.resize(e.mnps.size());
    for (double& x : e.weightpattern) x = DrawWeight(wt);
}

// The centred grid of the four grid keywords.
struct Grid {
    std::array<std::int64_t, 3> n{};
    std::array<double, 3> d{};
    std::array<double, 3> start{};

    double Cells() const {
        return static_cast<double>(n[0]) * static_cast<double>(n[1]) * static_cast<double>(n[2]);
    }
    TPoint3D At(std::int64_t ix, std::int64_t iy, std::int64_t iz) const {
        return {static_cast<double>(ix) * d[0] + start[0],
                static_cast<double>(iy) * d[1] + start[1],
                static_cast<double>(iz) * d[2] + start[2]};
    }
};

Grid ReadGrid(const std::vector<std::string>& w) {
    Grid g;
    for (std::size_t a = 0; a < 3; ++a) {
        g.n[a] = Size(w[1 + a]);
        g.d[a] = StrToFloat(w[4 + a]);
    }
    for (std::size_t a = 0; a < 3; ++a) {
        g.start[a] = -static_cast<double>(g.n[a] / 2) * g.d[a];
        if (g.n[a] % 2 == 0) g.start[a] += g.d[a] / 2;
    }
    return g;
}

// The axes of each loop order, outermost first (0 = x, 1 = y, 2 = z). An order outside
// 0 … 5 runs as XYZ.
constexpr std::array<std::array<int, 3>, 6> kLoopAxes = {{
    {0, 1, 2}, // XYZ
    {0, 2, 1}, // XZY
    {2, 0, 1}, // ZXY
    {1, 0, 2}, // YXZ
    {1, 2, 0}, // YZX
    {2, 1, 0}, // ZYX
}};

// Visits every cell (ix, iy, iz) in the loop order `ordering`.
template <class Visit> void ForEachCell(const Grid& g, int ordering, Visit&& visit) {
    if (g.Cells() == 0) return;
    const auto& axes = kLoopAxes[ordering >= 0 && ordering < 6 ? ordering : 0];
    std::array<std::int64_t, 3> i{};
    for (i[axes[0]] = 0; i[axes[0]] < g.n[axes[0]]; ++i[axes[0]])
        for (i[axes[1]] = 0; i[axes[1]] < g.n[axes[1]]; ++i[axes[1]])
            for (i[axes[2]] = 0; i[axes[2]] < g.n[axes[2]]; ++i[axes[2]]) visit(i[0], i[1], i[2]);
}

TIVector3D Indices(std::int64_t ix, std::int64_t iy, std::int64_t iz) {
    return {static_cast<std::int32_t>(ix), static_cast<std::int32_t>(iy),
            static_cast<std::int32_t>(iz)};
}

void SetGridInfo(TEnsemble& e, const Grid& g) {
    e.MFA.MCube_size = Indices(g.n[0], g.n[1], g.n[2]);
    e.MFA.MCube_res = {g.d[0], g.d[1], g.d[2]};
    e.MFA.MCubeData = {};
}

// "CUBOID": every cell.
bool MakeCuboid(Workspace& ws, TEnsemble& e, const std::vector<std::string>& w) {
    if (w.size() < 7) {
        EmptyParticles(e);
        return false;
    }
    const Grid g = ReadGrid(w);
    const Weights wt = ReadWeights(w, 7, 9);
    if (!Affordable(ws, g.Cells())) return false;
    const auto cells = static_cast<std::size_t>(g.Cells());
    e.mnps.assign(cells, TParticle{});
    e.MFA.cond_inf.clear();
    e.MFA.cond_count = 0;
    e.MFA.data.assign(cells, TMFAelement{});
    std::size_t p = 0;
    ForEachCell(g, e.data_ordering, [&](std::int64_t ix, std::int64_t iy, std::int64_t iz) {
        e.mnps[p].pos = g.At(ix, iy, iz);
        e.MFA.data[p].indices = Indices(ix, iy, iz);
        ++p;
    });
    SetGridInfo(e, g);
    FillWeights(e, wt);
    return true;
}

// "RANDOMCUBOID": each cell kept when th < a uniform draw, its weight drawn right after.
bool MakeRandomCuboid(Workspace& ws, TEnsemble& e, const std::vector<std::string>& w) {
    if (w.size() < 8) {
        EmptyParticles(e);
        return false;
    }
    const Grid g = ReadGrid(w);
    const double th = StrToFloat(w[7]);
    const Weights wt = ReadWeights(w, 8, 10);
    if (!Affordable(ws, g.Cells())) return false;
    const auto cells = static_cast<std::size_t>(g.Cells());
    e.mnps.assign(cells, TParticle{});
    e.weightpattern.assign(cells, 0.0);
    e.randompattern.assign(cells, 0.0);
    e.MFA.cond_inf.clear();
    e.MFA.cond_count = 0;
    e.MFA.data.assign(cells, TMFAelement{});
    std::size_t p = 0, k = 0;
    ForEachCell(g, e.data_ordering, [&](std::int64_t ix, std::int64_t iy, std::int64_t iz) {
        const double r = RandomUniform();
        if (th < r) {
            const double weight = DrawWeight(wt);
            e.mnps[p].pos = g.At(ix, iy, iz);
            e.weightpattern[p] = weight;
            e.randompattern[k] = weight;
            e.MFA.data[p].indices = Indices(ix, iy, iz);
            ++p;
        } else {
            e.randompattern[k] = 0;
        }
        ++k;
    });
    e.mnps.resize(p);
    e.weightpattern.resize(p);
    SetGridInfo(e, g);
    return true;
}

// "ELLIPSOID" and "HOLLOWELLIPSOID": cells inside (a, b, c) and, when hollow, outside
// (a2, b2, c2).
bool MakeEllipsoid(Workspace& ws, TEnsemble& e, const std::vector<std::string>& w, bool hollow) {
    const std::size_t minimum = hollow ? 13 : 10;
    if (w.size() < minimum) {
        EmptyParticles(e);
        return false;
    }
    const Grid g = ReadGrid(w);
    const double a = StrToFloat(w[7]), b = StrToFloat(w[8]), c = StrToFloat(w[9]);
    double a2 = 0, b2 = 0, c2 = 0;
    if (hollow) {
        a2 = StrToFloat(w[10]);
        b2 = StrToFloat(w[11]);
        c2 = StrToFloat(w[12]);
    }
    const Weights wt = ReadWeights(w, minimum, minimum + 2);
    EmptyParticles(e);
    if (!Affordable(ws, g.Cells())) return false;
    ForEachCell(g, e.data_ordering, [&](std::int64_t ix, std::int64_t iy, std::int64_t iz) {
        const TPoint3D p = g.At(ix, iy, iz);
        const double outer = p.X * p.X / (a * a) + p.Y * p.Y / (b * b) + p.Z * p.Z / (c * c);
        if (!(outer <= 1)) return;
        if (hollow) {
            const double inner =
                p.X * p.X / (a2 * a2) + p.Y * p.Y / (b2 * b2) + p.Z * p.Z / (c2 * c2);
            if (!(inner > 1)) return;
        }
        e.mnps.push_back({p, {}});
        TMFAelement el;
        el.indices = Indices(ix, iy, iz);
        e.MFA.data.push_back(el);
    });
    SetGridInfo(e, g);
    FillWeights(e, wt);
    return true;
}

// "CONDUCTOR": N points spaced evenly along the conductor's path, half a spacing in.
bool MakeConductor(Workspace& ws, TEnsemble& e, int index, const std::vector<std::string>& w) {
    EmptyParticles(e);
    if (w.size() < 3) return false;
    // An index too large to round names no conductor either.
    const double cv = StrToFloat(w[1]);
    const std::int64_t c = std::abs(cv) < 1e18 ? RoundHalfEven(cv) : -1;
    const std::int64_t n = Size(w[2]);
    const double offset = w.size() == 4 ? StrToFloat(w[3]) : 0.0;
    const Weights wt = ReadWeights(w, 4, 6);
    if (!FindConductor(ws, c)) return false;
    const int ci = static_cast<int>(c);
    TConductor& cond = ws.conductors[static_cast<std::size_t>(ci)];
    if (cond.elements.empty()) return false;
    if (!Affordable(ws, static_cast<double>(n))) return false;
    if (cond.changed) RefreshConductor(cond);
    ComputeConnectivity(ws, ci);
    // `e` stays valid: nothing above changes the ensemble list.
    TEnsemble& ens = ws.ensembles[static_cast<std::size_t>(index)];
    ens.ismoving_path_index = ci;
    ens.mnps.assign(static_cast<std::size_t>(n), TParticle{});
    const double N = static_cast<double>(n);
    for (std::int64_t i = 0; i < n; ++i)
        ens.mnps[static_cast<std::size_t>(i)].pos =
            point_on_conductorpath(ws, ci, static_cast<double>(i) / N + 1 / (2 * N) + offset);
    FillWeights(ens, wt);
    return true;
}

// "CUSTOM": N points from three formulas in the particle number, or 3·N listed values.
bool MakeCustom(Workspace& ws, TEnsemble& e, const std::vector<std::string>& w) {
    EmptyParticles(e);
    if (w.size() < 5) return false;
    const std::int64_t n = Size(w[1]);
    const std::int32_t SR = ws.settings.SR;
    const auto eval = [&](const std::string& f, std::int64_t i) {
        const double x = static_cast<double>(i);
        return EvaluateFormula(f, x, x, SR, SR);
    };
    if (w.size() == 5) {
        if (!Affordable(ws, static_cast<double>(n))) return false;
        e.mnps.resize(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i)
            e.mnps[static_cast<std::size_t>(i)].pos = {eval(w[2], i), eval(w[3], i), eval(w[4], i)};
    } else if (static_cast<double>(w.size()) == 3 * static_cast<double>(n) + 2) {
        e.mnps.resize(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i) {
            const auto k = static_cast<std::size_t>(3 * i + 2);
            e.mnps[static_cast<std::size_t>(i)].pos = {eval(w[k], i), eval(w[k + 1], i),
                                                       eval(w[k + 2], i)};
        }
    } else {
        return false;
    }
    return true;
}

// "3DV": a stored point file, looked for in the volume folder, then in the project folder.
bool MakeFromPointFile(Workspace& ws, int index, const std::vector<std::string>& w) {
    if (w.size() < 2) return false;
    // The name may be quoted (a name with blanks, as "save 3dv" stores it); the weights
    // follow it.
    std::string quoted;
    const std::string& line = ws.ensembles[static_cast<std::size_t>(index)].settings;
    const std::size_t after = ReadQuotedFileName(line, line.find_first_not_of(' ') + 3, quoted);
    if (after == std::string::npos) return false;
    const std::vector<std::string> rest =
        SplitText(std::string_view(line).substr(after), " ", kTrimNone, true, false);
    std::vector<std::string> words{w[0], quoted};
    words.insert(words.end(), rest.begin(), rest.end());
    const Weights wt = ReadWeights(words, 2, 4);
    const std::string path = FindDataFile(ws, ReplaceFileExtension(quoted, ".3dv"));
    if (path.empty()) return false;
    std::error_code ec;
    const std::uintmax_t bytes = fs::file_size(path, ec);
    if (!ec && !Affordable(ws, static_cast<double>(bytes / 24))) return false;
    SetEnsemblePoints(ws, index, ws.files.read_points_3dv(path));
    FillWeights(ws.ensembles[static_cast<std::size_t>(index)], wt);
    return true;
}

bool IsVolumeKeyword(const std::string& k) {
    return k == "NII" || k == "GZ" || k == "IMG" || k == "HDR";
}

// "NII", "GZ", "IMG", "HDR": one particle per voxel above the threshold, at the voxel's
// corner (x·px, y·py, z·pz), weighted by the voxel's value. The file is w1 + "." + w0 as
// typed ("gz brain.nii" names brain.nii.gz; failing that, w0 in lower case), looked for in
// the volume folder, then in the project folder (a path given in full is taken as it is). In a 4-D
// image w2 picks the volume, a fraction interpolating linearly between two neighbours. The image's
// errors reach the caller with the particles already emptied.
bool MakeFromVolume(Workspace& ws, int index, const std::vector<std::string>& w) {
    EmptyParticles(ws.ensembles[static_cast<std::size_t>(index)]);
    if (w.size() < 2) return false;
    // The extension as typed, then in lower case ("NII brain" finds brain.nii on a
    // system whose file names tell the cases apart).
    std::string lower = w[0];
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string path;
    for (const std::string& name : {w[1] + "." + w[0], w[1] + "." + lower}) {
        path = FindDataFile(ws, name);
        if (!path.empty()) break;
    }
    if (path.empty()) return false;
    if (!ws.files.read_volume) throw OrbError("volume images cannot be read in this program");
    std::array<double, 8> pixdim{};
    const TData7D v = ws.files.read_volume(path, pixdim);
    const auto size = [&](std::size_t d) {
        return static_cast<std::size_t>(std::max<std::int32_t>(1, v.dim[d]));
    };
    const std::size_t nx = size(1), ny = size(2), nz = size(3), nt = size(4);
    const std::size_t cells = nx * ny * nz;
    if (v.data.size() < cells * nt)
        throw OrbError("volume image " + path + " holds too few voxels");

    std::size_t t = 0;
    double q = 0;
    if (w.size() >= 3 && v.dim[0] == 4) {
        const double want = std::clamp(StrToFloat(w[2]), 0.0, static_cast<double>(nt - 1));
        t = static_cast<std::size_t>(std::trunc(want));
        q = want - std::trunc(want);
    }
    const double th = w.size() >= 4 ? StrToFloat(w[3]) : 0.0;
    const Weights wt = ReadWeights(w, 4, 6);

    const double* first = v.data.data() + t * cells;
    const double* next = q > 0 ? first + cells : first;
    const auto value = [&](std::size_t i) {
        return q > 0 ? first[i] + (next[i] - first[i]) * q : first[i];
    };
    // Count first: the particles are sized to the voxels kept, not to the whole image.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cells; ++i)
        if (th < value(i)) ++kept;
    if (!Affordable(ws, static_cast<double>(kept))) return false;

    TEnsemble& e = ws.ensembles[static_cast<std::size_t>(index)];
    e.mnps.assign(kept, TParticle{});
    e.MFA.data.assign(kept, TMFAelement{});
    // One weight per voxel of the image; the first `kept` belong to the particles.
    e.weightpattern.assign(cells, 0.0);
    const double px = pixdim[1], py = pixdim[2], pz = pixdim[3];
    std::size_t j = 0, i = 0;
    for (std::size_t z = 0; z < nz; ++z)
        for (std::size_t y = 0; y < ny; ++y)
            for (std::size_t x = 0; x < nx; ++x, ++i) {
                const double val = value(i);
                if (!(th < val)) continue;
                e.mnps[j].pos = {static_cast<double>(x) * px, static_cast<double>(y) * py,
                                 static_cast<double>(z) * pz};
                e.MFA.data[j].indices =
                    Indices(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y),
                            static_cast<std::int64_t>(z));
                e.weightpattern[j] = val;
                ++j;
            }
    e.MFA.MCube_size = Indices(static_cast<std::int64_t>(nx), static_cast<std::int64_t>(ny),
                               static_cast<std::int64_t>(nz));
    e.MFA.MCube_res = {px, py, pz};
    e.MFA.MCubeData = {};
    if (w.size() == 6)
        for (double& x : e.weightpattern) x = DrawWeight(wt);
    return true;
}

} // namespace

std::string FindDataFile(const Workspace& ws, const std::string& name) {
    std::error_code ec;
    if (fs::path(name).is_absolute()) return fs::is_regular_file(name, ec) ? name : std::string();
    for (const std::string* folder : {&ws.folders.volume, &ws.folders.project}) {
        const std::string candidate = *folder + name;
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return {};
}

void ComposeEnsembleMatrices(TEnsemble& e) {
    e.Viewmatrix = ComposePlacement(e._3DData, true, e.rotconv);
    e.Viewmatrix2 = ComposePlacement(e._3DData, false, e.rotconv);
}

int add_mnp(Workspace& ws, const std::string& settings, bool update) {
    const int index = static_cast<int>(ws.ensembles.size());
    ws.ensembles.emplace_back();
    TEnsemble& e = ws.ensembles.back();
    e.name = UniqueName(ws.ensembles, "MNP", static_cast<std::size_t>(index));
    e.settings = settings;
    ComposeEnsembleMatrices(e);
    e.MFA.name = e.name + "MNP";
    e.MFA.isVisible = true;
    e.MFA.autoupdate = false;
    e.MFA.changed = true;
    e.MFA.scale = 1.0;
    e.MFA.vis_mode = 0;
    e.MFA.vis_threshold = 0;
    ScriptLog(ws, std::string("add_mnp ") + IntToStr(index), false);
    reset_mnpstate(ws, index);
    create_mnplist(ws, index, update);
    return index;
}

void create_mnplist(Workspace& ws, int index, bool update) {
    TEnsemble* found = FindEnsemble(ws, index);
    if (!found) return;
    TEnsemble& e = *found;
    const std::vector<std::string> w = SplitText(e.settings, " ", kTrimNone, true, false);
    if (w.empty()) return;
    const std::string keyword = AsciiUpper(w[0]);
    e.ismoving_path_index = -1;
    e.weightpattern.clear();
    e.randompattern.clear();

    bool ok = true;
    // Lines that give no weights leave one weight of 1 per particle.
    bool unit_weights = false;
    if (keyword == "3DV") {
        ok = MakeFromPointFile(ws, index, w);
    } else if (IsVolumeKeyword(keyword)) {
        ok = MakeFromVolume(ws, index, w);
    } else if (keyword == "PAINT") {
        unit_weights = true;
    } else if (keyword == "CONDUCTOR") {
        ok = MakeConductor(ws, e, index, w);
    } else if (keyword == "CUBOID") {
        ok = MakeCuboid(ws, e, w);
    } else if (keyword == "RANDOMCUBOID") {
        ok = MakeRandomCuboid(ws, e, w);
    } else if (keyword == "ELLIPSOID") {
        ok = MakeEllipsoid(ws, e, w, false);
    } else if (keyword == "HOLLOWELLIPSOID") {
        ok = MakeEllipsoid(ws, e, w, true);
    } else if (keyword == "CUSTOM") {
        ok = MakeCustom(ws, e, w);
        unit_weights = true;
    } else {
        unit_weights = true;
    }
    TEnsemble& done = ws.ensembles[static_cast<std::size_t>(index)];
    if (!ok) {
        done.weightpattern.clear();
        done.randompattern.clear();
        return;
    }
    if (unit_weights) done.weightpattern.assign(done.mnps.size(), 1.0);
    done.changed = true;
    if (update) update_MNP(ws, index);
}

void update_MNP(Workspace& ws, int index) {
    if (!FindEnsemble(ws, index)) return;
    if (ws.ensembles[static_cast<std::size_t>(index)].ismoving) motion_step(ws, index);
    if (ws.ensembles[static_cast<std::size_t>(index)].ismoving_path) path_step(ws, index);
    TEnsemble& e = ws.ensembles[static_cast<std::size_t>(index)];
    const std::size_t n = e.mnps.size();
    if (e.changed) {
        ScriptLog(ws, std::string("update_MNP.changed ") + IntToStr(index), false);
        LogEvent(ws, std::string("update_MNP.changed ") + IntToStr(index));
        e.MFA.data.resize(n);
        e.MFA.cond_inf.clear();
        e.MFA.cond_count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            TParticle& p = e.mnps[i];
            p.ppos = Transform(p.pos, e.Viewmatrix);
            e.MFA.data[i].pos = p.ppos;
            e.MFA.data[i].dir = {0, 0, 0};
        }
        e.changed = false;
        e.MFA.changed = true;
        MarkChanged(ws, 3, -1);
    }
    Compute_MFA2(ws, e.MFA, ws.settings.MT_useV2);
    e.MFA.changed = false;

    const auto r = static_cast<std::size_t>(std::max<std::int32_t>(0, e._relax2));
    e.lastM.resize(n);
    e.np.resize(n);
    e.zeta_var.resize(n);
    e.dzeta.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        e.lastM[i].resize(r);
        e.np[i].resize(r);
        e.zeta_var[i].resize(r);
        e.dzeta[i].resize(r);
    }
    e.lastMPPI.resize(n);
    // A Fokker–Planck distribution for every particle (all start afresh when the count
    // changed).
    if (e.relaxfp.model != 0 && e.fp_state.size() != n) ResetRelaxationState(e);
}

void delete_mnp(Workspace& ws, int index) {
    if (!FindEnsemble(ws, index)) return;
    ws.ensembles.erase(ws.ensembles.begin() + index);
    MarkChanged(ws, 3, -1);
}

void clear_MNPList(Workspace& ws) {
    ws.ensembles.clear();
    MarkChanged(ws, 3, -1);
}

void set_position_mnp(Workspace& ws, int index, const T3DData2& v, bool update, int which) {
    TEnsemble* found = FindEnsemble(ws, index);
    if (!found) return;
    TEnsemble& e = *found;
    T3DData& d = e._3DData;
    const std::array<double*, 9> fields = {&d.tx, &d.ty, &d.tz, &d.rx, &d.ry,
                                           &d.rz, &d.sx, &d.sy, &d.sz};
    const std::array<double, 9> values = {v.tx, v.ty, v.tz, v.rx, v.ry, v.rz, v.sx, v.sy, v.sz};
    if (which == -1) {
        for (std::size_t k = 0; k < 9; ++k) *fields[k] = values[k];
    } else if (which >= 0 && which < 9) {
        *fields[static_cast<std::size_t>(which)] = values[static_cast<std::size_t>(which)];
    }
    ComposeEnsembleMatrices(e);
    e.changed = true;
    if (update) update_MNP(ws, index);
}

TPoint3D point_on_conductorpath(Workspace& ws, int c, double f) {
    const TConductor* cond = FindConductor(ws, c);
    if (!cond || cond->elements.empty()) return {};
    const TElement_Type& el = cond->elements;
    const std::size_t n = el.size();
    const auto segment = [&](std::size_t i) {
        if (el[i].info == 1 || el[i].info == 11) return el[i].pdir;
        return el[(i + 1) % n].ppos - el[i].ppos;
    };
    const double L = ConductorLength(ws, c, 1);
    double x = f * L;
    if (L > 0 && x > L) {
        // Far beyond the path, whole turns are taken off at once; the remaining subtraction
        // leaves x in (0, L] as the step-by-step unwinding does.
        if (x / L > 1e6) x -= (std::ceil(x / L) - 2) * L;
        while (x > L) x -= L;
    }
    double sum = 0;
    TPoint3D s;
    for (std::size_t i = 0; i < n; ++i) {
        s = segment(i);
        const double len = Length(s);
        sum += len;
        if (sum >= x) {
            sum -= len;
            if (len == 0) return el[i].ppos;
            return el[i].ppos + s * ((x - sum) / len);
        }
    }
    // Not reached (rounding at the end of the path): the start, moved along the last segment
    // by what is left over.
    const double len = Length(s);
    if (len == 0) return el[0].ppos;
    return el[0].ppos + s * ((x - sum) / len);
}

std::vector<LineList> EnsembleCrosses(const Workspace& ws) {
    std::vector<LineList> batches;
    std::size_t in_batch = kCrossesPerBatch;
    for (const TEnsemble& e : ws.ensembles) {
        if (!e.isVisible) continue;
        const std::uint32_t colour = e.isUsed ? kCrossColourUsed : kCrossColourUnused;
        for (const TParticle& p : e.mnps) {
            if (in_batch == kCrossesPerBatch) {
                batches.emplace_back();
                in_batch = 0;
            }
            LineList& l = batches.back();
            const TPoint3D q = p.ppos;
            l.Add({q.X - 0.5, q.Y, q.Z}, {q.X + 0.5, q.Y, q.Z}, colour);
            l.Add({q.X, q.Y - 0.5, q.Z}, {q.X, q.Y + 0.5, q.Z}, colour);
            l.Add({q.X, q.Y, q.Z - 0.5}, {q.X, q.Y, q.Z + 0.5}, colour);
            ++in_batch;
        }
    }
    return batches;
}

// --- Actions of the MNP tab ------------------------------------------------------------

std::string EnsembleRow(const Workspace& ws, int index) {
    if (!FindEnsemble(ws, index)) return {};
    return std::string("[") + IntToStr(index) + "] " +
           ws.ensembles[static_cast<std::size_t>(index)].name;
}

std::string ParticleCountLabel(const Workspace& ws, int index) {
    if (!FindEnsemble(ws, index)) return {};
    std::string label = "#";
    label += IntToStr(
        static_cast<std::int64_t>(ws.ensembles[static_cast<std::size_t>(index)].mnps.size()));
    return label;
}

int AddNewEnsemble(Workspace& ws) {
    return add_mnp(ws, std::string(kMNPDefaultSettings), true);
}

void AcceptEnsembleSettings(Workspace& ws, int index, const std::string& text) {
    TEnsemble* e = FindEnsemble(ws, index);
    if (!e) return;
    e->settings = text;
    create_mnplist(ws, index, true);
}

bool AskDeleteEnsembles(Workspace& ws, std::span<const int> indices) {
    return DeleteSelectionAsked(ws, indices, " MNP(s)", [&](int i) { delete_mnp(ws, i); });
}

bool AskDeleteAllEnsembles(Workspace& ws) {
    return DeleteAllAsked(ws, ws.ensembles, "Delete all MNPs?", [&] { clear_MNPList(ws); });
}

void SetEnsemblesUsed(Workspace& ws, std::span<const int> indices, bool used) {
    for (int i : indices) {
        TEnsemble* e = FindEnsemble(ws, i);
        if (!e) continue;
        e->isUsed = used;
        create_mnplist(ws, i, true);
    }
}

void SetEnsemblesVisible(Workspace& ws, std::span<const int> indices, bool visible) {
    for (int i : indices)
        if (TEnsemble* e = FindEnsemble(ws, i)) e->isVisible = visible;
}

void SetEnsembleAutoupdate(Workspace& ws, int index, bool autoupdate) {
    if (TEnsemble* e = FindEnsemble(ws, index)) e->autoupdate = autoupdate;
}

void SetEnsembleDataOrdering(Workspace& ws, int index, int ordering) {
    TEnsemble* e = FindEnsemble(ws, index);
    if (!e) return;
    e->data_ordering = ordering;
    create_mnplist(ws, index, true);
}

void SetEnsembleType(Workspace& ws, int index, int type) {
    if (TEnsemble* e = FindEnsemble(ws, index)) e->_type = static_cast<std::uint8_t>(type);
}

void SetEnsemblePoints(Workspace& ws, int index, const TPoint1DArray& points) {
    TEnsemble* e = FindEnsemble(ws, index);
    if (!e) throw InputError("no ensemble with index " + std::to_string(index));
    EmptyParticles(*e);
    e->mnps.assign(points.size(), TParticle{});
    for (std::size_t i = 0; i < points.size(); ++i) e->mnps[i].pos = points[i];
    // A point list has no grid: the node indices and cube size of an earlier grid line
    // would make slices of the ensemble's volume read the wrong cells.
    e->MFA.MCube_size = {};
    e->MFA.MCube_res = {};
    e->MFA.MCubeData = {};
    e->changed = true;
}

void LoadEnsembleFile(Workspace& ws, int index, const std::string& file_name) {
    TEnsemble* e = FindEnsemble(ws, index);
    if (!e) return;
    const fs::path p(file_name);
    std::string ext = p.extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    e->settings = ext + " " + p.stem().string();
    const std::string title = "import 3dv/nii file";
    ws.host.ShowProgress(true, title, "loading data");
    ws.host.ShowProgress(true, title, "create mnp list");
    try {
        create_mnplist(ws, index, true);
    } catch (...) {
        ws.host.ShowProgress(false, title, "create mnp list");
        throw;
    }
    ws.host.ShowProgress(false, title, "create mnp list");
}

} // namespace orbweave
