// Feeds arbitrary bytes as the content of a project file, loaded into a fresh workspace,
// and writes the scene it holds as an MDF measurement, once in time form and once in
// Fourier form, with channels whose values come from the input bytes. The scene is
// described as the command line does (DescribeScene over the used receive coils, or over
// none with one named channel as the script command save_data does).
// Besides not crashing: the engine's errors are an answer, but a file the writer reports
// opens with the HDF5 library, /measurement/data has the shape the scene gives
// (1×1×channels×samples, or ×bins in Fourier form), the receiver's numChannels and
// numSamplingPoints agree with it, and no HDF5 object of the writer stays open.
#include "fuzz/fuzz_support.h"

#include "app/host.h"
#include "io/mdf_scene.h"
#include "io/project_file.h"
#include "model/workspace.h"

#include <hdf5.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace orbweave;

// As project_file_fuzz: the fields an ensemble computes at its load stay quick.
constexpr std::size_t kLoadBudget = std::size_t{8} << 20;
// The scene (currents over the run, the project text) and the data written.
constexpr std::size_t kWriteBudget = std::size_t{16} << 20;
// Runs stay short: the drive-channel analysis looks at every sample of every conductor.
constexpr std::int64_t kMostSamples = 2048;
constexpr std::size_t kMostReceive = 4;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// An Int64 scalar of the file, or -1 when it cannot be read.
std::int64_t ReadInt64(hid_t file, const char* name) {
    std::int64_t value = -1;
    const hid_t set = H5Dopen2(file, name, H5P_DEFAULT);
    if (set < 0) return -1;
    if (H5Dread(set, H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value) < 0) value = -1;
    H5Dclose(set);
    return value;
}

// Opens what the writer made and compares the data's shape with the scene.
void CheckFile(const std::string& path, const MdfScene& scene, std::size_t channels, bool fourier) {
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0) Fail("the MDF file written does not open: " + path);
    const hid_t set = H5Dopen2(file, "/measurement/data", H5P_DEFAULT);
    if (set < 0) Fail("the MDF file has no /measurement/data");
    const hid_t space = H5Dget_space(set);
    hsize_t dims[8] = {};
    const int rank = H5Sget_simple_extent_dims(space, dims, nullptr);
    H5Sclose(space);
    H5Dclose(set);
    const hsize_t along =
        fourier ? static_cast<hsize_t>(scene.samples / 2 + 1) : static_cast<hsize_t>(scene.samples);
    if (rank != 4 || dims[0] != 1 || dims[1] != 1 || dims[2] != channels || dims[3] != along)
        Fail("/measurement/data does not have the shape 1x1x" + std::to_string(channels) + "x" +
             std::to_string(along));
    if (ReadInt64(file, "/acquisition/receiver/numChannels") != static_cast<std::int64_t>(channels))
        Fail("numChannels differs from the channels of the data");
    if (ReadInt64(file, "/acquisition/receiver/numSamplingPoints") != scene.samples)
        Fail("numSamplingPoints differs from the samples of the scene");
    H5Fclose(file);
}

void NothingLeftOpen(const char* after) {
    const ssize_t open = H5Fget_obj_count(static_cast<hid_t>(H5F_OBJ_ALL), H5F_OBJ_ALL);
    if (open != 0)
        Fail(std::string("HDF5 objects left open after ") + after + ": " + std::to_string(open));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const std::string input = fuzz::PutScratchFile("input.orb5", fuzz::AsText(data, size));
    RecordingHost host;
    Workspace ws(host);
    bool loaded = false;
    {
        fuzz::AllocationBudget budget(kLoadBudget);
        fuzz::Guarded([&] { loaded = LoadProject(ws, input); }, true);
    }
    if (!loaded) return 0;

    std::vector<int> receive;
    for (std::size_t c = 0; c < ws.conductors.size() && receive.size() < kMostReceive; ++c)
        if (ws.conductors[c].isUsed && ws.conductors[c].isRX)
            receive.push_back(static_cast<int>(c));
    const std::int64_t N =
        1 + (static_cast<std::int64_t>(ws.settings.datasize) - 1 + kMostSamples) % kMostSamples;
    const std::size_t C = receive.empty() ? 1 : receive.size();

    // The channel values: the input bytes, read around, as small signed numbers.
    std::vector<TReal1DArray> channels(C, TReal1DArray(static_cast<std::size_t>(N)));
    for (std::size_t c = 0; c < C; ++c)
        for (std::int64_t s = 0; s < N; ++s)
            channels[c][static_cast<std::size_t>(s)] =
                static_cast<std::int8_t>(data[(static_cast<std::size_t>(s) * 7 + c * 13) % size]) /
                16.0;

    for (const bool fourier : {false, true}) {
        MdfScene scene;
        std::string written;
        const std::string target = fuzz::ScratchFolder() + (fourier ? "fourier.mdf" : "time.mdf");
        bool ok = false;
        {
            fuzz::AllocationBudget budget(kWriteBudget);
            ok = fuzz::Guarded(
                [&] {
                    scene = DescribeScene(ws, receive, N, ws.settings.dataoffset, "fuzz");
                    if (receive.empty()) scene.receive = {"channel"};
                    written = WriteMdfMeasurement(target, scene, channels, fourier);
                },
                true);
        }
        NothingLeftOpen(fourier ? "the Fourier form" : "the time form");
        if (!ok) continue;
        if (written != target) Fail("the writer reports " + written + " instead of " + target);
        if (scene.samples != N || scene.receive.size() != C)
            Fail("the scene has other samples or channels than asked for");
        CheckFile(written, scene, C, fourier);
        NothingLeftOpen("reading the file back");
        std::remove(written.c_str());
    }
    return 0;
}
