/*
 * Turns one generator line into a conductor's element list. The line is split into words and the
 * upper-cased first word is looked up in a shape table, whose rows give the required word count,
 * how the modifier word is taken, a usage line, a builder and an element counter.
 * create_conductorlist checks the word count and stores the line. It counts the elements and
 * checks them against the memory budget, reserves that room, and builds into a fresh list that
 * replaces the conductor's elements only when the build neither rejects the line nor asks to keep
 * them. Precalculation, connectivity and the rebuild of dependent conductors then follow, with
 * RebuildGuard stopping self-referring chains. The helpers AddLine, AddArc and AddHelix grow lists
 * through GrowElements, which checks the budget again whenever a list outgrows its reserved room.
 */
#include "conductors/generator.h"

#include "conductors/change_marks.h"
#include "conductors/conductor_list.h"
#include "conductors/precalculation.h"
#include "conductors/shape_builders.h"
#include "core/errors.h"
#include "core/list_lookup.h"
#include "core/machine_memory.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "model/record_lookup.h"
#include "model/workspace.h"

#include <algorithm>
#include <cmath>

namespace orbweave {

namespace {

// How a keyword takes its optional modifier word.
enum class ModifierRule {
    None,     // never
    LastWord, // exactly one word more than required: that word
    Builder,  // the builder handles it (Combine per word, Listed, Cnl)
};

// One shape: its builder and, in the same row, the count of the elements a line of it
// makes, which the dispatcher checks against the memory budget before building.
struct ShapeEntry {
    // Upper case, because FindShape compares it with the first word after AsciiUpper, so
    // "solenoid" and "Solenoid" both match.
    const char* keyword;
    int words; // required words, keyword included
    ModifierRule modifier;
    const char* usage;
    void (*build)(GeneratorCall&);
    ShapeCount count;
};

// Paint builds nothing: keep_previous leaves the conductor's elements untouched, so elements that
// were put in directly survive the call.
void BuildPaint(GeneratorCall& call) {
    call.keep_previous = true;
}
// Zero elements, so the budget check passes and the reserve allocates nothing.
double CountPaint(const GeneratorCall&) {
    return 0;
}

// In the order of the help list.
const ShapeEntry kShapes[] = {
    {"COMBINE", 1, ModifierRule::Builder, "*[n] Combine <index[1]...index[N]>", BuildCombine,
     CountCombine},
    {"SOLENOID", 6, ModifierRule::LastWord, "*[5] Solenoid <N> <R> <windings> <dR> <ds>",
     BuildSolenoid, CountSolenoid},
    {"VARPITCHSOLENOID", 7, ModifierRule::LastWord,
     "*[6] VarPitchSolenoid <N> <R> <windings> <dR> <ds> <alpha>", BuildVarPitchSolenoid,
     CountVarPitchSolenoid},
    {"VOLSOLENOID", 7, ModifierRule::LastWord,
     "*[6] VolSolenoid <N> <iR> <dR> <layers> <w_per_layer> <length>", BuildVolSolenoid,
     CountVolSolenoid},
    {"WIRE", 3, ModifierRule::LastWord, "*[2] Wire <N> <length>", BuildWire, CountN},
    {"ARC", 4, ModifierRule::LastWord, "*[3] Arc <N> <R> <angle>", BuildArc, CountN},
    {"ARC2", 9, ModifierRule::LastWord,
     "*[8] Arc2 <N> <R> <angle> <offset> <posX> <posY> <posZ> <inv>", BuildArc2, CountN},
    {"CAKECOIL", 5, ModifierRule::LastWord, "*[4] CakeCoil <N> <R1> <R2> <angle>", BuildCakeCoil,
     CountFourN},
    {"RECT", 3, ModifierRule::LastWord, "*[2] Rect <N> <size>", BuildRect, CountFourN},
    {"ROUNDRECT", 7, ModifierRule::LastWord, "*[6] RoundRect <N> <sX> <sY> <windings> <Rsize> <dS>",
     BuildRoundRect, CountRoundRect},
    {"OCTAGON", 10, ModifierRule::LastWord,
     "*[9] Octagon <N> <sX> <sY> <windings> <Csize> <dS> <corr> <mirror> <asym>", BuildOctagon,
     CountOctagon},
    {"CURVEDRECT", 5, ModifierRule::LastWord, "*[4] CurvedRect <N> <size> <R> <angle>",
     BuildCurvedRect, CountFourN},
    {"NESTEDCURVEDRECT", 6, ModifierRule::LastWord,
     "*[5] NestedCurvedRect <N> <size> <Ri> <Ro> <angle>", BuildNestedCurvedRect,
     CountNestedCurvedRect},
    {"SADDLECOIL", 8, ModifierRule::LastWord,
     "*[7] SaddleCoil <N> <size> <R> <angle> <windings> <dSize> <type=0(H)/1(M)>", BuildSaddleCoil,
     CountSaddleCoil},
    {"ASYMSADDLECOIL", 7, ModifierRule::LastWord,
     "*[6] asymSaddleCoil <N> <size> <R> <angle> <dist> <type=0(H)/1(M)>", BuildAsymSaddleCoil,
     CountTwoCurvedRects},
    {"ASYMSADDLECOIL2", 11, ModifierRule::LastWord,
     "*[10] asymSaddleCoil2 <N> <size> <size2> <R> <R2> <angle> <angle2> <dist> <dist2> "
     "<type=0(H)/1(M)>",
     BuildAsymSaddleCoil2, CountTwoCurvedRects},
    {"ASYMPYRAMIDSADDLECOIL", 10, ModifierRule::LastWord,
     "*[9] asymPyramidSaddleCoil <N> <size> <R> <angle> <dist> <Nlayer> <windings> <diameter> "
     "<type=0(H)/1(M)>",
     BuildAsymPyramidSaddleCoil, CountAsymPyramidSaddleCoil},
    {"TOROID", 6, ModifierRule::LastWord, "*[5] Toroid <N> <r> <R> <w> <angle>", BuildToroid,
     CountToroid},
    {"TOROID2", 8, ModifierRule::LastWord, "*[7] Toroid2 <N> <r> <R> <w> <angle> <n1> <n2>",
     BuildToroid2, CountToroid},
    {"DHC", 8, ModifierRule::LastWord, "*[7] DHC <N> <R> <w> <h> <beta> <n> <dR>", BuildDHC,
     CountDHC},
    {"CROSSCOIL", 9, ModifierRule::LastWord, "*[8] CrossCoil <N> <R> <w> <h> <beta> <n> <dR> <dir>",
     BuildCrossCoil, CountCrossCoil},
    {"CROSSCOILS", 12, ModifierRule::LastWord,
     "*[11] CrossCoils <N> <R> <w> <h> <beta> <n> <dR> <NC> <dist> <dir> <type>", BuildCrossCoils,
     CountCrossCoils},
    {"CCC", 15, ModifierRule::LastWord,
     "*[14] CCC <N> <R> <w> <dist> <wd> <bw> <bth> <NC> <dir> <type> <layer> <incR> <incw> "
     "<incl>",
     BuildCCC, CountCCC},
    {"CCC2", 10, ModifierRule::LastWord,
     "*[9] CCC2 <N> <R> <windings> <wd> <NC> <layer> <Rinc> <corr> <asym>", BuildCCC2, CountCCC2},
    {"HILBERT", 9, ModifierRule::LastWord, "*[8] Hilbert <N> <n> <x> <y> <xi> <xj> <yi> <yj>",
     BuildHilbert, CountHilbert},
    {"LINES", 4, ModifierRule::None,
     "[N] Lines <#sub> <#points> <#lines> <p1x> <p1y> <p1z> <p2x> ... <from-index1> "
     "<to-index1> <from-index2> ...",
     BuildLines, CountLines},
    {"HALBACHRING", 12, ModifierRule::None,
     "[11] Halbachring <N> <n> <size> <R> <rx> <ry> <rz> <drx> <dry> <drz> <ds> (<rot>)",
     BuildHalbachRing, CountHalbachRing},
    {"LISTED", 6, ModifierRule::Builder, "*[3+] Listed <size> <listN> {<x> <y> <List1>}^N",
     BuildListed, CountListed},
    {"CNL", 2, ModifierRule::Builder, "*[1] cnl <filename>", BuildCnl, CountCnl},
    {"PAINT", 1, ModifierRule::None, "", BuildPaint, CountPaint},
};

// Exact, whole-word comparison, so "ARC" never matches the "ARC2" row. An unknown keyword gives
// nullptr.
const ShapeEntry* FindShape(const std::string& upper_keyword) {
    for (const ShapeEntry& e : kShapes)
        if (upper_keyword == e.keyword) return &e;
    return nullptr;
}

// The conductors being rebuilt right now: a "Combine" conductor that (directly or not)
// names itself would otherwise rebuild its dependents forever.
struct RebuildGuard {
    std::vector<int>& active;
    int index;
    bool entered;
    // entered is true only when the index is not already in the active list; only then is it
    // pushed and later erased.
    RebuildGuard(std::vector<int>& a, int i)
        : active(a), index(i), entered(std::find(a.begin(), a.end(), i) == a.end()) {
        if (entered) active.push_back(i);
    }
    // A nested guard for an index already active did not enter, so it leaves the outer entry in
    // place. Example: rebuilding 3 reaches Combine 5, which names 3; the inner guard for 3 does
    // not enter, and the chain stops there.
    ~RebuildGuard() {
        if (entered) active.erase(std::find(active.begin(), active.end(), index));
    }
};

// Each dependent is rebuilt from its own stored line, which may rebuild its own dependents in
// turn, and is marked with change kind 4.
void RebuildDependentsOf(Workspace& ws, int index) {
    for (int d : DependentsOf(ws, index)) {
        create_conductorlist(ws, d, ws.conductors[static_cast<std::size_t>(d)].elementsetting);
        MarkChanged(ws, 4, d);
    }
}

} // namespace

// Builders call this when the settings cannot make a shape. create_conductorlist then restores the
// previous line and returns "" before any modifier or element change.
void RejectSettings(GeneratorCall& call) {
    call.ws.host.AddMessage("error: not enough settings [create_conductorlist]");
    call.rejected = true;
    call.keep_previous = true;
}

// A missing word throws as an empty value. The negated comparison also refuses NaN along with any
// magnitude above kLargestGeneratorValue, e.g. "1E300".
double GeneratorCall::Real(std::size_t i) const {
    if (i >= words.size()) throw ConversionError("'' is not a valid floating point value");
    const double v = StrToFloat(words[i]);
    if (!(std::fabs(v) <= kLargestGeneratorValue))
        throw ConversionError("'" + words[i] + "' is out of range (at most " +
                              FloatToStr(kLargestGeneratorValue) + " in magnitude)");
    return v;
}

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
std::int64_t GeneratorCall::Rounded(std::size_t i) const {
    return RoundHalfEven(Real(i));
}

// Clamped to 1 … 2147483647: "0" and "-3" give 1, "2.5" gives 2, and "3E9" gives 2147483647.
int GeneratorCall::Count(std::size_t i) const {
    const std::int64_t n = Rounded(i);
    return n < 1 ? 1 : static_cast<int>(std::min<std::int64_t>(n, 2147483647));
}

// Parsed as an integer directly, without the range check that Real applies.
std::int32_t GeneratorCall::Whole(std::size_t i) const {
    if (i >= words.size()) throw ConversionError("'' is not a valid integer value");
    return StrToInt(words[i]);
}

namespace {

// Memory a conductor needs per element: the record, the kernel's packed copy (six
// doubles) and the display lines (two points and a colour).
constexpr double kBytesPerElement =
    static_cast<double>(sizeof(TElement)) + 6 * sizeof(double) + 2 * sizeof(TPoint3D) + 8;

} // namespace

// The count stays a double, so counts beyond any integer type are still multiplied and compared
// instead of wrapping.
void CheckElementBudget(double total, const std::string& subject) {
    CheckMemoryBudget(total * kBytesPerElement,
                      subject + " would make " + FloatToStr(total) + " elements");
}

namespace {

// The budget again for a list about to hold `total` elements, when that outgrows the room
// the dispatcher reserved for the line's count (within it the memory is taken already,
// and the address space it took must not count twice).
void CheckGrowth(const TElement_Type& elements, double total) {
    // Example: after the dispatcher reserved 1000, growing to 800 skips the check, while growing
    // to 1200 checks the budget for all 1200.
    if (total > static_cast<double>(elements.capacity())) CheckElementBudget(total);
}

} // namespace

// Returns the index of the first new element. A count of zero, a negative count or NaN leaves the
// list as it is. Example: size 10, count 5 gives size 15 and returns 10.
std::size_t GrowElements(TElement_Type& elements, double count) {
    const std::size_t first = elements.size();
    if (!(count > 0)) return first;
    CheckGrowth(elements, static_cast<double>(first) + count);
    elements.resize(first + static_cast<std::size_t>(count));
    return first;
}

// Clearing before GrowElements keeps the capacity, so a rebuilt line within the reserved room is
// not checked twice.
void AddLine(TElement_Type& elements, const TPoint3D& A, const TPoint3D& B, int n, bool append) {
    if (n < 1) n = 1;
    if (!append) elements.clear();
    // Every element has the same dir, and positions are A + (B−A)·k/n, so the last element ends at
    // B. Example: A=(0,0,0), B=(10,0,0), n=5 gives pos x = 0, 2, 4, 6, 8, each with dir (2,0,0).
    const TPoint3D step = (B - A) / static_cast<double>(n);
    const std::size_t first = GrowElements(elements, n);
    for (int k = 0; k < n; ++k) {
        TElement& e = elements[first + static_cast<std::size_t>(k)];
        e.pos = A + (B - A) * (static_cast<double>(k) / n);
        e.dir = step;
    }
}

void AddArc(TElement_Type& elements, int n, double R, double angle, double offset,
            const TPoint3D& centre, bool mirror, bool append) {
    if (n < 1) n = 1;
    if (!append) elements.clear();
    const double m = mirror ? -1 : 1;
    // h is the whole sweep in radians, and each element advances h/n.
    const double h = angle * kPi / 180;
    const std::size_t first = GrowElements(elements, n);
    for (int k = 0; k < n; ++k) {
        const double theta = h * k / n + offset * kPi / 180;
        TElement& e = elements[first + static_cast<std::size_t>(k)];
        e.pos = centre + TPoint3D{m * R * std::sin(theta), R * std::cos(theta), 0};
        // dir is the tangent at θ scaled to the step length h·R/n; mirror negates x in pos and dir
        // alike. Example: n=4, R=1, angle 360, offset 0 gives θ = 0°, 90°, 180°, 270°, pos
        // (0,1,0), (1,0,0), (0,−1,0), (−1,0,0), and dir (π/2,0,0) at θ=0.
        e.dir = {m * h * R / n * std::cos(theta), -h * R / n * std::sin(theta), 0};
    }
}

double RoundedCount(double x) {
    // nearbyint rounds halves to even in the default rounding mode, like RoundHalfEven,
    // and takes any double.
    const double t = std::nearbyint(x);
    // Anything below 1, including negatives and NaN, counts as 0 elements: 0.4 gives 0 and 2.5
    // gives 2.
    return t >= 1 ? t : 0;
}

// N below 1 counts as 1. Example: N=30, windings 10 gives 300.
double HelixCount(int N, double windings) {
    return RoundedCount(static_cast<double>(std::max(N, 1)) * windings);
}

void AddHelix(TElement_Type& elements, int N, double R, double windings, double dR, double ds,
              double phase, const TPoint3D& centre, bool mirror, bool append) {
    if (!append) elements.clear();
    const double m = mirror ? -1 : 1;
    const int o = std::max(N, 1);
    // Before the count is rounded to a whole number, which fails beyond 2^63.
    CheckGrowth(elements, static_cast<double>(elements.size()) + HelixCount(N, windings));
    const std::int64_t t = RoundHalfEven(o * windings);
    // A zero or negative count returns here, after the list may already have been cleared.
    if (t <= 0) return;
    const std::size_t first = GrowElements(elements, static_cast<double>(t));
    const double L_base = 2 * kPi / o;
    for (std::int64_t k = 0; k < t; ++k) {
        // Elements are spread evenly over the whole sweep, so a fractional winding count still
        // ends at windings·360°. Example: N=30, windings 10 gives t=300 steps of 12°.
        const double theta = windings * 2 * kPi / static_cast<double>(t) * static_cast<double>(k) +
                             phase * kPi / 180;
        // turns counts windings done so far; the radius grows by dR and the height by ds per
        // winding.
        const double turns = static_cast<double>(k) / o;
        const double D = R + turns * dR;
        const double L = D * L_base;
        TElement& e = elements[first + static_cast<std::size_t>(k)];
        // The z offset −windings·ds/2 centres the helix on centre.z: with windings 10 it runs from
        // −5·ds up to just below +5·ds.
        e.pos = centre + TPoint3D{m * D * std::sin(theta), D * std::cos(theta),
                                  turns * ds - windings * ds / 2};
        // The in-plane length D·2π/o is one N-th of the circumference at the current radius; the
        // rise per element is ds/o.
        e.dir = {m * L * std::cos(theta), -L * std::sin(theta), ds / o};
    }
}

std::string create_conductorlist(Workspace& ws, int c, const std::string& line) {
    ConductorAt(ws, c);
    std::vector<std::string> words = SplitText(line, " ", 1, true, false);
    if (words.empty()) {
        ws.host.AddMessage("error: no settings [create_conductorlist]");
        return "";
    }
    // Only the keyword is upper-cased; the number words and the modifier keep their case.
    words[0] = AsciiUpper(words[0]);
    const ShapeEntry* shape = FindShape(words[0]);
    std::string usage;
    bool built = false;
    if (shape) {
        // Too few words return before the line is stored, so both the line and the elements stay
        // as they were.
        if (static_cast<int>(words.size()) < shape->words) {
            ws.host.AddMessage(words[0] == "VARPITCHSOLENOID"
                                   ? "error: not enough settings [create_varpitchconductorlist]"
                                   : "error: not enough settings [create_conductorlist]");
            return "";
        }
        // After the swap, elementsetting holds the new line and previous_line the old one. The
        // copy is taken first, so this also holds when `line` is the conductor's own
        // elementsetting, as in a dependent rebuild.
        std::string previous_line = line;
        ws.conductors[static_cast<std::size_t>(c)].elementsetting.swap(previous_line);
        TElement_Type fresh;
        GeneratorCall call{ws, c, words, fresh, line};
        try {
            // The count first: a line that asks for more elements than fit is refused here,
            // before anything is allocated; one that fits gets its list in one piece.
            const double count = shape->count(call);
            CheckElementBudget(count);
            // The reserved capacity equals the count, so growth within it skips the second budget
            // check in GrowElements.
            fresh.reserve(static_cast<std::size_t>(count));
            shape->build(call);
        } catch (const ConversionError&) {
            throw; // a word that is not a number: the line stays stored, the elements too
        } catch (...) {
            // A refused line (too many elements) is not taken: the conductor keeps its line
            // as well, so no later rebuild tries it again.
            ws.conductors[static_cast<std::size_t>(c)].elementsetting = std::move(previous_line);
            throw;
        }
        if (call.rejected) {
            ws.conductors[static_cast<std::size_t>(c)].elementsetting = std::move(previous_line);
            return "";
        }
        // Only exactly one surplus word is a modifier: "Solenoid 30 10 10 1 2 bxy:1" has 7 words
        // for the 6 required, so "bxy:1" is applied. Two or more surplus words apply none.
        if (shape->modifier == ModifierRule::LastWord &&
            static_cast<int>(words.size()) == shape->words + 1)
            ApplyModifier(fresh, words.back());
        // The build may have read other conductors; look this one up again.
        TConductor& cond = ws.conductors[static_cast<std::size_t>(c)];
        // A keep_previous build, such as paint, leaves the conductor's elements in place, and the
        // fresh list is dropped.
        if (!call.keep_previous) {
            cond.elements = std::move(fresh);
            built = true;
        }
        usage = shape->usage;
    }
    // Change kind 5 is announced only when the elements were replaced.
    if (built) MarkChanged(ws, 5, c);
    // These steps run even for an unknown keyword or a kept list, so the derived data always
    // follows the current elements.
    perform_precalculation(ws, c, true);
    ComputeConnectivity(ws, c);
    RebuildGuard guard(ws.rebuilding, c);
    if (guard.entered) RebuildDependentsOf(ws, c);
    return usage;
}

// Uses the same split and lookup as create_conductorlist, but the counter gets an empty list and
// nothing is stored or checked against the budget.
double GeneratorElementCount(Workspace& ws, int c, const std::string& line) {
    std::vector<std::string> words = SplitText(line, " ", 1, true, false);
    if (words.empty()) return 0;
    words[0] = AsciiUpper(words[0]);
    const ShapeEntry* shape = FindShape(words[0]);
    if (!shape || static_cast<int>(words.size()) < shape->words) return 0;
    TElement_Type none;
    const GeneratorCall call{ws, c, words, none, line};
    return shape->count(call);
}

// Table order, PAINT included.
std::vector<std::string> GeneratorKeywords() {
    std::vector<std::string> keywords;
    for (const ShapeEntry& e : kShapes) keywords.push_back(e.keyword);
    return keywords;
}

// A rebuild already running for `index` further up the call chain makes this a no-op.
void RebuildDependents(Workspace& ws, int index) {
    RebuildGuard guard(ws.rebuilding, index);
    if (guard.entered) RebuildDependentsOf(ws, index);
}

// Starts with a placeholder row and skips PAINT. Two rows differ from their usage text (the spaced
// "Var PitchSolenoid", and "!" before Listed), and four rows describing the modifier items close
// the list.
std::vector<std::string> GeneratorHelpList() {
    std::vector<std::string> help{"<preset list>"};
    for (const ShapeEntry& e : kShapes) {
        const std::string k = e.keyword;
        if (k == "PAINT") continue;
        if (k == "VARPITCHSOLENOID")
            help.push_back("*[6] Var PitchSolenoid <N> <R> <windings> <dR> <ds> <alpha>");
        else if (k == "LISTED")
            help.push_back("!*[3+] Listed <size> <listN> {<x> <y> <List1>}^N");
        else
            help.push_back(e.usage);
    }
    help.push_back("*=bending: add multiple \"bxy/bxz/byx/byz/bzx/bzy:<value>\";\"...\"");
    help.push_back("*=screwing: add multiple \"sx/sy/sz:<value>\";\"...\"");
    help.push_back("*=smoothing: direct connection of elements with dist \"c:<value>\";\"...\"");
    help.push_back("*=roll on zylinder: \"rxy:<radius>:<circulation>\";\"...\"");
    return help;
}

// One example per table row in table order, except Listed, Cnl and Paint.
std::vector<std::string> GeneratorPresets() {
    return {"Combine 0 1",
            "Solenoid 30 10 10 1 2",
            "VarPitchSolenoid 30 10 30 0 1 0,0044",
            "VolSolenoid 20 10 1 3 10 20",
            "Wire 20 20",
            "Arc 20 25 120",
            "Arc2 20 25 120 45 1 2 3 0",
            "CakeCoil 20 20 30 70",
            "Rect 20 30",
            "RoundRect 20 20 30 2 3 1",
            "Octagon 20 20 20 20 3 1,1 22,5 1 5",
            "CurvedRect 20 30 5 120",
            "NestedCurvedRect 20 30 10 12 120",
            "SaddleCoil 20 40 25 120 2 1 1",
            "asymSaddleCoil 20 40 25 120 25 1",
            "asymSaddleCoil2 20 40 30 25 15 120 80 5 5 1",
            "asymPyramidSaddleCoil 50 50 20 150 -2 3 4 1 1",
            "Toroid 20 5 25 10 75",
            "Toroid2 20 5 25 10 75 0,2 2",
            "DHC 20 25 5 5 45 1 0",
            "CrossCoil 20 25 5 5 45 1 0 1",
            "CrossCoils 20 25 5 5 45 1 0 3 80 1 1",
            "CCC 20 20 3 100 0,5 10 0,5 2 1 1 2 5 1 10",
            "CCC2 10 20 20 1 3 2 1 0 5",
            "hilbert 10 2 -5 -5 10 0 0 10",
            "lines 20 3 2 -2 2 0 2 2 0 2 -2 0 0 1 1 2",
            "halbachring 10 12 10 28 90 0 0 0 0 -30 0"};
}

// PAINT is found but has an empty usage, like an unknown keyword.
std::string GeneratorUsage(const std::string& keyword) {
    const ShapeEntry* e = FindShape(AsciiUpper(keyword));
    return e ? e->usage : "";
}

} // namespace orbweave
