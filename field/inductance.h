// Inductance of conductors from their placed elements: the Neumann double sum over element
// pairs, the coupling coefficient of two coils, the per-element share of the inductance
// that colours "ind(wire)" meshes, and the admittance of a series RLC circuit.
//
// Element a of a conductor has its midpoint m_a = ppos_a + pdir_a / 2 and its vector
// dl_a = pdir_a. One pair contributes (dl_a · dl_b) / |m_a - m_b| when the distance exceeds
// the cut-off (strictly). Lengths are in mm; µ0/4π = 1e-7 H/m with lengths in mm turns the
// sum into µH after a division by 10000.
//
// Every double sum is a loop over the rows a of the first conductor. A row is summed in a
// fixed order that depends only on the two conductors (the inner loop keeps one partial
// sum per vector lane and adds the lanes in a fixed order at the end), so a row has the
// same value whichever thread computes it. The parallel forms spread the rows over the
// worker pool and add each finished row to the total under SharedLock(); they differ from
// the serial forms only by the order of those row additions.
//
// Elements with zero length add nothing to any sum. Conductors without elements
// contribute nothing.
#pragma once

#include "core/arrays.h"

#include <cstdint>

namespace orbweave {

struct Workspace;

// Self-inductance (i1 == i2) or mutual inductance (i1 != i2) in µH.
// Mutual: Σ_a Σ_b (dl_a · dl_b) / |m_a - m_b| over the pairs farther apart than the
// workspace's minimum distance, / 10000.
// Self: S = the same sum over ordered pairs a != b farther apart than the conductor's
// wire radius (Mesh_diameter / 2), W = Σ |dl_a| (the wire length), result (S + W/2) / 10000.
// isUsed is not consulted. Throws InputError "no conductor [i]" for an index outside the
// list.
double calc_inductance(const Workspace& ws, int i1, int i2, bool parallel);

// The coupling coefficient k = |M / √(L_a · L_b)| of conductors a and b, where
// L_a = L(a, a) + Σ L(a, i) over the used conductors i other than a and b (L_b alike) and
// M = L(a, b); every sum with the workspace's "mt inductance" setting. A product
// L_a · L_b of zero or below ends with MathError, as the floating-point fault would.
double calc_crosstalk(const Workspace& ws, int a, int b);

// Writes the normalised local inductance of every element of conductor i:
// v_e = Σ over the other elements j of i and over every element j of every other used
// conductor, of (dl_e · dl_j) / |m_e - m_j| for the pairs farther apart than the minimum
// distance; v_e /= |dl_e|; local_inductance_e = (v_e - lo) / span with lo, hi the smallest
// and largest v_e and span = hi - lo (1 when |span| < 1e-6); inductance_minmax = (lo, hi)
// in single precision (saturating to ±infinity, so a conductor without elements keeps
// (+inf, -inf), the untouched starting values 1e99 and -1e99).
// With `parallel` the rows of conductor i run on the worker pool, then the other
// conductors, each adding its contributions under SharedLock().
// An element of zero length has no per-length value: MathError "Invalid floating point
// operation", and the conductor keeps its previous values.
void calc_fullinductance(Workspace& ws, int i, bool parallel);

// The admittance H_i = 1 / (R + j(2πf L - 1/(2πf C))) of a series circuit (L in H, C in F,
// R in Ohm) at f = SR / N · i for the bins i = from … to; all other bins of the N results
// stay 0. `from` is raised to 1 when it is 0 or less and `to` lowered to N - 1 when it is
// N or more. H is computed as conj(Z) / |Z|². C = 0, or R = 0 at the exact resonance,
// divide by zero: MathError.
TComplex1DArray calc_transfer(double L, double C, double R, std::int64_t from, std::int64_t to,
                              double SR, std::int64_t N);

// The step that follows every placement refresh while "realtime inductance" is on: for
// every conductor of the list, in list order, whose add_Mesh_Type is 3 ("ind(wire)"),
// calc_fullinductance with the "mt inductance" setting. Does nothing while it is off.
void RealtimeInductanceStep(Workspace& ws);
// The consumer of the placement mark: when a placement changed since the last call,
// clears the mark and runs RealtimeInductanceStep.
void RefreshLocalInductances(Workspace& ws);

// Floating-point faults raised the way an unmasked floating-point unit would end an
// action: MathError "Floating point division by zero" for x / 0 with x != 0,
// "Invalid floating point operation" for 0 / 0, the root of a negative number or a NaN
// result, and "Floating point overflow" for an infinite result of finite operands.
double FloatDivide(double x, double y);
double FloatSqrt(double x);
// Returns v when it is finite, else raises as above (NaN: invalid, infinity: overflow).
double FloatChecked(double v);

} // namespace orbweave
