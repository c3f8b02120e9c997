// orbweave-cli stl: loads an STL model, prints its triangle count and extent, and
// optionally fills a particle ensemble from it by the mesh particle generator.
#include "cli/commands.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "geometry/mesh_particles.h"
#include "geometry/mesh_tools.h"
#include "geometry/stl_models.h"
#include "io/points_3dv.h"
#include "model/workspace.h"

#include <cmath>
#include <memory>
#include <ostream>

namespace orbweave::cli {

namespace {

// The form is quoted because all settings must arrive as one argument; it appears both in the
// usage error and in the option help.
constexpr const char* kParticleSettingsForm =
    "\"cx cy cz [dx dy dz [dirx diry dirz [invert [shape [a b]]]]]\"";

// Reads the generator settings into the model: half counts, spacings, direction, invert
// (0/1), shape (0 cuboid, 1 tube) and the tube's semi-axes; later values may be left out.
void ReadParticleSettings(const std::string& text, TSTLlist& m) {
    // A count outside 3 ... 13 is rejected before any word is converted. 13 means everything is
    // given: three half counts, three spacings, three direction values, invert, shape and two
    // semi-axes.
    const std::vector<std::string> words = SplitText(text, " ", kTrimNone, true, false);
    if (words.size() < 3 || words.size() > 13)
        throw UsageProblem{"--particles takes 3 to 13 numbers in one argument (" +
                           std::string(kParticleSettingsForm) + ")"};
    std::vector<double> v;
    for (const std::string& w : words) {
        // Every word passes RealProblem before Real converts it, so the first bad word stops the
        // whole setting with that word's message.
        if (const std::string problem = RealProblem(w); !problem.empty())
            throw UsageProblem{"--particles: " + problem};
        v.push_back(Real(w));
    }
    // Rejects fractional or out-of-range values. For cx, 2.5 fails because it differs from its
    // floor, and 1001 fails the upper bound; 7 is returned as 7.
    const auto whole = [&](std::size_t k, std::int64_t lo, std::int64_t hi, const char* what) {
        if (v[k] != std::floor(v[k]) || v[k] < lo || v[k] > hi)
            throw UsageProblem{std::string("--particles: ") + what + " must be a whole number " +
                               std::to_string(lo) + " ... " + std::to_string(hi)};
        return static_cast<std::int32_t>(v[k]);
    };
    // Half counts run 0 ... 1000; per the footer, c = 5 gives 11 grid nodes on that axis and c = 0
    // a single node.
    m._gen_cx = whole(0, 0, 1000, "cx");
    m._gen_cy = whole(1, 0, 1000, "cy");
    m._gen_cz = whole(2, 0, 1000, "cz");
    // Each later group is all-or-nothing: 4 or 5 numbers fail here, 7 or 8 fail at the direction,
    // and 12 fails at the semi-axes. Groups left out keep the values the target already holds.
    if (v.size() > 3) {
        if (v.size() < 6) throw UsageProblem{"--particles: give all three spacings dx dy dz"};
        // Spacings and direction are taken as given, without a range check.
        m._gen_dx = v[3], m._gen_dy = v[4], m._gen_dz = v[5];
    }
    if (v.size() > 6) {
        if (v.size() < 9) throw UsageProblem{"--particles: give all three of dirx diry dirz"};
        m._gen_dir = {v[6], v[7], v[8]};
    }
    // Only 0 or 1 is accepted; 1 is stored as true.
    if (v.size() > 9) m._gen_invert = whole(9, 0, 1, "invert") == 1;
    if (v.size() > 10) m._gen_type = whole(10, 0, 1, "shape");
    if (v.size() > 11) {
        if (v.size() < 13) throw UsageProblem{"--particles: give both tube semi-axes a b"};
        m._gen_par1 = v[11], m._gen_par2 = v[12];
    }
}

} // namespace

// Registers the stl subcommand with CLI11 and returns it together with the runner that executes it
// after parsing.
Command AddSTLCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "stl", "Loads an STL model (ASCII or binary) and prints its triangle count and the\n"
               "extent of its corners (least and largest value per axis). With --particles it\n"
               "fills a particle ensemble with the grid nodes inside the model and prints the\n"
               "particle count and the size of the voxel grid.");
    SetUsage(*app, "FILE.stl [--normalize] [--particles \"SETTINGS\"] [--save-3dv FILE]");
    struct Options {
        std::string file, particles, save;
        bool normalize = false;
    };
    // The options live in a shared_ptr because CLI11 writes into these fields during parsing and
    // the returned runner reads them later; the lambda's copy of o keeps them alive.
    auto o = std::make_shared<Options>();
    app->add_option("FILE", o->file, "the STL file")->type_name("")->required();
    app->add_flag("--normalize", o->normalize,
                  "centre the model and scale its largest extent to 1 mm");
    app->add_option("--particles", o->particles,
                    "the generator settings " + std::string(kParticleSettingsForm) +
                        "; defaults 5 5 5 0,5 0,5 0,5 0 0 1 0 0")
        ->type_name("SETTINGS");
    app->add_option("--save-3dv", o->save, "write the particles as a point file (.3dv)")
        ->type_name("FILE");
    app->footer("The grid has 2c+1 nodes per axis, spaced d mm, in planes across the direction;\n"
                "invert 1 takes the nodes outside; shape 1 keeps the nodes with\n"
                "a²/A² + b²/B² <= 1 (a, b in grid steps). Numbers use the decimal comma.");
    // All argument checks and the parsing of --particles run before the model is loaded, so a bad
    // setting fails without touching the workspace.
    return {app, [app, o](Session& s) -> int {
                if (o->file.empty()) throw UsageProblem{"FILE needs a value: an STL file"};
                // Presence is tested with count, not by emptiness, so an option given with an
                // empty value is still seen and can be rejected below.
                const bool particles = app->count("--particles") > 0;
                const bool saved = app->count("--save-3dv") > 0;
                if (saved && o->save.empty()) throw UsageProblem{"--save-3dv needs a value"};
                if (saved && !particles) throw UsageProblem{"--save-3dv needs --particles"};
                // Settings go into a scratch record first, because the model they belong to does
                // not exist until LoadSTLModel returns its index.
                TSTLlist settings;
                if (particles) ReadParticleSettings(o->particles, settings);

                const int m = LoadSTLModel(s.ws, o->file, -1, o->normalize);
                // A negative index means the load failed; the exit code is 1 and nothing is
                // printed here.
                if (m < 0) return 1; // the engine's message went to the host
                TSTLlist& model = s.ws.stls[static_cast<std::size_t>(m)];
                TPoint3D least, largest;
                MeshBounds(model._STLData, least, largest);
                s.out << "triangles: " << model._STLData.count << '\n'
                      << "min [mm]: " << FixedPoint(least.X, least.Y, least.Z) << '\n'
                      << "max [mm]: " << FixedPoint(largest.X, largest.Y, largest.Z) << '\n';
                // Without --particles the command ends after the triangle count and bounds.
                if (!particles) return 0;

                // Every generator field is copied from the scratch record, so values not given in
                // --particles come from a default TSTLlist, not from the loaded model.
                // GenerateParticlesFromSTL then reads them from the model at index m.
                model._gen_cx = settings._gen_cx, model._gen_cy = settings._gen_cy;
                model._gen_cz = settings._gen_cz;
                model._gen_dx = settings._gen_dx, model._gen_dy = settings._gen_dy;
                model._gen_dz = settings._gen_dz, model._gen_dir = settings._gen_dir;
                model._gen_invert = settings._gen_invert, model._gen_type = settings._gen_type;
                model._gen_par1 = settings._gen_par1, model._gen_par2 = settings._gen_par2;
                STLVoxelGrid grid;
                int e = -1;
                // The generator runs inside FromArgument, under the option name and its text; e
                // receives the index of the ensemble it creates.
                FromArgument("--particles", o->particles,
                             [&] { e = GenerateParticlesFromSTL(s.ws, m, -1, grid); });
                const TEnsemble& ensemble = s.ws.ensembles[static_cast<std::size_t>(e)];
                s.out << "particles: " << ensemble.mnps.size() << '\n'
                      << grid.size_label << ' ' << grid.range_label << '\n';
                if (saved) {
                    // SaveEnsemble3dv returns the name it wrote, which is printed through
                    // PrintableText.
                    const std::string written = SaveEnsemble3dv(s.ws, e, o->save);
                    s.out << "written: " << PrintableText(written) << '\n';
                }
                return 0;
            }};
}

} // namespace orbweave::cli
