/*
 * Builds the script tab: three script editors whose text is mirrored into the workspace's slot
 * records, the run buttons, the log and memory lists, file loading and saving, and two overlay
 * panels for command hints and formula help. Runs go through the engine on the UI thread, and the
 * tab installs the engine's two hooks. The first lets events and throttled log refreshes in
 * between lines. The second waits in a nested event loop that Next and Abort end. An event filter
 * on the editors, the hint list and the panel area drives Escape handling, hint updates on key
 * release and panel placement on resize.
 */
#include "gui/script_tab.h"

#include "core/file_io.h"
#include "core/text_split.h"
#include "gui/control_panel_window.h"
#include "gui/overlay_panels.h"
#include "gui/user_action.h"
#include "io/script_files.h"
#include "model/script_memory.h"
#include "model/script_state.h"
#include "model/workspace.h"
#include "scripting/clear_all.h"
#include "scripting/command_reference.h"
#include "scripting/script_runner.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace orbweave::gui {

namespace {

// The engine's record of slot `slot`.
ScriptSlot& SlotState(Workspace& ws, int slot) {
    // The caller must pass 0 … kScriptSlots-1; the index into the editors vector is not checked
    // here.
    return ws.scripting.editors[static_cast<std::size_t>(slot)];
}

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// One name per slot, used both as the tab title and as the editor's object name.
const char* const kSlotNames[kScriptSlots] = {"script1", "script2", "script3"};

// The formula help: operators, functions and variables of the formula parser.
const char* const kFormulaHelp[] = {
    "Operators: ",
    "  +  -  *  /  ^",
    "  % -> modulo",
    "  |   -> div",
    "",
    "Functions:",
    "  ln, lg, lb\t ->  ln=ln | lg=ln/ln(10) | lb=ln/ln(2)",
    "  Sin, cos, tan, arctan, arcsin, arccos\t-> radians",
    "  Si_, co_, ta_, arcta_, arcsi_, arcco_\t-> degree",
    "  Abs",
    "  Exp",
    "  Fak",
    "  Int ->  gauss function",
    "              (returns the integer part)",
    "  Sqrt ->  square root",
    "  Rnd  ->  round",
    "  Frc  ->  returns the fractional part",
    "  rect -> box function [0..1]",
    "  rand -> random(number)",
    "",
    "Variables:",
    "  Pi",
    "  x,y  ->  loop variables",
    "  z  ->  global_samplingrate",
    "  SR  ->  global_samplingrate",
    "  SR_ -> 360/global_samplingrate",
};

// The script-file filter of the dialogs ("orbs-file|*.orbs").
const char* const kScriptFilter = "orbs-file (*.orbs)";

// The system's fixed-width font, shared by the editors, the hint list, the called-script editor,
// the formula help and the command reference.
QFont Monospaced() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

// The extension is upper-cased before the comparison, so "a.orbs" and "b.ORBS" both pass; a name
// without an extension yields "" and fails.
bool IsScriptFile(const QString& file) {
    return AsciiUpper(std::filesystem::path(file.toStdString()).extension().string()) == ".ORBS";
}

// The first local .orbs file of a drag, or "".
QString DroppedScript(const QMimeData* mime) {
    // Null mime data or a drag without URLs gives the empty string; non-local URLs and non-script
    // local files are skipped, and the first match wins.
    if (!mime || !mime->hasUrls()) return {};
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && IsScriptFile(url.toLocalFile())) return url.toLocalFile();
    return {};
}

// Whether a drag brings files (an editor takes script files only, never their names).
bool DragsFiles(const QMimeData* mime) {
    // Any local file counts, whatever its type, so a drag of only non-script files is still
    // recognised here.
    if (!mime || !mime->hasUrls()) return false;
    const QList<QUrl> urls = mime->urls();
    // true as soon as one URL is a local file; an empty URL list gives false.
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
}

// Uses the steady clock, so wall-clock changes don't disturb it; only differences are used, to
// space the log refreshes during a run.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The script log as a list model over the workspace's log (newest first): a refresh is a
// reset, and the view asks only for the rows it shows, so a long log costs nothing.
class ScriptLogModel : public QAbstractListModel {
public:
    // Holds a reference, not a copy, so every query reads ws_.memory.log as it is at that moment.
    ScriptLogModel(Workspace& ws, QObject* parent) : QAbstractListModel(parent), ws_(ws) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat list: any valid parent has no children.
        return parent.isValid() ? 0 : static_cast<int>(ws_.memory.log.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // The bounds check covers a view asking for a row after the log shrank but before Refresh
        // ran.
        if (role != Qt::DisplayRole || !index.isValid() ||
            static_cast<std::size_t>(index.row()) >= ws_.memory.log.size())
            return {};
        return Q(ws_.memory.log[static_cast<std::size_t>(index.row())]);
    }
    void Refresh() {
        // An empty begin/end pair makes attached views drop their rows and ask rowCount and data
        // again; it must follow every change to the log.
        beginResetModel();
        endResetModel();
    }

private:
    Workspace& ws_;
};

