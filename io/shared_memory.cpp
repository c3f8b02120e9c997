/*
 * Moves data sets through three blocks of POSIX shared memory. OpenPipeline fills a pipeline's
 * handle with the mapping pointer and the descriptor. IsPipelineOpen tests only that pointer,
 * while Accessible, run first by SendData and ReadData, adds a fresh fstat of the kept descriptor.
 * SendData writes the header fields and the values, then publishes tag 1 with a release store.
 * ReadData loads tag 1 with an acquire load before anything else, pairing with that order.
 */
#include "io/shared_memory.h"

#include "core/number_format.h"
#include "model/workspace.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbweave {

// The header and the doubles are written in the machine's byte order, which the block
// layout fixes as little-endian.
static_assert(std::endian::native == std::endian::little,
              "the shared-memory block is little-endian");

namespace {

// Every public entry checks this before indexing handles, so a bad number never reaches the array.
bool ValidPipeline(int pipeline) {
    return pipeline >= 0 && pipeline < kMMFPipelines;
}

std::int32_t* Int32At(unsigned char* block, std::size_t offset) {
    // The block is page-aligned, so every header field is aligned for int32.
    return reinterpret_cast<std::int32_t*>(block + offset);
}

// Callers pass an errno saved right after the failing call, because close and shm_unlink may
// overwrite errno.
std::string SystemError(const std::string& what, const std::string& name, int error) {
    return what + " [" + name + "]: " + std::strerror(error);
}

// Whether the pipeline is open and its block still has its full size. Another program can
// make an open block smaller (ftruncate); touching the mapping past the new end would end
// this program with SIGBUS, so the size is read again before every access.
bool Accessible(const MMFPipelines& mmf, int pipeline, std::string* message) {
    // fail stores the reason only when the caller asked for one, and always yields false so
    // callers can return it directly.
    const auto fail = [&](const std::string& why) {
        if (message) *message = why;
        return false;
    };
    if (!IsPipelineOpen(mmf, pipeline))
        return fail("the block of MMF pipeline " + IntToStr(pipeline) + " is not open");
    const TMMFHandle& h = mmf.handles[static_cast<std::size_t>(pipeline)];
    struct stat st {};
    if (fstat(static_cast<int>(h.hFileMappingSend), &st) != 0)
        return fail(SystemError("MMF: cannot read the size of the block", h.MMFname, errno));
    // A block larger than kMMFBlockBytes passes; only the first kMMFBlockBytes were mapped.
    if (static_cast<std::uint64_t>(st.st_size) < kMMFBlockBytes)
        return fail("MMF: the block [" + h.MMFname +
                    "] has been made smaller by another program, to " +
                    IntToStr(static_cast<std::int64_t>(st.st_size)) + " bytes, fewer than " +
                    IntToStr(static_cast<std::int64_t>(kMMFBlockBytes)) + "; not accessed");
    return true;
}

} // namespace

std::string MMFSystemName(const std::string& name) {
    std::string s = "/" + name;
    // begin()+1 skips the added leading slash: "a/b" gives "/a/b", then "/a_b".
    std::replace(s.begin() + 1, s.end(), '/', '_');
    return s;
}

std::string PipelineName(const std::string& base, int pipeline) {
    // Pipeline 0 and any negative number give the base unchanged, and 1 gives "MMFSim-1" for base
    // "MMFSim".
    return pipeline <= 0 ? base : base + "-" + IntToStr(pipeline);
}

bool IsPipelineOpen(const MMFPipelines& mmf, int pipeline) {
    return ValidPipeline(pipeline) &&
           mmf.handles[static_cast<std::size_t>(pipeline)].PMMFsend != nullptr;
}

void ClosePipeline(MMFPipelines& mmf, int pipeline) {
    if (!ValidPipeline(pipeline)) return;
    mmf.handles[static_cast<std::size_t>(pipeline)].Release();
}

void ClosePipelines(MMFPipelines& mmf) {
    for (int p = 0; p < kMMFPipelines; ++p) ClosePipeline(mmf, p);
}

