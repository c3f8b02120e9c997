// Script commands on data sets, complex data, plots, two-dimensional plots and fields,
// trajectories and relaxation maps, and the C4da/R2da work arrays.
//
// The handlers are spread over commands_data.cpp (data sets: making, editing, arithmetic,
// statistics, sorting, the engine objects they read from), commands_fourier.cpp
// (transforms, filters, receive-chain corrections), commands_data_files.cpp (data files
// and the C4da/R2da work arrays) and commands_plot.cpp (graphs, images, work fields,
// trajectories, relaxation maps). Each checks its arguments before it changes anything.
#pragma once

#include "scripting/script_runner.h"

namespace orbweave::script_cmd {

// --- Data sets (commands_data.cpp) ------------------------------------------------------
void clear_plot(ScriptRun& run);
void Clear_data(ScriptRun& run);
void Data(ScriptRun& run);
void ComplexData(ScriptRun& run);
void add_value_data(ScriptRun& run);
void add_tempvalue_data(ScriptRun& run);
void Add_value_complexdata(ScriptRun& run);
void combine_data(ScriptRun& run);
void multiply_data(ScriptRun& run);
void calc_hysteresis_area_data(ScriptRun& run);
void derivation_data(ScriptRun& run);
void derivation_complexdata(ScriptRun& run);
void integration_data(ScriptRun& run);
void cumsum_data(ScriptRun& run);
void add_MFAData_data(ScriptRun& run);
void Add_SFData_data(ScriptRun& run);
void Add_value_SFData_data(ScriptRun& run);
void Add_mnppattern_data(ScriptRun& run);
void Copy_Data(ScriptRun& run);
void append_Data(ScriptRun& run);
void append_complexData(ScriptRun& run);
void downsampling_data(ScriptRun& run);
void crop_data(ScriptRun& run);
void Set_value_data(ScriptRun& run);
void Get_value_data(ScriptRun& run);
void Set_value_complexdata(ScriptRun& run);
void Get_value_complexdata(ScriptRun& run);
void unwrap_data(ScriptRun& run);
void wrap_data(ScriptRun& run);
void Max_data(ScriptRun& run);
void Min_data(ScriptRun& run);
void data2text(ScriptRun& run);
void Mean_data(ScriptRun& run);
void Sum_data(ScriptRun& run);
void variance_data(ScriptRun& run);
void shift_data(ScriptRun& run);
void abs_data(ScriptRun& run);
void log_data(ScriptRun& run);
void histo_data(ScriptRun& run);
void normalize_data(ScriptRun& run);
void intersect_data(ScriptRun& run);
void sort_data(ScriptRun& run);
void evolve_data(ScriptRun& run);

// --- Transforms and filters (commands_fourier.cpp) -------------------------------------
void FFT_data(ScriptRun& run);
void iFFT_data(ScriptRun& run);
void iFFT2_data(ScriptRun& run);
void RCC_correction(ScriptRun& run);
void RCC_correction2(ScriptRun& run);
void Phase_unwrap_data(ScriptRun& run);
void Sliding_kspace(ScriptRun& run);
void Envelope_data(ScriptRun& run);
void filter_complexdata(ScriptRun& run);
void filter_data(ScriptRun& run);
void Calc_transferfunction(ScriptRun& run);

// --- Data files and work arrays (commands_data_files.cpp) ------------------------------
void Load_data(ScriptRun& run);
void save_data(ScriptRun& run);
void save_data2(ScriptRun& run);
void Load_complexdata(ScriptRun& run);
void save_complexdata(ScriptRun& run);
void Load_RCC_data(ScriptRun& run);
void C4da_data(ScriptRun& run);
void C4da_value(ScriptRun& run);
void C4da_value2(ScriptRun& run);
void Save_C4da(ScriptRun& run);
void Clear_C4da(ScriptRun& run);
void r2da_data(ScriptRun& run);
void Save_R2da(ScriptRun& run);
void Clear_R2da(ScriptRun& run);

// --- Graphs, images, work fields, trajectories (commands_plot.cpp) ---------------------
void Plot_data(ScriptRun& run);
void Plot_data_XY(ScriptRun& run);
void Plot_complexdata(ScriptRun& run);
void Plot_complexdata_XY(ScriptRun& run);
void Plot_savedata(ScriptRun& run);
void plot2d_sf(ScriptRun& run);
void plot2d_data(ScriptRun& run);
void plot2d_savedata(ScriptRun& run);
void plot2d_compare(ScriptRun& run);
void plot2d_path_data(ScriptRun& run);
void PSF_gauss(ScriptRun& run);
void plot2d_traj_data(ScriptRun& run);
void field2d_integrate(ScriptRun& run);
void field2d_derivate(ScriptRun& run);
void field2d_copy(ScriptRun& run);
void field2d_combine(ScriptRun& run);
void field2d_minmax(ScriptRun& run);
void field2d_invert(ScriptRun& run);
void field2d_show(ScriptRun& run);
void field2d_line(ScriptRun& run);
void Calc_traj_ssm(ScriptRun& run);
void Calc_traj_ssm_from_data(ScriptRun& run);
void Calc_relax_map(ScriptRun& run);
void Calc_relax_map_datapoint(ScriptRun& run);

} // namespace orbweave::script_cmd
