/*
 * Builds the view panel: a timer group that drives the simulation tick, a message list, project
 * load, save, run, undo and redo buttons, and sub-tabs for camera, screen, settings, lights and
 * threading. Most controls write into the shared Workspace through setter functions, wrapped in
 * RunUserAction where they can throw, so an error becomes a notice. Camera and light controls act
 * on the SceneView given later through AttachView and do nothing while none is attached.
 * RefreshSettings and RefreshLabels copy Workspace values back into the widgets, and long jobs are
 * bracketed by started and finished signals.
 */
#include "gui/view_tab.h"

#include "app/run_project.h"
#include "app/tick.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/number_format.h"
#include "core/worker_pool.h"
#include "field/conductor_field.h"
#include "gui/decimal_spin_box.h"
#include "gui/file_actions.h"
#include "gui/panel_widgets.h"
#include "gui/qt_pictures.h"
#include "gui/scene/scene_view.h"
#include "gui/user_action.h"
#include "io/project_file.h"
#include "model/view_settings.h"
#include "model/workspace.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

namespace orbweave::gui {

ViewTab::ViewTab(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    timer_ = new QTimer(this);
    // The interval comes from the workspace, so the timer matches the saved delay before any box
    // is touched.
    timer_->setInterval(ws_.tick.interval_ms);
    connect(timer_, &QTimer::timeout, this, &ViewTab::OnTimer);

    // "Timer"
    auto* timer_group = new QGroupBox("Timer");
    preview_box = new QCheckBox("preview");
    samples_per_tick = new QSpinBox;
    samples_per_tick->setRange(1, 1000000);
    samples_per_tick->setValue(ws_.tick.SamplesPerTick);
    timer_delay = new QSpinBox;
    timer_delay->setRange(1, 1000);
    timer_delay->setValue(ws_.tick.interval_ms);
    reset_button = new QPushButton("reset");
    do_render = new QCheckBox("do render");
    do_render->setChecked(ws_.tick.DoRender);
    // The same text RefreshLabels falls back to when the tick has no label yet.
    tick_label = new QLabel("timer1: 0 ms [ticks: 0]");
    time_label = new QLabel(Q(TimeLabel(ws_)));
    auto* tl = new QGridLayout(timer_group);
    tl->addWidget(preview_box, 0, 0);
    tl->addWidget(do_render, 0, 1);
    tl->addWidget(reset_button, 0, 2);
    tl->addWidget(new QLabel("samples per tick"), 1, 0);
    tl->addWidget(samples_per_tick, 1, 1, 1, 2);
    tl->addWidget(new QLabel("timer delay [ms]"), 2, 0);
    tl->addWidget(timer_delay, 2, 1, 1, 2);
    tl->addWidget(tick_label, 3, 0, 1, 3);
    tl->addWidget(time_label, 4, 0, 1, 3);

    // Mode -1 tells SetRunning to follow the check box's own state.
    connect(preview_box, &QCheckBox::toggled, this, [this] { SetRunning(-1); });
    // An error from the setter is shown as a notice; the box keeps the value the user typed.
    connect(samples_per_tick, &QSpinBox::valueChanged, this,
            [this](int v) { RunUserAction(ws_, [&] { SetSamplesPerTick(ws_, v); }); });
    connect(timer_delay, &QSpinBox::valueChanged, this, [this](int v) {
        RunUserAction(ws_, [&] {
            // If the setter throws, the lambda ends here and the timer keeps its old interval.
            SetTickInterval(ws_, v);
            // The interval is read back from ws_ rather than taken from v, so the timer uses
            // whatever SetTickInterval stored.
            timer_->setInterval(ws_.tick.interval_ms);
        });
    });
    connect(reset_button, &QPushButton::clicked, this, [this] {
        ResetTime(ws_);
        // Labels are refreshed at once, since with the timer stopped no tick would refresh them.
        RefreshLabels();
    });
    connect(do_render, &QCheckBox::toggled, this, [this](bool on) { SetDoRender(ws_, on); });

    messages_ = new QListWidget;
    messages_->setMinimumHeight(120);

    sub_tabs_ = new QTabWidget;
    sub_tabs_->addTab(BuildCameraTab(), "Camera");
    sub_tabs_->addTab(BuildScreenTab(), "Screen");
    sub_tabs_->addTab(BuildSettingsTab(), "Settings");
    sub_tabs_->addTab(BuildLightsTab(), "Lights");
    sub_tabs_->addTab(BuildThreadingTab(), "Threading");
    // Index 2 is the Settings page, which is shown first.
    sub_tabs_->setCurrentIndex(2);

    // Projects.
    auto* files = new QGroupBox("Load/Save");
    auto* load = new QPushButton("Load");
    load->setObjectName("loadProject");
    auto* save = new QPushButton("Save");
    save->setObjectName("saveProject");
    auto* run = new QPushButton("run project");
    run->setObjectName("runProject");
    run->setToolTip("simulates the scanner and writes its results folder: slice pictures, "
                    "the receive coils' data sets and spectra, report.txt");
    save_scripting = new QCheckBox("save scripting");
    save_scripting->setChecked(ws_.project_file.save_scripting);
    autostart_script = new QCheckBox("autostart script");
    autostart_script->setChecked(ws_.project_file.autostart);
    auto* fl = new QGridLayout(files);
    fl->addWidget(load, 0, 0);
    fl->addWidget(save, 0, 1);
    fl->addWidget(run, 0, 2);
    fl->addWidget(save_scripting, 1, 0);
    fl->addWidget(autostart_script, 1, 1);
    // Undo and redo of scene edits (Ctrl+Z, Ctrl+Shift+Z).
    auto* undo = new QPushButton("undo");
    undo->setObjectName("undo");
    undo->setToolTip("takes back the last scene edit (Ctrl+Z)");
    auto* redo = new QPushButton("redo");
    redo->setObjectName("redo");
    redo->setToolTip("makes the edit taken back again (Ctrl+Shift+Z)");
    fl->addWidget(undo, 2, 0);
    fl->addWidget(redo, 2, 1);
    // Undo and redo only emit signals; whoever connects them performs the step.
    connect(undo, &QPushButton::clicked, this, &ViewTab::undoRequested);
    connect(redo, &QPushButton::clicked, this, &ViewTab::redoRequested);
    connect(load, &QPushButton::clicked, this, &ViewTab::LoadProjectAsked);
    connect(save, &QPushButton::clicked, this, &ViewTab::SaveProjectAsked);
    connect(run, &QPushButton::clicked, this, &ViewTab::RunProjectAsked);
    // ask_folder is a replaceable function member; the folder dialog returns an empty string when
    // cancelled, which RunProjectAsked treats as "do nothing".
    ask_folder = [this](const std::string& proposed) {
        return QFileDialog::getExistingDirectory(this, "Select a directory",
                                                 QString::fromStdString(proposed))
            .toStdString();
    };
    // These flags are plain fields, written directly without a setter or RunUserAction.
    connect(save_scripting, &QCheckBox::toggled, this,
            [this](bool on) { ws_.project_file.save_scripting = on; });
    connect(autostart_script, &QCheckBox::toggled, this,
            [this](bool on) { ws_.project_file.autostart = on; });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(timer_group);
    layout->addWidget(messages_);
    layout->addWidget(files);
    layout->addWidget(sub_tabs_, 1);
}

void ViewTab::LoadProjectAsked() {
    const QString file = QFileDialog::getOpenFileName(
        this, "Load", QString::fromStdString(ws_.folders.project), "orb5-files (*.orb5)");
    // An empty name means the dialog was cancelled.
    if (!file.isEmpty()) LoadProjectFile(file.toStdString());
}

void ViewTab::SaveProjectAsked() {
    // The last loaded project is proposed.
    const std::string proposed =
        ws_.folders.project + std::filesystem::path(ws_.project_file.last_file).filename().string();
    const QString file = QFileDialog::getSaveFileName(
        this, "Save", QString::fromStdString(proposed), "ORB5-files (*.orb5)");
    if (!file.isEmpty()) SaveProjectFile(file.toStdString());
}

bool ViewTab::LoadProjectFile(const std::string& file) {
    // Stays false if the loader throws before returning.
    bool loaded = false;
    // RunUserAction catches every error, so loadFinished always follows loadStarted.
    emit loadStarted();
    const bool ran = RunUserAction(ws_, [&] { loaded = LoadProjectReplacingScene(ws_, file); });
    emit loadFinished();
    // What was read before an error stays in the scene, so the window shows it either way.
    RefreshSettings();
    emit projectLoaded();
    // Success needs both: no exception and the loader's own result true.
    return ran && loaded;
}

bool ViewTab::SaveProjectFile(const std::string& file) {
    return RunUserAction(ws_, [&] {
        const std::string written = SaveProject(ws_, file);
        // The message shows the path SaveProject returns, not necessarily the one passed in.
        ws_.host.AddMessage("saved: " + written);
    });
}

void ViewTab::RunProjectAsked() {
    // Without a folder chooser there is nothing to run into.
    if (!ask_folder) return;
    // The proposal is the project folder string with "results" appended.
    const std::string folder = ask_folder(ws_.folders.project + "results");
    if (!folder.empty()) RunProjectInto(folder);
}

bool ViewTab::RunProjectInto(const std::string& folder) {
    // A cancel from an earlier run must not stop this one.
    run_cancelled_ = false;
    emit longRunStarted();
    // The callbacks capture these locals by reference; they are only called from RunProject,
    // inside this frame.
    int steps = 0, step = 0;
    RunProjectFollower follow;
    follow.steps = [&](int n) { steps = n; };
    follow.step_begins = [&](const std::string& what) {
        // Steps are numbered from 1 against the last count given; after steps(4), the second call
        // shows "step 2 of 4: " and the step's text.
        ws_.host.ShowProgress(true, "run project",
                              "step " + std::to_string(++step) + " of " + std::to_string(steps) +
                                  ": " + what);
    };
    follow.line = [this](const std::string& line) { ws_.host.AddMessage(line); };
    // "cancel" is pressed while the note's events are processed (at every step and every
    // progress note of the engine): the job ends at its next step or once the coil's
    // signal is computed, before it is written.
    follow.safe_point = [this] {
        // Running pending events is what lets a cancel click be handled mid-run; the thrown
        // InputError ends RunProject and RunUserAction shows it as a notice.
        QApplication::processEvents();
        if (run_cancelled_) throw InputError("run project: cancelled");
    };
    follow.stopped = [this] {
        // Same check as safe_point, but it reports the flag instead of throwing, leaving the
        // caller to stop on its own.
        QApplication::processEvents();
        return run_cancelled_.load();
    };
    RunProjectOptions options;
    options.out = folder;
    options.project = ws_.project_file.last_file;
    const bool ran = RunUserAction(ws_, [&] {
        const RunProjectResult result = RunProject(ws_, options, follow);
        ws_.host.ShowNotice("run project: results written to " + folder + " (" +
                            FileNameWithoutFolder(result.report_file) + ")");
    });
    // The progress display is closed and longRunFinished emitted whether the run succeeded, failed
    // or was cancelled.
    ws_.host.ShowProgress(false, "", "");
    emit longRunFinished();
    RefreshLabels();
    return ran;
}

void ViewTab::RefreshSettings() {
    // Blockers stop the valueChanged and toggled handlers from calling the setters again with the
    // values just read; they are released when the function returns.
    const QSignalBlocker b1(min_distance_), b2(path_distance_), b3(sr_), b4(precalc_),
        b5(save_scripting), b6(autostart_script);
    min_distance_->setValue(ws_.settings.min_distance);
    path_distance_->setValue(ws_.settings.condpathdist);
    sr_->setValue(ws_.settings.SR);
    precalc_->setChecked(ws_.precalculation);
    save_scripting->setChecked(ws_.project_file.save_scripting);
    autostart_script->setChecked(ws_.project_file.autostart);
    RefreshLabels();
}

// A null view is accepted; camera and light buttons then do nothing.
void ViewTab::AttachView(SceneView* view) {
    view_ = view;
    if (view_) {
        // mouse_sens is created in BuildSettingsTab from the constructor, so the constructor has
        // run before any view is attached; its value is copied now because the box may have
        // changed before a view existed.
        view_->camera().setSensitivity(mouse_sens->value());
        connect(view_, &SceneView::cameraChanged, this, &ViewTab::RefreshCameraReadout);
    }
}

void ViewTab::Repaint() {
    RepaintIfIdle(ws_);
}

void ViewTab::SetRunning(int mode) {
    // -1 follows the check box, 1 starts, any other value stops; for example SetRunning(0) stops
    // the timer and unchecks the box.
    const bool run = mode == -1 ? preview_box->isChecked() : mode == 1;
    SetTickRunning(ws_, run);
    if (run) {
        timer_->start(ws_.tick.interval_ms);
    } else {
        timer_->stop();
    }
    // Blocked so that setChecked does not fire toggled and call SetRunning(-1) again.
    const QSignalBlocker guard(preview_box);
    preview_box->setChecked(run);
}

void ViewTab::OnTimer() {
    // A tick that lets pending events run (progress note, screenshot) must not start
    // another one.
    if (in_tick_) return;
    // Tick may run pending events, which may deliver another timeout; the flag makes that nested
    // call return at once.
    in_tick_ = true;
    Tick(ws_);
    in_tick_ = false;
    // Skipped for a nested call, which returns before this point.
    RefreshLabels();
}

void ViewTab::RefreshLabels() {
    tick_label->setText(
        Q(ws_.tick.tick_label.empty() ? "timer1: 0 ms [ticks: 0]" : ws_.tick.tick_label));
    time_label->setText(Q(TimeLabel(ws_)));
    camera_label1->setText(Q(ws_.tick.camera_label1));
    camera_label2->setText(Q(ws_.tick.camera_label2));
}

void ViewTab::RefreshCameraReadout() {
    // Recomputes the camera texts into ws_.tick, which are then copied into the labels.
    RefreshCameraLabels(ws_);
    camera_label1->setText(Q(ws_.tick.camera_label1));
    camera_label2->setText(Q(ws_.tick.camera_label2));
}

QWidget* ViewTab::BuildCameraTab() {
    auto* page = new QWidget;
    auto* group = new QGroupBox("visualization and camera");
    auto* g = new QGridLayout(group);

    auto* background = new QPushButton("background color");
    auto* show_grid = new QCheckBox("show grid");
    show_grid->setChecked(ws_.settings.show_grid);
    auto* show_axes = new QCheckBox("show axes");
    show_axes->setChecked(ws_.settings.show_Origin);
    auto* show_direction = new QCheckBox("show direction");
    show_direction->setChecked(ws_.settings.show_direction);
    auto* show_cube = new QCheckBox("show ind-cube");
    show_cube->setChecked(ws_.settings.show_indcube);
    auto* cube_colour = new QPushButton;
    cube_colour->setFixedWidth(40);
    // Opaque white, matching the white the colour dialog offers below.
    ShowColourOnButton(cube_colour, 0xFFFFFFFF);

    g->addWidget(background, 0, 0);
    g->addWidget(show_grid, 0, 1);
    g->addWidget(show_axes, 1, 0);
    g->addWidget(show_direction, 1, 1);
    g->addWidget(show_cube, 2, 0);
    g->addWidget(cube_colour, 2, 1);

    // Axes indicator position and scale.
    auto* axes_row = new QHBoxLayout;
    DecimalSpinBox* axes[4];
    const double initial[4] = {ws_.settings.OriginPosX, ws_.settings.OriginPosY,
                               ws_.settings.OriginPosZ, ws_.settings.OriginScale};
    const char* names[4] = {"x", "y", "z", "scale"};
    for (int k = 0; k < 4; ++k) {
        // Position boxes span -10000 to 10000; scale starts at 0.01, so it can never be zero or
        // negative.
        axes[k] = new DecimalSpinBox(k < 3 ? -10000 : 0.01, 10000, 2, initial[k]);
        axes[k]->setMinimumWidth(48);
        axes_row->addWidget(new QLabel(names[k]));
        axes_row->addWidget(axes[k], 1);
        connect(axes[k], &QDoubleSpinBox::valueChanged, this, [this, k](double v) {
            // The target table is rebuilt in the handler and k, captured by value, picks the
            // field; for example k 3 writes OriginScale.
            double* target[4] = {&ws_.settings.OriginPosX, &ws_.settings.OriginPosY,
                                 &ws_.settings.OriginPosZ, &ws_.settings.OriginScale};
            *target[k] = v;
            // These fields are written without a setter, so the repaint is asked for here.
            Repaint();
        });
    }
    g->addLayout(axes_row, 3, 0, 1, 2);

    auto* reset = new QPushButton("reset cam pos");
    reset->setObjectName("reset cam pos");
    auto* view_x = new QPushButton("view X");
    auto* view_y = new QPushButton("view Y");
    view_y->setObjectName("view Y");
    auto* view_z = new QPushButton("view Z");
    g->addWidget(reset, 4, 0);
    auto* views = new QHBoxLayout;
    views->addWidget(view_x);
    views->addWidget(view_y);
    views->addWidget(view_z);
    g->addLayout(views, 4, 1);

    auto* step = new QSpinBox;
    step->setRange(0, 360);
    // The step box, in degrees, is read afresh at each arrow press.
    step->setValue(90);
    auto* up = new QPushButton(QString::fromUtf8("\u2191"));
    auto* down = new QPushButton(QString::fromUtf8("\u2193"));
    auto* left = new QPushButton(QString::fromUtf8("\u2190"));
    auto* right = new QPushButton(QString::fromUtf8("\u2192"));
    for (QPushButton* b : {up, down, left, right}) b->setFixedWidth(36);
    for (QPushButton* b : {view_x, view_y, view_z}) b->setMinimumWidth(50);
    auto* arrows = new QHBoxLayout;
    arrows->addWidget(new QLabel("step"));
    arrows->addWidget(step);
    arrows->addWidget(up);
    arrows->addWidget(down);
    arrows->addWidget(left);
    arrows->addWidget(right);
    g->addLayout(arrows, 5, 0, 1, 2);

    camera_label1 = new QLabel;
    camera_label2 = new QLabel;
    g->addWidget(camera_label1, 6, 0, 1, 2);
    g->addWidget(camera_label2, 7, 0, 1, 2);
    // Filled from the workspace before any view is attached, so the labels are not empty at start.
    RefreshCameraLabels(ws_);
    camera_label1->setText(Q(ws_.tick.camera_label1));
    camera_label2->setText(Q(ws_.tick.camera_label2));

    connect(background, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(QColor::fromRgba(ws_.settings.BackgroundColor),
                                                this, "background color");
        // The dialog returns an invalid colour when cancelled.
        if (!c.isValid()) return;
        SetBackgroundColour(ws_, c.rgba());
    });
    const std::pair<QCheckBox*, SceneAid> aids[] = {{show_grid, SceneAid::Grid},
                                                    {show_axes, SceneAid::Axes},
                                                    {show_direction, SceneAid::Direction},
                                                    {show_cube, SceneAid::IndicatorCube}};
    for (const auto& [box, aid] : aids)
        connect(box, &QCheckBox::toggled, this,
                [this, aid = aid](bool on) { SetSceneAid(ws_, aid, on); });
    connect(cube_colour, &QPushButton::clicked, this, [this, cube_colour] {
        const QColor c = QColorDialog::getColor(Qt::white, this, "ind-cube");
        if (!c.isValid()) return;
        ShowColourOnButton(cube_colour, c.rgba());
        // The cube colour is passed to the view only; no workspace field holds it.
        if (view_) view_->setIndicatorCubeColour(c.rgba());
        Repaint();
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        if (view_) view_->camera().ResetCamPos();
    });
    connect(view_x, &QPushButton::clicked, this, [this] {
        if (view_) view_->camera().ViewX();
    });
    connect(view_y, &QPushButton::clicked, this, [this] {
        if (view_) view_->camera().ViewY();
    });
    connect(view_z, &QPushButton::clicked, this, [this] {
        if (view_) view_->camera().ViewZ();
    });
    connect(up, &QPushButton::clicked, this, [this, step] {
        if (!view_) return;
        // The step is set before each turn, so a change in the box applies to the next press.
        view_->camera().setStep(step->value());
        view_->camera().TiltUp();
    });
    connect(down, &QPushButton::clicked, this, [this, step] {
        if (!view_) return;
        view_->camera().setStep(step->value());
        view_->camera().TiltDown();
    });
    connect(left, &QPushButton::clicked, this, [this, step] {
        if (!view_) return;
        view_->camera().setStep(step->value());
        view_->camera().YawPlus();
    });
    connect(right, &QPushButton::clicked, this, [this, step] {
        if (!view_) return;
        view_->camera().setStep(step->value());
        view_->camera().YawMinus();
    });

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group);
    layout->addStretch();
    return page;
}

