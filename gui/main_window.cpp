#include "gui/main_window.h"

#include "app/exit.h"
#include "conductors/conductor_list.h"
#include "core/text_split.h"
#include "gui/cond_tab.h"
#include "gui/control_panel_window.h"
#include "gui/data_generation_group.h"
#include "gui/field_preview.h"
#include "gui/fit_widgets.h"
#include "gui/graph_window.h"
#include "gui/info_tab.h"
#include "gui/mfa_tab.h"
#include "gui/mnp_tab.h"
#include "gui/overlay_panels.h"
#include "gui/painter_window.h"
#include "gui/qt_host.h"
#include "gui/scene/scene_view.h"
#include "gui/script_tab.h"
#include "gui/slice_preview.h"
#include "gui/slice_tab.h"
#include "gui/startup_timing.h"
#include "gui/stl_tab.h"
#include "gui/text_preview.h"
#include "gui/undo_history.h"
#include "gui/view_tab.h"
#include "gui/wheel_guard.h"
#include "gui/wizard_dialog.h"
#include "model/view_settings.h"
#include "model/workspace.h"
#include "scripting/startup.h"
#include "visual/slice.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QScrollArea>
#include <QShortcut>
#include <QSurfaceFormat>
#include <QTabWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace orbweave::gui {

