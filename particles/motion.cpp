// Ensemble motion: stepwise placement changes and motion along a conductor path.
#include "particles/motion.h"

#include "conductors/conductor_list.h"
#include "core/list_lookup.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "model/record_lookup.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace orbweave {

namespace {

// Splits a step text at spaces and trims each word. The setter and the summary both read words
// through it, so they count a text's words alike.
std::vector<std::string> StepWords(const std::string& text) {
    return SplitText(text, " ", kTrimBoth, true, false);
}

std::string F(double v) {
    return FormatFloat("0.######", v);
}

} // namespace

// All nine words are converted before anything is stored, so a word that is no number leaves the
// ensemble as it was. Example: "1 0 0 0 0 0 0 0 0 5" gives dtx = 1, every other increment 0 and a
// period of 5.
void set_moving_speed(Workspace& ws, int index, const std::string& text) {
    TEnsemble* e = FindEnsemble(ws, index);
    if (!e) return;
    const std::vector<std::string> w = StepWords(text);
    if (w.size() < 9) return;
    std::array<double, 9> v{};
    for (std::size_t k = 0; k < 9; ++k) v[k] = StrToFloat(w[k]);
    // Only a text of exactly ten words has a period. Eleven or more words arm the counter with -1,
    // as nine do.
    const std::int32_t reset = w.size() == 10 ? StrToInt(w[9]) : -1;

    e->ismoving_cmd = text;
    T3DData& d = e->_3DData;
    d.dtx = v[0], d.dty = v[1], d.dtz = v[2];
    d.drx = v[3], d.dry = v[4], d.drz = v[5];
    d.dsx = v[6], d.dsy = v[7], d.dsz = v[8];
    // The snapshot is taken after the increments are written, so a later restore brings back the
    // present placement together with these increments.
    e->_3DDataStorage = SnapshotPlacement(d);
    e->ismoving_reset = reset;
    e->ismoving_counter = reset;
}

// Trace with period 3: the counter goes 3 → 2 (move), 2 → 1 (move), 1 → 0 (restore, re-armed to
// 3), so every third step jumps back. Period 1 restores at every step and never moves. Period 0 or
// -1 is already below 1, so the counter never meets 0 and the ensemble moves at every step.
void motion_step(Workspace& ws, int index) {
    TEnsemble* e = FindEnsemble(ws, index);
    if (!e || !e->ismoving) return;
    // Without a reset period the counter runs below -1 for ever; it stops at the lowest
    // value instead of overflowing, which never reaches 0 either.
    if (e->ismoving_counter > std::numeric_limits<std::int32_t>::min()) --e->ismoving_counter;
    if (e->ismoving_counter != 0) {
        const T3DData d = e->_3DData;
        set_position_mnp(ws, index,
                         {.rx = d.rx + d.drx,
                          .ry = d.ry + d.dry,
                          .rz = d.rz + d.drz,
                          .tx = d.tx + d.dtx,
                          .ty = d.ty + d.dty,
                          .tz = d.tz + d.dtz,
                          .sx = d.sx + d.dsx,
                          .sy = d.sy + d.dsy,
                          .sz = d.sz + d.dsz},
                         false);
    } else {
        e->ismoving_counter = e->ismoving_reset;
        set_position_mnp(ws, index, e->_3DDataStorage, false);
    }
}

// Example: four particles at path position 0.1 go to the fractions 0.1, 0.35, 0.6 and 0.85. The
// position only grows by the speed at each step, and the fraction is handed to
// point_on_conductorpath as it is, even beyond 1. An ensemble without particles moves nothing but
// is still marked changed.
void path_step(Workspace& ws, int index) {
    TEnsemble* e = FindEnsemble(ws, index);
    if (!e || !e->ismoving_path) return;
    // A path conductor that can no longer be found ends path motion. SetPathMoving then keeps it
    // off until the ensemble has a path index again.
    if (!FindConductor(ws, e->ismoving_path_index)) {
        e->ismoving_path = false;
        e->ismoving_path_index = -1;
        return;
    }
    e->ismoving_path_position += e->ismoving_path_speed;
    const std::size_t n = e->mnps.size();
    for (std::size_t i = 0; i < n; ++i)
        e->mnps[i].pos = point_on_conductorpath(ws, e->ismoving_path_index,
                                                static_cast<double>(i) / static_cast<double>(n) +
                                                    e->ismoving_path_position);
    e->changed = true;
}

