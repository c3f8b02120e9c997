// Shared pieces of the fuzz targets: an allocation budget for inputs whose numbers say how
// much to build, a scratch folder for the inputs that must be files, and the one rule of
// every target: the engine's own errors (OrbError and its kinds) are an expected answer to
// bad input, anything else that leaves the engine is a finding.
#pragma once

#include "core/errors.h"
#include "model/conductor.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

namespace orbweave::fuzz {

// Raised by operator new when a request would take the bytes allocated since the
// AllocationBudget scope began above its limit. Settings lines legitimately ask for
// millions of elements or particles; within this budget they are built, beyond it the
// target drops the input instead of running out of memory.
class AllocationBudgetExceeded : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "fuzz allocation budget exceeded"; }
};

// While alive, operator new refuses requests that would raise the live bytes by more
// than `bytes` over what was live at its construction. Not nested.
class AllocationBudget {
public:
    explicit AllocationBudget(std::size_t bytes);
    ~AllocationBudget();
    AllocationBudget(const AllocationBudget&) = delete;
    AllocationBudget& operator=(const AllocationBudget&) = delete;
};

// A folder of this process under the system's temporary folder, with a trailing '/',
// created on first use and removed at exit.
const std::string& ScratchFolder();

// Writes `bytes` to ScratchFolder() + name (plainly, not through the engine's writer)
// and returns the path.
std::string PutScratchFile(const std::string& name, std::string_view bytes);

// Runs `body`; the engine's errors are swallowed (returns false), everything else
// propagates to libFuzzer as a crash. With `budgeted`, a refused allocation counts as an
// engine answer as well.
template <class F> bool Guarded(F&& body, bool budgeted = false) {
    try {
        body();
        return true;
    } catch (const OrbError&) {
        return false;
    } catch (const AllocationBudgetExceeded&) {
        if (!budgeted) throw;
        return false;
    }
}

// The input as text.
inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Whether two element lists hold the same positions and vectors to the bit.
bool SameGeometry(const TElement_Type& a, const TElement_Type& b);

} // namespace orbweave::fuzz
