// The process-wide pseudo-random generator and the random direction table.
//
// Both are truly process-wide: formulas ("rand") draw from the generator from any
// thread, and the magnetization models and data-set runs walk through the direction
// table from worker threads. Everything else lives in the Workspace.
#pragma once

#include "core/vector3d.h"

#include <cstdint>

namespace orbweave {

// Seeds the generator from the clock (start-up does this once) or from a given value
// (tests that want a repeatable sequence).
void SeedRandomFromClock();
void SeedRandom(std::uint64_t seed);

// A uniform number in [0, 1). Safe to call from several threads.
double RandomUniform();
// A uniform whole number from 0 to n - 1; 0 when n is 0; for negative n, from n + 1 to 0.
std::int64_t RandomInteger(std::int64_t n);

// The random direction table: kDirectionTableSize unit vectors, entry i being
// Normalize(u - 0.5, v - 0.5, w - 0.5) of three successive uniform draws. Built on the
// first use, in parallel blocks each with its own generator seeded from the process
// generator, so that start-up does not wait for it.
inline constexpr std::int64_t kDirectionTableSize = 9876543;

// Entry i (taken modulo the table size).
const TPoint3D& RandomDirection(std::int64_t i);
// The next entry of the one shared cyclic draw: the counter (initially 0) is advanced,
// wrapping at the table size, and the entry it then points at is returned, so the first
// draw returns entry 1. Each call, from any thread, gets its own entry.
const TPoint3D& NextRandomDirection();
// The shared counter: the index of the entry the last draw returned.
std::int64_t DirectionDrawPosition();
void SetDirectionDrawPosition(std::int64_t index);
// Builds the table now if it does not exist yet (otherwise the first draw does).
void EnsureDirectionTable();
// Fills out[0 … count-1] with random unit vectors as the table is built: in parallel
// blocks, each with a generator seeded from the process generator.
void FillRandomDirections(TPoint3D* out, std::int64_t count);

} // namespace orbweave
