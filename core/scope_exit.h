// ScopeExit: runs a function when the scope it lives in ends, however it ends (a return,
// an exception). The one way a run puts back a flag, a counter or a progress note:
//   const ScopeExit clear([&] { ws.system_matrix.cancel = false; });
#pragma once

#include <utility>

namespace orbweave {

template <class F> class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() { f_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F f_;
};

} // namespace orbweave