QWidget* ViewTab::BuildScreenTab() {
    auto* page = new QWidget;
    screen_size_group_ = new QGroupBox("set screen size");
    screen_width = new QSpinBox;
    screen_width->setRange(100, 10000);
    // Both sides start at 500 px and are bounded to 100 to 10000.
    screen_width->setValue(500);
    screen_height = new QSpinBox;
    screen_height->setRange(100, 10000);
    screen_height->setValue(500);
    for (QSpinBox* box : {screen_width, screen_height}) box->setSuffix(" px");
    auto* set_size = new QPushButton("set size");
    auto* sl = new QHBoxLayout(screen_size_group_);
    sl->addWidget(screen_width);
    sl->addWidget(screen_height);
    sl->addWidget(set_size);
    connect(set_size, &QPushButton::clicked, this,
            [this] { emit screenSizeRequested(screen_width->value(), screen_height->value()); });

    auto* shot = new QGroupBox("screenshot");
    auto* every_on = new QCheckBox("save every X image");
    auto* every = new QSpinBox;
    every->setRange(1, 1000000);
    every->setValue(ws_.tick.ScreenshotEvery);
    auto* save_now = new QPushButton("save now");
    auto* folder = new QPushButton("...");
    auto* hl = new QGridLayout(shot);
    hl->addWidget(folder, 0, 0);
    hl->addWidget(save_now, 0, 1);
    hl->addWidget(every_on, 1, 0);
    hl->addWidget(every, 1, 1);
    connect(every_on, &QCheckBox::toggled, this, [this](bool on) { SetSaveScreenshots(ws_, on); });
    // Each step of the box calls the setter; an error leaves the old value in the workspace and
    // shows a notice.
    connect(every, &QSpinBox::valueChanged, this,
            [this](int v) { RunUserAction(ws_, [&] { SetScreenshotEvery(ws_, v); }); });
    connect(folder, &QPushButton::clicked, this, [this] {
        const QString dir =
            QFileDialog::getExistingDirectory(this, "screenshot", Q(ws_.folders.project));
        if (dir.isEmpty()) return;
        // The chosen folder becomes the project folder, the one used for screenshots.
        RunUserAction(ws_, [&] { SetProjectFolder(ws_, dir.toStdString()); });
    });
    connect(save_now, &QPushButton::clicked, this,
            [this] { RunUserAction(ws_, [&] { SaveScreenshotNow(ws_); }); });

    // "get magnetic field at pos": the query runs on "B-field" and whenever a box changes.
    auto* field = new QGroupBox("get magnetic field at pos");
    field->setObjectName("fieldQuery");
    auto* fg = new QGridLayout(field);
    const char* axes[3] = {"x", "y", "z"};
    for (int k = 0; k < 3; ++k) {
        field_pos[k] = new DecimalSpinBox(-10000, 10000, 2, 0);
        field_pos[k]->setSuffix(" mm");
        field_pos[k]->setObjectName(QStringLiteral("fieldPos%1").arg(axes[k]));
        fg->addWidget(new QLabel(axes[k]), k, 0);
        fg->addWidget(field_pos[k], k, 1);
        // Every change of a box runs a new query, so typing a number runs one query per change.
        connect(field_pos[k], &QDoubleSpinBox::valueChanged, this, [this] { QueryField(); });
    }
    field_button = new QPushButton("B-field");
    field_button->setObjectName("fieldQueryButton");
    fg->addWidget(field_button, 0, 2);
    connect(field_button, &QPushButton::clicked, this, [this] { QueryField(); });
    for (int k = 0; k < 4; ++k) {
        field_lines[k] = new QLabel;
        field_lines[k]->setObjectName(QStringLiteral("fieldLine%1").arg(k));
        field_lines[k]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        fg->addWidget(field_lines[k], 3 + k, 0, 1, 3);
    }

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(shot);
    layout->addWidget(screen_size_group_);
    layout->addWidget(field);
    layout->addStretch();
    return page;
}