// --- editor and panels -----------------------------------------------------------------

ScriptEditor::ScriptEditor(QWidget* parent) : QPlainTextEdit(parent) {
    // No wrapping, so each script line stays one visual line.
    setFont(Monospaced());
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setAcceptDrops(true);
}

// A drag that carries a script is taken, one that carries other files refused; an
// ordinary drag (text) is left to the editor (false).
static bool TakeFileDrag(QDropEvent* event) {
    // Shared by drag-enter and drag-move; true means the event was decided here and the base class
    // must not see it.
    if (!DroppedScript(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        return true;
    }
    if (DragsFiles(event->mimeData())) {
        // Refusing the drag keeps the base editor from inserting the dragged files' names as text.
        event->ignore();
        return true;
    }
    return false;
}

void ScriptEditor::dragEnterEvent(QDragEnterEvent* event) {
    if (!TakeFileDrag(event)) QPlainTextEdit::dragEnterEvent(event);
}

void ScriptEditor::dragMoveEvent(QDragMoveEvent* event) {
    if (!TakeFileDrag(event)) QPlainTextEdit::dragMoveEvent(event);
}

void ScriptEditor::dropEvent(QDropEvent* event) {
    // The drop is classified again from its own mime data: a script is taken, other files refused,
    // plain text left to the base editor.
    const QString file = DroppedScript(event->mimeData());
    if (file.isEmpty()) {
        if (DragsFiles(event->mimeData())) {
            event->ignore();
        } else {
            QPlainTextEdit::dropEvent(event);
        }
        return;
    }
    event->acceptProposedAction();
    // The tab's connection in BuildSlotPage loads this file into the editor's own slot.
    emit fileDropped(file);
}

ScriptHintPanel::ScriptHintPanel(QWidget* parent) : QFrame(parent) {
    // Children are created without a parent and adopted by the layout; the called-script editor,
    // its "save" and "edit" start hidden, and so does the panel.
    StyleOverlayPanel(this);
    setObjectName("scriptHints");
    list_ = new QListWidget;
    list_->setObjectName("hintList");
    list_->setFont(Monospaced());
    edit_ = new QPushButton("edit");
    edit_->setObjectName("editCalled");
    edit_->hide();
    called_ = new QPlainTextEdit;
    called_->setObjectName("calledScript");
    called_->setFont(Monospaced());
    called_->setLineWrapMode(QPlainTextEdit::NoWrap);
    called_->hide();
    save_called_ = new QPushButton("save");
    save_called_->setObjectName("saveCalled");
    save_called_->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(edit_);
    buttons->addWidget(save_called_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    layout->addWidget(called_, 1);
    hide();
}

void ScriptHintPanel::Place() {
    const QWidget* area = parentWidget();
    if (!area) return;
    // Width is capped at 640 and height at 560 with the called script shown, else 300, leaving 8
    // px margins. Example: area 500×400, called hidden → w = 484, h = min(384, 300) = 300.
    const int w = std::min(area->width() - 16, 640);
    const int h = std::min(area->height() - 16, called_->isVisible() ? 560 : 300);
    // The floors of 100 × 80 keep the panel usable in a tiny area, even if it then exceeds the
    // area.
    setGeometry(8, 8, std::max(w, 100), std::max(h, 80));
}

FormulaHelpPanel::FormulaHelpPanel(QWidget* parent) : QFrame(parent) {
    StyleOverlayPanel(this);
    setObjectName("formulaHelp");
    QStringList lines;
    // The help lines are joined into one plain-text label.
    for (const char* line : kFormulaHelp) lines << QString::fromUtf8(line);
    text_ = new QLabel(lines.join('\n'));
    text_->setFont(Monospaced());
    text_->setTextFormat(Qt::PlainText);
    auto* close = new QPushButton("close");
    close->setObjectName("closeFormulaHelp");
    // "close" only hides the panel; it is kept for the next toggle.
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(close, 0, Qt::AlignRight);
    hide();
}

void FormulaHelpPanel::Place() {
    const QWidget* area = parentWidget();
    if (!area) return;
    // adjustSize first, so width() is the label's natural width before positioning. Example: area
    // 800 wide, panel 300 → x = 800 − 300 − 8 = 492.
    adjustSize();
    // The max with 0 pins a panel wider than the area to the left edge.
    move(std::max(0, area->width() - width() - 8), 8);
}

QString FormulaHelpPanel::Text() const {
    return text_->text();
}

// --- the tab ---------------------------------------------------------------------------

ScriptTab::ScriptTab(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    auto* load = new QPushButton("load");
    load->setObjectName("loadScript");
    auto* save = new QPushButton("save");
    save->setObjectName("saveScript");
    auto* clear = new QPushButton("clear script");
    clear->setObjectName("clearScript");
    go_ = new QPushButton("go");
    go_->setObjectName("go");
    abort_ = new QPushButton("abort");
    abort_->setObjectName("abort");
    next_ = new QPushButton("next");
    next_->setObjectName("next");
    // "next" stays disabled until a run waits at "interrupt" (wait_for_next enables it).
    next_->setEnabled(false);
    widen_ = new QPushButton(">>");
    widen_->setObjectName("widen");
    auto* graph = new QPushButton("show graph");
    graph->setObjectName("showGraph");
    auto* math = new QPushButton("math parser");
    math->setObjectName("mathParser");
    show_panel_ = new QPushButton("show control panel");
    show_panel_->setObjectName("showControlPanel");
    auto* buttons = new QGridLayout;
    buttons->addWidget(load, 0, 0);
    buttons->addWidget(save, 0, 1);
    buttons->addWidget(clear, 0, 2);
    buttons->addWidget(go_, 0, 3);
    buttons->addWidget(abort_, 1, 0);
    buttons->addWidget(next_, 1, 1);
    buttons->addWidget(graph, 1, 2);
    buttons->addWidget(math, 1, 3);
    buttons->addWidget(show_panel_, 2, 0, 1, 2);

    choice_ = new QComboBox;
    choice_->setObjectName("scriptChoice");
    choice_->addItem("<select>");
    auto* update = new QPushButton("update");
    update->setObjectName("updateChoice");
    auto* load_chosen = new QPushButton("load script");
    load_chosen->setObjectName("loadChosen");
    auto* choice_row = new QHBoxLayout;
    choice_row->addWidget(choice_, 1);
    choice_row->addWidget(update);
    choice_row->addWidget(load_chosen);
    choice_row->addWidget(widen_);

    tabs_ = new QTabWidget;
    tabs_->setObjectName("scriptTabs");
    // Five tabs side by side in the narrow panel.
    tabs_->setStyleSheet("QTabBar::tab { padding: 4px 6px; }");
    // Slot pages come first, so tab indices 0 … kScriptSlots-1 equal slot numbers; the memory and
    // reference tabs after them map to no slot in SelectedSlot.
    for (int i = 0; i < kScriptSlots; ++i) tabs_->addTab(BuildSlotPage(i), kSlotNames[i]);
    tabs_->addTab(BuildMemoryPage(), "memory");
    reference_ = new QPlainTextEdit;
    reference_->setObjectName("commandReference");
    reference_->setReadOnly(true);
    reference_->setFont(Monospaced());
    reference_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QStringList reference;
    for (const std::string& line : CommandReference()) reference << Q(line);
    reference_->setPlainText(reference.join('\n'));
    tabs_->addTab(reference_, "cmd-settings");

    log_model_ = new ScriptLogModel(ws_, this);
    log_view_ = new QListView;
    log_view_->setObjectName("scriptLog");
    log_view_->setModel(log_model_);
    // Uniform item sizes let the view skip measuring every row of a long log.
    log_view_->setUniformItemSizes(true);
    log_view_->setMinimumHeight(110);

    show_cmds_ = new QCheckBox("show script-cmds");
    high_resp_ = new QCheckBox("high responsibility (slower calc)");
    showmode_ = new QCheckBox("showmode (disabled saving)");
    autofill_ = new QCheckBox("autofill");
    auto* switches = new QGridLayout;
    switches->addWidget(show_cmds_, 0, 0);
    switches->addWidget(autofill_, 0, 1);
    switches->addWidget(high_resp_, 1, 0, 1, 2);
    switches->addWidget(showmode_, 2, 0, 1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(choice_row);
    layout->addWidget(tabs_, 3);
    layout->addWidget(new QLabel("script log"));
    layout->addWidget(log_view_, 1);
    layout->addLayout(switches);

    hints_ = new ScriptHintPanel(this);
    formula_ = new FormulaHelpPanel(this);

    connect(load, &QPushButton::clicked, this, &ScriptTab::LoadAsked);
    connect(save, &QPushButton::clicked, this, &ScriptTab::SaveAsked);
    connect(clear, &QPushButton::clicked, this, [this] {
        // On the memory or reference tab there is no selected slot and the click does nothing.
        if (SelectedSlot() >= 0) ClearSlotAsked(SelectedSlot());
    });
    connect(go_, &QPushButton::clicked, this, &ScriptTab::Go);
    connect(abort_, &QPushButton::clicked, this, &ScriptTab::Abort);
    connect(next_, &QPushButton::clicked, this, &ScriptTab::Next);
    connect(update, &QPushButton::clicked, this, &ScriptTab::UpdateChoice);
    connect(load_chosen, &QPushButton::clicked, this, &ScriptTab::LoadChosen);
    // The button flips the state; SetWidened updates the arrow text and emits only on change.
    connect(widen_, &QPushButton::clicked, this, [this] { SetWidened(!widened_); });
    connect(graph, &QPushButton::clicked, this, &ScriptTab::showGraphRequested);
    connect(math, &QPushButton::clicked, this, &ScriptTab::ToggleFormulaHelp);
    // The control panel is created hidden with the tab; runs started from its sliders and
    // buttons end like slot runs: the log, the memory list and the window catch up.
    control_panel_ = new ControlPanelWindow(ws_, this);
    connect(show_panel_, &QPushButton::clicked, this, &ScriptTab::ToggleControlPanel);
    // Runs started from the control panel bypass RunSlot, so the same after-run refreshes and
    // signal are done here.
    connect(control_panel_, &ControlPanelWindow::commandsRan, this, [this] {
        RefreshLog();
        RefreshMemory();
        emit runFinished();
    });
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // On the memory or reference tab the engine's selected slot becomes -1 and "go" is
        // disabled; any open hints close.
        ws_.scripting.selected_slot = index < kScriptSlots ? index : -1;
        go_->setEnabled(index < kScriptSlots);
        HideHints();
    });
    connect(show_cmds_, &QCheckBox::toggled, this,
            [this](bool on) { ws_.memory.show_script_cmds = on; });
    connect(high_resp_, &QCheckBox::toggled, this,
            [this](bool on) { ws_.scripting.high_responsibility = on; });
    connect(showmode_, &QCheckBox::toggled, this, [this](bool on) { ws_.scripting.showmode = on; });
    connect(autofill_, &QCheckBox::toggled, this, [this](bool on) {
        ws_.scripting.autofill = on;
        // Turning autofill off closes the hints; turning it on shows them only at the next key
        // release in an editor.
        if (!on) HideHints();
    });
    connect(hints_->list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // The UserRole flag set in UpdateHints tells InsertHint whether the line's doubled "&"
        // must be undone.
        InsertHint(item->text(), item->data(Qt::UserRole).toBool());
    });
    connect(hints_->edit_, &QPushButton::clicked, this, [this] {
        // Shows or hides the called script and its "save" together, then places the panel again,
        // since its height limit depends on the called editor's visibility.
        const bool show = !hints_->called_->isVisible();
        hints_->called_->setVisible(show);
        hints_->save_called_->setVisible(show);
        hints_->Place();
    });
    connect(hints_->save_called_, &QPushButton::clicked, this, &ScriptTab::SaveCalledAsked);
    // Watched so Escape in the hint list closes the panel.
    hints_->list_->installEventFilter(this);

    // The engine's hooks into a run: the window's events between lines (the log shown
    // every tenth of a second), and the wait of "interrupt".
    ws_.scripting.keep_responsive = [this] {
        // processEvents lets clicks such as "abort" be handled in the middle of a run. The log
        // refresh is throttled to one per 100 ms. Example: with last_log_refresh_ = 0, calls at 40
        // and 120 ms refresh only at 120.
        QCoreApplication::processEvents();
        const std::int64_t now = NowMs();
        if (now - last_log_refresh_ >= 100) {
            last_log_refresh_ = now;
            RefreshLog();
        }
    };
    // Enables "next" and shows the log and memory as they are at the pause, then blocks in a
    // nested loop. exec returns when Next or Abort quits the loop, and the while re-enters it as
    // long as the flags still say waiting and no abort was asked.
    ws_.scripting.wait_for_next = [this] {
        next_->setEnabled(true);
        RefreshLog();
        RefreshMemory();
        QEventLoop loop;
        // wait_loop_ points at the local loop only while it exists, so Next and Abort can quit it.
        wait_loop_ = &loop;
        while (ws_.scripting.WaitingForNext && !ws_.scripting.AbortRequested) loop.exec();
        wait_loop_ = nullptr;
        next_->setEnabled(false);
    };

    // First shows the workspace's slots, switches and selected tab, then writes the resulting tab
    // choice back as the engine's selected slot.
    RefreshSlots();
    ws_.scripting.selected_slot = SelectedSlot();
}

