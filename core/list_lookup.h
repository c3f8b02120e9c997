// Looking up an entry of a scene list by its index: one rule and one error text per list
// ("no conductor [7]", "no slice [7]", "no MFA [7]", "no ensemble [7]").
#pragma once

#include "app/workspace.h"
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

inline TConductor* FindConductor(Workspace& ws, std::int64_t i) { return FindEntry(ws.conductors, i); }
inline const TConductor* FindConductor(const Workspace& ws, std::int64_t i) {
    return FindEntry(ws.conductors, i);
}
inline TSlice* FindSlice(Workspace& ws, std::int64_t i) { return FindEntry(ws.slices, i); }
inline TMFA* FindMFA(Workspace& ws, std::int64_t i) { return FindEntry(ws.mfas, i); }
inline TEnsemble* FindEnsemble(Workspace& ws, std::int64_t i) { return FindEntry(ws.ensembles, i); }
inline const TEnsemble* FindEnsemble(const Workspace& ws, std::int64_t i) {
    return FindEntry(ws.ensembles, i);
}

inline TConductor& ConductorAt(Workspace& ws, std::int64_t i) {
    return EntryAt(ws.conductors, i, "conductor");
}
inline const TConductor& ConductorAt(const Workspace& ws, std::int64_t i) {
    return EntryAt(ws.conductors, i, "conductor");
}
inline TSlice& SliceAt(Workspace& ws, std::int64_t i) { return EntryAt(ws.slices, i, "slice"); }
inline const TSlice& SliceAt(const Workspace& ws, std::int64_t i) {
    return EntryAt(ws.slices, i, "slice");
}
inline TMFA& MFAAt(Workspace& ws, std::int64_t i) { return EntryAt(ws.mfas, i, "MFA"); }
inline TEnsemble& EnsembleAt(Workspace& ws, std::int64_t i) {
    return EntryAt(ws.ensembles, i, "ensemble");
}
inline const TEnsemble& EnsembleAt(const Workspace& ws, std::int64_t i) {
    return EntryAt(ws.ensembles, i, "ensemble");
}

} // namespace orbweave
