// The start-up timing (ORBWEAVE_STARTUP_TIMING): the desktop program's own report of how
// long its start took up to the first frame of the demo scene, and the pieces it is
// made of.
#include "gui/startup_timing.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace orbweave::gui;

class StartupTimingTest : public QObject {
    Q_OBJECT
private slots:
    void startTimeField_data();
    void startTimeField();
    void variableSwitchesItOn_data();
    void variableSwitchesItOn();
    void sinceProcessStartFollowsTheClock();
    void reportText();
    void demoReportsItsFirstFrame();
};

void StartupTimingTest::startTimeField_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint64>("ticks");
    // After the name: state, then fields 4 to 21, then the start time (22nd) and more.
    const QString rest =
        " S 1 4242 4242 0 -1 4194304 1500 0 0 0 12 3 0 0 20 0 9 0 98765 123456 789";
    QTest::newRow("plain name") << "4242 (orbweave)" + rest << qint64(98765);
    QTest::newRow("blanks and parentheses in the name")
        << "4242 (my (odd) prog)" + rest << qint64(98765);
    QTest::newRow("a name that looks like fields") << "4242 (x) S 1 2 3)" + rest << qint64(98765);
    QTest::newRow("cut short") << QString("4242 (orbweave) S 1 4242 4242 0") << qint64(-1);
    QTest::newRow("no name") << QString("4242 orbweave S 1 2 3") << qint64(-1);
    QTest::newRow("start time not a number")
        << QString("4242 (orbweave) S 1 4242 4242 0 -1 4194304 1500 0 0 0 12 3 0 0 20 0 9 0 "
                   "9a765 1 2")
        << qint64(-1);
}

void StartupTimingTest::startTimeField() {
    QFETCH(QString, line);
    QFETCH(qint64, ticks);
    QCOMPARE(startup_timing::StartTimeTicksFromStat(line.toStdString()), ticks);
}

void StartupTimingTest::variableSwitchesItOn_data() {
    QTest::addColumn<QString>("value"); // "<unset>" leaves the variable out
    QTest::addColumn<bool>("enabled");
    QTest::newRow("unset") << "<unset>" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("exit") << "exit" << true;
}

void StartupTimingTest::variableSwitchesItOn() {
    QFETCH(QString, value);
    QFETCH(bool, enabled);
    if (value == "<unset>")
        unsetenv("ORBWEAVE_STARTUP_TIMING");
    else
        setenv("ORBWEAVE_STARTUP_TIMING", value.toLocal8Bit().constData(), 1);
    startup_timing::Begin();
    QCOMPARE(startup_timing::Enabled(), enabled);
    unsetenv("ORBWEAVE_STARTUP_TIMING");
}

void StartupTimingTest::sinceProcessStartFollowsTheClock() {
    // The process started before now and within the test's time limit; 60 ms later the
    // count has moved on by 60 ms (plus what a busy machine adds to the sleep); the start
    // time's 10 ms resolution does not enter a difference.
    const double before = startup_timing::MillisecondsSinceProcessStart();
    QVERIFY2(before >= 0 && before < 300000, qPrintable(QString::number(before)));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const double after = startup_timing::MillisecondsSinceProcessStart();
    QVERIFY2(after - before >= 60 && after - before < 600,
             qPrintable(QString::number(after - before)));
}

void StartupTimingTest::reportText() {
    const std::vector<startup_timing::Phase> phases{{"process start", 0},
                                                    {"main", 21.4},
                                                    {"demo scene built", 166.6},
                                                    {"first frame presented", 264.6}};
    QCOMPARE(startup_timing::FormatReport(phases),
             std::string("orbweave: start-up: process start 0 ms\n"
                         "orbweave: start-up: main 21 ms (+21)\n"
                         "orbweave: start-up: demo scene built 167 ms (+145)\n"
                         "orbweave: first frame after 265 ms\n"));
}

void StartupTimingTest::demoReportsItsFirstFrame() {
    // The program as a user starts it, in the mode that quits after the report; its window
    // memory goes to a folder of its own.
    QTemporaryDir config;
    QVERIFY(config.isValid());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("ORBWEAVE_STARTUP_TIMING", "exit");
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ORBWEAVE_BINARY_DIR "/orbweave"), {"--demo"});
    QVERIFY(program.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, qPrintable(err));

    // Every phase once in order of time, the demo built before the frame that shows it,
    // and the first frame last.
    const QRegularExpression phase_line("^orbweave: start-up: (.+) (\\d+) ms( \\(\\+\\d+\\))?$");
    const QRegularExpression frame_line("^orbweave: first frame after (\\d+) ms$");
    QStringList names;
    QList<int> times;
    int first_frame = -1;
    for (const QString& line : err.split('\n', Qt::SkipEmptyParts)) {
        if (const auto m = phase_line.match(line); m.hasMatch()) {
            QVERIFY2(first_frame < 0, "a phase after the first frame");
            names << m.captured(1);
            times << m.captured(2).toInt();
        } else if (const auto f = frame_line.match(line); f.hasMatch()) {
            first_frame = f.captured(1).toInt();
        }
    }
    QVERIFY2(first_frame > 0, qPrintable(err));
    QCOMPARE(names.value(0), QString("process start"));
    for (int i = 1; i < times.size(); ++i) QVERIFY2(times[i] >= times[i - 1], qPrintable(err));
    QVERIFY(first_frame >= times.last());
    const qsizetype demo = names.indexOf("demo scene built");
    const qsizetype done = names.indexOf("start work done");
    const qsizetype drawn = names.lastIndexOf("3D view: frame drawn");
    QVERIFY2(demo > 0 && done > demo && drawn > done, qPrintable(err));
    QVERIFY(names.indexOf("main") > 0 &&
            names.indexOf("main window built") > names.indexOf("main"));
}

QTEST_MAIN(StartupTimingTest)
#include "startup_timing_xvfb_test.moc"