ScriptTab::~ScriptTab() {
    // The objects the tab watches may outlive it (the panels live in the window's view
    // area); none may call this filter once the tab's members are gone.
    if (panel_area_) panel_area_->removeEventFilter(this);
    if (hints_) hints_->list_->removeEventFilter(this);
    for (SlotWidgets& w : slots_) w.editor->removeEventFilter(this);
    // Both hooks capture this; clearing them leaves the engine without callbacks into a destroyed
    // tab.
    ws_.scripting.keep_responsive = nullptr;
    ws_.scripting.wait_for_next = nullptr;
}

QWidget* ScriptTab::BuildSlotPage(int slot) {
    // slots_ has three entries; slot indexes it directly.
    SlotWidgets& w = slots_[static_cast<std::size_t>(slot)];
    auto* page = new QWidget;
    w.label = new QLabel;
    w.label->setObjectName(QString("slotLabel%1").arg(slot + 1));
    w.editor = new ScriptEditor;
    w.editor->setObjectName(kSlotNames[slot]);
    // The tab filters the editor's keys for Escape and for hint updates on key release.
    w.editor->installEventFilter(this);
    w.autorun = new QCheckBox("autorun");
    w.autorun->setObjectName(QString("autorun%1").arg(slot + 1));
    w.interval = new QSpinBox;
    w.interval->setObjectName(QString("interval%1").arg(slot + 1));
    // The interval is limited to 100 … 10000 ms; a workspace value outside that range is clamped
    // by setValue in ShowSlot.
    w.interval->setRange(100, 10000);
    w.interval->setSuffix(" ms");
    // Parented to the tab, so the timer is deleted with it.
    w.timer = new QTimer(this);
    auto* row = new QHBoxLayout;
    row->addWidget(w.autorun);
    row->addWidget(w.interval);
    row->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(w.label);
    layout->addWidget(w.editor, 1);
    layout->addLayout(row);

    connect(w.editor, &QPlainTextEdit::textChanged, this, [this, slot] {
        // While ShowSlot fills the editor from the workspace (filling_), the change is not written
        // back; every other edit re-splits the whole text into the slot's lines.
        if (!filling_) StoreLines(slot);
    });
    connect(w.editor, &ScriptEditor::fileDropped, this,
            [this, slot](const QString& file) { LoadFile(file.toStdString(), slot); });
    connect(w.autorun, &QCheckBox::toggled, this, [this, slot](bool on) { SetAutorun(slot, on); });
    // A running timer takes the new interval at once; a stopped one reads the spin box when
    // SetAutorun starts it.
    connect(w.interval, &QSpinBox::valueChanged, this, [this, slot](int ms) {
        SlotState(ws_, slot).interval_ms = ms;
        QTimer* timer = slots_[static_cast<std::size_t>(slot)].timer;
        if (timer->isActive()) timer->setInterval(ms);
    });
    // Each timeout tries a run; AutorunTick skips it when a run is in progress.
    connect(w.timer, &QTimer::timeout, this, [this, slot] { AutorunTick(slot); });
    return page;
}