void ViewTab::QueryField() {
    const TPoint3D p{field_pos[0]->value(), field_pos[1]->value(), field_pos[2]->value()};
    RunUserAction(ws_, [&] {
        const FieldQueryResult r = FieldQuery(ws_, p);
        // Labels change only when FieldQuery succeeds; a failed query leaves the previous result
        // shown.
        for (int k = 0; k < 4; ++k) field_lines[k]->setText(Q(r.lines[k]));
    });
    // The field marker moved to the point.
    Repaint();
}

QWidget* ViewTab::BuildSettingsTab() {
    auto* page = new QWidget;

    auto* computation = new QGroupBox("computation");
    // The chained assignment keeps a member pointer for RefreshSettings and a local one for the
    // accept handler.
    auto* min_distance = min_distance_ = new DecimalSpinBox(0, 1000, 6, ws_.settings.min_distance);
    auto* accept = new QPushButton("accept");
    auto* precalc = precalc_ = new QCheckBox("pre-calculation ON");
    precalc->setChecked(ws_.precalculation);
    auto* langevin = new QCheckBox("Langevin (high prec)");
    langevin->setChecked(ws_.highprec_langevin);
    auto* realtime = new QCheckBox("realtime inductance");
    realtime->setChecked(ws_.realtime_inductance);
    auto* cg = new QGridLayout(computation);
    cg->addWidget(new QLabel("min distance [mm]"), 0, 0);
    cg->addWidget(min_distance, 0, 1);
    cg->addWidget(accept, 0, 2);
    cg->addWidget(precalc, 1, 0);
    cg->addWidget(langevin, 1, 1, 1, 2);
    cg->addWidget(realtime, 2, 0, 1, 3);
    // The minimum distance is applied only on accept, unlike path distance and sampling rate,
    // which apply on each change.
    connect(accept, &QPushButton::clicked, this, [this, min_distance] {
        RunUserAction(ws_, [&] { SetMinDistance(ws_, min_distance->value()); });
    });
    connect(precalc, &QCheckBox::toggled, this, [this](bool on) { SetPrecalculation(ws_, on); });
    connect(langevin, &QCheckBox::toggled, this,
            [this](bool on) { SetHighPrecisionLangevin(ws_, on); });
    connect(realtime, &QCheckBox::toggled, this,
            [this](bool on) { SetRealtimeInductance(ws_, on); });

    auto* control = new QGroupBox("control");
    // Range 0.01 to 1, two decimals, starting at 1; its value is only passed on through
    // spinboxIncrementChanged.
    spinbox_inc = new DecimalSpinBox(0.01, 1, 2, 1);
    spinbox_inc->setSingleStep(0.01);
    mouse_sens = new DecimalSpinBox(0.1, 10, 1, 5);
    mouse_sens->setSingleStep(0.1);
    auto* ctl = new QFormLayout(control);
    ctl->addRow("spinbox inc", spinbox_inc);
    ctl->addRow("mouse sens", mouse_sens);
    connect(spinbox_inc, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { emit spinboxIncrementChanged(v); });
    connect(mouse_sens, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        // Applies to the attached view only; AttachView copies the value again when a view is
        // given later.
        if (view_) view_->camera().setSensitivity(v);
    });

    auto* mesh = new QGroupBox("3D mesh");
    auto* path_distance = path_distance_ =
        new DecimalSpinBox(0, 1000, 3, ws_.settings.condpathdist);
    path_distance->setSuffix(" mm");
    path_distance->setSingleStep(0.1);
    auto* ml = new QFormLayout(mesh);
    ml->addRow("path distance", path_distance);
    connect(path_distance, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { RunUserAction(ws_, [&] { SetCondPathDist(ws_, v); }); });

    auto* rate = new QGroupBox("Samplingrate (global)");
    auto* sr = sr_ = new QSpinBox;
    // Bounded from 1000 up to the largest int.
    sr->setRange(1000, 2147483647);
    sr->setValue(ws_.settings.SR);
    // With keyboard tracking off, valueChanged fires on Enter or focus loss, not per digit, so
    // SetSR is not called for each digit typed.
    sr->setKeyboardTracking(false);
    auto* rl = new QHBoxLayout(rate);
    rl->addWidget(sr);
    connect(sr, &QSpinBox::valueChanged, this,
            [this](int v) { RunUserAction(ws_, [&] { SetSR(ws_, v); }); });

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(computation);
    layout->addWidget(control);
    layout->addWidget(mesh);
    layout->addWidget(rate);

    // "(un)register file types": .orb5, .orbs and .cnl open with this program.
    auto* types = new QGroupBox("(un)register file types");
    auto* register_types = new QPushButton("register");
    register_types->setObjectName("registerFileTypes");
    auto* unregister_types = new QPushButton("unregister");
    unregister_types->setObjectName("unregisterFileTypes");
    auto* tl = new QHBoxLayout(types);
    tl->addWidget(register_types);
    tl->addWidget(unregister_types);
    connect(register_types, &QPushButton::clicked, this,
            [this] { RegisterFileTypes(this, ws_, true); });
    connect(unregister_types, &QPushButton::clicked, this,
            [this] { RegisterFileTypes(this, ws_, false); });
    layout->addWidget(types);
    layout->addStretch();
    return page;
}