namespace {

// Whether an OpenGL 3.3 context can be had here. Qt's offscreen platform and some remote
// displays give none, and a QOpenGLWidget shown without one takes the program down in
// the window's first repaint.
bool OpenGLAvailable() {
    static const bool available = [] {
        QOpenGLContext context;
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        context.setFormat(format);
        if (!context.create() || context.format().version() < qMakePair(3, 3)) return false;
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (!surface.isValid() || !context.makeCurrent(&surface)) return false;
        context.doneCurrent();
        return true;
    }();
    return available;
}

QWidget* Scrolling(QWidget* page) {
    // Number boxes ask for room for their widest value; in the narrow panel they share
    // the width instead, each as wide as its present value needs.
    FitNumberBoxes(page);
    CompactLayouts(page);
    for (QTabWidget* inner : page->findChildren<QTabWidget*>()) FitTabBar(inner);
    auto* area = new QScrollArea;
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

} // namespace

MainWindow::MainWindow(Workspace& ws, QtHost* host, QWidget* parent) : QWidget(parent), ws_(ws) {
    setWindowTitle(QString::fromStdString(WindowCaption()));
    // Before the first box is made: the wheel scrolls the panel, and turns a box only
    // once the user has put the focus into it.
    qApp->installEventFilter(new WheelGuard(this));

    // Right: the 3D view with the panels over it.
    view_area_ = new QWidget(this);
    const bool opengl = OpenGLAvailable();
    startup_timing::Mark("main window: OpenGL 3.3 checked");
    if (opengl) {
        scene_ = new SceneView(ws_, view_area_);
    } else {
        hidden_scene_ = std::make_unique<SceneView>(ws_);
        scene_ = hidden_scene_.get();
        no_gl_notice_ =
            new QLabel("The 3D view needs OpenGL 3.3, which this display does not offer.\n"
                       "Every tab and tool window works; the scene is not drawn.",
                       view_area_);
        no_gl_notice_->setObjectName("noOpenGLNotice");
        no_gl_notice_->setAlignment(Qt::AlignCenter);
        no_gl_notice_->setWordWrap(true);
    }
    progress_ = new ProgressNote(view_area_);
    notice_ = new NoticePanel(view_area_);
    view_area_->installEventFilter(this);

    // Left: the side panel; its leftmost strip switches cinema mode.
    side_panel_ = new QWidget(this);
    side_panel_->installEventFilter(this);
    side_panel_->setToolTip("cinema mode");
    tabs_ = new QTabWidget(side_panel_);
    tabs_->setToolTip(QString());
    view_tab_ = new ViewTab(ws_);
    cond_tab_ = new CondTab(ws_);
    slice_tab_ = new SliceTab(ws_);
    mfa_tab_ = new MFATab(ws_);
    mnp_tab_ = new MNPTab(ws_);
    stl_tab_ = new STLTab(ws_);
    script_tab_ = new ScriptTab(ws_);
    script_tab_->SetPanelArea(view_area_);
    tabs_->addTab(Scrolling(view_tab_), kMainTabs[0]);
    tabs_->addTab(Scrolling(cond_tab_), kMainTabs[1]);
    tabs_->addTab(Scrolling(slice_tab_), kMainTabs[2]);
    tabs_->addTab(Scrolling(mfa_tab_), kMainTabs[3]);
    tabs_->addTab(Scrolling(mnp_tab_), kMainTabs[4]);
    tabs_->addTab(Scrolling(stl_tab_), kMainTabs[5]);
    // The script tab's editors take the panel's height; it does not scroll.
    tabs_->addTab(script_tab_, kMainTabs[6]);
    info_tab_ = new InfoTab(ws_);
    tabs_->addTab(Scrolling(info_tab_), kMainTabs[7]);
    tabs_->setCurrentIndex(0);
    FitTabBar(tabs_);
    startup_timing::Mark("main window: tabs built");

    graph_ = new GraphWindow(this);
    graph_->hide();
    field_preview_ = new FieldPreviewWindow(ws_, this);
    field_preview_->hide();
    text_preview_ = new TextPreview(this);
    text_preview_->hide();
    field_preview_->SetTextPreview(text_preview_);
    slice_preview_ = new SlicePreview(this);
    slice_preview_->hide();
    GraphWindow::Controls data_controls;
    data_controls.clear = false;
    data_controls.format = true;
    data_preview_ = new GraphWindow(this, "data preview", data_controls);
    data_preview_->resize(704, 518);
    data_preview_->hide();
    GraphWindow::Controls fft_controls;
    fft_controls.clear = false;
    fft_controls.legend = false;
    fft_controls.format = true;
    fft_controls.logarithmic = true;
    fft_preview_ = new GraphWindow(this, "FFT preview", fft_controls);
    fft_preview_->hide();
    image_preview_ = new ImagePreview(this);
    image_preview_->hide();
    for (GraphWindow* w :
         std::initializer_list<GraphWindow*>{graph_, field_preview_, data_preview_, fft_preview_})
        w->save_folder = [this] { return ws_.folders.project; };
    startup_timing::Mark("main window: tool windows built");
    ConnectDataRuns();
    ConnectScripts();
    ConnectSceneTabs();

    view_tab_->AttachView(scene_);
    connect(view_tab_, &ViewTab::screenSizeRequested, this, &MainWindow::SetScreenSize);
    connect(cond_tab_, &CondTab::selectionChanged, this, &MainWindow::FitIndicatorCubeTo);
    connect(cond_tab_, &CondTab::sceneChanged, this, [this] {
        // A moved or rebuilt conductor takes the indicator cube with it.
        const std::vector<int> selected = cond_tab_->selectedIndices();
        FitIndicatorCubeTo(selected.empty() ? -1 : selected.front());
    });
    connect(scene_, &SceneView::clicked, this, &MainWindow::RaiseToolWindows);
    connect(view_tab_, &ViewTab::projectLoaded, this, &MainWindow::ShowLoadedScene);
    // "run project" can be cancelled from the progress note between its steps.
    connect(view_tab_, &ViewTab::longRunStarted, this,
            [this] { progress_->SetCancel([this] { view_tab_->CancelRun(); }); });
    connect(view_tab_, &ViewTab::longRunFinished, this, [this] {
        progress_->SetCancel(nullptr);
        ShowLoadedScene(); // the job computed the slices and the coils' data
    });
    // A project load and the STL particle fill stop at their next entry or plane once the
    // long runs' cancel flag is set; once they have ended no request is left behind.
    const auto offer_cancel = [this] {
        progress_->SetCancel([this] { ws_.data_run_state.cancel = true; });
    };
    const auto withdraw_cancel = [this] {
        progress_->SetCancel(nullptr);
        ws_.data_run_state.cancel = false;
    };
    connect(view_tab_, &ViewTab::loadStarted, this, offer_cancel);
    connect(view_tab_, &ViewTab::loadFinished, this, withdraw_cancel);
    connect(stl_tab_, &STLTab::longRunStarted, this, offer_cancel);
    connect(stl_tab_, &STLTab::longRunFinished, this, withdraw_cancel);
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // The tick shows the range of the selected slice only while the slice tab is up.
        SetShownSlice(ws_, index == 2 ? slice_tab_->firstSelected() : -1);
        CollapseScriptArea();
    });

    if (host) {
        QtHost::Sinks sinks;
        sinks.messages = view_tab_->MessageList();
        sinks.notice = notice_;
        sinks.progress = progress_;
        sinks.graph = graph_;
        sinks.field_preview = field_preview_;
        sinks.data_preview = data_preview_;
        sinks.image_preview = image_preview_;
        sinks.view = hidden_scene_ ? nullptr : scene_; // no picture of an undrawn view
        sinks.dialog_parent = this;
        sinks.event_log = info_tab_->EventLog();
        host->Attach(&ws_, sinks);
        host->size_view = [this](int width, int height) { SetScreenSize(width, height); };
        sized_host_ = host;
    }

    ConnectUndo();
    resize(kDesignClientWidth, kDesignClientHeight);
    LayOut();
}