QWidget* ScriptTab::BuildMemoryPage() {
    auto* page = new QWidget;
    auto* refresh = new QPushButton("refresh");
    refresh->setObjectName("refreshMemory");
    auto* clear_mem = new QPushButton("clear mem");
    clear_mem->setObjectName("clearMemory");
    auto* clear_all = new QPushButton("clear all");
    clear_all->setObjectName("clearAll");
    memory_ = new QListWidget;
    memory_->setObjectName("memoryList");
    memory_->setFont(Monospaced());
    auto* row = new QHBoxLayout;
    row->addWidget(refresh);
    row->addWidget(clear_mem);
    row->addWidget(clear_all);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(row);
    layout->addWidget(memory_, 1);

    connect(refresh, &QPushButton::clicked, this, &ScriptTab::RefreshMemory);
    connect(clear_mem, &QPushButton::clicked, this, [this] {
        // The list is refreshed after the action, whether or not it succeeded.
        RunUserAction(ws_, [&] { ClearMemory(ws_); });
        RefreshMemory();
    });
    connect(clear_all, &QPushButton::clicked, this, [this] {
        RunUserAction(ws_, [&] { ClearAll(ws_); });
        RefreshMemory();
        // The scene was emptied, so the window is told to redraw.
        emit sceneCleared();
    });
    return page;
}

