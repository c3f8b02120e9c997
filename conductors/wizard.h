// The conductor wizard: building and arranging many conductors at once.
//
// Four actions: a series of conductors from one generator line whose "%"-words are
// formulas of a counter; placing selected conductors by formulas of their rank in the
// selection; spreading selected conductors evenly over a sphere; and twelve ring coils on
// the faces of a regular dodecahedron. Every action checks all of its input first (every
// formula at every counter value, every index) and changes nothing when something is
// refused; a generator line that throws while the series is built takes the conductors
// of that series away again, so a refused action leaves the list as it was.
//
// The formulas see x, y, z and SR = 1:
//   series:  x = counter 1 … amount, y = amount, z = x / amount
//   by rank: x = rank 0 … n − 1,     y = n,      z = x / n
#pragma once

#include "core/vector3d.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbweave {

struct Workspace;

// The window's defaults and ranges.
inline constexpr int kSeriesAmountDefault = 8;
inline constexpr int kSeriesAmountMax = 10000;          // conductors one series may add
inline constexpr double kSphereRadiusDefault = 50;      // mm
inline constexpr double kSphereRadiusMax = 10000;       // mm (the lower end is 0)
inline constexpr double kDodecahedronSideDefault = 10;  // mm
inline constexpr double kDodecahedronOffsetDefault = 0; // mm
inline constexpr double kDodecahedronLengthMax = 10000; // mm, |sidelength| and |offset|
// In-circle radius of a regular pentagon per unit edge, as the ring line uses it.
inline constexpr double kPentagonInRadius = 0.688191;

// --- create multiple -------------------------------------------------------------------

// The "amount" value as a whole number (rounded half to even), or InputError
// "amount must be within 1 … 10000" (also for a value that is not finite).
int SeriesAmount(double amount);

// The generator lines of a series, one per counter value 1 … amount. The type text is cut
// at blanks (letter case kept); each line is a blank followed by the words joined by
// blanks, where a word that begins with "%" is replaced by the value of the word with
// every "%" removed, evaluated at that counter and written in the general number format.
// A formula that raises an error, sets the evaluator's error indication or gives a value
// that is not finite throws MathError "formula not valid: '<word>' at x = <counter>".
std::vector<std::string> SeriesLines(std::string_view type, int amount);

// "create multiple": appends one conductor per line of SeriesLines (type, amount rounded)
// and marks everything stale (MarkChanged 0). Returns the new indices. A line that the
// generator rejects with a message still makes its conductor (the generator's message
// stays in the message list); a line that throws removes every conductor this call
// added before the error goes on. A series whose lines together make more elements than
// the memory budget allows is refused before anything is added: InputError "refused: the
// series would make N elements, …".
std::vector<int> CreateConductorSeries(Workspace& ws, std::string_view type, double amount);

// --- manipulate selected by formulas ---------------------------------------------------

// The six switches with their formula boxes, in the order tx, ty, tz, rx, ry, rz.
struct RankFormulas {
    std::array<bool, 6> use{};
    std::array<std::string, 6> text;
};
// The names of the six switches, as the window shows them.
inline constexpr std::array<const char*, 6> kRankFormulaNames = {"tx", "ty", "tz",
                                                                 "rx", "ry", "rz"};

// The selection as the wizard works on it: every index checked (InputError
// "no conductor [i]"), ascending (the wizard's list shows index order), each once.
std::vector<int> WizardSelection(const Workspace& ws, std::span<const int> selected);

// For every selected conductor of rank r (n selected): each switched-on value is its
// formula at x = r, y = n, z = r / n; the other values stay. Every formula is evaluated
// for every rank before any conductor changes (MathError "formula not valid: '<name>'
// '<text>' at x = <rank>"). An empty selection throws InputError "no conductor
// selected". Each conductor is placed again; then MarkChanged 0.
void PlaceByRank(Workspace& ws, std::span<const int> selected, const RankFormulas& formulas);

// --- equally distributed on a sphere ---------------------------------------------------

// Point i of n on a sphere of radius R: heights e = 2i/n − 1 + 1/n in equal steps from
// bottom to top, at azimuth i times the golden angle. With the rotations rx, ry (degrees)
// under convention 0 the conductor's z axis points outwards along the radius.
struct SpherePlace {
    TPoint3D pos;
    double rx = 0, ry = 0;
};
SpherePlace SpherePoint(int i, int n, double R);

// Places the n selected conductors (ascending index = rank) at SpherePoint(rank, n, R);
// with set_dir also sets rx, ry (rz stays). InputError "no conductor selected" for an
// empty selection, "radius must be within 0 … 10000 mm" for a radius outside it.
void SpreadOnSphere(Workspace& ws, std::span<const int> selected, double radius, bool set_dir);

// --- dodecahedron ----------------------------------------------------------------------

// The twenty vertices (top ring y = h, two middle rings, bottom ring y = −h) and the
// twelve face centres (each the mean of its five vertices) of a regular dodecahedron of
// edge s centred at the origin, in the wizard's order.
std::array<TPoint3D, 20> DodecahedronVertices(double s);
std::array<TPoint3D, 12> DodecahedronFaceCentres(double s);

// "solenoid 64 <s · 0,688191 − offset, pattern 0.###> 1 0 0": one ring of 64 elements.
std::string DodecahedronRingLine(double s, double offset);

// "Dodecahedron" → "create": twelve rings, each at its face centre p with its axis along
// p (rx = −atan2(p.Y, √(p.X² + p.Z²)), ry = atan2(p.X, p.Z) in degrees); then
// MarkChanged 0. Returns the new indices. InputError for a sidelength not above 0 or
// beyond 10000 mm, an offset beyond ±10000 mm, or a ring radius (as written in the
// line) not above 0; nothing is added then.
std::vector<int> CreateDodecahedronCoils(Workspace& ws, double s, double offset);

} // namespace orbweave