QWidget* ViewTab::BuildLightsTab() {
    auto* page = new QWidget;
    auto* group = new QGroupBox("lights");
    light_choice = new QComboBox;
    // Entry 0 is "<select>", so light numbers are the index minus 1 and -1 means none chosen.
    light_choice->addItems({"<select>", "Light 1", "Light 2", "Light 3", "Light 4"});
    auto* gl = new QGridLayout(group);
    gl->addWidget(light_choice, 0, 0, 1, 3);
    const char* axes[3] = {"x", "y", "z"};
    for (int k = 0; k < 3; ++k) {
        light_pos_[k] = new DecimalSpinBox(-100000, 100000, 1, 0);
        gl->addWidget(new QLabel(axes[k]), 1 + k, 0);
        gl->addWidget(light_pos_[k], 1 + k, 1, 1, 2);
        connect(light_pos_[k], &QDoubleSpinBox::valueChanged, this,
                [this] { ApplyLightControls(); });
    }
    light_on_ = new QCheckBox("turn on");
    light_on_->setObjectName("turn on");
    light_colour_ = new QPushButton;
    light_colour_->setFixedWidth(40);
    // Light grey until a light is chosen and its colour shown.
    ShowColourOnButton(light_colour_, 0xFFD3D3D3);
    gl->addWidget(light_on_, 4, 0);
    gl->addWidget(light_colour_, 4, 1);
    connect(light_on_, &QCheckBox::toggled, this, [this] { ApplyLightControls(); });
    connect(light_colour_, &QPushButton::clicked, this, [this] {
        // The dialog starts from the button's "argb" property.
        const auto argb = light_colour_->property("argb").value<std::uint32_t>();
        const QColor c = QColorDialog::getColor(QColor::fromRgba(argb), this, "light");
        if (!c.isValid()) return;
        ShowColourOnButton(light_colour_, c.rgba());
        ApplyLightControls();
    });
    connect(light_choice, &QComboBox::currentIndexChanged, this,
            [this](int i) { FillLightControls(i - 1); });

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group);
    layout->addStretch();
    return page;
}

