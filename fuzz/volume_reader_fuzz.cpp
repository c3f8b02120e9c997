// Feeds arbitrary bytes to the volume reader. The first byte chooses the form:
//   0  the rest as a .nii file;
//   1  the rest as a .nii.gz file (damaged or truncated gzip streams);
//   2  the rest gzip-compressed by zlib, read as .nii.gz (headers through the unpacker);
//   3  the rest split after 348 bytes into an Analyze .hdr and its .img.
// Then the same file goes through a "nii"/"gz"/"hdr" distribution line into an ensemble.
// Besides not crashing and staying within the allocation budget: a volume that was read
// holds exactly the product of its sizes (each at least 1) in voxels.
#include "fuzz/fuzz_support.h"

#include "app/host.h"
#include "io/volume_files.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Compress(std::string_view plain) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        std::abort();
    std::string out(deflateBound(&z, static_cast<uLong>(plain.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orbweave;
    if (size == 0) return 0;
    const int form = data[0] % 4;
    const std::string_view rest = fuzz::AsText(data + 1, size - 1);
    std::string path, line;
    switch (form) {
    case 0:
        path = fuzz::PutScratchFile("input.nii", rest);
        line = "nii input 0,5 0";
        break;
    case 1:
        path = fuzz::PutScratchFile("input.nii.gz", rest);
        line = "gz input.nii 1 0 2 1";
        break;
    case 2:
        path = fuzz::PutScratchFile("input.nii.gz", Compress(rest));
        line = "GZ input.nii";
        break;
    default: {
        const std::size_t cut = std::min<std::size_t>(rest.size(), 348);
        fuzz::PutScratchFile("input.hdr", rest.substr(0, cut));
        path = fuzz::PutScratchFile("input.img", rest.substr(cut));
        line = "hdr input 0 -1";
        break;
    }
    }

    {
        fuzz::AllocationBudget budget(std::size_t{768} << 20);
        TNiftiHeader header;
        TData7D volume;
        const bool read = fuzz::Guarded([&] { ReadVolume(path, header, volume); }, true);
        if (read) {
            std::uint64_t voxels = 1;
            for (std::size_t d = 1; d < 8; ++d) {
                if (volume.dim[d] < 1 || volume.dim[d] != header.dim[d]) {
                    std::fprintf(stderr, "size %zu is %d (header %d)\n", d, volume.dim[d],
                                 header.dim[d]);
                    std::abort();
                }
                voxels *= static_cast<std::uint64_t>(volume.dim[d]);
            }
            if (voxels != volume.data.size() || voxels > kMaxVolumeVoxels) {
                std::fprintf(stderr, "%llu voxels, %zu read\n",
                             static_cast<unsigned long long>(voxels), volume.data.size());
                std::abort();
            }
        }
    }

    RecordingHost host;
    Workspace ws(host);
    ws.folders.volume = fuzz::ScratchFolder();
    fuzz::AllocationBudget budget(std::size_t{1536} << 20);
    fuzz::Guarded([&] { add_mnp(ws, line, true); }, true);
    return 0;
}