void ScriptTab::SetPanelArea(QWidget* area) {
    // Both panels are moved over the area and hidden; later resizes of the area reach the filter
    // and reposition visible panels.
    for (QWidget* panel : {static_cast<QWidget*>(hints_), static_cast<QWidget*>(formula_)}) {
        panel->setParent(area);
        panel->hide();
    }
    panel_area_ = area;
    area->installEventFilter(this);
}

int ScriptTab::SelectedSlot() const {
    const int index = tabs_->currentIndex();
    // -1 for the memory and reference tabs, or when there is no current tab.
    return index >= 0 && index < kScriptSlots ? index : -1;
}

void ScriptTab::StoreLines(int slot) {
    // The editor's text is split into lines by SplitScriptText; the editor remains the source and
    // the slot record is overwritten.
    SlotState(ws_, slot).lines =
        SplitScriptText(slots_[static_cast<std::size_t>(slot)].editor->toPlainText().toStdString());
}

void ScriptTab::StoreSelection(int slot) {
    QString selected = slots_[static_cast<std::size_t>(slot)].editor->textCursor().selectedText();
    // selectedText separates lines with U+2029; they are turned into '\n' so the engine gets plain
    // line breaks.
    selected.replace(QChar::ParagraphSeparator, '\n');
    SlotState(ws_, slot).selection = selected.toStdString();
}

