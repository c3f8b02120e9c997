/*
 * Unmaps each pipeline's whole block and closes its descriptor, then resets the handle, so a
 * second Release does nothing; destruction releases all three.
 */
#include "model/mmf_pipelines.h"

#include <sys/mman.h>
#include <unistd.h>

namespace orbweave {

void TMMFHandle::Release() {
    if (PMMFsend != nullptr) munmap(PMMFsend, kMMFBlockBytes);
    if (hFileMappingSend >= 0) close(static_cast<int>(hFileMappingSend));
    PMMFsend = nullptr;
    hFileMappingSend = -1;
}

MMFPipelines::~MMFPipelines() {
    for (TMMFHandle& h : handles) h.Release();
}

} // namespace orbweave
