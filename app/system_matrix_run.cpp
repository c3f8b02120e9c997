#include "app/system_matrix_run.h"

#include "core/errors.h"
#include "core/fft.h"
#include "core/file_io.h"
#include "core/machine_memory.h"
#include "core/number_format.h"
#include "core/scope_exit.h"
#include "core/worker_pool.h"
#include "io/data_files.h"
#include "io/mdf_scene.h"
#include "io/sm_files.h"
#include "model/progress_note.h"
#include "model/workspace.h"
#include "signals/datasets.h"
#include "signals/sensitivity_list.h"
#include "systemmatrix/sm_columns.h"
#include "visual/image_writer.h"
#include "visual/matrix_pictures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

namespace orbweave {

namespace {

// The rows of a written matrix drawn over the voxel grid (base_rows.png).
constexpr int kPicturedRows = 4;

std::string Numbered(std::int64_t n) {
    return FormatFloat("00000", static_cast<double>(n));
}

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

// "Time data" / "Fourier data" kept in the system-function memory: one vector per voxel
// (the series as complex values with zero imaginary parts, or the spectrum).
void KeepDataRun(Workspace& ws, const SMRunPlan& plan, SMRunResult& result) {
    const bool spectrum = plan.p.kind == kSMFourierData;
    const std::int64_t n = plan.voxel_run.voxels;
    std::vector<TComplex1DArray>& sf = ws.memory.sf_data;
    std::vector<TComplex1DArray> vectors(static_cast<std::size_t>(n));
    RunDataVoxels(ws, plan.voxel_run, spectrum,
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
}

void DataRun(Workspace& ws, const SMRunParams& p, SMRunResult& result) {
    const SMRunPlan plan = BeginSystemMatrixRun(ws, p, true);
    if (p.keep) return KeepDataRun(ws, plan, result);
    SMVoxelOutput output(ws, plan);
    RunDataVoxels(ws, plan.voxel_run, p.kind == kSMFourierData,
                  [&](std::int64_t v, const TReal1DArray& s, const TComplex1DArray& S) {
                      output.Put(v, s, S);
                  });
    output.Commit(result);
}

void MatrixRun(Workspace& ws, const SMRunParams& p, SMRunResult& result) {
    SMRunPlan plan = BeginSystemMatrixRun(ws, p, true);
    TReal2DArray matrix = RunSystemMatrixVoxels(ws, plan.voxel_run, plan.run, &result.times);
    FinishSystemMatrix(ws, plan, std::move(matrix), result);
}

} // namespace

double SMRunBytes(const Workspace& ws, const SMRunParams& p, const TSMRun& run,
                  std::int64_t voxels) {
    const double N = static_cast<double>(std::max<std::int64_t>(p.N, 0));
    const double n = static_cast<double>(voxels);
    // The current table, the voxel positions and an allowance for the run's bookkeeping
    // (names, the streams that write files).
    double shared = SMCurrentTableBytes(ws, p.N, p.d) + n * sizeof(TPoint3D) + 65536;
    double per_worker = 0;
    if (p.kind == kSMSystemMatrix) {
        per_worker = SMVoxelBytes(p.N, !run._iSM, &run);
        const bool ordered = run.type == kARSM && (p.ordering == 1 || p.ordering == 2);
        const double rows = static_cast<double>(run.rows);
        shared += SMPreparedRunBytes(run);
        // The matrix, and its copy in the new pair order.
        shared += rows * n * sizeof(double) * (ordered ? 2 : 1);
        // Kept: one vector of rows/2 complex values per voxel. Kept or reordered: the pair
        // energies and their list.
        if (p.keep) shared += std::floor(rows / 2) * n * sizeof(Complex);
        if (p.keep || ordered) shared += rows * 2 * sizeof(double);
        // The decomposition's copy of the matrix, U and Vᵀ.
        if (p.performSVD) shared += (rows * rows + n * n + 2 * rows * n) * sizeof(double);
    } else {
        const bool spectrum = p.kind == kSMFourierData;
        per_worker = SMVoxelBytes(p.N, spectrum, nullptr);
        const bool mdf = !p.mdf.empty() && spectrum && !p.keep;
        if (p.keep) {
            // Every voxel's vector of N complex values.
            shared += n * N * sizeof(Complex);
        } else if (mdf) {
            // The empty bore's series and spectrum, the writer's background and its
            // deviation and signal-to-noise lines.
            const double bins = std::floor(N / 2) + 1;
            shared += N * (sizeof(double) + sizeof(Complex)) +
                      bins * (sizeof(Complex) + 2 * sizeof(double));
        } else {
            // A data set is written from a copy of its values, turned into the bytes of its
            // file (a spectrum's values into real and imaginary parts first, when the
            // spectrum made before it has gone already).
            per_worker += 2 * N * (spectrum ? sizeof(Complex) : sizeof(double));
        }
    }
    // The transform's first use of a size plans it with a series and a half spectrum.
    if (p.kind == kSMFourierData || (p.kind == kSMSystemMatrix && !run._iSM))
        shared += N * (sizeof(double) + sizeof(Complex) / 2);
    const double computing = shared + ConcurrentWorkers(voxels) * per_worker;
    if (p.kind != kSMSystemMatrix || p.keep) return computing;
    // A written matrix is pictured after it is released: the first rows' copy and the
    // picture, beside what the run keeps to the end.
    const double picturing =
        SMCurrentTableBytes(ws, p.N, p.d) + n * sizeof(TPoint3D) + 65536 + SMPreparedRunBytes(run) +
        std::min<double>(static_cast<double>(run.rows), kPicturedRows) * n * sizeof(double) +
        MatrixRowsPictureBytes(VoxelPositions(ws, p.coil), kPicturedRows);
    return std::max(computing, picturing);
}

SMRunPlan BeginSystemMatrixRun(Workspace& ws, const SMRunParams& p, bool writes) {
    if (!IsUsedReceiveCoil(ws, p.coil))
        throw InputError("calc system matrix: conductor [" + IntToStr(p.coil) +
                         "] is not a used receive coil");
    if (p.kind < kSMTimeData || p.kind > kSMSystemMatrix)
        throw InputError("calc system matrix: unknown kind [" + IntToStr(p.kind) + "]");
    if (p.N < 1) throw InputError("calc system matrix: the data size must be 1 or more");
    SMRunPlan plan;
    plan.p = p;
    const bool matrix = p.kind == kSMSystemMatrix;
    const bool mdf = !p.mdf.empty() && p.kind == kSMFourierData && !p.keep;
    // Everything the settings line can get wrong is refused before any signal is computed.
    if (matrix)
        plan.run = PrepareSMRun(SplitSMSettings(p.settings), p.N, ws.settings.SR, p.memory_bytes);
    // The empty bore first: its run rebuilds the sensitivity list without the particles.
    if (mdf) plan.background = EmptyBoreSeries(ws, p);
    build_sensmap(ws, p.coil);
    const std::int64_t n = VoxelCount(ws, p.coil);
    if (n == 0) NoVoxels();

    const double bytes = SMRunBytes(ws, p, plan.run, n);
    if (mdf) {
        CheckMemoryBudget(bytes, "the run would hold " + IntToStr(p.N) + " samples per worker",
                          p.memory_bytes);
    } else if (!matrix && p.keep) {
        CheckMemoryBudget(
            bytes, "the run would keep " + IntToStr(n) + " vectors of " + IntToStr(p.N) + " values",
            p.memory_bytes);
    } else if (!matrix) {
        CheckMemoryBudget(bytes,
                          "the run would need " + IntToStr(ConcurrentWorkers(n)) + " series of " +
                              IntToStr(p.N) + " samples at once",
                          p.memory_bytes);
    } else {
        CheckMemoryBudget(bytes,
                          "the system matrix would have " + IntToStr(plan.run.rows) + " rows x " +
                              IntToStr(n) + " columns",
                          p.memory_bytes);
    }
    // What the settings line asked for and the run changed (a sample range cut to the
    // series).
    for (const std::string& note : plan.run.twi.notes) ws.host.AddMessage(note);

    if (!mdf) plan.path = OutputPath(ws, p.subdirectory);
    if (!mdf && !p.keep && writes) MakeFolder(plan.path);
    plan.voxel_run = PrepareVoxelRun(ws, p.coil, p.N, p.d);
    ws.system_matrix.voxel_positions = VoxelPositions(ws, p.coil);
    if (matrix) {
        TSMSettings info = SMInfoFor(plan.run, static_cast<std::int32_t>(n));
        info._MNPnote = p.mnp_note;
        info._addnote = p.add_note;
        ws.system_matrix.info = info;
    }
    return plan;
}

void FinishSystemMatrix(Workspace& ws, SMRunPlan& plan, TReal2DArray matrix, SMRunResult& result) {
    const SMRunParams& p = plan.p;
    TSMRun& run = plan.run;
    ws.system_matrix.info.SM_m = static_cast<std::int32_t>(matrix.rows());
    result.rows = static_cast<std::int64_t>(matrix.rows());
    result.voxels = static_cast<std::int64_t>(matrix.cols());

    if (p.keep) {
        KeepSystemMatrix(ws, matrix, run, p.ordering, p.performSVD);
        if (p.performSVD) {
            const int i = FindData(ws, "EIGENVALUES", false);
            if (i >= 0) result.singular_values = ws.memory.data[static_cast<std::size_t>(i)].data;
        }
        return;
    }

    const bool ordered = run.type == kARSM && (p.ordering == 1 || p.ordering == 2);
    const std::string base = plan.path + run.Buffer[0] + p.file_infos;
    // The matrix's files are written as one set: all of them or none, and never mixed with
    // the files of another run writing the same names at the same time.
    FileSet set;
    std::vector<std::string> files;
    if (ordered) {
        std::vector<Complex> E = SMPairEnergies(matrix);
        TInteger1DArray order;
        OrderSMPairs(E, run._peaklist, order, p.ordering == 1);
        files.push_back(WriteIntegers(base + "_order.int", order, &set));
        matrix = ReorderSMPairs(matrix, order);
    }
    if (run.type == kARSM) files.push_back(WriteIntegers(base + ".int", run._peaklist, &set));
    files.push_back(WriteSystemMatrix(base, matrix, &set));
    files.push_back(WriteSMInfo(base + ".txt", ws.system_matrix.info, &set));
    files.push_back(WriteVoxelPositions(base + ".3dt", ws.system_matrix.voxel_positions, &set));
    set.Commit();
    if (p.performSVD) result.singular_values = SingularValues(matrix);
    // The first rows as pictures over the voxel grid, the patterns checked first; drawn
    // once the matrix is released, from a copy of those rows.
    {
        const std::size_t first = std::min<std::size_t>(matrix.rows(), kPicturedRows);
        TReal2DArray rows(first, matrix.cols());
        for (std::size_t k = 0; k < first; ++k)
            std::copy(matrix[k].begin(), matrix[k].end(), rows[k].begin());
        matrix = TReal2DArray{};
        files.push_back(SaveBitmapToFile(
            MatrixRowsPicture(rows, ws.system_matrix.voxel_positions, kPicturedRows),
            base + "_rows.png"));
    }
    result.files.insert(result.files.end(), files.begin(), files.end());
}

SMVoxelOutput::SMVoxelOutput(Workspace& ws, const SMRunPlan& plan)
    : plan_(plan), spectrum_(plan.p.kind == kSMFourierData), SR_(ws.settings.SR),
      positions_(ws.system_matrix.voxel_positions) {
    if (plan.p.kind == kSMSystemMatrix || plan.p.keep)
        throw OrbError("internal error: voxel files of a run that writes none");
    if (!plan.p.mdf.empty() && spectrum_) {
        const std::string name = ws.project_file.last_file.empty()
                                     ? std::string("orbweave")
                                     : FileNameStem(ws.project_file.last_file);
        const MdfScene scene = DescribeScene(ws, {plan.p.coil}, plan.p.N, plan.p.d, name);
        mdf_ = std::make_unique<MdfSystemMatrixWriter>(plan.p.mdf, scene, positions_);
        mdf_->SetBackground(FFTR1D(plan.background));
    } else {
        written_.assign(static_cast<std::size_t>(plan.voxel_run.voxels), 0);
    }
}

SMVoxelOutput::~SMVoxelOutput() {
    if (committed_ || mdf_) return; // the MDF writer removes its unfinished file itself
    // A cancelled or failed run leaves none of its files behind.
    std::error_code ec;
    for (std::size_t v = 0; v < written_.size(); ++v) {
        if (!written_[v]) continue;
        const std::string name = Name(static_cast<std::int64_t>(v));
        std::filesystem::remove(name + (spectrum_ ? ".cmpi" : ".mpi"), ec);
        std::filesystem::remove(name + ".dbl", ec);
    }
}

std::string SMVoxelOutput::Name(std::int64_t v) const {
    return plan_.path + (spectrum_ ? "cdata" : "data") + Numbered(v);
}

void SMVoxelOutput::Put(std::int64_t v, const TReal1DArray& s, const TComplex1DArray& S) {
    if (mdf_) return mdf_->SetVoxel(v, S);
    const TPoint3D& x = positions_.at(static_cast<std::size_t>(v));
    const std::string info = FormatFloat("0.000", x.X) + " " + FormatFloat("0.000", x.Y) + " " +
                             FormatFloat("0.000", x.Z);
    const std::string set_name = (spectrum_ ? "cdata" : "data") + Numbered(v);
    std::string failure;
    const bool written = spectrum_
                             ? !WriteCMPIData(Name(v), {set_name, SR_, S, {info}}, &failure).empty()
                             : !WriteMPIData(Name(v), {set_name, SR_, s, {info}}, &failure).empty();
    if (!written) throw OrbError(failure);
    written_.at(static_cast<std::size_t>(v)) = 1;
}

void SMVoxelOutput::Commit(SMRunResult& result) {
    if (mdf_) {
        result.files = {mdf_->Commit()};
        result.mdf_grid = mdf_->grid().regular;
        result.rows = plan_.p.N / 2 + 1;
    } else {
        if (std::find(written_.begin(), written_.end(), 0) != written_.end())
            throw OrbError("internal error: voxel files missing at the end of the run");
        const std::string ext = spectrum_ ? ".cmpi" : ".mpi";
        result.rows = plan_.p.N;
        result.files = {Name(0) + ext, Name(plan_.voxel_run.voxels - 1) + ext};
    }
    committed_ = true;
}

SMRunResult Calc_SystemMatrix(Workspace& ws, const SMRunParams& p) {
    SMRunResult result;
    if (!IsUsedReceiveCoil(ws, p.coil)) return result;
    if (p.kind < kSMTimeData || p.kind > kSMSystemMatrix)
        throw InputError("calc system matrix: unknown kind [" + IntToStr(p.kind) + "]");
    if (p.N < 1) throw InputError("calc system matrix: the data size must be 1 or more");
    // A stop asked for before the run started (the command-line program's Ctrl+C during
    // the project's load) stops it at its first check; the flag is cleared when it ends.
    const ScopeExit clear([&ws] { ws.system_matrix.cancel = false; });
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
        Calc_SystemMatrix(ws, {.coil = selected,
                               .N = ws.settings.datasize,
                               .d = ws.settings.dataoffset,
                               .kind = kind,
                               .settings = d.settings_line,
                               .subdirectory = d.subdirectory,
                               .file_infos = d.file_infos,
                               .mnp_note = d.mnp_note,
                               .add_note = d.add_note,
                               .keep = ws.data_run.keep,
                               .ordering = d.ordering});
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
