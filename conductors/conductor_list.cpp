/*
 * Maintains the workspace's conductor list: adding, copying, renaming, deleting, placing, and
 * per-conductor display settings. It also answers geometric queries from the placed segments
 * (start ppos, direction pdir). Structural and placement edits report staleness through
 * MarkChanged, and SetPlacement also reruns perform_precalculation. Display setters only set
 * changed_vis. ComputeConnectivity writes the gap codes in element info that ConductorLength later
 * reads.
 */
#include "conductors/conductor_list.h"

#include "conductors/change_marks.h"
#include "conductors/generator.h"
#include "conductors/precalculation.h"
#include "core/errors.h"
#include "core/list_lookup.h"
#include "core/number_format.h"
#include "core/placement.h"
#include "core/text_split.h"
#include "core/unique_name.h"
#include "model/record_lookup.h"
#include "model/workspace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace orbweave {

namespace {

// Visits the listed indices in order through ConductorAt, so a repeated index is visited twice.
template <class Fn> void ForEach(Workspace& ws, std::span<const int> indices, Fn fn) {
    for (int i : indices) fn(ConductorAt(ws, i));
}

// Stores a display setting in every listed conductor and marks its display stale.
template <class Field, class Value>
void SetDisplayField(Workspace& ws, std::span<const int> indices, Field TConductor::*field,
                     Value value) {
    ForEach(ws, indices, [&](TConductor& c) {
        c.*field = value;
        c.changed_vis = true;
    });
}

// Bounding box of the placed segment end points ppos + pdir.
bool EndPointBox(const TConductor& c, TPoint3D& lo, TPoint3D& hi) {
    // Starting at ±infinity lets the first end point set both corners. With no elements the box
    // stays infinite and false tells callers to ignore it.
    constexpr double inf = std::numeric_limits<double>::infinity();
    lo = {inf, inf, inf};
    hi = {-inf, -inf, -inf};
    for (const TElement& e : c.elements) {
        const TPoint3D p = e.ppos + e.pdir;
        lo = {std::min(lo.X, p.X), std::min(lo.Y, p.Y), std::min(lo.Z, p.Z)};
        hi = {std::max(hi.X, p.X), std::max(hi.Y, p.Y), std::max(hi.Z, p.Z)};
    }
    return !c.elements.empty();
}

} // namespace

// The new conductor takes the old list size as its index. Its matrices are composed and mode 5
// marks it and all sample sets before create_conductorlist builds its elements from the setting.
// An empty setting keeps the default elementsetting.
int AddConductor(Workspace& ws, const std::string& setting) {
    const std::size_t index = ws.conductors.size();
    ws.conductors.emplace_back();
    TConductor& c = ws.conductors.back();
    c.name = UniqueName(ws.conductors, "conductor", index);
    if (!setting.empty()) c.elementsetting = setting;
    ComposeConductorMatrices(ws, static_cast<int>(index));
    MarkChanged(ws, 5, static_cast<int>(index));
    create_conductorlist(ws, static_cast<int>(index), c.elementsetting);
    return static_cast<int>(index);
}

int CopyConductor(Workspace& ws, int source) {
    // The source is looked up before AddConductor appends, while the list is unchanged.
    ConductorAt(ws, source);
    const int index = AddConductor(ws);
    // The vector may have moved: look both up again.
    const TConductor& src = ws.conductors[static_cast<std::size_t>(source)];
    TConductor& c = ws.conductors[static_cast<std::size_t>(index)];
    // The "_copy" suffix replaces the unique name AddConductor chose and is not checked for
    // uniqueness.
    c.name = src.name + "_copy";
    // Setting and placement are copied out so the calls below never read through src.
    const std::string setting = src.elementsetting;
    const T3DData placement = src._3DData;
    create_conductorlist(ws, index, setting);
    // SetPlacement recomposes, marks and precalculates. Connectivity is then derived from the
    // newly placed elements.
    SetPlacement(ws, index, SnapshotPlacement(placement));
    ComputeConnectivity(ws, index);
    return index;
}

// Works byte by byte: every byte outside 0-9, A-Z, a-z and _ becomes '_', and a leading digit gets
// a '_' prefix (the extra reserved byte). "3 coil-A" becomes "_3_coil_A". Empty text stays empty.
std::string SanitizedConductorName(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 1);
    for (char ch : text) {
        const bool ok = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') ||
                        (ch >= 'a' && ch <= 'z') || ch == '_';
        out.push_back(ok ? ch : '_');
    }
    if (!out.empty() && out[0] >= '0' && out[0] <= '9') out.insert(out.begin(), '_');
    return out;
}

