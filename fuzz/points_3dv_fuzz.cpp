// Feeds arbitrary bytes as a .3dv point list: read as a file, then through the "3dv"
// distribution into an ensemble that is updated. Besides not crashing: every whole
// 24-byte point is read, and nothing else.
#include "fuzz/fuzz_support.h"

#include "app/host.h"
#include "io/points_3dv.h"
#include "model/ensemble.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orbweave;
    const std::string path = fuzz::PutScratchFile("input.3dv", fuzz::AsText(data, size));
    TPoint1DArray points;
    fuzz::Guarded([&] { points = ReadPoints3dvFile(path); });
    if (points.size() != size / 24 ||
        (!points.empty() && std::memcmp(points.data(), data, 24 * points.size()) != 0)) {
        std::fprintf(stderr, "%zu bytes gave %zu points, or other values\n", size, points.size());
        std::abort();
    }

    RecordingHost host;
    Workspace ws(host);
    ws.folders.volume = fuzz::ScratchFolder();
    fuzz::Guarded([&] { add_mnp(ws, "3dv input 2 1", true); });
    return 0;
}
