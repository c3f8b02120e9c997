// The shape builders behind the generator keywords. Each reads its settings from the
// call and appends (or replaces) elements in call.elements, the new element list, which
// the dispatcher stores into the conductor only when the build finished.
#pragma once

#include "conductors/conductor.h"

#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

struct GeneratorCall {
    Workspace& ws;
    int conductor;                        // index of the conductor being built
    const std::vector<std::string>& words; // the line's words, word 0 the keyword (upper case)
    TElement_Type& elements;              // the new element list, empty at the start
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

// Refuses a line whose settings do not describe a shape (too few words for what its
// counts announce, indices out of range, values that would divide by zero): appends
// "error: not enough settings [create_conductorlist]" and leaves the conductor as it was.
void RejectSettings(GeneratorCall& call);

// Shapes of the basic catalogue.
void BuildCombine(GeneratorCall& call);
void BuildSolenoid(GeneratorCall& call);
void BuildVarPitchSolenoid(GeneratorCall& call);
void BuildVolSolenoid(GeneratorCall& call);
void BuildWire(GeneratorCall& call);
void BuildArc(GeneratorCall& call);
void BuildArc2(GeneratorCall& call);
void BuildCakeCoil(GeneratorCall& call);
void BuildRect(GeneratorCall& call);
void BuildRoundRect(GeneratorCall& call);
void BuildOctagon(GeneratorCall& call);
void BuildCurvedRect(GeneratorCall& call);
void BuildNestedCurvedRect(GeneratorCall& call);
void BuildListed(GeneratorCall& call);
void BuildLines(GeneratorCall& call);

// Coil arrays and special shapes.
void BuildSaddleCoil(GeneratorCall& call);
void BuildAsymSaddleCoil(GeneratorCall& call);
void BuildAsymSaddleCoil2(GeneratorCall& call);
void BuildAsymPyramidSaddleCoil(GeneratorCall& call);
void BuildToroid(GeneratorCall& call);
void BuildToroid2(GeneratorCall& call);
void BuildDHC(GeneratorCall& call);
void BuildCrossCoil(GeneratorCall& call);
void BuildCrossCoils(GeneratorCall& call);
void BuildHilbert(GeneratorCall& call);
void BuildHalbachRing(GeneratorCall& call);

// Cylindrical coil arrays.
void BuildCCC(GeneratorCall& call);
void BuildCCC2(GeneratorCall& call);

// Conductor-list files.
void BuildCnl(GeneratorCall& call);

// The curved rectangle (side, top arc, side, bottom arc; 4·N elements), appended.
void AddCurvedRect(TElement_Type& elements, int N, double size, double R, double angle);

// Appends `count` default elements and returns the index of the first. Every builder grows
// its element list through this, so that a line asking for more elements than the
// machine can hold is refused before anything is allocated: InputError "refused: the line
// would make N elements, about X GB of memory; this machine has Y GB" (the list's share
// of memory counts the element records, the field kernel's packed copy and the display
// lines, and may use at most half of the machine's memory).
std::size_t GrowElements(TElement_Type& elements, double count);
// The same refusal for a builder that appends piece by piece: called with the element
// count the whole line will make before the first piece is built.
void CheckElementBudget(double total);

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