void ScriptTab::ShowSlot(int slot) {
    const ScriptSlot& s = SlotState(ws_, slot);
    SlotWidgets& w = slots_[static_cast<std::size_t>(slot)];
    QStringList lines;
    for (const std::string& line : s.lines) lines << Q(line);
    // filling_ brackets setPlainText so the textChanged handler does not store the text back.
    filling_ = true;
    w.editor->setPlainText(lines.join('\n'));
    filling_ = false;
    w.label->setText(Q(ScriptSlotLabel(ws_, slot)));
    // The blockers keep setValue and setChecked from firing the handlers that write the workspace
    // or start and stop the timer. SetAutorun is then called only if the timer's state differs
    // from the stored autorun.
    const QSignalBlocker b1(w.autorun), b2(w.interval);
    w.interval->setValue(s.interval_ms);
    w.autorun->setChecked(s.autorun);
    if (s.autorun != w.timer->isActive()) SetAutorun(slot, s.autorun);
}

void ScriptTab::RefreshSlots() {
    for (int i = 0; i < kScriptSlots; ++i) ShowSlot(i);
    // Blocked so setting the boxes from the workspace does not write the same values back through
    // the toggled lambdas.
    const QSignalBlocker b1(show_cmds_), b2(high_resp_), b3(showmode_), b4(autofill_);
    show_cmds_->setChecked(ws_.memory.show_script_cmds);
    high_resp_->setChecked(ws_.scripting.high_responsibility);
    showmode_->setChecked(ws_.scripting.showmode);
    autofill_->setChecked(ws_.scripting.autofill);
    const int selected = ws_.scripting.selected_slot;
    // Only a slot index is restored; with -1 the current tab is left as it is.
    if (selected >= 0 && selected < kScriptSlots) tabs_->setCurrentIndex(selected);
}

void ScriptTab::RefreshLog() {
    log_model_->Refresh();
}

void ScriptTab::RefreshMemory() {
    memory_->clear();
    for (const std::string& line : ListMemory(ws_)) memory_->addItem(Q(line));
}

// --- runs ------------------------------------------------------------------------------

void ScriptTab::Go() {
    // Does nothing on the memory or reference tab.
    if (SelectedSlot() >= 0) RunSlot(SelectedSlot());
}

void ScriptTab::RunSlot(int slot) {
    if (slot < 0 || slot >= kScriptSlots) return;
    // Every slot's current editor text goes to the workspace, not only the slot being run, along
    // with the run slot's selection.
    for (int i = 0; i < kScriptSlots; ++i) StoreLines(i);
    StoreSelection(slot);
    const bool engine_busy = ws_.ScriptRunning || ws_.scripting.WaitingForNext;
    // Between "go" and the engine's start of the run (its progress note lets events in)
    // a second request finds the engine idle; it is dropped here.
    if (running_ && !engine_busy) return;
    if (engine_busy) {
        // Refused by the engine with its message.
        RunUserAction(ws_, [&] { RunScriptSlot(ws_, slot); });
        return;
    }
    running_ = true;
    HideHints();
    emit runStarted();
    // The throttle window starts at the run, so the first refresh in keep_responsive comes at
    // least 100 ms in.
    last_log_refresh_ = NowMs();
    // Read before the run; if the slot had a selection, the editor gets the focus back afterwards.
    const bool selection = !SlotState(ws_, slot).selection.empty();
    RunUserAction(ws_, [&] { RunScriptSlot(ws_, slot); });
    // The cleanup below runs however RunUserAction ended: running_ is cleared, "next" disabled,
    // log and memory refreshed, and runFinished emitted.
    running_ = false;
    next_->setEnabled(false);
    if (selection) slots_[static_cast<std::size_t>(slot)].editor->setFocus();
    RefreshLog();
    RefreshMemory();
    emit runFinished();
}