void MainWindow::ConnectUndo() {
    history_ = new UndoHistory(ws_, this);
    // Every user action (a click, a key, a wheel turn) is compared with the scene before
    // it, once it has run: one step per action, however many changes it made. A script
    // run is one step as well.
    qApp->installEventFilter(history_);
    connect(script_tab_, &ScriptTab::runFinished, history_, &UndoHistory::RecordChange);
    connect(history_, &UndoHistory::restored, this, [this] {
        view_tab_->RefreshSettings();
        ShowLoadedScene();
    });
    const auto undo = [this] { history_->Undo(); };
    const auto redo = [this] { history_->Redo(); };
    connect(view_tab_, &ViewTab::undoRequested, this, undo);
    connect(view_tab_, &ViewTab::redoRequested, this, redo);
    auto* undo_key = new QShortcut(QKeySequence::Undo, this);
    auto* redo_key = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), this);
    connect(undo_key, &QShortcut::activated, this, undo);
    connect(redo_key, &QShortcut::activated, this, redo);
}

MainWindow::~MainWindow() {
    // The children go after this destructor; their signals must not reach the window's
    // handlers any more (a deleted tab page changes the current tab).
    disconnect(tabs_, nullptr, this, nullptr);
    for (QObject* tab : std::initializer_list<QObject*>{script_tab_, cond_tab_, slice_tab_,
                                                        mfa_tab_, mnp_tab_, view_tab_})
        disconnect(tab, nullptr, this, nullptr);
    // The host may outlive the window.
    if (sized_host_) sized_host_->size_view = nullptr;
}

void MainWindow::OpenCommandLine(const std::vector<std::string>& args) {
    if (args.empty() || ws_.command_line_opened) return;
    const std::string upper = AsciiUpper(std::filesystem::path(args[0]).extension().string());
    if (upper == ".CNL") tabs_->setCurrentIndex(1);
    if (upper == ".ORBS") tabs_->setCurrentIndex(6);
    OpenFromCommandLine(ws_, args);
    script_tab_->RefreshSlots();
    if (upper == ".ORB5") {
        view_tab_->RefreshSettings();
        ShowLoadedScene();
        return;
    }
    cond_tab_->refreshList(ws_.conductors.empty() ? -1 : 0);
    scene_->update();
}

void MainWindow::ShowLoadedScene() {
    // The lists start with nothing selected; the data settings come from the project.
    cond_tab_->refreshListUnselected();
    slice_tab_->refreshListUnselected();
    mfa_tab_->refreshListUnselected();
    mnp_tab_->refreshListUnselected();
    stl_tab_->Refresh();
    cond_tab_->DataGeneration()->refresh();
    script_tab_->RefreshSlots();
    if (ws_.settings.cinemode != !tabs_->isVisibleTo(this))
        SetCinemaMode(ws_.settings.cinemode ? 0 : 1);
    FitIndicatorCubeTo(-1);
    scene_->update();
}

void MainWindow::SetCinemaMode(int mode) {
    bool visible = tabs_->isVisible();
    if (mode == -1) visible = !tabs_->isVisibleTo(this);
    if (mode == 0) visible = false;
    if (mode == 1) visible = true;
    tabs_->setVisible(visible);
    orbweave::SetCinemaMode(ws_, !visible);
    CollapseScriptArea();
    LayOut();
    RefreshScreenSizeCaption();
}

void MainWindow::SetWindowMode(int mode) {
    switch (mode) {
    case 0:
        showNormal();
        SetFullscreen(ws_, false);
        break;
    case 1:
        showMinimized();
        break;
    case 2:
        showMaximized();
        SetFullscreen(ws_, true);
        break;
    default:
        break;
    }
}

void MainWindow::SetScreenSize(int width, int height) {
    resize(width + 400, height);
    LayOut();
    RefreshScreenSizeCaption();
}

std::vector<QWidget*> MainWindow::ToolWindows() const {
    ConductorWizard* wizard = nullptr;
    for (ConductorWizard* w : findChildren<ConductorWizard*>(QString(), Qt::FindDirectChildrenOnly))
        if (&w->workspace() == &ws_) wizard = w;
    return {data_preview_,  wizard,
            slice_preview_, field_preview_,
            fft_preview_,   FindConductorPainter(const_cast<MainWindow*>(this)),
            graph_,         text_preview_,
            image_preview_, script_tab_->ControlPanel()};
}

