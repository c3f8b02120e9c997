// The "del" action shared by the scene lists' tabs.
#pragma once

#include "core/number_format.h"
#include "model/workspace.h"

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbweave {

// Asks "Delete " + n + what + "?" (n the number of distinct selected indices, e.g. what =
// " conductor(s)") and, on yes, calls erase(index) for each of them from the highest index
// down, so that the indices still to delete keep their entries. An empty selection asks
// nothing. Returns whether anything was deleted.
template <class Erase>
bool DeleteSelectionAsked(Workspace& ws, std::span<const int> selected, std::string_view what,
                          Erase&& erase) {
    std::vector<int> order(selected.begin(), selected.end());
    std::sort(order.begin(), order.end(), std::greater<>());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    if (order.empty()) return false;
    if (!ws.host.Confirm("Delete " + IntToStr(static_cast<std::int64_t>(order.size())) +
                         std::string(what) + "?"))
        return false;
    for (int i : order) erase(i);
    return true;
}

// "del all": asks `question` and, on yes, calls erase_all(). An empty list has nothing to
// delete, so nothing is asked. Returns whether anything was deleted.
template <class List, class EraseAll>
bool DeleteAllAsked(Workspace& ws, const List& list, const std::string& question,
                    EraseAll&& erase_all) {
    if (list.empty() || !ws.host.Confirm(question)) return false;
    erase_all();
    return true;
}

} // namespace orbweave