void SetEnsembleMoving(Workspace& ws, int index, bool moving) {
    if (TEnsemble* e = FindEnsemble(ws, index)) e->ismoving = moving;
}

// A new speed also restarts the path position at 0, so the next step places particle i at i/N plus
// one speed.
void SetPathSpeed(Workspace& ws, int index, const std::string& text) {
    TEnsemble* e = FindEnsemble(ws, index);
    if (!e) return;
    const double speed = StrToFloat(text);
    e->ismoving_path_speed = speed;
    e->ismoving_path_position = 0;
}

bool SetPathMoving(Workspace& ws, int index, bool on) {
    TEnsemble* e = FindEnsemble(ws, index);
    if (!e) return false;
    e->ismoving_path = on && e->ismoving_path_index != -1;
    return e->ismoving_path;
}

// Each increment is shown three ways: per second (× SR), per ds (× data size) and per step.
// Example with SR 1000 and data size 500: dtx 0.01 reads 10 mm/s | 5 mm/ds | 0.01 mm/step. Words
// are read from the boxes as typed, not from the stored values.
std::string movement_info(const Workspace& ws, const std::string& step_text,
                          const std::string& path_speed_text, int selected) {
    static constexpr std::array<std::string_view, 9> kNames = {"dtx", "dty", "dtz", "drx", "dry",
                                                               "drz", "dsx", "dsy", "dsz"};
    static constexpr std::array<std::array<std::string_view, 3>, 3> kUnits = {{
        {" mm/s  |  ", " mm/ds  |  ", " mm/step"},
        {" °/s  |  ", " °/ds  |  ", " °/step"},
        {" 1/s  |  ", " 1/ds  |  ", " 1/step"},
    }};
    const double SR = ws.settings.SR;
    const double D = ws.settings.datasize;
    const std::vector<std::string> w = StepWords(step_text);
    std::string text;
    if (w.size() >= 9) {
        text = "** global movement: ";
        for (std::size_t k = 0; k < 9; ++k) {
            const double v = StrToFloat(w[k]);
            const auto& unit = kUnits[k / 3];
            text += "\r";
            text += kNames[k];
            text += '=';
            text += F(v * SR);
            text += unit[0];
            text += F(v * D);
            text += unit[1];
            text += F(v);
            text += unit[2];
        }
    }
    if (w.size() == 10) text += std::string("\r** RESET of position after ") + w[9] + " steps";
    if (selected >= 0 && static_cast<std::size_t>(selected) < ws.ensembles.size()) {
        const int c = ws.ensembles[static_cast<std::size_t>(selected)].ismoving_path_index;
        if (c != -1 && FindConductor(ws, c)) {
            // The path speed is a fraction of the conductor length per step. Example: speed 0.001
            // on a 200 mm path at SR 1000 reads 200 mm/s.
            const double L = ConductorLength(ws, c, 0);
            const double s = StrToFloat(path_speed_text);
            text += std::string("\r** path movement: \rspeed=") + F(s * SR * L) + " mm/s  |  " +
                    F(s * L * D) + " mm/ds  |  clength=" + FormatFloat("0.###", L);
        }
    }
    return text;
}

void ShowMovementInfo(Workspace& ws, const std::string& step_text,
                      const std::string& path_speed_text, int selected) {
    const std::string text = movement_info(ws, step_text, path_speed_text, selected);
    if (!text.empty()) ws.host.ShowMessage(text);
}

} // namespace orbweave