void ViewTab::FillLightControls(int light) {
    if (!view_ || light < 0) return;
    // Setting the boxes fires ApplyLightControls; the flag makes those calls return, so a
    // half-filled light is not written back.
    filling_light_ = true;
    const SceneLight l = view_->light(light);
    const double p[3] = {l.position.x(), l.position.y(), l.position.z()};
    for (int k = 0; k < 3; ++k) light_pos_[k]->setValue(p[k]);
    light_on_->setChecked(l.on);
    ShowColourOnButton(light_colour_, l.colour);
    filling_light_ = false;
}

void ViewTab::ApplyLightControls() {
    const int light = light_choice->currentIndex() - 1;
    // Nothing is written while filling, without a view, or with "<select>" chosen.
    if (filling_light_ || !view_ || light < 0) return;
    SceneLight l;
    l.position = QVector3D(static_cast<float>(light_pos_[0]->value()),
                           static_cast<float>(light_pos_[1]->value()),
                           static_cast<float>(light_pos_[2]->value()));
    l.on = light_on_->isChecked();
    l.colour = light_colour_->property("argb").value<std::uint32_t>();
    view_->setLight(light, l);
    Repaint();
}

QWidget* ViewTab::BuildThreadingTab() {
    auto* page = new QWidget;
    auto* report = new QListWidget;
    // Earlier report lines are kept in the workspace and shown again here.
    for (const std::string& line : ws_.threading_report) report->addItem(Q(line));
    auto* workers = new QSpinBox;
    workers->setRange(-1000, 100000);
    workers->setValue(ws_.set_workers_value);
    auto* set_workers = new QPushButton("set workers");
    auto* split = new QSpinBox;
    split->setRange(1, 1000000);
    split->setValue(ws_.MNP_split);
    auto* set_split = new QPushButton("set ");
    auto* mt_inductance = new QCheckBox("mt inductance");
    mt_inductance->setChecked(ws_.mt_inductance);
    // Kept for the layout users know; switching them changes nothing.
    mt_variant1 = new QCheckBox("mt variante I");
    mt_variant1->setObjectName("mtVariant1");
    mt_variant2 = new QCheckBox("mt variante II");
    mt_variant2->setObjectName("mtVariant2");

    connect(set_workers, &QPushButton::clicked, this, [this, report, workers] {
        // The line is both kept in ws_.threading_report and shown in the list.
        const std::string line = SetWorkersReport(workers->value());
        ws_.threading_report.push_back(line);
        report->addItem(Q(line));
    });
    connect(set_split, &QPushButton::clicked, this,
            [this, split] { RunUserAction(ws_, [&] { SetMNPSplit(ws_, split->value()); }); });
    connect(mt_inductance, &QCheckBox::toggled, this,
            [this](bool on) { SetMTInductance(ws_, on); });

    auto* grid = new QGridLayout;
    grid->addWidget(workers, 0, 0);
    grid->addWidget(set_workers, 0, 1);
    grid->addWidget(new QLabel("MNP_split"), 1, 0);
    grid->addWidget(split, 1, 1);
    grid->addWidget(set_split, 1, 2);
    grid->addWidget(mt_variant1, 2, 0);
    grid->addWidget(mt_variant2, 2, 1);
    grid->addWidget(mt_inductance, 3, 0);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(report, 1);
    layout->addLayout(grid);
    return page;
}

} // namespace orbweave::gui
