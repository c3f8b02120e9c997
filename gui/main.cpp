// orbweave: the desktop program. Sets up the workspace the way every session starts,
// shows the main window and, once it is shown, opens the file named on the command line.
//
//   orbweave [--demo] [--generate-data] [--script SCRIPT.orbs] [--tab NAME]
//            [--screenshot FILE.png] [FILE]
//   orbweave --help | --version
//
// --help and --version print to standard output and end with 0; an unknown option prints
// the usage to standard error and ends with 2.
// --demo starts with the demo scanner, a |B| slice, an arrow array, a receive coil and
// particles; --generate-data then runs 400 simulation samples (the live preview) and
// "generate data set" for the first used receive coil with both previews on; --script
// loads the script into the slot "script1" and runs it as "go" does; --screenshot writes
// a picture of the whole window once all that is done and the scene has been drawn, and
// one of every tool window shown beside it (FILE_Graph.png, FILE_FFT_preview.png, ...),
// and quits. --tab shows the main tab of that caption ("Slice", "MFA", ...) once the
// start is done.
//
// The window's size and position and the working folders are kept between runs (not
// for --screenshot runs, which should look the same on every machine).
#include "app/demo_scene.h"
#include "app/tick.h"
#include "core/file_io.h"
#include "core/version.h"
#include "gui/cond_tab.h"
#include "gui/data_generation_group.h"
#include "gui/main_window.h"
#include "gui/mfa_tab.h"
#include "gui/mnp_tab.h"
#include "gui/qt_host.h"
#include "gui/qt_pictures.h"
#include "gui/script_tab.h"
#include "gui/slice_tab.h"
#include "gui/startup_timing.h"
#include "gui/window_memory.h"
#include "model/workspace.h"
#include "scripting/startup.h"
#include "visual/image_writer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QScrollArea>
#include <QSettings>
#include <QSurfaceFormat>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// --generate-data: the live preview over 400 samples, then "generate data set" for the
// first used receive coil with the time and spectrum previews on.
void GenerateFirstReceiveCoil(orbweave::Workspace& ws, orbweave::gui::MainWindow& window) {
    int coil = -1;
    for (std::size_t i = 0; i < ws.conductors.size() && coil < 0; ++i)
        if (ws.conductors[i].isRX && ws.conductors[i].isUsed) coil = static_cast<int>(i);
    if (coil < 0) {
        std::fprintf(stderr, "orbweave: --generate-data: the scene has no used receive coil\n");
        return;
    }
    // The first live value is a difference against nothing yet; start the picture after it.
    orbweave::RunTicks(ws, 1);
    orbweave::ResetTime(ws);
    orbweave::RunTicks(ws, 400);
    window.Tabs()->setCurrentIndex(1);
    window.Cond()->refreshList(coil);
    ws.data_run.preview_time = true;
    ws.data_run.preview_spectrum = true;
    orbweave::gui::DataGenerationGroup* group = window.Cond()->DataGeneration();
    group->refresh();
    group->generateDataSet();
    // Scroll the tab to the group, so a screenshot shows its settings.
    for (QWidget* p = group->parentWidget(); p; p = p->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            area->ensureWidgetVisible(group, 0, 0);
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    namespace timing = orbweave::gui::startup_timing;
    timing::Begin(); // ORBWEAVE_STARTUP_TIMING: the start's phases on standard error
    // The 3D view draws with OpenGL 3.3 core.
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);

    // The arguments are read before the application connects to a display: --help and
    // --version answer on any terminal, and a wrong option ends before a window opens.
    // Qt's own options (-platform offscreen, -style fusion, ...) are left to QApplication.
    static const QStringList qt_options_with_value{
        "-platform",        "-platformpluginpath", "-platformtheme", "-plugin",
        "-style",           "-stylesheet",         "-display",       "-geometry",
        "-qwindowgeometry", "-qwindowtitle",       "-qwindowicon"};
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (i > 0 && qt_options_with_value.contains(a) && i + 1 < argc) {
            ++i;
            continue;
        }
        if (i > 0 && a == "-reverse") continue;
        arguments << a;
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Orbweave: designs Magnetic Particle Imaging scanners (coils, fields, particles, "
        "receive signals, system matrices).");
    const QCommandLineOption help_option(QStringList{"h", "help"}, "Shows this help and ends.");
    const QCommandLineOption version_option(QStringList{"v", "version"},
                                            "Shows the version and ends.");
    const QCommandLineOption demo_option("demo", "Starts with the demo scanner.");
    const QCommandLineOption generate_option(
        "generate-data", "Runs 400 simulation samples and \"generate data set\" for the first "
                         "used receive coil.");
    const QCommandLineOption script_option(
        "script", "Loads SCRIPT into the slot \"script1\" and runs it.", "SCRIPT");
    const QCommandLineOption tab_option("tab", "Shows the main tab of that caption.", "NAME");
    const QCommandLineOption screenshot_option(
        "screenshot", "Writes a picture of the window and its tool windows, then quits.", "FILE");
    for (const QCommandLineOption& o : {help_option, version_option, demo_option, generate_option,
                                        script_option, tab_option, screenshot_option})
        parser.addOption(o);
    parser.addPositionalArgument("files",
                                 "A project (.orb5), conductor list (.cnl), script "
                                 "(.orbs) or other file to open.",
                                 "[FILE...]");
    // Without an application object yet the parser names no program in its usage line.
    QString help = parser.helpText();
    help.replace("<executable_name>", "orbweave");
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "orbweave: %s\n\n%s", qPrintable(parser.errorText()),
                     qPrintable(help));
        return 2;
    }
    if (parser.isSet(help_option)) {
        std::fputs(qPrintable(help), stdout);
        return 0;
    }
    if (parser.isSet(version_option)) {
        std::printf("orbweave %s\n", orbweave::kVersionText);
        return 0;
    }
    const bool demo = parser.isSet(demo_option);
    const bool generate = parser.isSet(generate_option);
    const std::string script = parser.value(script_option).toLocal8Bit().toStdString();
    const QString tab_name = parser.value(tab_option);
    const QString screenshot = parser.value(screenshot_option);
    std::vector<std::string> args;
    for (const QString& file : parser.positionalArguments())
        args.push_back(file.toLocal8Bit().toStdString());

    timing::Mark("arguments read");
    QApplication app(argc, argv);
    timing::Mark("application (display connected)");
    orbweave::gui::QtHost host;
    orbweave::Workspace ws(host);
    orbweave::StartUp(ws);
    timing::Mark("workspace started");

    orbweave::gui::MainWindow window(ws, &host);
    timing::Mark("main window built");
    QSettings memory("Orbweave", "orbweave");
    if (screenshot.isEmpty()) orbweave::gui::RestoreWindowMemory(memory, window, ws);
    window.show();
    timing::Mark("window shown");
    // Give the 3D view time to draw the scene, then take the picture and leave without
    // the exit question. A message box still open (the command-line file may have raised
    // one) is closed first, or its own event loop would keep the program. While the start
    // (the demo, the data run, the script) is still at work, the picture waits.
    bool started = false;
    std::function<void()> take_screenshot;
    take_screenshot = [&] {
        QTimer::singleShot(2000, &window, [&] {
            if (!started || window.Script()->Running()) {
                take_screenshot();
                return;
            }
            // Through the engine's image writer, so a failed write leaves no broken file.
            bool saved = true;
            auto save = [&](QWidget* w, const std::string& file) {
                try {
                    orbweave::SaveBitmapToFile(orbweave::gui::ToArgbBitmap(w->grab().toImage()),
                                               file);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "orbweave: %s\n", e.what());
                    saved = false;
                }
            };
            save(&window, screenshot.toStdString());
            const std::string stem = orbweave::ReplaceFileExtension(screenshot.toStdString(), "");
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w == &window || !w->isVisible() || qobject_cast<QDialog*>(w)) continue;
                QString title = w->windowTitle();
                title.replace(' ', '_');
                std::string file = stem;
                file.append("_").append(title.toStdString()).append(".png");
                save(w, file);
            }
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
                    dialog->reject();
            QApplication::exit(saved ? 0 : 1);
        });
    };
    if (!screenshot.isEmpty()) take_screenshot();
    QTimer::singleShot(0, &window, [&] {
        timing::Mark("event loop running");
        if (demo) {
            orbweave::AddDemoScene(ws);
            timing::Mark("demo scene built");
            // Every list shows the demo's entries with the first one selected.
            window.Cond()->refreshList(0);
            window.Slice()->refreshList(0);
            window.MFA()->refreshList(0);
            window.MNP()->refreshList(0);
            timing::Mark("lists refreshed");
        }
        window.OpenCommandLine(args);
        if (generate) GenerateFirstReceiveCoil(ws, window);
        if (!script.empty()) {
            window.Tabs()->setCurrentIndex(6);
            orbweave::gui::ScriptTab* tab = window.Script();
            tab->SlotTabs()->setCurrentIndex(0);
            // Set before the run: a run that waits ("interrupt") counts as running.
            started = true;
            if (tab->LoadFile(script, 0)) tab->RunSlot(0);
        }
        for (int t = 0; !tab_name.isEmpty() && t < window.Tabs()->count(); ++t)
            if (window.Tabs()->tabText(t) == tab_name) window.Tabs()->setCurrentIndex(t);
        started = true;
        timing::StartWorkDone(window.NoOpenGLNotice() ? nullptr : window.Scene());
    });
    const int result = app.exec();
    if (screenshot.isEmpty()) orbweave::gui::SaveWindowMemory(memory, window, ws);
    return result;
}