bool OpenPipeline(MMFPipelines& mmf, const std::string& name, int pipeline, std::string* message) {
    auto fail = [&](const std::string& why) {
        if (message) *message = why;
        return false;
    };
    if (!ValidPipeline(pipeline))
        return fail("MMF pipeline " + IntToStr(pipeline) + " is outside 0 … 2");
    // Closing first means a failed reopen leaves the pipeline closed, not holding its old block.
    ClosePipeline(mmf, pipeline);
    TMMFHandle& h = mmf.handles[static_cast<std::size_t>(pipeline)];
    // The name is stored before it is checked, so the later messages can name the block.
    h.MMFname = name;
    if (name.empty()) return fail("MMF: the block has no name");

    const std::string sys = MMFSystemName(name);
    // Create it, or, when it exists, open it and check that it is big enough: a block
    // another program made smaller must not be mapped past its end.
    bool created = true;
    // O_EXCL tells whether this call made the object, and only the maker sizes it, so a block a
    // peer already uses is never truncated.
    int fd = shm_open(sys.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = shm_open(sys.c_str(), O_RDWR, 0600);
    }
    if (fd < 0) return fail(SystemError("MMF: cannot open the block", name, errno));

    if (created) {
        // ftruncate extends a new object with zero bytes, so a fresh block reads as tag 0 and n 0.
        if (ftruncate(fd, static_cast<off_t>(kMMFBlockBytes)) != 0) {
            const int e = errno;
            close(fd);
            // The unsized object is unlinked, so a later open does not find it and refuse it as
            // too small.
            shm_unlink(sys.c_str());
            return fail(SystemError("MMF: cannot size the block", name, e));
        }
    } else {
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            const int e = errno;
            close(fd);
            return fail(SystemError("MMF: cannot read the size of the block", name, e));
        }
        if (static_cast<std::uint64_t>(st.st_size) < kMMFBlockBytes) {
            close(fd);
            return fail("MMF: the block [" + name + "] exists with " +
                        IntToStr(static_cast<std::int64_t>(st.st_size)) + " bytes, fewer than " +
                        IntToStr(static_cast<std::int64_t>(kMMFBlockBytes)) + "; not opened");
        }
    }

    // MAP_SHARED makes the writes visible to the peers mapping the same name.
    void* p = mmap(nullptr, kMMFBlockBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        const int e = errno;
        close(fd);
        return fail(SystemError("MMF: cannot map the block", name, e));
    }
    h.PMMFsend = static_cast<unsigned char*>(p);
    // The descriptor stays open for Accessible's fstat before each access.
    h.hFileMappingSend = fd;
    return true;
}

bool OpenPipelines(Workspace& ws) {
    bool all = true;
    // All three pipelines are tried even after a failure, and each refusal becomes its own
    // message.
    for (int p = 0; p < kMMFPipelines; ++p) {
        std::string why;
        if (!OpenPipeline(ws.mmf, PipelineName(ws.mmf.base_name, p), p, &why)) {
            ws.host.AddMessage(why);
            all = false;
        }
    }
    return all;
}

bool SendData(MMFPipelines& mmf, std::span<const double> values, std::int32_t tag1, std::int32_t SR,
              std::int32_t tag2, int pipeline, std::string* message) {
    if (!Accessible(mmf, pipeline, message)) return false;
    unsigned char* block = mmf.handles[static_cast<std::size_t>(pipeline)].PMMFsend;
    // Values past kMMFMaxValues are dropped, and SentPartNote words what was lost; n in the header
    // is the count actually copied.
    const std::size_t n = std::min(values.size(), kMMFMaxValues);
    const auto n32 = static_cast<std::int32_t>(n);
    // Offset 0, tag 1, is skipped here and written last.
    std::memcpy(block + 4, &SR, 4);
    std::memcpy(block + 8, &n32, 4);
    std::memcpy(block + 12, &tag2, 4);
    // With no values nothing is copied, and the old values behind the header stay.
    if (n > 0) std::memcpy(block + kMMFHeaderBytes, values.data(), n * sizeof(double));
    // Everything above becomes visible before the new tag does (C++ % keeps the sign).
    std::atomic_thread_fence(std::memory_order_release);
    // Successive counters flip tag 1: 7 gives 1, 8 gives 0, and -3 gives -1.
    std::atomic_ref<std::int32_t>(*Int32At(block, 0)).store(tag1 % 2, std::memory_order_release);
    return true;
}

bool ReadData(MMFPipelines& mmf, int pipeline, TMMFHeader& header, std::vector<double>* values,
              std::string* message) {
    if (!Accessible(mmf, pipeline, message)) return false;
    TMMFHandle& h = mmf.handles[static_cast<std::size_t>(pipeline)];
    unsigned char* block = h.PMMFsend;
    // This acquire pairs with SendData's release store, so once a new tag is seen, the header and
    // values written before it are visible.
    header.tag1 = std::atomic_ref<std::int32_t>(*Int32At(block, 0)).load(std::memory_order_acquire);
    std::memcpy(&header.SR, block + 4, 4);
    std::memcpy(&header.n, block + 8, 4);
    std::memcpy(&header.tag2, block + 12, 4);
    // The tag is kept for callers to compare with the next read.
    h._lasttag1 = header.tag1;
    // Another program may have put any count there: the header gives the count taken.
    header.n = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(header.n, 0, static_cast<std::int64_t>(kMMFMaxValues)));
    if (values) {
        const auto n = static_cast<std::size_t>(header.n);
        values->resize(n);
        if (n > 0) std::memcpy(values->data(), block + kMMFHeaderBytes, n * sizeof(double));
    }
    return true;
}

} // namespace orbweave

namespace orbweave {

std::string SentPartNote(const std::string& name, std::size_t values) {
    // Exactly kMMFMaxValues values gives "", and 2000001 gives "… 1 left out".
    if (values <= kMMFMaxValues) return "";
    return name + " has " + IntToStr(static_cast<std::int64_t>(values)) + " values, the first " +
           IntToStr(static_cast<std::int64_t>(kMMFMaxValues)) + " were sent, " +
           IntToStr(static_cast<std::int64_t>(values - kMMFMaxValues)) + " left out";
}

} // namespace orbweave
