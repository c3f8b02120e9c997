// The coil-electrics panel of the conductor tab ("info"): wire length, resistance,
// inductance with the resonance figures, and the local inductance for the mesh colours,
// of the conductors selected in the tab, over the engine's electrics operations.
#pragma once

#include "field/electrics.h"

#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace orbweave {
struct Workspace;
}

namespace orbweave::gui {

class CoilElectricsWindow : public QWidget {
    Q_OBJECT
public:
    // `selection` gives the conductors the actions work on (the tab's selection).
    CoilElectricsWindow(Workspace& ws, std::function<std::vector<int>()> selection,
                        QWidget* parent = nullptr);

    // The buttons' actions.
    void length();
    void resistance();
    void inductance();
    void visualization();

    const CoilElectricsPanel& panel() const { return panel_; }

signals:
    // An action changed the scene's display (the local inductance colours).
    void sceneChanged();

private:
    // Boxes -> panel before an action, panel -> boxes after it.
    void read();
    void showPanel();
    template <class Action> void act(Action&& action);

    Workspace& ws_;
    std::function<std::vector<int>()> selection_;
    CoilElectricsPanel panel_;
    QComboBox* type_ = nullptr;
    QSpinBox* strands_ = nullptr;
    QLineEdit* diameter_ = nullptr;
    QLineEdit* resistanceBox_ = nullptr;
    QLineEdit* wireLength_ = nullptr;
    QLineEdit* capacity_ = nullptr;
    QLineEdit* frequency_ = nullptr;
    QLineEdit* current_ = nullptr;
    QLineEdit* voltage_ = nullptr;
    QLineEdit* dutyCycle_ = nullptr;
    QCheckBox* all_ = nullptr;
    QCheckBox* transfer_ = nullptr;
    QLabel* result_ = nullptr;
    QListWidget* output_ = nullptr;
};

} // namespace orbweave::gui
