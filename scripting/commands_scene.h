// Script commands on the scene: conductors and their currents and receive settings,
// field-arrow arrays, particle ensembles, and the data-set run of a receive coil.
#pragma once

#include "scripting/script_runner.h"

namespace orbweave::script_cmd {

// Command declarations for conductors. Every command in this header, like those in commands_sm.h,
// takes the running script as its only parameter.
void clear_conductor(ScriptRun& run);
void add_conductor(ScriptRun& run);
void Set_currentvar_Conductor(ScriptRun& run);
void set_current_conductor(ScriptRun& run);
void Set_RX_conductor(ScriptRun& run);
void Get_Motion_Conductor(ScriptRun& run);
void change_conductor(ScriptRun& run);
void name_conductor(ScriptRun& run);
void del_conductor(ScriptRun& run);
void set_position_conductor(ScriptRun& run);
void set_axisrotation_conductor(ScriptRun& run);
void Set_visible_conductor(ScriptRun& run);
void activate_conductor(ScriptRun& run);
void Set_addmeshtype_conductor(ScriptRun& run);
void Set_opacity_conductor(ScriptRun& run);
void Set_color_conductor(ScriptRun& run);
void Set_rendering_conductor(ScriptRun& run);
void Calc_length_conductor(ScriptRun& run);
void Calc_resistance_conductor(ScriptRun& run);
void CALC_INDUCTANCEGRADIENT_CONDUCTOR(ScriptRun& run);
void Calc_inductance_conductor(ScriptRun& run);
void Calc_selfinductance_conductor(ScriptRun& run);
void Calc_crosstalk_conductor(ScriptRun& run);
// Commands on particle ensembles. Generate_COMPASS_data calls a three-argument set_position_mnp
// with the workspace, the ensemble index and a placement. That is an overload of this name, not
// the one-parameter script command declared here.
void clear_MNPList(ScriptRun& run);
void add_mnp(ScriptRun& run);
void Update_MNP(ScriptRun& run);
void change_mnp(ScriptRun& run);
void set_position_mnp(ScriptRun& run);
void activate_mnp(ScriptRun& run);
void set_autoupdate_mnp(ScriptRun& run);
void Get_entrypos_mnp(ScriptRun& run);
void Get_arraysize_mnp(ScriptRun& run);
void set_particlesettings_mnp(ScriptRun& run);
void set_RELAX_mnp(ScriptRun& run);
void set_PPI_mnp(ScriptRun& run);
void set_zeta_brown_mnp(ScriptRun& run);
void set_spinsettings_mnp(ScriptRun& run);
void set_relaxation_mnp(ScriptRun& run);
void set_neel_mnp(ScriptRun& run);
void Set_mnppattern(ScriptRun& run);
void Set_mnpdir(ScriptRun& run);
void set_moving_mnp(ScriptRun& run);
void set_movingspeed_mnp(ScriptRun& run);
void set_pathmoving_mnp(ScriptRun& run);
void set_pathmovingspeed_mnp(ScriptRun& run);
// Commands on field-arrow arrays, with MFA in their names.
void clear_MFAList(ScriptRun& run);
void Add_MFA(ScriptRun& run);
void Update_MFA(ScriptRun& run);
void del_MFA(ScriptRun& run);
void change_mfa(ScriptRun& run);
void Set_visible_MFA(ScriptRun& run);
void Set_pos_MFA(ScriptRun& run);
void Set_color_MFA(ScriptRun& run);
void VisMode_MFA(ScriptRun& run);
void RenderMode_MFA(ScriptRun& run);
void Set_dir_MFA(ScriptRun& run);
void Get_holddata_MFA(ScriptRun& run);
void Leastsquare_dir_MFA(ScriptRun& run);
// Commands on slices, with slice or slicelist in their names.
void Clear_slicelist(ScriptRun& run);
void Del_slice(ScriptRun& run);
void Add_slice(ScriptRun& run);
void Update_slice(ScriptRun& run);
void Set_position_slice(ScriptRun& run);
void Set_range_slice(ScriptRun& run);
void Save_image_slice(ScriptRun& run);
void Viewmode_slice(ScriptRun& run);
void Reset_slice(ScriptRun& run);
// The two camera commands follow.
void Set_Position_Camera(ScriptRun& run);
void Camera_Position(ScriptRun& run);
// This is declared apart from generate_data, which commands_sm.cpp calls for its per-step data
// runs.
void Generate_dataset(ScriptRun& run);

} // namespace orbweave::script_cmd
