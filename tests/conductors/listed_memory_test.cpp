/*
 * Tests the Listed generator, which reads a data set from script memory and turns each value into
 * a cell of four elements forming a closed loop. A cell's circulation flips with the low bit of
 * its value, rounded and clamped to a byte. Each check compares a build against one made from
 * all-zero data with the same count, so corners must match and only the loop direction may differ.
 * The tests also cover how a data set's name is looked up and what happens when the name is
 * missing.
 */
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "model/script_memory.h"
#include "model/workspace.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

class ListedMemoryTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};

    void SetData(const std::string& name, const TReal1DArray& values) {
        const int index = FindData(ws, name, true);
        ws.memory.data[static_cast<std::size_t>(index)].data = values;
    }
    // Returns a copy of the elements, so later builds in the same workspace don't change it.
    TElement_Type Build(const std::string& line) {
        return ws.conductors[static_cast<std::size_t>(AddConductor(ws, line))].elements;
    }
};

TPoint3D Cross(const TPoint3D& a, const TPoint3D& b) {
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}
double Dot(const TPoint3D& a, const TPoint3D& b) {
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

// Twice the vector area of the loop of cell `cell` (four elements): its sign tells the
// circulation.
TPoint3D LoopNormal(const TElement_Type& el, std::size_t cell) {
    TPoint3D n;
    // For an edge from p to p + d, p × (p + d) equals p × d. Summing over the four edges of a
    // closed loop therefore gives twice its vector area.
    for (std::size_t k = 0; k < 4; ++k) n += Cross(el[4 * cell + k].pos, el[4 * cell + k].dir);
    return n;
}

// Compares every cell of `el` with the same cell of `reference` (built from all-zero data):
// the same corners and a closed loop, circulating the other way exactly when `reversed`.
void ExpectCells(const TElement_Type& el, const TElement_Type& reference,
                 const std::vector<bool>& reversed) {
    // Every cell is exactly four elements.
    ASSERT_EQ(el.size(), 4 * reversed.size());
    ASSERT_EQ(reference.size(), el.size());
    for (std::size_t cell = 0; cell < reversed.size(); ++cell) {
        const TElement& last = el[4 * cell + 3];
        const TPoint3D end = last.pos + last.dir;
        test::ExpectPointNear(end, el[4 * cell].pos, 1e-12,
                              "cell " + std::to_string(cell) + " is closed");
        const TPoint3D n = LoopNormal(el, cell);
        const TPoint3D r = LoopNormal(reference, cell);
        // The reference cell must enclose a nonzero area, or comparing the sign of its normal
        // would prove nothing.
        ASSERT_GT(Dot(r, r), 1e-6) << "cell " << cell << " encloses an area";
        // A reversed loop has the reference's normal negated exactly.
        const double sign = reversed[cell] ? -1 : 1;
        test::ExpectPointNear(n, r * sign, 1e-9, "cell " + std::to_string(cell));
    }
}

// Four values make a 2 × 2 grid. The odd values, 1 and 3, reverse their cells.
TEST_F(ListedMemoryTest, FourValuesGiveTwoByTwoCellsTurnedByBitZero) {
    SetData("ZERO", {0, 0, 0, 0});
    SetData("CELLS", {0, 1, 2, 3});
    const TElement_Type reference = Build("Listed 2 1 0 0 ZERO");
    const TElement_Type el = Build("Listed 2 1 0 0 CELLS");
    ExpectCells(el, reference, {false, true, false, true});
    EXPECT_TRUE(ws.memory.log.empty()) << "both names were found";
    // The four cells are distinct squares: no two share their first corner.
    for (std::size_t a = 0; a < 4; ++a)
        for (std::size_t b = a + 1; b < 4; ++b)
            EXPECT_FALSE(reference[4 * a].pos == reference[4 * b].pos) << a << " " << b;
}

// With K = 3 in params, the name %GRID&&K has to resolve to the data set GRID00003. Its values 1,
// 0, 0, 1 then reverse the first and last cells.
TEST_F(ListedMemoryTest, NameFollowsTheLookupRules) {
    ws.memory.params = {{"K", 3}};
    SetData("GRID00003", {1, 0, 0, 1});
    SetData("ZERO", {0, 0, 0, 0});
    ExpectCells(Build("Listed 2 1 0 0 %GRID&&K"), Build("Listed 2 1 0 0 ZERO"),
                {true, false, false, true});
}

TEST_F(ListedMemoryTest, ValuesAreRoundedHalfEvenAndClampedToAByte) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SetData("ZERO", TReal1DArray(9, 0.0));
    // Bytes 0, 1, 0, 2, 2, 0, 255, 255, 0: nine values make a 3 x 3 grid.
    SetData("MIXED", {0, 1, 0.5, 1.5, 2.5, -1, 256.7, 1e30, nan});
    ExpectCells(Build("Listed 2 1 0 0 MIXED"), Build("Listed 2 1 0 0 ZERO"),
                {false, true, false, false, false, false, true, true, false});
}

// An unknown name builds exactly what the one-value set {1} builds, a single cell, and logs one
// error naming the set.
TEST_F(ListedMemoryTest, MissingDataSetActsAsTheSingleValueOneAndIsLogged) {
    SetData("ONE", {1});
    const TElement_Type el = Build("Listed 2 1 0 0 MISSING");
    ASSERT_EQ(el.size(), 4u);
    const TElement_Type one = Build("Listed 2 1 0 0 ONE");
    ASSERT_EQ(one.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_TRUE(el[k].pos == one[k].pos) << k;
        EXPECT_TRUE(el[k].dir == one[k].dir) << k;
    }
    EXPECT_EQ(ws.memory.log, std::deque<std::string>{"error: cannot find Data [MISSING]"});
}

} // namespace
