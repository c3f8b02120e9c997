// The column builders of the system-matrix types: each turns one voxel's spectrum (or,
// for the series types, its time series) into its column of the matrix, and the energy
// ordering of ARSM row pairs.
//
// Spectra are the N complex values of FFTR1D (core/fft.h); bin k is the line at k·SR/N.
// Spectral columns hold real and imaginary parts in turn (rows 2k, 2k+1 = feature k),
// except TWSM with part mode Re or Im. Each builder overwrites `column` with the run's
// column_length values (a buffer reused voxel after voxel, so no allocation once it has
// grown); the bins were checked when the run was prepared (PrepareSMRun).
#pragma once

#include "core/arrays.h"
#include "systemmatrix/sm_settings.h"

#include <cstdint>
#include <vector>

namespace orbweave {

// Bin rules shared by the builders and the settings check.
std::int64_t GWSMBin(const TSMRun& run, std::int64_t i, std::int64_t k); // Round((ND+1)i + ND·k·df)
std::int64_t FT1FBin(const TSMRun& run, std::int64_t a); // Round(h·f1·N/SR), h by harmonic type
// TWSM: the bins in column order, each taken only when 0 < b < N div 2 (the others left
// out here already); the sideband order is 2j for odd harmonics o and 2j - 1 for even ones.
std::vector<std::int64_t> TWSMBins(const TSMRun& run);

// GWSM: for i < mx, k < my with i, k != 0: S[b].re, S[b].im; the rest of the
// 2·(mx·my - 1) values stay 0.
void GWSMColumn(const TComplex1DArray& S, const TSMRun& run, TReal1DArray& column);
// TWSM: the bins of TWSMBins with Re/Im, Re or Im by mode2; mode right keeps the
// allocated length (zeros after the values), symmetric and left only the values.
void TWSMColumn(const TComplex1DArray& S, const TSMRun& run, TReal1DArray& column);
// FTSM: S[k].re, S[k].im for k = i1 … i2.
void FTSMColumn(const TComplex1DArray& S, const TSMRun& run, TReal1DArray& column);
// FT1F: S[b].re, S[b].im for a = i1 … i2, b = FT1FBin(a).
void FT1FColumn(const TComplex1DArray& S, const TSMRun& run, TReal1DArray& column);
// ARSM: S[b].re, S[b].im for every peak b in list order.
void ARSMColumn(const TComplex1DArray& S, const TSMRun& run, TReal1DArray& column);
// ASM2 (series s): windows of pdl samples from `delay` on in steps of dx while they fit;
// per window its spectrum's W[k].re, W[k].im for k = k_from … k_to.
void ASM2Column(const TReal1DArray& s, const TSMRun& run, TReal1DArray& column);

// The highest spectrum bin the column builder of the run's type reads, -1 for the types
// built from the series (ASM2, TWI1-3): the engine transforms and mirrors no further.
std::int64_t SMHighestBin(const TSMRun& run);

// The column of the run's type: from the spectrum for the spectral types, from the series
// for ASM2 and TWI1-3 (run._iSM).
void BuildSMColumn(const TReal1DArray& series, const TComplex1DArray& spectrum, const TSMRun& run,
                   TReal1DArray& column);

// The bytes one worker's column builder holds besides the voxel's series and spectrum:
// the column (reused voxel after voxel), TWSM's bin list, ASM2's window with its
// spectrum, the TWI images (TWIVoxelBytes).
double SMColumnBytes(const TSMRun& run);

// --- Energy ordering of ARSM row pairs ---------------------------------------------------

// E[k] = (Σ over voxels of row 2k², Σ of row 2k+1²) for k < rows div 2 of a rows × n
// matrix.
std::vector<Complex> SMPairEnergies(const TReal2DArray& matrix);

// Sorts the pairs by the energy of their real-part row (key E[k].x), descending or
// ascending, with the quicksort the stored order lists were always made with (middle
// pivot, Hoare partition): `energies`, `peaks` (when not empty; as long as energies) and
// `order` (set to 0, 1, 2, … first) are swapped together. Afterwards pair k is the pair
// that stood at order[k] before. Equal keys keep no particular order.
void OrderSMPairs(std::vector<Complex>& energies, TInteger1DArray& peaks, TInteger1DArray& order,
                  bool descending);

// The matrix with its row pairs in `order` (pair k of the result = pair order[k]).
TReal2DArray ReorderSMPairs(const TReal2DArray& matrix, const TInteger1DArray& order);

} // namespace orbweave