bool ScriptTab::AutorunTick(int slot) {
    // While busy the tick is skipped and returns false; the timer keeps firing, so the next tick
    // tries again.
    if (running_ || ws_.ScriptRunning || ws_.scripting.WaitingForNext) return false;
    RunSlot(slot);
    return true;
}

void ScriptTab::SetAutorun(int slot, bool on) {
    SlotWidgets& w = slots_[static_cast<std::size_t>(slot)];
    // Stores the state, starts or stops the timer with the spin box's interval, and syncs the
    // check box under a blocker so its toggled handler does not call back in here.
    SlotState(ws_, slot).autorun = on;
    if (on) {
        w.timer->start(w.interval->value());
    } else {
        w.timer->stop();
    }
    if (w.autorun->isChecked() != on) {
        const QSignalBlocker block(w.autorun);
        w.autorun->setChecked(on);
    }
}

void ScriptTab::Abort() {
    // The engine reads AbortRequested; clearing WaitingForNext and quitting the loop also ends a
    // pause at "interrupt".
    ws_.scripting.AbortRequested = true;
    ws_.scripting.WaitingForNext = false;
    next_->setEnabled(false);
    if (wait_loop_) wait_loop_->quit();
}

void ScriptTab::Next() {
    // Ending the wait lets the paused run continue; wait_for_next disables "next" again when its
    // loop returns.
    ws_.scripting.WaitingForNext = false;
    next_->setEnabled(false);
    if (wait_loop_) wait_loop_->quit();
}

// --- files -----------------------------------------------------------------------------

bool ScriptTab::LoadFile(const std::string& file, int slot) {
    // A negative slot means the selected tab's slot.
    const int target = slot < 0 ? SelectedSlot() : slot;
    bool loaded = false;
    // loaded stays false if the action fails; the editor is refilled only on success.
    RunUserAction(ws_, [&] { loaded = LoadScriptToSlot(ws_, file, target); });
    if (loaded) ShowSlot(target);
    return loaded;
}

bool ScriptTab::SaveFile(int slot, const std::string& file) {
    if (slot < 0 || slot >= kScriptSlots) return false;
    // The editor text is stored first, so unstored edits are part of the file.
    StoreLines(slot);
    const bool saved = RunUserAction(ws_, [&] { SaveScriptSlot(ws_, slot, file); });
    // The label is refreshed even if saving failed.
    slots_[static_cast<std::size_t>(slot)].label->setText(Q(ScriptSlotLabel(ws_, slot)));
    return saved;
}

void ScriptTab::ClearSlotAsked(int slot) {
    if (slot < 0 || slot >= kScriptSlots) return;
    // The host asks; nothing changes unless it answers yes.
    if (!ws_.host.Confirm("Delete script?")) return;
    RunUserAction(ws_, [&] { ClearScriptSlot(ws_, slot); });
    ShowSlot(slot);
}

void ScriptTab::LoadAsked() {
    if (SelectedSlot() < 0) return;
    // The dialog opens in the script folder; cancelling gives an empty name and nothing is loaded.
    const QString name =
        QFileDialog::getOpenFileName(this, "load", Q(ws_.folders.script), kScriptFilter);
    if (!name.isEmpty()) LoadFile(name.toStdString(), SelectedSlot());
}

void ScriptTab::SaveAsked() {
    const int slot = SelectedSlot();
    if (slot < 0) return;
    const std::string& proposed = SlotState(ws_, slot).file_name;
    const QString name = QFileDialog::getSaveFileName(
        this, "save", Q(proposed.empty() ? ws_.folders.project : proposed), kScriptFilter);
    if (!name.isEmpty()) SaveFile(slot, name.toStdString());
}

void ScriptTab::UpdateChoice() {
    choice_->clear();
    // The whole list is replaced by the folder's entries.
    for (const std::string& entry : ListScriptFolder(ws_)) choice_->addItem(Q(entry));
}

void ScriptTab::LoadChosen() {
    // Index 0 counts as no choice, as does a missing slot selection.
    if (choice_->currentIndex() <= 0 || SelectedSlot() < 0) return;
    // Entries one level down are written "subfolder\name.orbs".
    QString entry = choice_->currentText();
    entry.replace('\\', '/');
    // Backslashes become slashes, and the entry is appended directly to the script folder string,
    // which therefore serves as the prefix.
    LoadFile(ws_.folders.script + entry.toStdString(), SelectedSlot());
}

void ScriptTab::SaveCalledAsked() {
    // Only when the hints showed a called script for "exec NAME".
    if (called_file_.empty()) return;
    const QString name = QFileDialog::getSaveFileName(this, "save", Q(called_file_), kScriptFilter);
    if (name.isEmpty()) return;
    const QStringList text = hints_->called_->toPlainText().split('\n');
    std::vector<std::string> lines;
    for (const QString& line : text) lines.push_back(line.toStdString());
    RunUserAction(
        ws_, [&] { WriteTextLines(ReplaceFileExtension(name.toStdString(), ".orbs"), lines); });
}

