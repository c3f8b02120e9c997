// Frames per second of the 3D view: ten solenoids of 2000 elements each, drawn as tubes,
// in a view of 714 × 876 pixels (the main window's design size), orbited by 2° of yaw per
// frame. Every frame is requested, then waited for until it was drawn and shown.
//
//   orbweave_scene_fps [--full] [--window] [--save picture.png] [frames] [camera distance]
//                      [generator line]
//
// defaults: 300 frames, distance -200 (the whole scene in view), "Solenoid 100 10 20 0 1"
// (100 elements per winding, 20 windings: 2000 elements). --full draws every tube in full
// detail (no coarser levels for small tubes); --window draws the view inside the main
// window at its design size; --save writes the last frame. Run it under
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1600x1200x24" orbweave_scene_fps
// to measure the software renderer.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "gui/main_window.h"
#include "gui/scene/scene_view.h"
#include "model/workspace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool full = false;
    bool in_window = false;
    QString picture;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--full")
            full = true;
        else if (a == "--window")
            in_window = true;
        else if (a == "--save" && i + 1 < argc)
            picture = QString::fromLocal8Bit(argv[++i]);
        else
            args.push_back(a);
    }
    const int frames = args.size() > 0 ? std::max(1, std::atoi(args[0].c_str())) : 300;
    const double distance = args.size() > 1 ? std::atof(args[1].c_str()) : -200;
    const std::string line = args.size() > 2 ? args[2] : "Solenoid 100 10 20 0 1";

    orbweave::RecordingHost host;
    orbweave::Workspace ws(host);
    // Two rows of five coils, 25 mm apart, in the x-y plane; each coil's axis is z.
    for (int k = 0; k < 10; ++k) {
        const int i = orbweave::AddConductor(ws, line);
        orbweave::SetPlacement(ws, i,
                               {.tx = (k % 5 - 2) * 25.0, .ty = (k / 5 - 0.5) * 25.0, .tz = -10});
    }
    std::size_t elements = 0;
    for (const orbweave::TConductor& c : ws.conductors) elements += c.elements.size();
    ws.camera.distance = distance;
    ws.camera.tilt = 20;

    // Alone at the design size of the view, or inside the main window at its design size
    // (side panel and all, as the user sees it).
    std::unique_ptr<orbweave::gui::SceneView> alone;
    std::unique_ptr<orbweave::gui::MainWindow> window;
    if (in_window) {
        window = std::make_unique<orbweave::gui::MainWindow>(ws, nullptr);
        window->show();
    } else {
        alone = std::make_unique<orbweave::gui::SceneView>(ws);
        alone->resize(714, 876);
        alone->show();
    }
    orbweave::gui::SceneView& view = in_window ? *window->Scene() : *alone;
    view.setAdaptiveTubes(!full);
    QElapsedTimer wait;
    wait.start();
    const auto exposed = [&view] {
        const QWindow* w = view.window()->windowHandle();
        return w != nullptr && w->isExposed() && view.frameCount() > 0;
    };
    while (!exposed() && wait.elapsed() < 10000) app.processEvents();
    if (!exposed()) {
        std::fprintf(stderr, "scene_fps: the view was not shown\n");
        return 1;
    }
    if (!view.renderError().isEmpty()) {
        std::fprintf(stderr, "3D view: %s\n", view.renderError().toStdString().c_str());
        return 1;
    }
    // Each frame: a new yaw, a repaint request, and the wait until the frame was drawn and
    // shown. The first frame uploads the tubes and is not counted.
    int swapped = 0;
    QObject::connect(&view, &QOpenGLWidget::frameSwapped, [&swapped] { ++swapped; });
    const auto draw = [&] {
        view.update();
        const int target = swapped + 1;
        while (swapped < target) app.processEvents(QEventLoop::WaitForMoreEvents);
    };
    draw();
    const std::uint64_t first_frame = view.frameCount();

    QElapsedTimer clock;
    clock.start();
    for (int f = 0; f < frames; ++f) {
        ws.camera.yaw += 2;
        draw();
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    if (view.frameCount() - first_frame != static_cast<std::uint64_t>(frames)) {
        std::fprintf(stderr, "scene_fps: %llu frames drawn instead of %d\n",
                     static_cast<unsigned long long>(view.frameCount() - first_frame), frames);
        return 1;
    }
    const double fps = frames / seconds;
    std::printf("scene_fps: %zu conductors, %zu elements, %zu triangles (%zu vertices) per frame, "
                "%dx%d px\n",
                ws.conductors.size(), elements, view.lastFrameTriangles(),
                view.lastFrameMeshVertices(), view.width(), view.height());
    std::printf("scene_fps: %d frames in %.3f s: %.1f frames/s (items_per_second=%.1f)\n", frames,
                seconds, fps, fps);
    if (!picture.isEmpty() && !view.grabScene().save(picture)) {
        std::fprintf(stderr, "scene_fps: cannot write %s\n", picture.toStdString().c_str());
        return 1;
    }
    return 0;
}
