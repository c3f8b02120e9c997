// Feeds arbitrary bytes as the content of a shared-memory block, as another program on
// the machine may leave it, and reads it with ReadData.
//
// The first byte chooses: bits 0-2 the pipeline asked for (-1 … 3 of 0 … 2 open: the
// numbers outside are refused), bit 3 whether the values are read or only the header,
// bit 4 whether the block is made smaller first (as another program may do; to the size
// the next four bytes give, below the full size), after which the read must be refused.
// The bytes after that are copied to the start of the block: the header (tag 1, sampling
// rate, n, tag 2, any values) and the doubles behind it.
//
// Besides not crashing: a read that succeeds gives the header as the block holds it with
// n within 0 … 2000000, exactly n values, and those are the block's bytes behind the
// header.
//
// The three blocks have names of this process and are unlinked as soon as they are
// mapped, so no name is left behind in the system's shared-memory folder however the
// process ends; the mappings and descriptors keep the blocks alive until then.
#include "fuzz/fuzz_support.h"

#include "io/shared_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace orbweave;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

MMFPipelines& Pipelines() {
    static MMFPipelines* mmf = [] {
        auto* p = new MMFPipelines;
        const std::string base = "orbweave_fuzz_" + std::to_string(::getpid());
        for (int k = 0; k < kMMFPipelines; ++k) {
            const std::string name = PipelineName(base, k);
            std::string why;
            if (!OpenPipeline(*p, name, k, &why))
                Fail("cannot open the block " + name + ": " + why);
            shm_unlink(MMFSystemName(name).c_str());
        }
        return p;
    }();
    return *mmf;
}

std::int32_t Int32At(const unsigned char* p) {
    std::int32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    MMFPipelines& mmf = Pipelines();
    const int asked = static_cast<int>(data[0] & 7) % 5 - 1;
    const bool with_values = (data[0] & 8) != 0;
    const bool shrink = (data[0] & 16) != 0;
    std::size_t at = 1;
    off_t smaller = 0;
    if (shrink) {
        if (size < 5) return 0;
        std::uint32_t s = 0;
        std::memcpy(&s, data + 1, 4);
        smaller = static_cast<off_t>(s % kMMFBlockBytes);
        at = 5;
    }
    const bool valid = asked >= 0 && asked < kMMFPipelines;
    const int pipeline = valid ? asked : 0;
    TMMFHandle& h = mmf.handles[static_cast<std::size_t>(pipeline)];
    unsigned char* block = h.PMMFsend;
    const std::size_t copied = std::min(size - at, kMMFBlockBytes);
    std::memcpy(block, data + at, copied);
    if (shrink && ftruncate(static_cast<int>(h.hFileMappingSend), smaller) != 0)
        Fail("cannot make the block smaller");

    TMMFHeader header;
    std::vector<double> values;
    std::string why;
    const bool read = ReadData(mmf, asked, header, with_values ? &values : nullptr, &why);

    if (shrink &&
        ftruncate(static_cast<int>(h.hFileMappingSend), static_cast<off_t>(kMMFBlockBytes)) != 0)
        Fail("cannot give the block its size back");
    if (!valid || shrink) {
        if (read) Fail("a read of a pipeline that is not there or of a smaller block succeeded");
        if (why.empty()) Fail("a refused read without a reason");
    } else {
        if (!read) Fail("a read of an open block failed: " + why);
        if (header.tag1 != Int32At(block) || header.SR != Int32At(block + 4) ||
            header.tag2 != Int32At(block + 12))
            Fail("the header read differs from the block");
        if (header.n < 0 || static_cast<std::size_t>(header.n) > kMMFMaxValues)
            Fail("n = " + std::to_string(header.n) + " is outside 0 … 2000000");
        if (with_values) {
            if (values.size() != static_cast<std::size_t>(header.n))
                Fail(std::to_string(values.size()) +
                     " values read for n = " + std::to_string(header.n));
            if (!values.empty() && std::memcmp(values.data(), block + kMMFHeaderBytes,
                                               values.size() * sizeof(double)) != 0)
                Fail("the values read differ from the block");
        }
    }
    // The next input starts from a block of zeros (making it smaller did that past its new
    // size already).
    std::memset(block, 0, shrink ? std::min(copied, static_cast<std::size_t>(smaller)) : copied);
    return 0;
}
