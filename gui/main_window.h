// The main window: the side panel of tabs on the left (410 pixels), the 3D view on the
// right with the panels laid over it, and the tool windows.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QTabWidget;
class QLabel;

namespace orbweave {
struct Workspace;
}

namespace orbweave::gui {

class CondTab;
class FieldPreviewWindow;
class GraphWindow;
class ImagePreview;
class InfoTab;
class MFATab;
class MNPTab;
class NoticePanel;
class ProgressNote;
class QtHost;
class SceneView;
class ScriptTab;
class SlicePreview;
class SliceTab;
class STLTab;
class TextPreview;
class UndoHistory;
class ViewTab;

inline constexpr int kDesignClientWidth = 1124;
inline constexpr int kDesignClientHeight = 876;
inline constexpr int kSidePanelWidth = 410;
inline constexpr int kCinemaPanelWidth = 25;
// The side panel's width while the script area is widened (">>"); it then lies over the
// 3D view, which keeps its size.
inline constexpr int kWidePanelWidth = 2 * kSidePanelWidth;

// The main tabs in order.
inline const char* const kMainTabs[] = {"View", "Cond", "Slice",  "MFA",
                                        "MNP",  "3D",   "Script", "Info"};

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // `host` (may be null, e.g. in tests with a recording host) is attached to the
    // window's message list, panels, graph window and 3D view.
    MainWindow(Workspace& ws, QtHost* host, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opens the file named on the command line (once) and shows what it brought.
    void OpenCommandLine(const std::vector<std::string>& args);

    // `SetCinemaMode`: -1 toggles, 0 hides the tabs (cinema mode on), 1 shows them.
    void SetCinemaMode(int mode);
    // `SetWindowMode`: 0 normal, 1 minimised, 2 maximised (full screen).
    void SetWindowMode(int mode);
    // "set size": the client area becomes (width + 400) x height.
    void SetScreenSize(int width, int height);
    // After a project was loaded: every tab and the 3D view show the new scene.
    void ShowLoadedScene();
    // Brings the visible tool windows to the front, in the order data preview, conductor
    // wizard, slice preview, field preview, FFT preview, conductor painter, graph,
    // data2text preview, image preview, control panel.
    void RaiseToolWindows();
    // The tool windows in that order; those not made yet (the wizard and the painter are
    // made on first use) are null.
    std::vector<QWidget*> ToolWindows() const;
    // Every list tab shows the workspace's lists again, keeping the selections that still
    // exist (after a script run).
    void RefreshLists();
    // Shows the indicator cube around conductor `index` when "show ind-cube" is on.
    void FitIndicatorCubeTo(int index);

    QTabWidget* Tabs() const { return tabs_; }
    ViewTab* View() const { return view_tab_; }
    CondTab* Cond() const { return cond_tab_; }
    SliceTab* Slice() const { return slice_tab_; }
    MFATab* MFA() const { return mfa_tab_; }
    MNPTab* MNP() const { return mnp_tab_; }
    STLTab* STL() const { return stl_tab_; }
    ScriptTab* Script() const { return script_tab_; }
    InfoTab* Info() const { return info_tab_; }
    SceneView* Scene() const { return scene_; }
    // The notice shown in place of the 3D view where no OpenGL 3.3 context can be had
    // (null where the 3D view draws).
    QLabel* NoOpenGLNotice() const { return no_gl_notice_; }
    GraphWindow* Graph() const { return graph_; }
    FieldPreviewWindow* FieldPreview() const { return field_preview_; }
    SlicePreview* SlicePreviewWindow() const { return slice_preview_; }
    TextPreview* TextPreviewWindow() const { return text_preview_; }
    GraphWindow* DataPreview() const { return data_preview_; }
    GraphWindow* FFTPreview() const { return fft_preview_; }
    ImagePreview* ImagePreviewWindow() const { return image_preview_; }
    NoticePanel* Notice() const { return notice_; }
    ProgressNote* Progress() const { return progress_; }
    QWidget* SidePanel() const { return side_panel_; }
    // Undo and redo of the scene edits (Ctrl+Z, Ctrl+Shift+Z, the View tab's buttons).
    UndoHistory* History() const { return history_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void RefreshScreenSizeCaption();
    void LayOut();
    // Gives the data-set runs of the "Cond" tab the graph, FFT preview and save dialog.
    void ConnectDataRuns();
    // Ties the script tab's runs, "clear all", "show graph" and ">>" to the window.
    void ConnectScripts();
    // Ties the slice, field-arrow and ensemble tabs to the previews, the 3D view and the
    // "spinbox inc" box.
    void ConnectSceneTabs();
    // Undo and redo: the history, its keys and buttons, and what records a step.
    void ConnectUndo();
    // Hides the script hint panel and collapses the widened script area.
    void CollapseScriptArea();

    Workspace& ws_;
    QtHost* sized_host_ = nullptr; // the host whose "set size" hook points here
    InfoTab* info_tab_ = nullptr;
    QWidget* side_panel_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QWidget* view_area_ = nullptr;
    SceneView* scene_ = nullptr;
    // Without OpenGL the 3D view is kept out of the window (never shown, it keeps the
    // camera and display settings the tabs edit) and this notice takes its place.
    std::unique_ptr<SceneView> hidden_scene_;
    QLabel* no_gl_notice_ = nullptr;
    UndoHistory* history_ = nullptr;
    ViewTab* view_tab_ = nullptr;
    CondTab* cond_tab_ = nullptr;
    SliceTab* slice_tab_ = nullptr;
    MFATab* mfa_tab_ = nullptr;
    MNPTab* mnp_tab_ = nullptr;
    STLTab* stl_tab_ = nullptr;
    ScriptTab* script_tab_ = nullptr;
    GraphWindow* graph_ = nullptr;
    FieldPreviewWindow* field_preview_ = nullptr;
    SlicePreview* slice_preview_ = nullptr;
    TextPreview* text_preview_ = nullptr;
    GraphWindow* data_preview_ = nullptr;
    GraphWindow* fft_preview_ = nullptr;
    ImagePreview* image_preview_ = nullptr;
    NoticePanel* notice_ = nullptr;
    ProgressNote* progress_ = nullptr;
    bool activated_once_ = false;
    bool script_area_wide_ = false;
};

} // namespace orbweave::gui
