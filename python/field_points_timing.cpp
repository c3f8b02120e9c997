// The evaluation behind scene.field, timed from C++: the same scene, the same points and
// the same operation (FieldAtPoints) as bench/python_field_bench.py times through the
// module, so the difference between the two is what the binding adds.
//
//   orbweave_field_points_timing [LINE] [POINTS_PER_AXIS] [REPETITIONS]
//
// LINE: the conductor's generator line (default "Solenoid 1000 20 20 0 2", 20000
// elements). The points are the grid x, y, z = -30 + 0,6 · i (i = 0 … POINTS_PER_AXIS - 1,
// default 100: 1e6 points), x fastest, as the Python benchmark builds them. Prints the
// element and point counts, the best and median wall time of the repetitions (default 3)
// and the least processor time (all threads of the process) in seconds.
#include "python/scene_core.h"

#include "core/errors.h"
#include "field/biot_savart.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace orbweave;
    const std::string line = argc > 1 ? argv[1] : "Solenoid 1000 20 20 0 2";
    const long per_axis = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 100;
    const long repetitions = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 3;
    if (per_axis < 1 || repetitions < 1) {
        std::fprintf(stderr, "usage: %s [LINE] [POINTS_PER_AXIS] [REPETITIONS]\n", argv[0]);
        return 2;
    }
    try {
        python::SceneCore scene;
        const int c = python::AddConductorLine(scene, line);
        const auto n = static_cast<std::size_t>(per_axis);
        std::vector<double> xyz;
        xyz.reserve(3 * n * n * n);
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t j = 0; j < n; ++j)
                for (std::size_t i = 0; i < n; ++i) {
                    xyz.push_back(-30.0 + 0.6 * static_cast<double>(i));
                    xyz.push_back(-30.0 + 0.6 * static_cast<double>(j));
                    xyz.push_back(-30.0 + 0.6 * static_cast<double>(k));
                }
        std::vector<double> seconds, cpu;
        double check = 0;
        for (long r = 0; r < repetitions; ++r) {
            const std::clock_t cpu_start = std::clock();
            const auto start = std::chrono::steady_clock::now();
            const python::PointRows points{reinterpret_cast<const char*>(xyz.data()),
                                           3 * sizeof(double), sizeof(double), n * n * n};
            const auto set = python::FieldAtPoints(scene.ws, points, 0, false);
            seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            cpu.push_back(static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
            check += set->data[n * n * n / 2].dir.Z;
        }
        std::sort(seconds.begin(), seconds.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("kernel: %s\nelements: %zu\npoints: %zu\nbest: %.4f\nmedian: %.4f\n"
                    "cpu best: %.4f\ncheck: %.17g\n",
                    FieldKernelName(),
                    scene.ws.conductors[static_cast<std::size_t>(c)].elements.size(), n * n * n,
                    seconds.front(), seconds[seconds.size() / 2], cpu.front(),
                    check / static_cast<double>(repetitions));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
