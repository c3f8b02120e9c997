// Looking up a scene record of a workspace by its index: one rule and one error text per
// list ("no conductor [7]", "no slice [7]", "no MFA [7]", "no ensemble [7]").
#pragma once

#include "core/list_lookup.h"
#include "model/record_lookup.h"
#include "model/workspace.h"

#include <cstdint>

namespace orbweave {

// Puts every scene list of a workspace (conductors, slices, sample sets and ensembles) behind the
// two shared lookup helpers, so each caller reaches a record by index through one rule. The Find
// forms hand back what FindEntry gives for the list, as a pointer. The At forms return a reference
// from EntryAt, passing the list's label for its error text. Const overloads exist only for
// conductors and ensembles, and for SliceAt; FindSlice and both sample-set lookups are mutable
// only.
inline TConductor* FindConductor(Workspace& ws, std::int64_t i) {
    return FindEntry(ws.conductors, i);
}
inline const TConductor* FindConductor(const Workspace& ws, std::int64_t i) {
    return FindEntry(ws.conductors, i);
}
inline TSlice* FindSlice(Workspace& ws, std::int64_t i) {
    return FindEntry(ws.slices, i);
}
inline TMFA* FindMFA(Workspace& ws, std::int64_t i) {
    return FindEntry(ws.mfas, i);
}
inline TEnsemble* FindEnsemble(Workspace& ws, std::int64_t i) {
    return FindEntry(ws.ensembles, i);
}
inline const TEnsemble* FindEnsemble(const Workspace& ws, std::int64_t i) {
    return FindEntry(ws.ensembles, i);
}

// The index is 64-bit, so a wide value reaches EntryAt without narrowing to int.
inline TConductor& ConductorAt(Workspace& ws, std::int64_t i) {
    return EntryAt(ws.conductors, i, "conductor");
}
inline const TConductor& ConductorAt(const Workspace& ws, std::int64_t i) {
    return EntryAt(ws.conductors, i, "conductor");
}
inline TSlice& SliceAt(Workspace& ws, std::int64_t i) {
    return EntryAt(ws.slices, i, "slice");
}
inline const TSlice& SliceAt(const Workspace& ws, std::int64_t i) {
    return EntryAt(ws.slices, i, "slice");
}
inline TMFA& MFAAt(Workspace& ws, std::int64_t i) {
    return EntryAt(ws.mfas, i, "MFA");
}
inline TEnsemble& EnsembleAt(Workspace& ws, std::int64_t i) {
    return EntryAt(ws.ensembles, i, "ensemble");
}
inline const TEnsemble& EnsembleAt(const Workspace& ws, std::int64_t i) {
    return EntryAt(ws.ensembles, i, "ensemble");
}

} // namespace orbweave
