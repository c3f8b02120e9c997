// orbweave: the desktop program. Sets up the workspace the way every session starts,
// shows the main window and, once it is shown, opens the file named on the command line.
//
//   orbweave [--demo] [--screenshot FILE.png] [FILE]
//
// --demo starts with the demo scanner, a |B| slice and an arrow array; --screenshot
// writes a picture of the whole window once the scene has been drawn and quits.
#include "app/demo_scene.h"
#include "app/startup.h"
#include "app/workspace.h"
#include "gui/cond_tab.h"
#include "gui/main_window.h"
#include "gui/qt_host.h"
#include "gui/qt_pictures.h"
#include "visual/image_writer.h"

#include <QApplication>
#include <QDialog>
#include <QSurfaceFormat>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // The 3D view draws with OpenGL 3.3 core.
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);

    QApplication app(argc, argv);
    orbweave::gui::QtHost host;
    orbweave::Workspace ws(host);
    orbweave::StartUp(ws);

    std::vector<std::string> args;
    bool demo = false;
    QString screenshot;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--demo") {
            demo = true;
        } else if (a == "--screenshot" && i + 1 < argc) {
            screenshot = QString::fromLocal8Bit(argv[++i]);
        } else {
            args.push_back(a);
        }
    }

    orbweave::gui::MainWindow window(ws, &host);
    window.show();
    if (!screenshot.isEmpty()) {
        // Give the 3D view time to draw the scene, then take the picture and leave without
        // the exit question. A message box still open (the command-line file may have
        // raised one) is closed first, or its own event loop would keep the program.
        QTimer::singleShot(2000, &window, [&] {
            // Through the engine's image writer, so a failed write leaves no broken file.
            bool saved = true;
            try {
                orbweave::SaveBitmapToFile(orbweave::gui::ToArgbBitmap(window.grab().toImage()),
                                           screenshot.toStdString());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "orbweave: %s\n", e.what());
                saved = false;
            }
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
                    dialog->reject();
            QApplication::exit(saved ? 0 : 1);
        });
    }
    QTimer::singleShot(0, &window, [&] {
        if (demo) {
            orbweave::AddDemoScene(ws);
            window.Cond()->refreshList(0);
        }
        window.OpenCommandLine(args);
    });
    return app.exec();
}
