// orbweave-cli volume: reads a NIfTI or Analyze volume and prints its dimensions, voxel
// size and value range; optionally counts the voxels above a threshold (the particles a
// "nii"/"gz" distribution line would make) and writes the volume again as NIfTI.
#include "cli/commands.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "io/volume_files.h"
#include "model/workspace.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>

namespace orbweave::cli {

// Registers the volume subcommand; the runner reads the volume once and then reports, counts and
// writes from that one copy.
Command AddVolumeCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "volume", "Reads a volume image (.nii, .nii.gz, .hdr/.img) and prints its dimensions,\n"
                  "voxel size and value range; with --threshold the number of voxels above it\n"
                  "(the particles of a \"nii\"/\"gz\" distribution line); with --save-nii the\n"
                  "first volume written again, normalised to 0 ... 1.");
    SetUsage(*app, "FILE.nii[.gz] [--threshold T] [--save-nii OUT.nii[.gz] [--bits B]]");
    struct Options {
        // bits stays text with default "16"; it is converted and range-checked only when the
        // command runs.
        std::string file, threshold, save, bits = "16";
    };
    auto o = std::make_shared<Options>();
    app->add_option("FILE", o->file, "the volume image (.nii, .nii.gz, .hdr or .img)")
        ->type_name("")
        ->required();
    // RealArgument validates T while CLI11 parses, so Real at run time only sees checked text.
    app->add_option("--threshold", o->threshold, "count the voxels whose value lies above T")
        ->type_name("T")
        ->check(RealArgument());
    app->add_option("--save-nii", o->save,
                    "write the (first) volume as NIfTI: OUT.nii plain, OUT.nii.gz gzip")
        ->type_name("OUT");
    app->add_option("--bits", o->bits, "bits per written voxel: 8, 16, 32 or 64 (default 16)")
        ->type_name("B")
        ->check(WholeArgument());
    app->footer("Numbers use the decimal comma; voxel sizes as the header gives them (mm).");
    return {app, [app, o](Session& s) -> int {
                if (o->file.empty()) throw UsageProblem{"FILE needs a value: a volume image"};
                const bool saved = app->count("--save-nii") > 0;
                if (saved && o->save.empty()) throw UsageProblem{"--save-nii needs a value"};
                // Whole bounds the value to 8 ... 64, and the next test keeps only the four
                // supported widths; 24 passes the bounds but is rejected there.
                const std::int64_t bits = Whole("--bits", o->bits, 8, 64);
                if (bits != 8 && bits != 16 && bits != 32 && bits != 64)
                    throw UsageProblem{"--bits must be 8, 16, 32 or 64"};
                // count includes an explicit --bits 16, so even the default value given without
                // --save-nii is refused.
                if (app->count("--bits") > 0 && !saved)
                    throw UsageProblem{"--bits needs --save-nii"};
                // Only the last suffix is compared, upper-cased. "scan.nii.gz" yields ".GZ" and
                // "a.Nii" yields ".NII", so any name ending in .gz is accepted.
                const std::string ext =
                    AsciiUpper(std::filesystem::path(o->file).extension().string());
                if (ext != ".NII" && ext != ".GZ" && ext != ".HDR" && ext != ".IMG")
                    throw UsageProblem{"FILE must be a .nii, .nii.gz, .hdr or .img file, not \"" +
                                       o->file + "\""};

                TNiftiHeader h;
                TData7D v;
                ReadVolume(o->file, h, v);

                std::string dims;
                // dim[0] is the dimension count; clamping to 1 ... 7 keeps the loop inside dim[1]
                // ... dim[7]. With dim = {3, 64, 64, 30, ...} this prints "64 x 64 x 30".
                for (int d = 1; d <= std::clamp<int>(h.dim[0], 1, 7); ++d)
                    dims += (d > 1 ? " x " : "") + IntToStr(h.dim[static_cast<std::size_t>(d)]);
                const auto* first = v.data.data();
                const auto* last = first + v.data.size();
                // The value range spans all the data read, every volume of a 4-D file included.
                const auto [lo, hi] = std::minmax_element(first, last);
                s.out << "dimensions: " << dims << " (" << h.dim[0] << "-D)\n"
                      << "voxel size: " << FloatToStr(h.pixdim[1]) << " " << FloatToStr(h.pixdim[2])
                      << " " << FloatToStr(h.pixdim[3]) << '\n'
                      << "voxel type: " << h.datatype << " (" << h.bitpix << " bits)\n"
                      << "values: " << FloatToStr(*lo) << " ... " << FloatToStr(*hi) << '\n';
                if (app->count("--threshold") > 0) {
                    const double th = Real(o->threshold);
                    // Counted in the first volume, as a distribution line without a volume word
                    // does.
                    const std::size_t cells = static_cast<std::size_t>(h.dim[1]) *
                                              static_cast<std::size_t>(h.dim[2]) *
                                              static_cast<std::size_t>(h.dim[3]);
                    const auto above =
                        std::count_if(first, first + cells, [th](double x) { return th < x; });
                    s.out << "voxels above " << FloatToStr(th) << ": " << above << '\n';
                }
                if (saved) {
                    const int nx = h.dim[1], ny = h.dim[2], nz = h.dim[3];
                    // The array is built with nz, ny, nx, and the first volume.size() values are
                    // copied in data order.
                    TReal3DArray volume(static_cast<std::size_t>(nz), static_cast<std::size_t>(ny),
                                        static_cast<std::size_t>(nx));
                    std::copy_n(first, volume.size(), volume.data());
                    std::string name = o->save;
                    // For "out.nii.gz" the last three characters are dropped, giving "out.nii".
                    // The two flags passed to WriteVolume are then the opposite of each other.
                    const bool gzip =
                        AsciiUpper(std::filesystem::path(name).extension().string()) == ".GZ";
                    if (gzip) name.resize(name.size() - 3);
                    // The output starts from a default header; only the three voxel sizes and a
                    // name from the input file are taken over, and the voxel width follows bits.
                    TNiftiHeader out = DefaultVolumeHeader();
                    for (std::size_t d = 1; d <= 3; ++d) out.pixdim[d] = h.pixdim[d];
                    SetVolumeName(out, std::filesystem::path(o->file).filename().string());
                    const std::string written = WriteVolume(name, volume, nx, ny, nz, out,
                                                            static_cast<int>(bits), !gzip, gzip);
                    s.out << "written: " << PrintableText(written) << " (" << bits << " bits)\n";
                }
                return 0;
            }};
}

} // namespace orbweave::cli
