// The "Script" tab: the three script slots ("script1" … "script3") with their editors,
// files and autorun timers, the run buttons ("go", "abort", "next"), the script log, the
// "memory" tab, the command reference ("cmd-settings"), the option switches, and the two
// panels it lays over the 3D view: the command hints and the formula help ("math parser").
//
// A run happens on the user-interface thread. While it runs, the engine calls back between
// lines (ScriptState::keep_responsive): the tab lets the window process its events there,
// so "abort" works and the log fills as the script writes it. "interrupt" waits in a local
// event loop (ScriptState::wait_for_next) until "next" or "abort".
#pragma once

#include <QFrame>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <array>
#include <string>

class QCheckBox;
class QComboBox;
class QEventLoop;
class QLabel;
class QListView;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace orbweave {
struct Workspace;
}

namespace orbweave::gui {

class ScriptLogModel;
class ControlPanelWindow;

// A slot's editor: monospaced; a dropped .orbs file is handed to `dropped` instead of
// being inserted as text.
class ScriptEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ScriptEditor(QWidget* parent = nullptr);

signals:
    void fileDropped(const QString& file);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The command hints shown over the 3D view while "autofill" is on. For "exec NAME" it
// also holds the called script, hidden until "edit".
class ScriptHintPanel : public QFrame {
    Q_OBJECT
public:
    explicit ScriptHintPanel(QWidget* parent);
    QListWidget* List() const { return list_; }
    QPushButton* EditButton() const { return edit_; }
    QPlainTextEdit* CalledEditor() const { return called_; }
    // Places the panel in the top left corner of its parent.
    void Place();

private:
    QListWidget* list_;
    QPushButton* edit_;
    QPushButton* save_called_;
    QPlainTextEdit* called_;
    friend class ScriptTab;
};

// The formula help ("math parser") over the 3D view, with "close".
class FormulaHelpPanel : public QFrame {
    Q_OBJECT
public:
    explicit FormulaHelpPanel(QWidget* parent);
    // Places the panel in the top right corner of its parent.
    void Place();
    QString Text() const;

private:
    QLabel* text_;
};

class ScriptTab : public QWidget {
    Q_OBJECT
public:
    explicit ScriptTab(Workspace& ws, QWidget* parent = nullptr);
    ~ScriptTab() override;

    // Lays the hint panel and the formula help over `area` (the 3D view's area).
    void SetPanelArea(QWidget* area);

    // "go": runs the slot of the selected tab.
    void Go();
    // Runs slot 0 … 2 as "go" does; a request while a run is in progress is refused by the
    // engine with its message.
    void RunSlot(int slot);
    // One event of slot `slot`'s autorun timer: runs the slot unless a run is in progress
    // (then the event is refused). Returns whether it ran.
    bool AutorunTick(int slot);
    // Whether a run started here is in progress (also while it waits for "next").
    bool Running() const { return running_; }
    // "abort" and "next".
    void Abort();
    void Next();

    // Loading and saving without dialogs ("load", "load script", a dropped file, "save");
    // an error becomes a notice. Return whether it worked.
    bool LoadFile(const std::string& file, int slot);
    bool SaveFile(int slot, const std::string& file);
    // "clear script": asks "Delete script?"; on yes the slot is emptied.
    void ClearSlotAsked(int slot);
    // "update": the script folder's choice list; "load script": loads its chosen entry.
    void UpdateChoice();
    void LoadChosen();

    // Shows the slots' texts, labels and switches from the workspace again (after a project
    // or a file from the command line filled them).
    void RefreshSlots();
    // The script log and the memory list from the workspace.
    void RefreshLog();
    void RefreshMemory();

    // The command hints for the caret line of the selected slot's editor ("autofill").
    void UpdateHints();
    void HideHints();
    // Double-click on a hint: the caret line of the selected slot becomes the hint.
    void InsertHint(const QString& hint, bool doubled);
    // "math parser".
    void ToggleFormulaHelp();
    // "show control panel": shows the control panel window, or hides it when it is shown.
    void ToggleControlPanel();
    // ">>" / "<<": the widened script area.
    void SetWidened(bool wide);
    bool Widened() const { return widened_; }