// --- hints, panels, layout -------------------------------------------------------------

void ScriptTab::UpdateHints() {
    const int slot = SelectedSlot();
    if (slot < 0 || !ws_.scripting.autofill || !hints_) return;
    // The hints are looked up for the whole text of the caret's line.
    const QString line = slots_[static_cast<std::size_t>(slot)].editor->textCursor().block().text();
    CommandHints found;
    // If the lookup fails, the panel is left as it was.
    if (!RunUserAction(ws_, [&] { found = FindCommandHints(ws_, line.toStdString()); })) return;
    if (!found.show) {
        HideHints();
        return;
    }
    hints_->list_->clear();
    for (std::size_t i = 0; i < found.lines.size(); ++i) {
        auto* item = new QListWidgetItem(Q(found.lines[i]), hints_->list_);
        // Lines of the called script show every "&" doubled; a double-click undoes that.
        item->setData(Qt::UserRole, i >= found.called_first);
    }
    called_file_ = found.called_file;
    // "edit" appears only when the hints name a called script; without one the called editor and
    // its "save" are hidden.
    hints_->edit_->setVisible(!called_file_.empty());
    if (called_file_.empty()) {
        hints_->called_->hide();
        hints_->save_called_->hide();
    } else {
        QStringList text;
        RunUserAction(ws_, [&] {
            // A read failure is handled by RunUserAction, and the called editor then gets whatever
            // lines were collected.
            for (const std::string& l : ReadTextLines(called_file_)) text << Q(l);
        });
        hints_->called_->setPlainText(text.join('\n'));
    }
    // Shown before Place, because a child of a hidden panel reports isVisible() false and Place
    // would pick the wrong height; raise puts it above the 3D view.
    hints_->show();
    hints_->Place();
    hints_->raise();
}

void ScriptTab::HideHints() {
    // The QPointer is null once the window deleted the panel.
    if (!hints_) return;
    hints_->hide();
    hints_->called_->hide();
    hints_->save_called_->hide();
    hints_->edit_->hide();
}

void ScriptTab::InsertHint(const QString& hint, bool doubled) {
    const int slot = SelectedSlot();
    if (slot < 0) return;
    ScriptEditor* editor = slots_[static_cast<std::size_t>(slot)].editor;
    QTextCursor cursor = editor->textCursor();
    // The whole caret line is selected and replaced by the hint, converted by HintToLine with the
    // doubled flag.
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(Q(HintToLine(hint.toStdString(), doubled)));
    editor->setTextCursor(cursor);
    HideHints();
}

void ScriptTab::ToggleFormulaHelp() {
    if (!formula_) return;
    // Placed and raised only when it becomes visible.
    formula_->setVisible(!formula_->isVisible());
    if (formula_->isVisible()) {
        formula_->Place();
        formula_->raise();
    }
}

void ScriptTab::ToggleControlPanel() {
    control_panel_->Toggle();
}

void ScriptTab::SetWidened(bool wide) {
    // The arrow text is set on every call; the signal only when the state changes.
    widen_->setText(wide ? "<<" : ">>");
    if (wide == widened_) return;
    widened_ = wide;
    emit widenToggled(wide);
}

bool ScriptTab::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    // Only resizes of the view area and keys in the editors and the hint list matter. Every
    // other event passes untouched, also those a panel's children send while the panel is
    // being destroyed (the panels must not be looked at then).
    if (type != QEvent::Resize && type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return QWidget::eventFilter(watched, event);
    // The QPointers are null once the window deleted a panel; then nothing is handled here.
    if (!hints_ || !formula_) return QWidget::eventFilter(watched, event);
    if (watched == panel_area_) {
        if (type == QEvent::Resize) {
            if (hints_->isVisible()) hints_->Place();
            if (formula_->isVisible()) formula_->Place();
        }
        return QWidget::eventFilter(watched, event);
    }
    const bool editor = qobject_cast<ScriptEditor*>(watched) != nullptr;
    // Escape is taken only while the hints are visible; otherwise it reaches the editor or list as
    // usual.
    if (type == QEvent::KeyPress && (editor || watched == hints_->list_) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && hints_->isVisible()) {
        HideHints();
        return true;
    }
    // Key release rather than press, so the editor has already applied the key; auto-repeat
    // releases are skipped, and Escape is excluded so it does not reopen the hints it just closed.
    if (type == QEvent::KeyRelease && editor) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape && !key->isAutoRepeat()) UpdateHints();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orbweave::gui