void RenameConductor(Workspace& ws, int index, const std::string& text) {
    ConductorAt(ws, index).name = SanitizedConductorName(text);
}

void DeleteConductor(Workspace& ws, int index) {
    // An unknown index changes nothing and sets no marks. Otherwise later conductors shift down by
    // one, and mode 0 marks everything stale.
    if (!FindConductor(ws, index)) return;
    ws.conductors.erase(ws.conductors.begin() + index);
    MarkChanged(ws, 0, -1);
}

void DeleteAllConductors(Workspace& ws) {
    ws.conductors.clear();
    MarkChanged(ws, 0, -1);
}

// Both matrices come from the same _3DData and rotconv and differ only in the second argument to
// ComposePlacement.
void ComposeConductorMatrices(Workspace& ws, int index) {
    TConductor& c = ConductorAt(ws, index);
    c.Viewmatrix = ComposePlacement(c._3DData, true, c.rotconv);
    c.ViewMatrix2 = ComposePlacement(c._3DData, false, c.rotconv);
}

void SetPlacement(Workspace& ws, int index, const T3DData2& v, int which) {
    TConductor& c = ConductorAt(ws, index);
    T3DData& p = c._3DData;
    // Slots follow tx ty tz rx ry rz sx sy sz, so which = 4 copies only ry. kPlaceNone copies
    // nothing but still recomposes, marks and precalculates.
    double* const targets[9] = {&p.tx, &p.ty, &p.tz, &p.rx, &p.ry, &p.rz, &p.sx, &p.sy, &p.sz};
    const double values[9] = {v.tx, v.ty, v.tz, v.rx, v.ry, v.rz, v.sx, v.sy, v.sz};
    if (which == kPlaceAll) {
        for (int i = 0; i < 9; ++i) *targets[i] = values[i];
    } else if (which >= 0 && which <= 8) {
        *targets[which] = values[which];
    } else if (which != kPlaceNone) {
        throw InputError("placement value " + std::to_string(which) + " is not 0 … 8, -1 or -2");
    }
    ComposeConductorMatrices(ws, index);
    MarkChanged(ws, 5, index);
    perform_precalculation(ws, index, true);
}

// Ones digit 1 means the end of element i lies farther than condpathdist from the start of the
// next one. The last element compares with the first. With three elements and a gap after element
// 1, the codes are 0, 1, 0 here.
void ComputeConnectivity(Workspace& ws, int index) {
    TConductor& c = ConductorAt(ws, index);
    const std::size_t n = c.elements.size();
    const double g = ws.settings.condpathdist;
    for (std::size_t i = 0; i < n; ++i) {
        const TElement& e = c.elements[i];
        const double gap = Distance(e.ppos + e.pdir, c.elements[(i + 1) % n].ppos);
        c.elements[i].info = gap > g ? 1 : 0;
    }
    // The second pass adds 10 to each element after a gap, reading info % 10 so earlier additions
    // don't interfere. The example becomes 0, 1, 10; a gap after the last element marks element 0.
    for (std::size_t i = 0; i < n; ++i)
        if (c.elements[i].info % 10 == 1) c.elements[(i + 1) % n].info += 10;
}

// Mode 0 sums the segment lengths |pdir|. Other modes bridge to the next element's start, except
// after a gap (info 1 or 11), where the segment length is used. For a segment of length 2 whose
// successor starts 2.5 away, 2.5 is added. No elements give 0.
double ConductorLength(const Workspace& ws, int index, int mode) {
    const TConductor& c = ConductorAt(ws, index);
    const std::size_t n = c.elements.size();
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const TElement& e = c.elements[i];
        if (mode == 0 || e.info == 1 || e.info == 11)
            sum += Length(e.pdir);
        else
            sum += Distance(c.elements[(i + 1) % n].ppos, e.ppos);
    }
    return sum;
}

TPoint3D ConductorExtent(const Workspace& ws, int index) {
    TPoint3D lo, hi;
    // No elements give a zero extent.
    if (!EndPointBox(ConductorAt(ws, index), lo, hi)) return {};
    return hi - lo;
}

// Returns false for words containing ':'. A leading '-' sets reversed and is stripped, and the
// rest is rounded half-to-even, so 2.5 gives 2 and 3.5 gives 4. StrToFloat may throw
// ConversionError.
bool ReadCombineSource(const std::string& word, std::int64_t& index, bool& reversed) {
    if (word.find(':') != std::string::npos) return false;
    reversed = !word.empty() && word[0] == '-';
    index = RoundHalfEven(StrToFloat(reversed ? word.substr(1) : word));
    return true;
}

