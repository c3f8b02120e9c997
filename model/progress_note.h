// The progress note over the 3D view around a piece of slow work.
#pragma once

#include "model/host.h"

#include <string>
#include <utility>

namespace orbweave {

// Runs `work` with the progress note `title` / `note` shown when `shown` is true. The
// note is hidden again however the work ends, also when it throws.
template <class Work>
void WithProgressNote(Host& host, bool shown, const std::string& title, const std::string& note,
                      Work&& work) {
    struct Closer {
        Host& host;
        bool shown;
        const std::string& title;
        const std::string& note;
        ~Closer() {
            if (shown) host.ShowProgress(false, title, note);
        }
    };
    if (shown) host.ShowProgress(true, title, note);
    const Closer closer{host, shown, title, note};
    std::forward<Work>(work)();
}

// The note "pre-calculation" / `what` (e.g. "MFA [2]") while a sample set's kept unit
// fields are stale and `work` rebuilds them.
template <class Work>
void WithPrecalculationNote(Host& host, bool stale, const std::string& what, Work&& work) {
    WithProgressNote(host, stale, "pre-calculation", what, std::forward<Work>(work));
}

} // namespace orbweave
