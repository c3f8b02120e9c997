#include "app/system_matrix_run.h"

#include "app/workspace.h"
#include "core/errors.h"
#include "core/fft.h"
#include "core/file_io.h"
#include "core/machine_memory.h"
#include "core/number_format.h"
#include "core/progress_note.h"
#include "core/worker_pool.h"
#include "io/data_files.h"
#include "io/mdf_scene.h"
#include "io/sm_files.h"
#include "signals/datasets.h"
#include "signals/sensitivity_list.h"
#include "systemmatrix/sm_columns.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace orbweave {

namespace {

std::string Numbered(std::int64_t n) { return FormatFloat("00000", static_cast<double>(n)); }

// ProjectFolder + subdirectory, with "\" taken as a folder separator.
std::string OutputPath(const Workspace& ws, const std::string& subdirectory) {
    std::string path = ws.folders.project + subdirectory;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

void MakeFolder(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) throw OrbError("cannot create folder: " + path + " (" + ec.message() + ")");
}

std::int64_t VoxelCount(const Workspace& ws, int coil) {
    return static_cast<std::int64_t>(ws.conductors[static_cast<std::size_t>(coil)].sensmap.size());
}

[[noreturn]] void NoVoxels() {
    throw InputError("calc system matrix: the receive coil has no voxels (no particles of a "
                     "used ensemble); nothing written");
}

// The signal of the coil over the run with no particles in use: what a measurement of the
// empty bore gives (zero, with the data-set noise when noise is on).
TReal1DArray EmptyBoreSeries(Workspace& ws, const SMRunParams& p) {
    // The coil's sensitivity list follows the ensembles' use: it is rebuilt without them
    // for this run and with them again afterwards.
    std::vector<char> used;
    bool& stale = ws.conductors[static_cast<std::size_t>(p.coil)].modechanged;
    for (TEnsemble& e : ws.ensembles) {
        used.push_back(e.isUsed);
        e.isUsed = false;
    }
    auto restore = [&] {
        for (std::size_t i = 0; i < used.size(); ++i) ws.ensembles[i].isUsed = used[i];
        stale = true;
    };
    stale = true;
    TReal1DArray out;
    try {
        Calc_Dataset_R1D(ws, out, p.coil, p.N, p.d, 1.0, ws.settings.derivative_passes);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    out.resize(static_cast<std::size_t>(p.N), 0.0);
    if (ws.settings.noisetype == 1) AddWhiteNoise(out, ws.settings.noisevalue);
    return out;
}

// "Fourier data" into one MDF file: the background first, then every voxel's spectrum as
// the workers finish it (no copy of the matrix is held); the file appears only when the
// whole run succeeded.
void MdfRun(Workspace& ws, const SMRunParams& p, SMRunResult& result) {
    const TComplex1DArray background = FFTR1D(EmptyBoreSeries(ws, p));
    build_sensmap(ws, p.coil);
    if (VoxelCount(ws, p.coil) == 0) NoVoxels();
    CheckMemoryBudget(SMVoxelRunBytes(ws, p.N, p.d),
                      "the run would hold " + IntToStr(p.N) + " samples per worker", p.memory_bytes);
    const SMVoxelRun vr = PrepareVoxelRun(ws, p.coil, p.N, p.d);
    ws.system_matrix.voxel_positions = VoxelPositions(ws, p.coil);
    const std::string name =
        ws.project_file.last_file.empty() ? std::string("orbweave") : FileNameStem(ws.project_file.last_file);
    const MdfScene scene = DescribeScene(ws, {p.coil}, p.N, p.d, name);
    MdfSystemMatrixWriter writer(p.mdf, scene, ws.system_matrix.voxel_positions);
    writer.SetBackground(background);
    RunDataVoxels(ws, vr, true, [&](std::int64_t v, const TReal1DArray&, const TComplex1DArray& S) {
        writer.SetVoxel(v, S);
    });
    result.files = {writer.Commit()};
    result.mdf_grid = writer.grid().regular;
    result.rows = p.N / 2 + 1;
}

void DataRun(Workspace& ws, const SMRunParams& p, SMRunResult& result) {
    if (!p.mdf.empty() && p.kind == kSMFourierData && !p.keep) return MdfRun(ws, p, result);
    build_sensmap(ws, p.coil);
    const std::int64_t n = VoxelCount(ws, p.coil);
    if (n == 0) NoVoxels();
    const bool spectrum = p.kind == kSMFourierData;
    const double N = static_cast<double>(p.N);
    CheckMemoryBudget(SMVoxelRunBytes(ws, p.N, p.d) + (p.keep ? static_cast<double>(n) * N * 16 : 0),
                      "the run would keep " + IntToStr(n) + " vectors of " + IntToStr(p.N) +
                          " values",
                      p.memory_bytes);
    const std::string path = OutputPath(ws, p.subdirectory);
    if (!p.keep) MakeFolder(path);
    const SMVoxelRun vr = PrepareVoxelRun(ws, p.coil, p.N, p.d);
    ws.system_matrix.voxel_positions = VoxelPositions(ws, p.coil);
    const TPoint1DArray& pos = ws.system_matrix.voxel_positions;
    const std::int32_t SR = ws.settings.SR;
    const std::string prefix = spectrum ? "cdata" : "data";

    if (p.keep) {
        std::vector<TComplex1DArray>& sf = ws.memory.sf_data;
        std::vector<TComplex1DArray> vectors(static_cast<std::size_t>(n));
        RunDataVoxels(ws, vr, spectrum,
                      [&](std::int64_t v, const TReal1DArray& s, const TComplex1DArray& S) {
                          TComplex1DArray& out = vectors[static_cast<std::size_t>(v)];
                          if (spectrum) {
                              out = S;
                          } else {
                              out.resize(s.size());
                              for (std::size_t i = 0; i < s.size(); ++i) out[i] = {s[i], 0.0};
                          }
                      });
        sf = std::move(vectors);
        ws.system_matrix.clear_mem_enabled = true;
        ws.system_matrix.clear_mem_label =
            "size=" + IntToStr(n) + "x" + IntToStr(std::int64_t(sf[0].size()));
        result.rows = static_cast<std::int64_t>(sf[0].size());
        return;
    }

    std::vector<char> written(static_cast<std::size_t>(n), 0);
    auto name_of = [&](std::int64_t v) { return path + prefix + Numbered(v); };
    try {
        RunDataVoxels(ws, vr, spectrum,
                      [&](std::int64_t v, const TReal1DArray& s, const TComplex1DArray& S) {
                          const TPoint3D& x = pos[static_cast<std::size_t>(v)];
                          const std::string info = FormatFloat("0.000", x.X) + " " +
                                                   FormatFloat("0.000", x.Y) + " " +
                                                   FormatFloat("0.000", x.Z);
                          if (spectrum) {
                              TCMPIData set{prefix + Numbered(v), SR, S, {info}};
                              WriteCMPIData(name_of(v), set);
                          } else {
                              TMPIData set{prefix + Numbered(v), SR, s, {info}};
                              WriteMPIData(name_of(v), set);
                          }
                          written[static_cast<std::size_t>(v)] = 1;
                      });
    } catch (...) {
        // A cancelled or failed run leaves none of its files behind.
        std::error_code ec;
        for (std::int64_t v = 0; v < n; ++v) {
            if (!written[static_cast<std::size_t>(v)]) continue;
            std::filesystem::remove(name_of(v) + (spectrum ? ".cmpi" : ".mpi"), ec);
            std::filesystem::remove(name_of(v) + ".dbl", ec);
        }
        throw;
    }
    result.rows = p.N;
    const std::string ext = spectrum ? ".cmpi" : ".mpi";
    result.files = {name_of(0) + ext, name_of(n - 1) + ext};
}

void MatrixRun(Workspace& ws, const SMRunParams& p, SMRunResult& result) {
    // Everything the settings line can get wrong is refused before any signal is computed.
    TSMRun run = PrepareSMRun(SplitSMSettings(p.settings), p.N, ws.settings.SR, p.memory_bytes);
    build_sensmap(ws, p.coil);
    const std::int64_t n = VoxelCount(ws, p.coil);
    if (n == 0) NoVoxels();
    const bool ordered = run.type == kARSM && (p.ordering == 1 || p.ordering == 2);
    const double rows = static_cast<double>(run.rows), cols = static_cast<double>(n);
    double bytes = rows * cols * 8 * (ordered ? 2 : 1) + SMVoxelRunBytes(ws, p.N, p.d);
    if (p.keep) bytes += rows / 2 * cols * 16;
    if (p.performSVD) bytes += (rows * rows + cols * cols + 2 * rows * cols) * 8;
    CheckMemoryBudget(bytes,
                      "the system matrix would have " + IntToStr(run.rows) + " rows x " +
                          IntToStr(n) + " columns",
                      p.memory_bytes);

    const std::string path = OutputPath(ws, p.subdirectory);
    if (!p.keep) MakeFolder(path);
    const SMVoxelRun vr = PrepareVoxelRun(ws, p.coil, p.N, p.d);
    ws.system_matrix.voxel_positions = VoxelPositions(ws, p.coil);
    TSMSettings info = SMInfoFor(run, static_cast<std::int32_t>(n));
    info._MNPnote = p.mnp_note;
    info._addnote = p.add_note;
    ws.system_matrix.info = info;

    TReal2DArray matrix = RunSystemMatrixVoxels(ws, vr, run, &result.times);
    ws.system_matrix.info.SM_m = static_cast<std::int32_t>(matrix.rows());
    result.rows = static_cast<std::int64_t>(matrix.rows());
    result.voxels = n;

    if (p.keep) {
        KeepSystemMatrix(ws, matrix, run, p.ordering, p.performSVD);
        if (p.performSVD) {
            const int i = FindData(ws, "EIGENVALUES", false);
            if (i >= 0) result.singular_values = ws.memory.data[static_cast<std::size_t>(i)].data;
        }
        return;
    }

    const std::string base = path + run.Buffer[0] + p.file_infos;
    if (ordered) {
        std::vector<Complex> E = SMPairEnergies(matrix);
        TInteger1DArray order;
        OrderSMPairs(E, run._peaklist, order, p.ordering == 1);
        result.files.push_back(WriteIntegers(base + "_order.int", order));
        matrix = ReorderSMPairs(matrix, order);
    }
    if (run.type == kARSM) result.files.push_back(WriteIntegers(base + ".int", run._peaklist));
    result.files.push_back(WriteSystemMatrix(base, matrix));
    result.files.push_back(WriteSMInfo(base + ".txt", ws.system_matrix.info));
    result.files.push_back(WriteVoxelPositions(base + ".3dt", ws.system_matrix.voxel_positions));
    if (p.performSVD) result.singular_values = SingularValues(matrix);
}

} // namespace

SMRunResult Calc_SystemMatrix(Workspace& ws, const SMRunParams& p) {
    SMRunResult result;
    if (!IsUsedReceiveCoil(ws, p.coil)) return result;
    if (p.kind < kSMTimeData || p.kind > kSMSystemMatrix)
        throw InputError("calc system matrix: unknown kind [" + IntToStr(p.kind) + "]");
    if (p.N < 1) throw InputError("calc system matrix: the data size must be 1 or more");
    ws.system_matrix.cancel = false;
    struct ClearCancel {
        std::atomic<bool>& flag;
        ~ClearCancel() { flag = false; }
    } clear{ws.system_matrix.cancel};
    WithProgressNote(ws.host, true, "calc system matrix", "this can take a while...", [&] {
        if (p.kind == kSMSystemMatrix) {
            MatrixRun(ws, p, result);
        } else {
            DataRun(ws, p, result);
        }
    });
    result.voxels = VoxelCount(ws, p.coil);
    result.ran = true;
    return result;
}

void CalcSFSMCommand(Workspace& ws, int kind, int selected, const SMDialogState& dialog) {
    if (kind == kSMTimeData || kind == kSMFourierData) {
        if (!ws.host.Confirm("Confirmation")) return;
    } else if (kind == kSMSystemMatrix) {
        ws.system_matrix.dialog = dialog;
        if (dialog.settings_line.empty()) return;
    }
    const SMDialogState& d = ws.system_matrix.dialog;
    WithProgressNote(ws.host, true, "calc system matrix", "this can take a while...", [&] {
        if (selected < 0) return;
        const auto start = std::chrono::steady_clock::now();
        SMRunParams p;
        p.coil = selected;
        p.N = ws.settings.datasize;
        p.d = ws.settings.dataoffset;
        p.kind = kind;
        p.settings = d.settings_line;
        p.subdirectory = d.subdirectory;
        p.file_infos = d.file_infos;
        p.mnp_note = d.mnp_note;
        p.add_note = d.add_note;
        p.keep = ws.data_run.keep;
        p.ordering = d.ordering;
        Calc_SystemMatrix(ws, p);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        ws.host.AddMessage("calc system matrix: " + IntToStr(ms) + " ms");
    });
}

void ClearSystemFunctionMemory(Workspace& ws) {
    ws.memory.sf_data.clear();
    ws.system_matrix.clear_mem_enabled = false;
    ws.data_run.keep = false;
    ws.system_matrix.clear_mem_label = "size=0x0";
}

} // namespace orbweave
