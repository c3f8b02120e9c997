// The five list tabs of the side panel (Cond, Slice, MFA, MNP and the 3D tab's model list),
// described for the tests they share: how a workspace gets one more record, how the tab is
// made on it, and what a record's name, "visible" switch and placement read.
#pragma once

#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/random.h"
#include "field/mfa.h"
#include "geometry/stl_models.h"
#include "gui/cond_tab.h"
#include "gui/mfa_tab.h"
#include "gui/mnp_tab.h"
#include "gui/record_list_tab.h"
#include "gui/slice_tab.h"
#include "gui/stl_tab.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "visual/slice.h"

#include <QItemSelection>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace orbweave::testing {

inline const char* const kPhantomFile = ORBWEAVE_SOURCE_DIR "/examples/phantom.stl";

struct ListTabKind {
    const char* name;       // the tab's caption in the main window
    int window_tab;         // its index there
    const char* add_button; // the object name of its "add"
    void (*add)(Workspace& ws);
    std::unique_ptr<gui::RecordListTab> (*make)(Workspace& ws);
    int (*count)(const Workspace& ws);
    std::string (*record_name)(const Workspace& ws, int index);
    bool (*visible)(const Workspace& ws, int index);
    // The questions of "del" with the rows 0 and 2 selected and of "del all", and the
    // records "del" takes of these.
    const char* del_question;
    const char* del_all_question;
    std::vector<int> deleted_by_del;
    // Tabs with the placement editors: puts record `index` at x = `tx`, and reads x back.
    void (*place_x)(Workspace& ws, int index, double tx) = nullptr;
    double (*tx)(const Workspace& ws, int index) = nullptr;
};

template <class Tab> std::unique_ptr<gui::RecordListTab> MakeTab(Workspace& ws) {
    return std::make_unique<Tab>(ws);
}

template <auto List> int Count(const Workspace& ws) {
    return static_cast<int>((ws.*List).size());
}

template <auto List, auto Member> auto Field(const Workspace& ws, int index) {
    return (ws.*List)[static_cast<std::size_t>(index)].*Member;
}

template <auto List> double PlacedX(const Workspace& ws, int index) {
    return (ws.*List)[static_cast<std::size_t>(index)]._3DData.tx;
}

inline const std::vector<ListTabKind>& ListTabKinds() {
    using W = Workspace;
    static const std::vector<ListTabKind> kinds = {
        {"Cond",
         1,
         "addNew",
         [](W& ws) { AddConductor(ws, "Wire 2 20"); },
         MakeTab<gui::CondTab>,
         Count<&W::conductors>,
         Field<&W::conductors, &TConductor::name>,
         Field<&W::conductors, &TConductor::isVisible>,
         "Delete 2 conductor(s)?",
         "Delete all conductors?",
         {0, 2},
         [](W& ws, int i, double x) { SetPlacement(ws, i, {.tx = x}); },
         PlacedX<&W::conductors>},
        {"Slice",
         2,
         "addNew",
         [](W& ws) {
             // A tiny grid keeps the memory of many slices low.
             const int s = AddSlice(ws);
             SetSliceSize(ws, s, 2, 2);
             ws.slices[static_cast<std::size_t>(s)].MFA.data.shrink_to_fit();
         },
         MakeTab<gui::SliceTab>,
         Count<&W::slices>,
         Field<&W::slices, &TSlice::name>,
         Field<&W::slices, &TSlice::isVisible>,
         "Delete 2 slices(s)?",
         "Delete all Slices?",
         {0, 2},
         [](W& ws, int i, double x) { SetSlicePlacement(ws, i, {.tx = x}); },
         PlacedX<&W::slices>},
        {"MFA",
         3,
         "addMFA",
         [](W& ws) { AddMFA(ws, "Cuboid 2 1 1 1 1 1"); },
         MakeTab<gui::MFATab>,
         Count<&W::mfas>,
         Field<&W::mfas, &TMFA::name>,
         Field<&W::mfas, &TMFA::isVisible>,
         "Delete 2 MFA(s)?",
         "Delete all MFAs?",
         {0, 2}},
        {"MNP",
         4,
         "addNew",
         [](W& ws) {
             SeedRandom(99);
             add_mnp(ws, "CUBOID 2 1 1 1 1 1", true);
         },
         MakeTab<gui::MNPTab>,
         Count<&W::ensembles>,
         Field<&W::ensembles, &TEnsemble::name>,
         Field<&W::ensembles, &TEnsemble::isVisible>,
         "Delete 2 MNP(s)?",
         "Delete all MNPs?",
         {0, 2},
         [](W& ws, int i, double x) { set_position_mnp(ws, i, {.tx = x}); },
         PlacedX<&W::ensembles>},
        {"3D",
         5,
         "loadSTL",
         [](W& ws) {
             // The example phantom, read once, under a name of its own so that the rows
             // differ.
             static const TSTLlist phantom = [] {
                 RecordingHost host;
                 Workspace read(host);
                 LoadSTLModel(read, kPhantomFile, -1, false);
                 return read.stls.at(0);
             }();
             ws.stls.push_back(phantom);
             ws.stls.back().filename = "model" + std::to_string(ws.stls.size() - 1);
         },
         [](W& ws) -> std::unique_ptr<gui::RecordListTab> {
             auto tab = std::make_unique<gui::STLTab>(ws);
             tab->ask_open_file = [](const QString&) { return QString(kPhantomFile); };
             return tab;
         },
         Count<&W::stls>,
         Field<&W::stls, &TSTLlist::filename>,
         Field<&W::stls, &TSTLlist::_visible>,
         "Delete stl-model?",
         "Delete all stl-models?",
         {0}},
    };
    return kinds;
}

inline const ListTabKind& ListTabKindNamed(const QString& name) {
    for (const ListTabKind& kind : ListTabKinds())
        if (name == kind.name) return kind;
    qFatal("no list tab %s", qPrintable(name));
}

// A workspace with a recording host, `records` records of the kind and the tab on it.
struct ListTabFixture {
    RecordingHost host;
    Workspace ws{host};
    const ListTabKind& kind;
    std::unique_ptr<gui::RecordListTab> tab;

    ListTabFixture(const ListTabKind& k, int records) : kind(k) {
        for (int i = 0; i < records; ++i) kind.add(ws);
        tab = kind.make(ws);
        tab->resize(410, tab->sizeHint().height());
    }
    QListWidget* list() const { return tab->recordList(); }
    template <class W> W* find(const char* name) const {
        W* w = tab->findChild<W*>(QString::fromUtf8(name));
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    // One selection change, as a click with the modifier keys gives.
    void select(std::initializer_list<int> rows) const {
        QItemSelection selection;
        for (int r : rows) {
            const QModelIndex i = list()->model()->index(r, 0);
            selection.select(i, i);
        }
        list()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    QStringList names() const {
        QStringList out;
        for (int i = 0; i < kind.count(ws); ++i)
            out << QString::fromStdString(kind.record_name(ws, i));
        return out;
    }
};

} // namespace orbweave::testing