// Returns, in ascending order, the other conductors whose setting starts with COMBINE and names
// index as a source. Each is listed once because of the break.
std::vector<int> DependentsOf(const Workspace& ws, int index) {
    std::vector<int> out;
    for (std::size_t i = 0; i < ws.conductors.size(); ++i) {
        if (static_cast<int>(i) == index) continue;
        const std::vector<std::string> words =
            SplitText(ws.conductors[i].elementsetting, " ", 2, true, true);
        if (words.empty() || words[0] != "COMBINE") continue;
        for (std::size_t w = 1; w < words.size(); ++w) {
            std::int64_t source;
            bool reversed;
            try {
                if (!ReadCombineSource(words[w], source, reversed)) continue;
            } catch (const ConversionError&) {
                continue; // such a line builds nothing from its sources
            }
            // The reversed flag is ignored, so "-3" also makes a conductor depend on conductor 3.
            if (source == index) {
                out.push_back(static_cast<int>(i));
                break;
            }
        }
    }
    return out;
}

// Returns a cube that is not marked visible when the setting is off or the conductor has no
// elements. Each axis is padded by 1 + Mesh_diameter in total: a 10×4×0 box with diameter 2
// becomes 13×7×3.
IndicatorCube FitIndicatorCube(const Workspace& ws, int index) {
    IndicatorCube cube;
    const TConductor& c = ConductorAt(ws, index);
    TPoint3D lo, hi;
    if (!ws.settings.show_indcube || !EndPointBox(c, lo, hi)) return cube;
    cube.visible = true;
    cube.centre = (lo + hi) * 0.5;
    const double pad = 1 + c.Mesh_diameter;
    cube.size = hi - lo + TPoint3D{pad, pad, pad};
    return cube;
}

void SetConductorsUsed(Workspace& ws, std::span<const int> indices, bool used) {
    ForEach(ws, indices, [&](TConductor& c) {
        c.isUsed = used;
        // A used conductor takes its first current variable, or 0 if there is none; an unused one
        // is set to 0.
        c.current = used ? (c.current_vars.empty() ? 0.0 : c.current_vars[0]) : 0.0;
    });
    MarkChanged(ws, 0, -1);
}

void SetConductorsVisible(Workspace& ws, std::span<const int> indices, bool visible) {
    // Display setters only set changed_vis; they call no MarkChanged, so SceneChanged stays as it
    // was.
    SetDisplayField(ws, indices, &TConductor::isVisible, visible);
}

void SetConductorsPaused(Workspace& ws, std::span<const int> indices, bool paused) {
    // The pause colour is part of the display.
    SetDisplayField(ws, indices, &TConductor::isPaused, paused);
}

void SetConductorsUseColor(Workspace& ws, std::span<const int> indices, bool use) {
    SetDisplayField(ws, indices, &TConductor::usecolor, use);
}

void SetConductorsColor(Workspace& ws, std::span<const int> indices, std::uint32_t argb) {
    SetDisplayField(ws, indices, &TConductor::color, argb);
}

void SetConductors3DModel(Workspace& ws, std::span<const int> indices, bool tube) {
    SetDisplayField(ws, indices, &TConductor::use3Dmodel, tube);
}

void SetConductorsDiameter(Workspace& ws, std::span<const int> indices, double mm) {
    SetDisplayField(ws, indices, &TConductor::Mesh_diameter, mm);
}

void SetConductorsResolution(Workspace& ws, std::span<const int> indices, int vertices) {
    // At least three vertices: 2 is stored as 3.
    SetDisplayField(ws, indices, &TConductor::Mesh_resolution, std::max(3, vertices));
}

void SetConductorsOpacity(Workspace& ws, std::span<const int> indices, int slider_percent) {
    // The slider percent becomes a fraction, with no clamping: 40 becomes 0.4.
    SetDisplayField(ws, indices, &TConductor::Mesh_Opacity, slider_percent / 100.0);
}

void SetConductorsAddMesh(Workspace& ws, std::span<const int> indices, int type) {
    // The range is checked before any conductor is changed, so a bad type leaves all of them
    // untouched.
    if (type < 0 || type > 3) throw InputError("additional display must be 0 … 3");
    SetDisplayField(ws, indices, &TConductor::add_Mesh_Type, static_cast<std::uint8_t>(type));
}

} // namespace orbweave
