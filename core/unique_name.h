// Unique default names of new scene objects: a prefix followed by the smallest number,
// counting up from the new entry's index, that no entry of the list carries yet.
#pragma once

#include <string>
#include <vector>

namespace orbweave {

// `list` holds records with a `name`; `index` is the new entry's index (the entry may
// already be in the list, still unnamed).
template <class Record>
std::string UniqueName(const std::vector<Record>& list, const std::string& prefix,
                       std::size_t index) {
    for (std::size_t k = index;; ++k) {
        std::string candidate = prefix + std::to_string(k);
        bool taken = false;
        for (const Record& r : list)
            if (r.name == candidate) {
                taken = true;
                break;
            }
        if (!taken) return candidate;
    }
}

} // namespace orbweave
