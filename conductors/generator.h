// The generator language: one line of text describes a conductor's path, a keyword
// naming a shape followed by numbers ("Solenoid 30 10 10 1 2"), optionally followed by a
// modifier word that bends, twists, smooths or rolls the path.
#pragma once

#include "model/conductor.h"

#include <string>
#include <vector>

namespace orbweave {
// The largest magnitude a real of a generator line may have. Beyond it squared distances
// overflow to infinity and no length or field is a result, so such a word is refused:
// ConversionError "'1E300' is out of range (at most 1E100 in magnitude)".
inline constexpr double kLargestGeneratorValue = 1E100;

struct Workspace;

// Rebuilds conductor c from `line`: checks the word count ("error: not enough settings
// [create_conductorlist]"), stores the line, builds the shape in the conductor's own
// frame, applies the optional modifier word, then places the elements, recomputes the
// connectivity marks, rebuilds the "Combine" conductors that refer to c and announces
// the change. A word that is not a number throws ConversionError after the line was
// stored and before any element changed. A line whose element count does not fit the
// memory budget (CheckElementBudget) is refused with InputError "refused: the line would
// make N elements, …" before anything is allocated; the conductor keeps its line and its
// elements. Returns the usage line of the shape built (empty when nothing was built).
std::string create_conductorlist(Workspace& ws, int c, const std::string& line);

// The number of elements `line` would make on conductor c, from its words alone: nothing
// is built or changed (0 for an empty line, an unknown keyword, too few words, a line the
// builder refuses and a "paint" line). Throws ConversionError for a word that is not a
// number. create_conductorlist refuses a line whose count does not fit the memory budget
// before it builds anything.
double GeneratorElementCount(Workspace& ws, int c, const std::string& line);

// Refuses `total` elements when they do not fit the memory budget: InputError "refused: "
// + subject + " would make N elements, about X GB of memory; this machine has Y GB" (the
// elements' share of memory counts the element records, the field kernel's packed copy
// and the display lines, and may use at most half of the machine's memory, or of the
// address space a limit leaves the process; CheckMemoryBudget).
void CheckElementBudget(double total, const std::string& subject = "the line");

// The keywords of the generator (upper case), in the order of the help list.
std::vector<std::string> GeneratorKeywords();

// Rebuilds every other conductor whose "Combine" line names `index` from its own line,
// and announces each (MarkChanged 4). A Combine that names itself, directly or through
// others, is rebuilt once, never in a loop.
void RebuildDependents(Workspace& ws, int index);

// Building blocks of the shapes. Each builds n ≥ 1 elements; without `append` the list
// is first emptied.
// n elements from A to B.
void AddLine(TElement_Type& elements, const TPoint3D& A, const TPoint3D& B, int n, bool append);
// n elements on a circle of radius R in the plane z = centre.z, angle degrees from
// offset degrees, θ = 0 at +y turning toward +x (toward -x with mirror).
void AddArc(TElement_Type& elements, int n, double R, double angle, double offset,
            const TPoint3D& centre, bool mirror, bool append);
// A helix of round(max(N,1)·windings) elements, N per winding, centred on z = centre.z,
// radius R growing by dR and height by ds per winding, starting at phase degrees.
void AddHelix(TElement_Type& elements, int N, double R, double windings, double dR, double ds,
              double phase, const TPoint3D& centre, bool mirror, bool append);

// The usage line of every keyword, the help list and the settings presets, as the
// conductor tab shows them.
std::vector<std::string> GeneratorHelpList();
std::vector<std::string> GeneratorPresets();

// The usage line of a keyword (any letter case); empty for unknown keywords.
std::string GeneratorUsage(const std::string& keyword);

} // namespace orbweave
