// The "Online tutorials" of the "Info" tab: one entry per topic, each pointing at the part
// of the program's own documentation (the checkout's README and examples) that walks
// through it. "open" hands the entry's address to the desktop's default handler.
#pragma once

#include <array>
#include <string>

namespace orbweave {

struct Workspace;

struct TutorialEntry {
    const char* title;
    const char* target; // relative to the checkout: a file, optionally with "#section"
};

inline constexpr int kTutorialCount = 19;
const std::array<TutorialEntry, kTutorialCount>& TutorialEntries();

// The address of entry `index` as a file URL ("file:///…/README.md#scripts"), the
// checkout being two folders above the program's folder; "" for an index outside the
// list (nothing chosen).
std::string TutorialAddress(const Workspace& ws, int index);

} // namespace orbweave
