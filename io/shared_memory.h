// Shared-memory exchange: data sets handed to another process on the same machine
// through three named blocks ("pipelines") of POSIX shared memory.
//
// Block layout, 16000016 bytes, little-endian: tag 1 (int32, the pipeline's send counter
// modulo 2), sampling rate (int32), number of values n (int32, at most 2000000), tag 2
// (int32), then n doubles. Tag 1 is written after the values, so a reader that sees it
// change finds a complete data set behind the header. Bytes behind the n values keep what
// an earlier, longer data set left there.
//
// Names. A block is known to the user by the name as typed (case kept: "MMFSim",
// "MMFSim-1"). POSIX wants a name with one leading "/" and no other "/", so the system
// name is "/" + the typed name with every "/" replaced by "_" (MMFSystemName):
// "MMFSim-2" -> "/MMFSim-2", "lab/scan" -> "/lab_scan", "/x" -> "/_x". A peer opens the
// block by the system name (on Linux it shows up as /dev/shm/<name without the "/">).
//
// Lifetime. Opening creates the block (sized with ftruncate) or opens the existing one;
// an existing block smaller than 16000016 bytes (made by another program) is refused and
// never mapped. Closing unmaps; the named block stays for the peers until someone
// unlinks it (shm_unlink), so a peer started later still finds the last data set.
#pragma once

#include "model/mmf_pipelines.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

// The header of a block as read.
struct TMMFHeader {
    std::int32_t tag1 = 0;
    std::int32_t SR = 0;
    std::int32_t n = 0;
    std::int32_t tag2 = 0;
};

// The system name of a typed block name (above).
std::string MMFSystemName(const std::string& name);
// The name of pipeline 0, 1, 2 from the base name: base, base + "-1", base + "-2".
std::string PipelineName(const std::string& base, int pipeline);

// Maps the block `name` read-write as pipeline `pipeline` (0 … 2), creating it when no
// block of that name exists; an open block of that pipeline is closed first. False (with
// the reason in `message` when given) when the pipeline number is wrong, the name is not
// valid, the block is smaller than kMMFBlockBytes, or the system refuses; the pipeline
// is then closed.
bool OpenPipeline(MMFPipelines& mmf, const std::string& name, int pipeline,
                  std::string* message = nullptr);
// Unmaps the pipeline's block and closes its descriptor (nothing when it is not open).
void ClosePipeline(MMFPipelines& mmf, int pipeline);
bool IsPipelineOpen(const MMFPipelines& mmf, int pipeline);

// "init MMF": opens the three pipelines under the workspace's base name; every refusal
// goes to the message list. True when all three are open.
bool OpenPipelines(Workspace& ws);
// "destroy MMF": closes the three pipelines.
void ClosePipelines(MMFPipelines& mmf);

// Writes a data set into the pipeline's block: n = min(values, 2000000), the sampling
// rate and tag 2 into the header, the n values behind it, and last, after a release
// fence, tag 1 as tag1 % 2 (the sign kept: an odd negative tag gives -1). False, with
// nothing written and the reason in `message` (when given), when the pipeline is not open
// or its block is now smaller than kMMFBlockBytes (another program shrank it; its size is
// read before every access).
bool SendData(MMFPipelines& mmf, std::span<const double> values, std::int32_t tag1, std::int32_t SR,
              std::int32_t tag2, int pipeline, std::string* message = nullptr);

// What a send of `values` values named `name` left out: "<name> has <values> values, the
// first 2000000 were sent, <rest> left out", or "" when the block held them all.
std::string SentPartNote(const std::string& name, std::size_t values);

// Reads the pipeline's block at once (no waiting): tag 1 first (acquire), then the rest
// of the header and, with `values`, its n values (n, header.n too, limited to 0 …
// 2000000: another writer may put anything there). Keeps tag 1 in the handle's _lasttag1. False,
// with nothing read and the reason in `message` (when given), as SendData.
bool ReadData(MMFPipelines& mmf, int pipeline, TMMFHeader& header, std::vector<double>* values,
              std::string* message = nullptr);

} // namespace orbweave
