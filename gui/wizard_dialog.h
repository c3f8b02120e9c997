// The "Conductor Wizard" tool window: a series of conductors from one generator line with
// counter formulas, placement of the selected conductors by formulas of their rank, an
// even spread over a sphere, and twelve ring coils on a dodecahedron. The window only
// gathers its controls' values and calls the engine's wizard operations
// (conductors/wizard.h); a refused action shows the engine's message as a notice and
// changes nothing.
#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace orbweave {
struct Workspace;
}

namespace orbweave::gui {

class ConductorWizard : public QWidget {
    Q_OBJECT

public:
    // A separate window (a tool window of `parent`), hidden until shown.
    explicit ConductorWizard(orbweave::Workspace& ws, QWidget* parent = nullptr);

    orbweave::Workspace& workspace() const { return ws_; }

    // Called after every action that changed the conductors (the main window rebuilds
    // its conductor list with nothing selected).
    void setChangedHandler(std::function<void()> changed) { changed_ = std::move(changed); }
    // Where "type" takes the conductor tab's generator line from on activation; an empty
    // text leaves "type" as it is.
    void setGeneratorLineSource(std::function<QString()> source) {
        lineSource_ = std::move(source);
    }

    // Refills the list from the conductors; the rows in `select` (those that exist) end
    // up selected.
    void refill(const std::vector<int>& select);
    // The selected conductors in list order (= index order).
    std::vector<int> selection() const;
    // What activating the window does: refill the list (keeping the selection) and copy
    // the conductor tab's generator line into "type".
    void activated();

    // The actions of the four buttons and "select all".
    void createMultiple();
    void manipulateByFormulas();
    void spreadOnSphere();
    void createDodecahedron();
    void selectAll();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildUi();
    // After an action that ran through: the wizard's list, the repaint, the main window.
    void afterChange(bool list_changed);

    orbweave::Workspace& ws_;
    std::function<void()> changed_;
    std::function<QString()> lineSource_;

    QListWidget* list_ = nullptr;
    QPushButton* selectAll_ = nullptr;
    QComboBox* type_ = nullptr;
    QSpinBox* amount_ = nullptr;
    QPushButton* createMultiple_ = nullptr;
    std::array<QCheckBox*, 6> use_{};
    std::array<QLineEdit*, 6> formula_{};
    QPushButton* manipulate_ = nullptr;
    QDoubleSpinBox* radius_ = nullptr;
    QCheckBox* setDir_ = nullptr;
    QPushButton* sphere_ = nullptr;
    QDoubleSpinBox* side_ = nullptr;
    QDoubleSpinBox* offset_ = nullptr;
    QPushButton* create_ = nullptr;
};

// Shows the wizard window of `parent` (made on the first call, then reused: one
// non-modal window per parent), brings it to the front and selects `selected` in its
// list. `changed` runs after every action that changed the conductors. "type" takes the
// generator line `line_source` gives (the conductor tab's own line; other tabs have
// settings lines of their own kinds) each time the window comes up.
// The window is a child of `parent` named "conductorWizard".
void OpenConductorWizard(QWidget* parent, orbweave::Workspace& ws, const std::vector<int>& selected,
                         std::function<void()> changed, std::function<QString()> line_source);

} // namespace orbweave::gui
