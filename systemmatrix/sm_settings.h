// The settings-line language of system matrices and the logic of the "SM Settings" dialog.
//
// A settings line is a type word and its parameters separated by blanks; it is cut into
// upper-case words (SplitSMSettings) and read once per run into a run record
// (PrepareSMRun), which every voxel task then only reads. Everything a line can get wrong
// is refused there, before any signal is computed: a missing or unknown type word,
// missing words, words that are not numbers, bins outside the spectrum, columns that would
// be empty. Because every type's column length depends only on the settings, N and SR
// (never on the signal), the record also knows the exact column length in advance.
//
// Types and their words (word 0 is the type; reals use the decimal comma):
//   GWSM imgX imgY mx my ND df
//   TWSM imgX imgY m1 m2 f1 f2 mode(0 symmetric,1 right,2 left) mode2(0 Re/Im,1 Re,2 Im)
//   FTSM imgX imgY from to
//   FT1F imgX imgY from to frequ harmonic(0 even,1 odd,2 both)
//   ARSM sizeX sizeY sizeZ formulas x_min x_max y_min y_max z_min z_max [derivation]
//   ASM2 sizeX sizeY delay pdl dx k_from k_to [derivation]
//   TWI1 / TWI2 / TWI3: see systemmatrix/trajectory_image.h
#pragma once

#include "core/arrays.h"
#include "model/sm_settings.h"
#include "systemmatrix/trajectory_image.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orbweave {

struct Workspace;

using SMIntPair = std::pair<std::int32_t, std::int32_t>;

// The run record of one system-matrix run, read by all voxel tasks.
struct TSMRun {
    std::vector<std::string> Buffer; // the words of the settings line, upper case
    int type = -1;                   // SMType
    std::int64_t N = 0;              // samples per voxel series
    std::int32_t SR = 0;
    bool _iSM = false;              // the column comes from the series, not the spectrum
    std::int64_t rows = 0;          // rows allocated for the matrix
    std::int64_t column_length = 0; // values every column has (corrlength after the run)
    std::int32_t mx = 0, my = 0;    // GWSM
    double ND = 0, df = 0;
    std::int32_t m1 = 0, m2 = 0; // TWSM
    double f1 = 0, f2 = 0;       // TWSM, FT1F
    std::int32_t mode = 0, mode2 = 0;
    std::int32_t i1 = 0, i2 = 0;          // FTSM, FT1F
    TInteger1DArray _peaklist;            // ARSM, ascending
    SMIntPair _varX, _varY, _varZ, _varW; // ARSM ranges; ASM2 parameters
    TWIRun twi;                           // TWI1-3
};

// The words of a settings line: cut at blanks, trimmed, empty words dropped, upper case.
std::vector<std::string> SplitSMSettings(const std::string& line);

// Reads the words for voxel series of N samples at SR and fills the run record, with the
// ARSM peak list and the TWI preparation. Throws InputError for: no words ("no
// SM-settings found"), an unknown type word, fewer words than the type reads, a word that
// is not a number, bins outside 0 … N-1 (GWSM, FTSM, FT1F, ARSM) or ASM2 k_to >= pdl, FT1F
// "odd" from index 0, modes outside their lists, ASM2 dx or pdl below 1, and a column that
// would be empty ("… produces no rows"). The ARSM ranges are checked against the memory
// budget before they are evaluated (`memory_bytes`: 0 = this machine).
TSMRun PrepareSMRun(const std::vector<std::string>& words, std::int64_t N, std::int32_t SR,
                    std::uint64_t memory_bytes = 0);

// The SM info of a prepared run with n voxels (SM_m = the allocated rows; notes empty).
TSMSettings SMInfoFor(const TSMRun& run, std::int32_t n);

// --- The "SM Settings" dialog ---------------------------------------------------------

// The values of the dialog's controls; the defaults are the dialog's.
struct SMDialogValues {
    int type = kARSM;              // index into kSMTypeWords
    double imgX = 15, imgY = 35;   // "imgX/imgY" spin boxes
    double spin1 = 15, spin2 = 15; // the two general spin boxes
    std::string text1 = "1050", text2 = "12150";
    int mode1 = 0, mode2 = 0; // the two mode lists (FT1F: "harmonic type" is mode1)
    std::string subdirectory = "ARSM_type\\";
    std::string file_infos; // "*.sm file infos"
    std::string mnp_note;   // the "MNP notes" list's shown text
    std::string add_note = "e.g. KIRO;static_rx_coil;factor=2;derivation=2";
    int ordering = 1; // "descending"
};

// The settings line the dialog builds on accept: spin-box numbers rounded (halves to
// even), text-box numbers read as reals and written back in their shortest form (12,50
// gives 12,5; a text that is no number throws ConversionError); ARSM, ASM2 and TWI take
// text box 1 as typed.
std::string BuildSMSettingsLine(const SMDialogValues& v);

// Accept: the settings line and the other values; the subdirectory gets "\" appended
// unless it ends with "\" or "/" (an empty box stays empty: the project folder itself).
SMDialogState AcceptSMDialog(const SMDialogValues& v);

// How the dialog looks for a type: rows from top (general spin box 1, spin box 2, text
// box 1, text box 2, mode list 1, mode list 2) with visibility and caption, the items of
// the two mode lists and their preselected index, and the other parts' visibility.
struct SMDialogRow {
    bool visible = false;
    std::string caption;
};
struct SMDialogLayout {
    bool img_visible = true;
    std::array<SMDialogRow, 6> rows;
    std::vector<std::string> mode1_items, mode2_items;
    int mode1_selected = 0, mode2_selected = 0;
    bool settings_caption = false; // "settings:" above text box 1 (the whole parameter text)
    bool tester_visible = false;   // "ARSM tester"
    bool ordering_visible = false;
};
SMDialogLayout SMDialogLayoutFor(int type);

// "get SM settings": the text shown for the ensemble `ensemble` (-1: none selected) and
// the dialog type; "" when nothing is shown. Words of the distribution line that are not
// integers throw ConversionError; a count word of 0 throws MathError.
std::string SMSettingsProposal(const Workspace& ws, int ensemble, int type);

// "test frequencies" of the ARSM tester for the text of text box 1.
struct ARSMTestResult {
    std::string label;              // "SM.m:… SM.n:2x…=…  exp:… double:…"
    std::vector<std::string> lines; // one per frequency hit more than once
};
ARSMTestResult TestARSMFrequencies(const std::string& parameters, std::int32_t SR,
                                   std::uint64_t memory_bytes = 0);

// The lines of the dialog's help memo.
std::vector<std::string> SMHelpLines();

} // namespace orbweave