void MainWindow::RaiseToolWindows() {
    for (QWidget* w : ToolWindows())
        if (w && w->isVisible()) w->raise();
}

void MainWindow::RefreshLists() {
    auto first = [](const std::vector<int>& selected) {
        return selected.empty() ? -1 : selected.front();
    };
    cond_tab_->refreshList(first(cond_tab_->selectedIndices()));
    slice_tab_->refreshList(first(slice_tab_->selectedIndices()));
    mfa_tab_->refreshList(first(mfa_tab_->selectedIndices()));
    mnp_tab_->refreshList(first(mnp_tab_->selectedIndices()));
    stl_tab_->Refresh();
}

void MainWindow::ConnectSceneTabs() {
    // "spinbox inc" sets the steps of the placement and parameter boxes of every tab.
    for (RecordListTab* tab :
         std::initializer_list<RecordListTab*>{cond_tab_, slice_tab_, mfa_tab_, mnp_tab_, stl_tab_})
        connect(view_tab_, &ViewTab::spinboxIncrementChanged, tab,
                &RecordListTab::setSpinboxIncrement);

    // The field-line and iso-surface settings the MFA tab edits are the 3D view's.
    mfa_tab_->setDisplaySettings(&scene_->mfaDisplaySettings());
    for (QWidget* tab : std::initializer_list<QWidget*>{slice_tab_, mfa_tab_, mnp_tab_})
        connect(tab, SIGNAL(sceneChanged()), scene_, SLOT(update()));

    // The slice tab: the tick shows the selected slice's range; "show image" copies the
    // texture into the slice preview; the field preview's "save raw" reads the selected
    // slice (a slice feeding the graph reaches the field preview through the host).
    connect(slice_tab_, &SliceTab::selectionChanged, this, [this](int first) {
        if (tabs_->currentIndex() == 2) SetShownSlice(ws_, first);
    });
    connect(slice_tab_, &SliceTab::showImageRequested, this, [this](int index) {
        if (index < 0 || static_cast<std::size_t>(index) >= ws_.slices.size()) return;
        slice_preview_->ShowSlice(ws_.slices[static_cast<std::size_t>(index)]);
    });
    field_preview_->selected_slice = [this] { return slice_tab_->firstSelected(); };
}

void MainWindow::ConnectScripts() {
    // A run stops the tick; afterwards the window shows what the run changed and the
    // tick's state the run left ("activate_timer").
    connect(script_tab_, &ScriptTab::runStarted, this, [this] { view_tab_->SetRunning(0); });
    connect(script_tab_, &ScriptTab::runFinished, this, [this] {
        view_tab_->SetRunning(ws_.tick.running ? 1 : 0);
        // The window settings a script may have changed (Global_CINEMODE, Global_FULLSCREEN,
        // the scene aids).
        view_tab_->RefreshSettings();
        if (ws_.settings.cinemode != !tabs_->isVisibleTo(this))
            SetCinemaMode(ws_.settings.cinemode ? 0 : 1);
        if (ws_.settings.fullscreen != isMaximized())
            SetWindowMode(ws_.settings.fullscreen ? 2 : 0);
        RefreshLists();
        scene_->update();
    });
    connect(script_tab_, &ScriptTab::sceneCleared, this, [this] {
        cond_tab_->refreshListUnselected();
        slice_tab_->refreshListUnselected();
        mfa_tab_->refreshListUnselected();
        mnp_tab_->refreshListUnselected();
        stl_tab_->Refresh();
        FitIndicatorCubeTo(-1);
        scene_->update();
    });
    // The graph's "keep all plots" and "clear graph" act on the series the script memory
    // keeps of it as well.
    graph_->SetKeepAllPlots(ws_.scripting.keep_all_plots);
    connect(graph_, &GraphWindow::keepAllPlotsChanged, this,
            [this](bool on) { ws_.scripting.keep_all_plots = on; });
    connect(graph_, &GraphWindow::graphCleared, this, [this] { ws_.scripting.graph.clear(); });
    connect(script_tab_, &ScriptTab::showGraphRequested, this, [this] {
        graph_->show();
        graph_->raise();
    });
    connect(script_tab_, &ScriptTab::widenToggled, this, [this](bool wide) {
        script_area_wide_ = wide;
        LayOut();
    });
}

void MainWindow::CollapseScriptArea() {
    script_tab_->HideHints();
    script_tab_->SetWidened(false);
}

