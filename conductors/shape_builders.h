// The shape builders behind the generator keywords. Each reads its settings from the
// call and appends (or replaces) elements in call.elements, the new element list, which
// the dispatcher stores into the conductor only when the build finished.
#pragma once

#include "model/conductor.h"

#include <string>
#include <string_view>
#include <vector>

namespace orbweave {

struct Workspace;

struct GeneratorCall {
    Workspace& ws;
    int conductor;                         // index of the conductor being built
    const std::vector<std::string>& words; // the line's words, word 0 the keyword (upper case)
    TElement_Type& elements;               // the new element list, empty at the start
    std::string_view line = {};            // the whole line, as typed
    // Set by a builder that leaves the conductor's previous elements in place
    // (RoundRect with no windings, Paint).
    bool keep_previous = false;
    // Set by RejectSettings: the line is refused and nothing changes, not even the
    // stored line.
    bool rejected = false;

    // Word i as a real (decimal comma); throws ConversionError.
    double Real(std::size_t i) const;
    // Word i as a real rounded to the nearest whole number (halves to even).
    std::int64_t Rounded(std::size_t i) const;
    // Word i as an element count: rounded, values below 1 count as 1.
    int Count(std::size_t i) const;
    // Word i as a whole number written without a decimal comma; throws ConversionError.
    std::int32_t Whole(std::size_t i) const;
};

// The number of elements a line makes, computed from its words before anything is built
// (each builder has its count beside it, and the shape table pairs them), so that a line
// asking for more elements than the machine can hold is refused up front. Shapes that
// repeat a piece (windings, layers, columns, magnets, a Hilbert curve's leaves) multiply
// its count; Combine adds the elements of its sources, Listed counts the cells of its
// data, Cnl takes the count its file announces. The count of a line the builder refuses
// (RejectSettings) or that keeps the previous elements is 0, except that a CCC line whose
// radii make no bridge counts what its numbers ask for. Counts are doubles so that no
// line's numbers can overflow them; a word that is not a number throws ConversionError,
// as the builder would.
using ShapeCount = double (*)(const GeneratorCall& call);

// round(x), halves to even, and 0 for a count below 1: the count of a piece whose element
// number is a rounded product.
double RoundedCount(double x);
// The elements AddHelix makes: round(max(N, 1)·windings), at least 0.
double HelixCount(int N, double windings);

// Refuses a line whose settings do not describe a shape (too few words for what its
// counts announce, indices out of range, values that would divide by zero): appends
// "error: not enough settings [create_conductorlist]" and leaves the conductor as it was.
void RejectSettings(GeneratorCall& call);

// Shapes of the basic catalogue, each builder with its count.
void BuildCombine(GeneratorCall& call);
double CountCombine(const GeneratorCall& call);
void BuildSolenoid(GeneratorCall& call);
double CountSolenoid(const GeneratorCall& call);
void BuildVarPitchSolenoid(GeneratorCall& call);
double CountVarPitchSolenoid(const GeneratorCall& call);
void BuildVolSolenoid(GeneratorCall& call);
double CountVolSolenoid(const GeneratorCall& call);
void BuildWire(GeneratorCall& call);
void BuildArc(GeneratorCall& call);
void BuildArc2(GeneratorCall& call);
// Wire, Arc, Arc2: N elements.
double CountN(const GeneratorCall& call);
void BuildCakeCoil(GeneratorCall& call);
void BuildRect(GeneratorCall& call);
void BuildCurvedRect(GeneratorCall& call);
// CakeCoil, Rect, CurvedRect: four pieces of N elements.
double CountFourN(const GeneratorCall& call);
void BuildRoundRect(GeneratorCall& call);
double CountRoundRect(const GeneratorCall& call);
void BuildOctagon(GeneratorCall& call);
double CountOctagon(const GeneratorCall& call);
void BuildNestedCurvedRect(GeneratorCall& call);
double CountNestedCurvedRect(const GeneratorCall& call);
void BuildListed(GeneratorCall& call);
double CountListed(const GeneratorCall& call);
void BuildLines(GeneratorCall& call);
double CountLines(const GeneratorCall& call);

// Coil arrays and special shapes.
void BuildSaddleCoil(GeneratorCall& call);
double CountSaddleCoil(const GeneratorCall& call);
void BuildAsymSaddleCoil(GeneratorCall& call);
void BuildAsymSaddleCoil2(GeneratorCall& call);
// asymSaddleCoil, asymSaddleCoil2: two curved rectangles of 4·N elements.
double CountTwoCurvedRects(const GeneratorCall& call);
void BuildAsymPyramidSaddleCoil(GeneratorCall& call);
double CountAsymPyramidSaddleCoil(const GeneratorCall& call);
void BuildToroid(GeneratorCall& call);
void BuildToroid2(GeneratorCall& call);
// Toroid, Toroid2: w·N elements.
double CountToroid(const GeneratorCall& call);
void BuildDHC(GeneratorCall& call);
double CountDHC(const GeneratorCall& call);
void BuildCrossCoil(GeneratorCall& call);
double CountCrossCoil(const GeneratorCall& call);
void BuildCrossCoils(GeneratorCall& call);
double CountCrossCoils(const GeneratorCall& call);
void BuildHilbert(GeneratorCall& call);
double CountHilbert(const GeneratorCall& call);
void BuildHalbachRing(GeneratorCall& call);
double CountHalbachRing(const GeneratorCall& call);

// Cylindrical coil arrays.
void BuildCCC(GeneratorCall& call);
double CountCCC(const GeneratorCall& call);
void BuildCCC2(GeneratorCall& call);
double CountCCC2(const GeneratorCall& call);

// Conductor-list files.
void BuildCnl(GeneratorCall& call);
double CountCnl(const GeneratorCall& call);

// The curved rectangle (side, top arc, side, bottom arc; 4·N elements), appended.
void AddCurvedRect(TElement_Type& elements, int N, double size, double R, double angle);

// Appends `count` default elements and returns the index of the first. The builders grow
// their element lists through this; a list that outgrows the room reserved for the line's
// count is checked against the budget (CheckElementBudget) again.
std::size_t GrowElements(TElement_Type& elements, double count);

// The numbers of an "Octagon" line: N elements per side, sizes sX and sY, windings (at
// least 2 are made), corner size Csize, winding spacing s, corner correction corr in
// degrees (|corr| >= 90 is taken as 89), mirror 0 … 3 (none, x, y, both) and asym.
struct OctagonSettings {
    int N;
    double sX, sY;
    std::int64_t windings;
    double Csize, s, corr;
    std::int32_t mirror;
    double asym;
};
// Replaces `elements` with the octagon spiral of `settings`, turned by 45° about z and
// mirrored as asked.
void AddOctagon(TElement_Type& elements, const OctagonSettings& settings);

// Applies the modifier text (items separated by ";", KEY:value or RXY:radius:circulation)
// to the element list in order. Throws ConversionError for a value that is not a number.
void ApplyModifier(TElement_Type& elements, const std::string& text);

} // namespace orbweave
