#include "conductors/wizard.h"

#include "conductors/change_marks.h"
#include "conductors/conductor_list.h"
#include "conductors/generator.h"
#include "core/errors.h"
#include "core/formula.h"
#include "core/list_lookup.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "model/record_lookup.h"
#include "model/workspace.h"

#include <algorithm>
#include <cmath>

namespace orbweave {

namespace {

constexpr double kDeg = 180 / kPi;

// A formula of the wizard at one counter value; false when the evaluator raised an
// error, set its error indication or gave a value that is not finite.
bool EvaluateWizardFormula(std::string_view text, double x, double y, double z, double& value) {
    try {
        value = EvaluateFormula(text, x, y, z, 1);
    } catch (const OrbError&) {
        return false;
    }
    return !FormulaErrorIndication() && std::isfinite(value);
}

// Takes away every conductor from index `first` on: what a refused action had added.
void RemoveFrom(Workspace& ws, std::size_t first) {
    while (ws.conductors.size() > first)
        DeleteConductor(ws, static_cast<int>(ws.conductors.size()) - 1);
}

// Runs `add` (which appends conductors); when it throws, the conductors it appended go
// again before the error goes on.
template <class Add> std::vector<int> AddAllOrNothing(Workspace& ws, Add&& add) {
    const std::size_t first = ws.conductors.size();
    try {
        std::vector<int> added = add();
        MarkChanged(ws, 0, -1);
        return added;
    } catch (...) {
        RemoveFrom(ws, first);
        throw;
    }
}

// Places conductor i again after its _3DData values were written: both matrices under
// its own rotation convention, then the placed elements at once.
void Replace(Workspace& ws, int i) {
    SetPlacement(ws, i, {}, kPlaceNone);
    RebuildDependents(ws, i);
}

double* RankTarget(T3DData& p, std::size_t k) {
    double* const targets[6] = {&p.tx, &p.ty, &p.tz, &p.rx, &p.ry, &p.rz};
    return targets[k];
}

std::vector<int> NonEmptySelection(const Workspace& ws, std::span<const int> selected) {
    std::vector<int> order = WizardSelection(ws, selected);
    if (order.empty()) throw InputError("no conductor selected");
    return order;
}

} // namespace

// --- create multiple -------------------------------------------------------------------

int SeriesAmount(double amount) {
    const bool ok = std::isfinite(amount) && amount >= 0.5 && amount <= kSeriesAmountMax + 0.5;
    const std::int64_t n = ok ? RoundHalfEven(amount) : 0;
    if (n < 1 || n > kSeriesAmountMax)
        throw InputError("amount must be within 1 … " + IntToStr(kSeriesAmountMax));
    return static_cast<int>(n);
}

std::vector<std::string> SeriesLines(std::string_view type, int amount) {
    if (amount < 1 || amount > kSeriesAmountMax)
        throw InputError("amount must be within 1 … " + IntToStr(kSeriesAmountMax));
    const std::vector<std::string> words = SplitText(type, " ", kTrimAllBlanks, true, false);
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(amount));
    for (int counter = 1; counter <= amount; ++counter) {
        const double x = counter, y = amount, z = x / y;
        std::string line;
        for (const std::string& word : words) {
            line.push_back(' ');
            if (word.front() != '%') {
                line += word;
                continue;
            }
            std::string formula = word;
            std::erase(formula, '%');
            double value = 0;
            if (!EvaluateWizardFormula(formula, x, y, z, value))
                throw MathError("formula not valid: '" + word + "' at x = " + IntToStr(counter));
            line += FloatToStr(value);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

namespace {

// Why a series line built no conductor elements, in the generator's words.
std::string NoElementsMessage(const std::string& line) {
    const std::vector<std::string> words = SplitText(line, " ", kTrimAllBlanks, true, false);
    if (words.empty()) return "the generator line is empty";
    const std::string keyword = AsciiUpper(words.front());
    const std::string usage = GeneratorUsage(keyword);
    if (usage.empty()) return "'" + keyword + "' is not a shape of the generator";
    std::string shown;
    for (const std::string& w : words) shown += (shown.empty() ? "" : " ") + w;
    return "the generator line [" + shown + "] builds no elements; the shape takes: " + usage;
}

} // namespace

std::vector<int> CreateConductorSeries(Workspace& ws, std::string_view type, double amount) {
    // Every line is made (and so every formula checked) before the first conductor.
    const std::vector<std::string> lines = SeriesLines(type, SeriesAmount(amount));
    // Each line alone may fit where the whole series does not: the series is refused
    // before its first conductor when all of them together would not.
    double total = 0;
    for (std::size_t k = 0; k < lines.size(); ++k)
        total += GeneratorElementCount(ws, static_cast<int>(ws.conductors.size() + k), lines[k]);
    CheckElementBudget(total, "the series");
    return AddAllOrNothing(ws, [&] {
        std::vector<int> added;
        for (const std::string& line : lines) {
            added.push_back(AddConductor(ws, line));
            // A line that builds nothing (a word the generator does not know, too few
            // numbers) would leave empty conductors behind: the whole series goes.
            if (ws.conductors.back().elements.empty()) throw InputError(NoElementsMessage(line));
        }
        return added;
    });
}

// --- manipulate selected by formulas ---------------------------------------------------

std::vector<int> WizardSelection(const Workspace& ws, std::span<const int> selected) {
    return SelectionInListOrder(ws.conductors, selected, "conductor");
}

void PlaceByRank(Workspace& ws, std::span<const int> selected, const RankFormulas& formulas) {
    const std::vector<int> order = NonEmptySelection(ws, selected);
    const std::size_t n = order.size();
    std::vector<std::array<double, 6>> values(n);
    for (std::size_t r = 0; r < n; ++r) {
        const double x = static_cast<double>(r), y = static_cast<double>(n), z = x / y;
        for (std::size_t k = 0; k < 6; ++k) {
            if (!formulas.use[k]) continue;
            if (!EvaluateWizardFormula(formulas.text[k], x, y, z, values[r][k]))
                throw MathError("formula not valid: '" + std::string(kRankFormulaNames[k]) + "' '" +
                                formulas.text[k] + "' at x = " + IntToStr(r));
        }
    }
    for (std::size_t r = 0; r < n; ++r) {
        T3DData& p = ConductorAt(ws, order[r])._3DData;
        for (std::size_t k = 0; k < 6; ++k)
            if (formulas.use[k]) *RankTarget(p, k) = values[r][k];
        Replace(ws, order[r]);
    }
    MarkChanged(ws, 0, -1);
}

// --- equally distributed on a sphere ---------------------------------------------------

SpherePlace SpherePoint(int i, int n, double R) {
    const double e = 2.0 * i / n - 1 + 1.0 / n;
    const double g = std::sqrt(1 - e * e);
    const double h = i * kPi * (3 - std::sqrt(5.0));
    SpherePlace place;
    place.pos = {R * g * std::cos(h), R * e, R * g * std::sin(h)};
    place.rx = -std::atan2(e, g) * kDeg;
    place.ry = std::atan2(g * std::cos(h), g * std::sin(h)) * kDeg;
    return place;
}

void SpreadOnSphere(Workspace& ws, std::span<const int> selected, double radius, bool set_dir) {
    if (!(radius >= 0 && radius <= kSphereRadiusMax))
        throw InputError("radius must be within 0 … " +
                         IntToStr(static_cast<int>(kSphereRadiusMax)) + " mm");
    const std::vector<int> order = NonEmptySelection(ws, selected);
    const int n = static_cast<int>(order.size());
    for (int r = 0; r < n; ++r) {
        const SpherePlace place = SpherePoint(r, n, radius);
        T3DData& p = ConductorAt(ws, order[static_cast<std::size_t>(r)])._3DData;
        p.tx = place.pos.X;
        p.ty = place.pos.Y;
        p.tz = place.pos.Z;
        if (set_dir) {
            p.rx = place.rx;
            p.ry = place.ry;
        }
        Replace(ws, order[static_cast<std::size_t>(r)]);
    }
    MarkChanged(ws, 0, -1);
}

// --- dodecahedron ----------------------------------------------------------------------

std::array<TPoint3D, 20> DodecahedronVertices(double s) {
    const double d = kPi / 180;
    const double s18 = std::sin(18 * d), c18 = std::cos(18 * d);
    const double s36 = std::sin(36 * d), c36 = std::cos(36 * d);
    const double s54 = std::sin(54 * d), c54 = std::cos(54 * d);
    const double R1 = s / (2 * s36);
    // The middle rings follow from the top pentagon: every edge has length s. Computed
    // here rather than taken as rounded factors, so the faces are exactly planar and
    // their centres lie exactly on the face normals.
    const double cc18 = R1 * c18, ss18 = R1 * s18;
    const double a = 4 * cc18 * cc18;
    const double b = (s * s - a) / (2 * (ss18 - R1));
    const double c =
        std::sqrt((s * s + a - (R1 - b) * (R1 - b) - (ss18 - b) * (ss18 - b) - cc18 * cc18) / 2);
    const double e = (b * b - R1 * R1 - c * c) / (2 * c);
    const double h = c + e;
    return {{
        {R1, h, 0},
        {R1 * s18, h, R1 * c18},
        {-R1 * c36, h, s / 2},
        {-R1 * c36, h, -s / 2},
        {R1 * s18, h, -R1 * c18},
        {b, e, 0},
        {b * s18, e, b * c18},
        {-b * s54, e, b * c54},
        {-b * s54, e, -b * c54},
        {b * s18, e, -b * c18},
        {b * s54, -e, b * c54},
        {-b * s18, -e, b * c18},
        {-b, -e, 0},
        {-b * s18, -e, -b * c18},
        {b * s54, -e, -b * c54},
        {R1 * c36, -h, s / 2},
        {-R1 * s18, -h, R1 * c18},
        {-R1, -h, 0},
        {-R1 * s18, -h, -R1 * c18},
        {R1 * c36, -h, -s / 2},
    }};
}

std::array<TPoint3D, 12> DodecahedronFaceCentres(double s) {
    static constexpr int kFaces[12][5] = {
        {0, 1, 2, 3, 4},     {0, 5, 14, 9, 4},    {1, 6, 10, 5, 0},    {2, 7, 11, 6, 1},
        {3, 8, 12, 7, 2},    {4, 9, 13, 8, 3},    {5, 10, 15, 19, 14}, {6, 11, 16, 15, 10},
        {7, 12, 17, 16, 11}, {8, 13, 18, 17, 12}, {9, 14, 19, 18, 13}, {15, 16, 17, 18, 19},
    };
    const std::array<TPoint3D, 20> v = DodecahedronVertices(s);
    std::array<TPoint3D, 12> centres{};
    for (std::size_t f = 0; f < 12; ++f) {
        TPoint3D sum{0, 0, 0};
        for (int k : kFaces[f]) sum += v[static_cast<std::size_t>(k)];
        centres[f] = sum / 5;
        // The five vertices cancel exactly in theory where a centre lies on an axis
        // plane (the top and bottom faces on the y axis); the rounding left over would
        // turn the ring's rotation about y by up to 180°.
        for (double* v : {&centres[f].X, &centres[f].Y, &centres[f].Z})
            if (std::fabs(*v) < 1e-12 * s) *v = 0;
    }
    return centres;
}

std::string DodecahedronRingLine(double s, double offset) {
    return "solenoid 64 " + FormatFloat("0.###", s * kPentagonInRadius - offset) + " 1 0 0";
}

std::vector<int> CreateDodecahedronCoils(Workspace& ws, double s, double offset) {
    if (!(s > 0 && s <= kDodecahedronLengthMax))
        throw InputError("sidelength must be above 0 and at most " +
                         IntToStr(static_cast<int>(kDodecahedronLengthMax)) + " mm");
    if (!(std::fabs(offset) <= kDodecahedronLengthMax))
        throw InputError("offset must be within ±" +
                         IntToStr(static_cast<int>(kDodecahedronLengthMax)) + " mm");
    const std::string line = DodecahedronRingLine(s, offset);
    const std::string radius = SplitText(line, " ", kTrimAllBlanks, true, false)[2];
    if (!(StrToFloat(radius) > 0))
        throw InputError("ring radius " + radius +
                         " mm (sidelength · 0,688191 − offset) must be above 0");
    const std::array<TPoint3D, 12> centres = DodecahedronFaceCentres(s);
    return AddAllOrNothing(ws, [&] {
        std::vector<int> added;
        for (const TPoint3D& p : centres) {
            const int i = AddConductor(ws, line);
            T3DData& d = ConductorAt(ws, i)._3DData;
            d.tx = p.X;
            d.ty = p.Y;
            d.tz = p.Z;
            d.rx = -std::atan2(p.Y, std::sqrt(p.X * p.X + p.Z * p.Z)) * kDeg;
            d.ry = std::atan2(p.X, p.Z) * kDeg;
            Replace(ws, i);
            added.push_back(i);
        }
        return added;
    });
}

} // namespace orbweave
