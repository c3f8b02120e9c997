// The "View" tab: the simulation timer, the message list and the sub-tabs "Camera",
// "Screen", "Settings", "Lights" and "Threading".
#pragma once

#include <QWidget>

#include <atomic>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace orbweave {
struct Workspace;
}

namespace orbweave::gui {

class DecimalSpinBox;
class SceneView;

class ViewTab : public QWidget {
    Q_OBJECT
public:
    explicit ViewTab(Workspace& ws, QWidget* parent = nullptr);

    // The 3D view whose camera, aids and lights the tab's controls drive.
    void AttachView(SceneView* view);

    QListWidget* MessageList() const { return messages_; }
    QTabWidget* SubTabs() const { return sub_tabs_; }
    QTimer* Timer() const { return timer_; }
    QGroupBox* ScreenSizeGroup() const { return screen_size_group_; }

    // mode -1 follows the "preview" box, 0 stops, 1 starts; the box then shows the
    // timer's state without acting again.
    void SetRunning(int mode);
    // One timer event: runs the engine's tick unless one is in progress, then shows the
    // tick, time and camera labels.
    void OnTimer();
    // "Load": the open dialog in ProjectFolder; a chosen project replaces the scene.
    // "Save": the save dialog; the scene is written as a project.
    void LoadProjectAsked();
    void SaveProjectAsked();
    // The same without dialogs; an error becomes a notice. Return whether it worked.
    bool LoadProjectFile(const std::string& file);
    bool SaveProjectFile(const std::string& file);
    // "run project": the main job on the scene as it stands (app/run_project.h), into a
    // folder chosen with `ask_folder`; the report's lines go to the message list, every
    // step shows in the progress note, whose "cancel" stops the job at its next step.
    void RunProjectAsked();
    // The same into `folder`, without a dialog; returns whether it ran through.
    bool RunProjectInto(const std::string& folder);
    // Stops a running "run project" at its next step (the progress note's "cancel").
    void CancelRun() { run_cancelled_ = true; }
    // The folder chooser of "run project"; "" when cancelled. Tests put their own here.
    std::function<std::string(const std::string& proposed)> ask_folder;
    // Shows the workspace's settings again (after a project was loaded).
    void RefreshSettings();
    // Shows the camera read-out from the camera rig.
    void RefreshCameraReadout();
    void RefreshLabels();

    // Controls, for the window and tests.
    QCheckBox* preview_box = nullptr;
    QSpinBox* samples_per_tick = nullptr;
    QSpinBox* timer_delay = nullptr;
    QPushButton* reset_button = nullptr;
    QCheckBox* do_render = nullptr;
    QLabel* tick_label = nullptr;
    QLabel* time_label = nullptr;
    QLabel* camera_label1 = nullptr;
    QLabel* camera_label2 = nullptr;
    DecimalSpinBox* spinbox_inc = nullptr;
    DecimalSpinBox* mouse_sens = nullptr;
    QSpinBox* screen_width = nullptr;
    QSpinBox* screen_height = nullptr;
    QComboBox* light_choice = nullptr;
    QCheckBox* save_scripting = nullptr;
    QCheckBox* autostart_script = nullptr;
    // "get magnetic field at pos": x, y, z in mm, "B-field" and the four result lines.
    DecimalSpinBox* field_pos[3] = {nullptr, nullptr, nullptr};
    QPushButton* field_button = nullptr;
    QLabel* field_lines[4] = {nullptr, nullptr, nullptr, nullptr};
    // "mt variante I" and "mt variante II" (Threading): shown, no action.
    QCheckBox* mt_variant1 = nullptr;
    QCheckBox* mt_variant2 = nullptr;

signals:
    // A project was loaded (also partly, when the load stopped at an error).
    void projectLoaded();
    // "run project" started and ended: the window offers "cancel" in between.
    void longRunStarted();
    void longRunFinished();
    // A project load started and ended: the window offers "cancel" in between, which
    // stops the load at its next entry and puts the previous scene back.
    void loadStarted();
    void loadFinished();
    // "undo" / "redo" of the last scene edit.
    void undoRequested();
    void redoRequested();
    // "spinbox inc" changed: the step of the placement and parameter boxes.
    void spinboxIncrementChanged(double step);
    // "set size": the 3D view is to become width x height pixels.
    void screenSizeRequested(int width, int height);

private:
    QWidget* BuildCameraTab();
    QWidget* BuildScreenTab();
    QWidget* BuildSettingsTab();
    QWidget* BuildLightsTab();
    QWidget* BuildThreadingTab();
    void FillLightControls(int light);
    void ApplyLightControls();
    void Repaint();
    // The field query at the position in the three boxes; the lines show the result.
    void QueryField();

    Workspace& ws_;
    SceneView* view_ = nullptr;
    QTimer* timer_ = nullptr;
    bool in_tick_ = false;
    QListWidget* messages_ = nullptr;
    QTabWidget* sub_tabs_ = nullptr;
    QGroupBox* screen_size_group_ = nullptr;
    DecimalSpinBox* light_pos_[3] = {nullptr, nullptr, nullptr};
    QCheckBox* light_on_ = nullptr;
    QPushButton* light_colour_ = nullptr;
    bool filling_light_ = false;
    // The settings boxes a loaded project changes.
    DecimalSpinBox* min_distance_ = nullptr;
    DecimalSpinBox* path_distance_ = nullptr;
    QSpinBox* sr_ = nullptr;
    QCheckBox* precalc_ = nullptr;
    std::atomic<bool> run_cancelled_{false};
};

} // namespace orbweave::gui