void MainWindow::ConnectDataRuns() {
    DataRunViews views;
    // The time trace replaces the coil's earlier trace in the graph window.
    views.show_time = [this](const PlotSeries& series) {
        if (graph_->isHidden()) graph_->show();
        graph_->ReplaceSeries(series);
    };
    views.show_spectrum = [this](const PlotSeries& series) {
        if (fft_preview_->isHidden()) fft_preview_->show();
        fft_preview_->SetSeries({series});
    };
    views.ask_file_name = [this](const std::string& filter) {
        // "mpi-files|*.mpi" is the dialog's "mpi-files (*.mpi)".
        const QString f = QString::fromStdString(filter);
        const qsizetype bar = f.indexOf('|');
        const QString qt_filter = bar < 0 ? f : f.left(bar) + " (" + f.mid(bar + 1) + ")";
        return QFileDialog::getSaveFileName(this, "save",
                                            QString::fromStdString(ws_.folders.project), qt_filter)
            .toStdString();
    };
    DataGenerationGroup* group = cond_tab_->DataGeneration();
    group->setViews(std::move(views));
    // A system-matrix run or a data set can be cancelled from the progress note (within a
    // stride of samples); once the run has ended no request is left behind for the next.
    connect(group, &DataGenerationGroup::longRunStarted, this, [this] {
        progress_->SetCancel([this] {
            ws_.system_matrix.cancel = true;
            ws_.data_run_state.cancel = true;
        });
    });
    connect(group, &DataGenerationGroup::longRunFinished, this, [this] {
        progress_->SetCancel(nullptr);
        ws_.system_matrix.cancel = false;
        ws_.data_run_state.cancel = false;
    });
    // A receive coil has its line in the data preview while it is one.
    connect(group, &DataGenerationGroup::receiveCoilChanged, this, [this](int index, bool on) {
        if (index < 0 || static_cast<std::size_t>(index) >= ws_.conductors.size()) return;
        const std::string& name = ws_.conductors[static_cast<std::size_t>(index)].name;
        if (on) {
            data_preview_->ReplaceSeries(PlotSeries{name, {}, {}});
        } else {
            data_preview_->RemoveSeries(name);
        }
    });
}

void MainWindow::FitIndicatorCubeTo(int index) {
    IndicatorCube cube;
    if (ws_.settings.show_indcube && index >= 0 &&
        static_cast<std::size_t>(index) < ws_.conductors.size())
        cube = FitIndicatorCube(ws_, index);
    scene_->setIndicatorCube(cube);
    RepaintIfIdle(ws_);
}

void MainWindow::RefreshScreenSizeCaption() {
    view_tab_->ScreenSizeGroup()->setTitle(
        QString("set screen size [%1 - %2]").arg(scene_->width()).arg(scene_->height()));
}

void MainWindow::LayOut() {
    const int w = width(), h = height();
    const bool tabs = tabs_->isVisibleTo(this);
    const int panel = tabs ? kSidePanelWidth : kCinemaPanelWidth;
    // The widened script area lies over the 3D view, as wide as the window allows.
    const int shown =
        tabs && script_area_wide_ ? std::min(kWidePanelWidth, std::max(w, panel)) : panel;
    side_panel_->setGeometry(0, 0, shown, h);
    side_panel_->raise();
    // The tab control fills the panel beside the cinema strip; its height follows the
    // client height, but never below 853.
    tabs_->setGeometry(kCinemaPanelWidth, 0, (tabs ? shown : kSidePanelWidth) - kCinemaPanelWidth,
                       h >= 868 ? h - 15 : 853);
    view_area_->setGeometry(panel, 0, std::max(1, w - panel), h);
    scene_->setGeometry(0, 0, view_area_->width(), view_area_->height());
    if (no_gl_notice_) no_gl_notice_->setGeometry(0, 0, view_area_->width(), view_area_->height());
    if (progress_->isVisible()) progress_->Centre();
    if (notice_->isVisible()) notice_->Place();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
    RefreshScreenSizeCaption();
    RaiseToolWindows();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == side_panel_ && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->position().x() < kCinemaPanelWidth) {
            SetCinemaMode(-1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (activated_once_) RaiseToolWindows();
        activated_once_ = true;
    }
    QWidget::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!ConfirmExit(ws_)) {
        event->ignore();
        return;
    }
    view_tab_->SetRunning(0);
    for (QWidget* w : ToolWindows())
        if (w) w->close();
    event->accept();
}

} // namespace orbweave::gui
