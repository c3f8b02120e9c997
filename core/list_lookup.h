// Looking up an entry of a list by its index, with one error text per kind of list
// ("no conductor [7]"); the look-ups of a workspace's scene lists are model/record_lookup.h.
#pragma once

#include "core/errors.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbweave {

// The entry `index` of `list`, or nullptr when the index lies outside it.
template <class T> T* FindEntry(std::vector<T>& list, std::int64_t index) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= list.size()) return nullptr;
    return &list[static_cast<std::size_t>(index)];
}
template <class T> const T* FindEntry(const std::vector<T>& list, std::int64_t index) {
    return FindEntry(const_cast<std::vector<T>&>(list), index);
}

// The entry `index` of `list`; InputError "no <kind> [index]" when there is none.
template <class T> T& EntryAt(std::vector<T>& list, std::int64_t index, std::string_view kind) {
    if (T* entry = FindEntry(list, index)) return *entry;
    throw InputError("no " + std::string(kind) + " [" + std::to_string(index) + "]");
}
template <class T>
const T& EntryAt(const std::vector<T>& list, std::int64_t index, std::string_view kind) {
    return EntryAt(const_cast<std::vector<T>&>(list), index, kind);
}

// The selection `selected` of `list` in list order, each index once; InputError
// "no <kind> [index]" when an index names no entry.
template <class T>
std::vector<int> SelectionInListOrder(const std::vector<T>& list, std::span<const int> selected,
                                      std::string_view kind) {
    std::vector<int> order(selected.begin(), selected.end());
    for (int i : order) (void)EntryAt(list, i, kind);
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    return order;
}

} // namespace orbweave