    // Parts, for the window and tests.
    ScriptEditor* Editor(int slot) const { return slots_[static_cast<std::size_t>(slot)].editor; }
    QLabel* SlotLabel(int slot) const { return slots_[static_cast<std::size_t>(slot)].label; }
    QCheckBox* AutorunBox(int slot) const { return slots_[static_cast<std::size_t>(slot)].autorun; }
    QSpinBox* IntervalBox(int slot) const {
        return slots_[static_cast<std::size_t>(slot)].interval;
    }
    QTimer* AutorunTimer(int slot) const { return slots_[static_cast<std::size_t>(slot)].timer; }
    QTabWidget* SlotTabs() const { return tabs_; }
    QListView* LogView() const { return log_view_; }
    QListWidget* MemoryList() const { return memory_; }
    QComboBox* ScriptChoice() const { return choice_; }
    QPlainTextEdit* Reference() const { return reference_; }
    ScriptHintPanel* HintPanel() const { return hints_; }
    FormulaHelpPanel* FormulaHelp() const { return formula_; }
    ControlPanelWindow* ControlPanel() const { return control_panel_; }
    QPushButton* ControlPanelButton() const { return show_panel_; }
    QPushButton* GoButton() const { return go_; }
    QPushButton* AbortButton() const { return abort_; }
    QPushButton* NextButton() const { return next_; }
    QPushButton* WidenButton() const { return widen_; }
    QCheckBox* ShowCommandsBox() const { return show_cmds_; }
    QCheckBox* HighResponsibilityBox() const { return high_resp_; }
    QCheckBox* ShowmodeBox() const { return showmode_; }
    QCheckBox* AutofillBox() const { return autofill_; }

signals:
    // A run begins (the window stops the tick) and ends (the window shows the scene, the
    // lists and the "preview" state the run left).
    void runStarted();
    void runFinished();
    // "clear all" emptied the scene.
    void sceneCleared();
    // "show graph".
    void showGraphRequested();
    // ">>" / "<<".
    void widenToggled(bool wide);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SlotWidgets {
        ScriptEditor* editor = nullptr;
        QLabel* label = nullptr;
        QCheckBox* autorun = nullptr;
        QSpinBox* interval = nullptr;
        QTimer* timer = nullptr;
    };
    QWidget* BuildSlotPage(int slot);
    QWidget* BuildMemoryPage();
    // The editor's text into the slot's lines (and, before a run, its selection).
    void StoreLines(int slot);
    void StoreSelection(int slot);
    void ShowSlot(int slot);
    void SetAutorun(int slot, bool on);
    void SaveAsked();
    void LoadAsked();
    void SaveCalledAsked();
    int SelectedSlot() const;

    Workspace& ws_;
    std::array<SlotWidgets, 3> slots_;
    QTabWidget* tabs_ = nullptr;
    QPushButton* go_ = nullptr;
    QPushButton* abort_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* widen_ = nullptr;
    QPushButton* show_panel_ = nullptr;
    ControlPanelWindow* control_panel_ = nullptr; // a window of its own, owned by the tab
    QComboBox* choice_ = nullptr;
    QListView* log_view_ = nullptr;
    ScriptLogModel* log_model_ = nullptr;
    QListWidget* memory_ = nullptr;
    QPlainTextEdit* reference_ = nullptr;
    QCheckBox* show_cmds_ = nullptr;
    QCheckBox* high_resp_ = nullptr;
    QCheckBox* showmode_ = nullptr;
    QCheckBox* autofill_ = nullptr;
    // The panels live over the 3D view once SetPanelArea moved them there; the window may
    // delete them before the tab.
    QPointer<ScriptHintPanel> hints_;
    QPointer<FormulaHelpPanel> formula_;
    QPointer<QWidget> panel_area_;
    QEventLoop* wait_loop_ = nullptr;
    std::string called_file_; // the script shown by the hints for "exec NAME"
    bool running_ = false;
    bool filling_ = false; // editors being filled from the workspace
    bool widened_ = false;
    qint64 last_log_refresh_ = 0;
};

} // namespace orbweave::gui
