// The system-matrix records the workspace keeps: the kinds and types by index, the info
// record of the last matrix (its .txt file) and what the "SM Settings" dialog's last
// accept left. The settings-line language and the dialog's logic are in
// systemmatrix/sm_settings.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orbweave {

// The kinds of a run ("calc SF/SM" list), by index.
enum SMKind : int { kSMTimeData = 0, kSMFourierData = 1, kSMSystemMatrix = 2 };
inline constexpr std::array<const char*, 3> kSMKindCaptions = {"Time data", "Fourier data",
                                                               "SystemMatrix"};

// The nine type words, by index (also the "type" list of the dialog).
enum SMType : int { kGWSM = 0, kTWSM, kFTSM, kFT1F, kARSM, kASM2, kTWI1, kTWI2, kTWI3 };
inline constexpr std::array<const char*, 9> kSMTypeWords = {"GWSM", "TWSM", "FTSM", "FT1F", "ARSM",
                                                            "ASM2", "TWI1", "TWI2", "TWI3"};

// Energy ordering of ARSM results: 0 "no ordering", 1 "descending", 2 "ascending".
inline constexpr std::array<const char*, 3> kSMOrderingCaptions = {"no ordering", "descending",
                                                                   "ascending"};

// The SM info of the last matrix (written as its .txt file). SM_m rows, SM_n voxels.
struct TSMSettings {
    std::string _type;
    std::int32_t img_X = 0, img_Y = 0, SM_m = 0, SM_n = 0, mx = 0, my = 0;
    double ND = 0, delta_f = 0;
    std::int32_t SR = 0;
    double f1 = 0, f2 = 0;
    std::string _note, _MNPnote, _addnote;
};

// What an accept leaves for "calc SF/SM" (kept in the workspace, Workspace::system_matrix).
struct SMDialogState {
    std::string settings_line; // empty: cancelled, or the dialog was never accepted
    std::string subdirectory, file_infos, add_note, mnp_note;
    int ordering = 1;
    // Runs kept for scripts also compute the singular values ("EIGENVALUES").
    bool perform_svd = false;
};

} // namespace orbweave
