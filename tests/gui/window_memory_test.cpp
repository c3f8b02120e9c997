// The window's size, position and working folders kept between runs.
#include "app/host.h"
#include "gui/window_memory.h"
#include "model/workspace.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

using namespace orbweave;
using namespace orbweave::gui;

// Qt Test case for SaveWindowMemory and RestoreWindowMemory; each slot uses its own temporary
// folder and settings file.
class WindowMemoryTest : public QObject {
    Q_OBJECT
private slots:
    void sizePositionAndFoldersComeBack();
    void nothingStoredChangesNothing();
};

// Saves from one workspace and window, then restores into fresh ones from the same file. The
// braces end the first QSettings before the second opens the file, so what it holds is written out
// before it is read back.
void WindowMemoryTest::sizePositionAndFoldersComeBack() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("orbweave.conf");
    const std::string kept = dir.path().toStdString() + "/kept/";
    const std::string gone = dir.path().toStdString() + "/gone/";
    QVERIFY(QDir().mkpath(QString::fromStdString(kept)));
    QVERIFY(QDir().mkpath(QString::fromStdString(gone)));

    RecordingHost host;
    {
        Workspace ws(host);
        ws.folders.project = kept;
        ws.folders.script = gone;
        ws.folders.cnl = dir.path().toStdString(); // no separator: one is added on return
        QWidget window;
        window.setGeometry(60, 70, 520, 410);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSettings settings(file, QSettings::IniFormat);
        SaveWindowMemory(settings, window, ws);
    }
    // The script folder is removed after saving, so the restore must skip it.
    QVERIFY(QDir(QString::fromStdString(gone)).removeRecursively());

    Workspace ws(host);
    // Taken before the restore, because a skipped folder must leave this start-up value in place.
    const std::string start_script = ws.folders.script;
    QWidget window;
    QSettings settings(file, QSettings::IniFormat);
    QVERIFY(RestoreWindowMemory(settings, window, ws));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(520, 410));
    QCOMPARE(window.geometry().topLeft(), QPoint(60, 70));
    QCOMPARE(ws.folders.project, kept);
    QCOMPARE(ws.folders.cnl, dir.path().toStdString() + "/");
    // A folder removed since then leaves the start-up folder.
    QCOMPARE(ws.folders.script, start_script);
}

// The settings file is never written, so the restore finds nothing, returns false and leaves the
// window size and project folder as they were.
void WindowMemoryTest::nothingStoredChangesNothing() {
    QTemporaryDir dir;
    RecordingHost host;
    Workspace ws(host);
    const std::string project = ws.folders.project;
    QWidget window;
    window.resize(300, 200);
    QSettings settings(dir.filePath("empty.conf"), QSettings::IniFormat);
    QVERIFY(!RestoreWindowMemory(settings, window, ws));
    QCOMPARE(window.size(), QSize(300, 200));
    QCOMPARE(ws.folders.project, project);
}

QTEST_MAIN(WindowMemoryTest)
#include "window_memory_test.moc"
