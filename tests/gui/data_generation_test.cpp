// The "data generation/receive coil" group and the chart windows of the runs, driven
// through their widgets on the offscreen platform.
#include "app/data_runs.h"
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "gui/data_generation_group.h"
#include "gui/graph_window.h"
#include "gui/sm_settings_dialog.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "systemmatrix/sm_settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

using namespace orbweave;
using orbweave::gui::DataGenerationGroup;
using orbweave::gui::GraphWindow;

namespace {

// A drive coil with a sine current, a receive coil and a few particles between them.
struct Fixture {
    // Collects the notices, progress reports and questions that the code under test raises, so the
    // tests can read them back as plain vectors.
    RecordingHost host;
    // Declared after the host because members are built in declaration order, so the workspace
    // gets a host that already exists.
    Workspace ws{host};
    // Built last in the constructor, after both conductors and the particles are in the workspace,
    // so its widgets start from that state.
    std::unique_ptr<DataGenerationGroup> group;
    // Both stay -1 until the constructor stores the indices that AddConductor returns.
    int drive = -1, rx = -1;

    Fixture() {
        // AddConductor returns the new conductor's index into ws.conductors, and the tests keep it
        // to reach that conductor later.
        drive = AddConductor(ws, "Solenoid 32 20 5 0 1");
        SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(drive)], 1, "5 25000 0");
        rx = AddConductor(ws, "Solenoid 32 15 10 0 1");
        add_mnp(ws, "Cuboid 2 2 1 1 1 1", true);
        // Every trace in these tests has this length: 256 samples in the time trace and the 4x256
        // size shown after calcSFSM.
        SetDataSize(ws, 256);
        group = std::make_unique<DataGenerationGroup>(ws);
        // The group now shows the second conductor, and every widget change in the tests acts on
        // it until setCoil picks another one.
        group->setCoil(rx);
    }
    // Returns a reference, so a test sees the values the widgets have just written into the
    // conductor.
    TConductor& C(int i) { return ws.conductors[static_cast<std::size_t>(i)]; }
    // Looks a widget up by its object name among the group's children; qFatal stops the whole run
    // at once instead of handing back a null pointer.
    template <class W> W* find(const char* name) {
        W* w = group->findChild<W*>(QString::fromUtf8(name));
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    // setValue emits valueChanged, and that signal is how the group writes the spin box value into
    // the workspace settings.
    void setSpin(const char* name, int value) {
        QSpinBox* box = find<QSpinBox>(name);
        box->setValue(value);
    }
};

} // namespace

class DataGenerationTest : public QObject {
    Q_OBJECT

private slots:
    void receiveCoilControlsActOnTheShownConductor();
    void settingsReachTheWorkspace();
    // QtTest calls this slot first and then runs the slot of the same name once for each row added
    // here.
    void refusedValuesBecomeNoticesAndKeepTheSetting_data();
    void refusedValuesBecomeNoticesAndKeepTheSetting();
    void generateShowsTimeTraceAndSpectrumAndTheTime();
    void aCancelledDataSetKeepsNothing();
    void generateWithoutAReceiveCoilDoesNothing();
    void axisFormatsFromTheTypedPattern_data();
    void axisFormatsFromTheTypedPattern();
    void logarithmicAxisLeavesOutValuesOfZeroAndBelow();
    void replacedSeriesKeepsTheOthers();
    void smDialogBuildsTheLineByTypeAndCancelEmptiesIt();
    void smDialogAidsShowTheEngineTexts();
    void calcSFSMKeepsSpectraAndClearMemEmptiesThem();
    void calcSFSMRunsTheAcceptedSettingsOnly();
};

void DataGenerationTest::receiveCoilControlsActOnTheShownConductor() {
    Fixture f;
    // The spy records each emission together with its arguments, and the first argument is the
    // index of the conductor that changed.
    QSignalSpy changed(f.group.get(), &DataGenerationGroup::receiveCoilChanged);
    // The receive coil number stays disabled until the check box below makes the shown conductor a
    // receive coil.
    QVERIFY(!f.find<QComboBox>("rxNumber")->isEnabled()); // not a receive coil yet
    f.find<QCheckBox>("isReceiveCoil")->setChecked(true);
    QVERIFY(f.C(f.rx).isRX);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), f.rx);
    QVERIFY(f.find<QComboBox>("rxNumber")->isEnabled());

    f.find<QComboBox>("rxNumber")->setCurrentIndex(2);
    QCOMPARE(f.C(f.rx).RXnumber, 2);
    f.find<QCheckBox>("livePreview")->setChecked(true);
    QVERIFY(f.C(f.rx).datapreview);
    f.find<QComboBox>("dataMode")->setCurrentIndex(3);
    QCOMPARE(int(f.C(f.rx).datamode), 3);
    f.find<QComboBox>("dataComponent")->setCurrentIndex(2);
    f.find<QComboBox>("ppi")->setCurrentIndex(1);
    // Both combo boxes go into one value: component index 2 together with ppi index 1 gives 12.
    QCOMPARE(int(f.C(f.rx).datacomp), 12);
    f.find<QComboBox>("sensMap")->setCurrentIndex(2);
    QCOMPARE(int(f.C(f.rx).use_sensmap), 2);
    // The drive coil is untouched.
    QVERIFY(!f.C(f.drive).isRX);

    // Showing another conductor fills the controls from it.
    f.group->setCoil(f.drive);
    // The box now follows the drive coil, which was never made a receive coil.
    QVERIFY(!f.find<QCheckBox>("isReceiveCoil")->isChecked());
    // Shows 1 and not the 3 chosen above, because that mode was stored on the receive coil only.
    QCOMPARE(f.find<QComboBox>("dataMode")->currentIndex(), 1);
    // Without a conductor the receive-coil controls are off.
    f.group->setCoil(-1);
    // With index -1 even the box that turns a conductor into a receive coil is disabled.
    QVERIFY(!f.find<QCheckBox>("isReceiveCoil")->isEnabled());
}

void DataGenerationTest::settingsReachTheWorkspace() {
    Fixture f;
    f.setSpin("dataSize", 5000);
    f.setSpin("delay", 7);
    f.setSpin("spectrumRange", 42);
    // The text is typed with the decimal comma, which is the form the group accepts (see the rows
    // below).
    f.find<QLineEdit>("scaling")->setText("2,5");
    // setText does not emit editingFinished, so the test emits it itself to make the group read
    // the scaling box.
    emit f.find<QLineEdit>("scaling")->editingFinished();
    f.find<QRadioButton>("derivative2")->click();
    f.find<QComboBox>("noise")->setCurrentIndex(1);
    // The noise level is read only when "noiseAccept" is clicked, not while the text is being
    // typed.
    f.find<QLineEdit>("noiseLevel")->setText("1e6");
    f.find<QPushButton>("noiseAccept")->click();
    f.find<QCheckBox>("particleEngine")->setChecked(false);
    f.find<QCheckBox>("parallelSamples")->setChecked(true);
    f.find<QCheckBox>("resetMNPs")->setChecked(false);
    f.find<QCheckBox>("previewTime")->setChecked(true);
    f.find<QCheckBox>("previewSpectrum")->setChecked(true);
    f.find<QComboBox>("spectrumPart")->setCurrentIndex(3);
    f.find<QCheckBox>("saveData")->setChecked(true);
    f.find<QCheckBox>("askFileName")->setChecked(true);
    f.find<QCheckBox>("keepForScript")->setChecked(true);
    f.find<QCheckBox>("sendMMF")->setChecked(true);

    const Settings& s = f.ws.settings;
    QCOMPARE(s.datasize, 5000);
    QCOMPARE(s.dataoffset, 7);
    QCOMPARE(s.FFTpreviewsize, 42);
    // "2,5" is read as 2.5.
    QCOMPARE(s.datascale, 2.5);
    QCOMPARE(s.derivative_passes, 2);
    QCOMPARE(s.noisetype, 1);
    QCOMPARE(s.noisevalue, 1e6);
    QCOMPARE(s.noisevalue_text, std::string("1e6")); // kept as typed, for the project file
    // particleEngine controls MT_useV2, and parallelSamples controls MT_datacalc.
    QVERIFY(!s.MT_useV2);
    QVERIFY(s.MT_datacalc);
    QVERIFY(!s.resetMNP);
    const DataRunSettings& d = f.ws.data_run;
    QVERIFY(d.preview_time && d.preview_spectrum && d.save && d.ask_file_name && d.keep &&
            d.send_mmf);
    QCOMPARE(d.spectrum_part, 3);

    // A second group on the same workspace shows the same values.
    DataGenerationGroup other(f.ws);
    QCOMPARE(other.findChild<QSpinBox*>("dataSize")->value(), 5000);
    // The scaling is shown again with the decimal comma.
    QCOMPARE(other.findChild<QLineEdit*>("scaling")->text(), QString("2,5"));
    QVERIFY(other.findChild<QRadioButton*>("derivative2")->isChecked());
    QVERIFY(other.findChild<QCheckBox*>("sendMMF")->isChecked());
}

void DataGenerationTest::refusedValuesBecomeNoticesAndKeepTheSetting_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::newRow("scaling not a number") << "scaling"
                                          << "x";
    // A decimal point is refused just as letters are; only the comma is accepted.
    QTest::newRow("scaling with a point") << "scaling"
                                          << "2.5";
    QTest::newRow("noise level not a number") << "noiseLevel"
                                              << "loud";
}

void DataGenerationTest::refusedValuesBecomeNoticesAndKeepTheSetting() {
    QFETCH(QString, box);
    QFETCH(QString, text);
    Fixture f;
    // Both settings are saved before the edit so that the checks below can show that neither one
    // moved.
    const double scale = f.ws.settings.datascale, level = f.ws.settings.noisevalue;
    QLineEdit* edit = f.find<QLineEdit>(box.toUtf8().constData());
    edit->setText(text);
    // The two boxes are read at different moments: scaling when editing finishes, the noise level
    // when its accept button is clicked.
    if (box == "scaling") {
        emit edit->editingFinished();
    } else {
        f.find<QPushButton>("noiseAccept")->click();
    }
    // Exactly one notice for the refused text, and no second one from the other setting.
    QCOMPARE(f.host.notices.size(), std::size_t{1});
    QCOMPARE(f.ws.settings.datascale, scale);
    QCOMPARE(f.ws.settings.noisevalue, level);
    // The fixture's scaling is 1, and the box is rewritten with that value; the noise level box is
    // not checked this way.
    if (box == "scaling") QCOMPARE(edit->text(), QString("1")); // shows the setting again
}

void DataGenerationTest::generateShowsTimeTraceAndSpectrumAndTheTime() {
    Fixture f;
    f.find<QCheckBox>("isReceiveCoil")->setChecked(true);
    f.find<QCheckBox>("previewTime")->setChecked(true);
    f.find<QCheckBox>("previewSpectrum")->setChecked(true);
    f.find<QCheckBox>("keepForScript")->setChecked(true);
    // A range of 20 gives 21 spectrum bins, as the check below shows.
    f.setSpin("spectrumRange", 20);
    std::vector<PlotSeries> time, spectrum;
    DataRunViews views;
    // The lambdas collect every series the run would show, in place of chart windows; each call
    // adds one entry.
    views.show_time = [&](const PlotSeries& s) { time.push_back(s); };
    views.show_spectrum = [&](const PlotSeries& s) { spectrum.push_back(s); };
    f.group->setViews(views);
    QSignalSpy done(f.group.get(), &DataGenerationGroup::dataGenerated);

    f.find<QPushButton>("generateDataSet")->click();
    QCOMPARE(done.count(), 1);
    // If it fails, the first notice is printed as the failure message.
    QVERIFY2(f.host.notices.empty(), f.host.notices.empty() ? "" : f.host.notices[0].c_str());
    // The counter goes up once for each finished run, starting from 0 (see the test without a
    // receive coil).
    QCOMPARE(f.ws.data_run_state.run_counter, 1);
    QCOMPARE(time.size(), std::size_t{1});
    // The time trace is titled with the receive coil's name followed by "_full".
    QCOMPARE(time[0].title, f.C(f.rx).name + "_full");
    QCOMPARE(time[0].y.size(), std::size_t{256});
    QCOMPARE(spectrum.size(), std::size_t{1});
    QCOMPARE(spectrum[0].y.size(), std::size_t{21}); // bins 0 … 20
    // The drive's first harmonic (25 kHz at SR 1 MHz, N 256: bin 6,4) stands out of bin 0.
    QVERIFY(spectrum[0].y[6] > 0);
    const QString label = f.find<QLabel>("dataTime")->text();
    QVERIFY2(label.startsWith("time: ") && label.endsWith(" ms"), qPrintable(label));
    // "keep for script" without a name keeps the data as "INTERN".
    QVERIFY(FindData(f.ws, "INTERN", false) >= 0);
}

// "generate data set" is a long run: its progress note offers "cancel", which sets the
// data run's cancel flag. A run that finds it set ends with the stop message, keeps and
// writes nothing, and clears the flag for the next run.
void DataGenerationTest::aCancelledDataSetKeepsNothing() {
    Fixture f;
    f.find<QCheckBox>("isReceiveCoil")->setChecked(true);
    f.find<QCheckBox>("keepForScript")->setChecked(true);
    QSignalSpy started(f.group.get(), &DataGenerationGroup::longRunStarted);
    QSignalSpy finished(f.group.get(), &DataGenerationGroup::longRunFinished);
    // Setting the flag before the click has the same effect as pressing "cancel" in the progress
    // note during the run.
    f.ws.data_run_state.cancel = true;
    QTest::mouseClick(f.find<QPushButton>("generateDataSet"), Qt::LeftButton);
    // The long-run signals still come as one start and one finish even though the run is stopped.
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
    QVERIFY(!f.host.notices.empty());
    QCOMPARE(QString::fromStdString(f.host.notices.back()),
             QString("generate_data stopped: nothing written or kept"));
    QVERIFY(FindData(f.ws, "INTERN", false) < 0);
    QVERIFY(!f.ws.data_run_state.cancel);
    // The notices are cleared so that the second run is checked on its own.
    f.host.notices.clear();
    QTest::mouseClick(f.find<QPushButton>("generateDataSet"), Qt::LeftButton);
    QVERIFY2(f.host.notices.empty(), f.host.notices.empty() ? "" : f.host.notices[0].c_str());
    // The flag was cleared by the stopped run, so this run keeps its data.
    QVERIFY(FindData(f.ws, "INTERN", false) >= 0);
}

void DataGenerationTest::generateWithoutAReceiveCoilDoesNothing() {
    Fixture f; // the shown conductor is not a receive coil
    f.find<QPushButton>("generateDataSet")->click();
    // A conductor that is not a receive coil starts no run.
    QCOMPARE(f.ws.data_run_state.run_counter, 0);
    // The run did not start at all: no progress was reported either.
    QVERIFY(f.host.progress.empty());
    // The same holds with no conductor shown.
    f.group->setCoil(-1);
    f.find<QPushButton>("generateDataSet")->click();
    QCOMPARE(f.ws.data_run_state.run_counter, 0);
}

void DataGenerationTest::axisFormatsFromTheTypedPattern_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("format");
    // The number of digits after the point sets the number of places, and the "E" part asks for
    // the scientific form.
    QTest::newRow("scientific, six places") << "#.###### E-0"
                                            << "%.6E";
    QTest::newRow("fixed, three places") << "0.000"
                                         << "%.3f";
    // A pattern without a point gives zero places.
    QTest::newRow("integer") << "0"
                             << "%.0f";
    // A lower-case "e" in the pattern still gives an upper-case %E format.
    QTest::newRow("lower-case exponent") << "0.00e+0"
                                         << "%.2E";
}

void DataGenerationTest::axisFormatsFromTheTypedPattern() {
    QFETCH(QString, typed);
    QFETCH(QString, format);
    // The typed pattern becomes a printf-style format string.
    QCOMPARE(gui::AxisLabelFormat(typed), format);
}

void DataGenerationTest::logarithmicAxisLeavesOutValuesOfZeroAndBelow() {
    GraphWindow::Controls controls;
    controls.logarithmic = true;
    controls.format = true;
    GraphWindow w(nullptr, "FFT preview", controls);
    // The logarithmic switch passed in the controls is on as soon as the window is built.
    QVERIFY(w.Logarithmic()); // on from the start
    // Without a typed pattern the value format is %.6E.
    QCOMPARE(w.ValueFormat(), QString("%.6E"));
    // The values 0 and -1 cannot be shown on a log axis, so only the points with 10 and 1000
    // remain.
    w.SetSeries({PlotSeries{"s", {0, 1, 2, 3}, {0, 10, -1, 1000}}});
    QCOMPARE(w.SeriesPoints("s").size(), std::size_t{2});
    // The window still holds every point it was given; the log axis only leaves some out while it
    // is on.
    w.SetLogarithmic(false); // every value again
    QCOMPARE(w.SeriesPoints("s").size(), std::size_t{4});
    // The check box has the same effect as SetLogarithmic.
    w.findChild<QCheckBox*>("logarithmic")->setChecked(true);
    QCOMPARE(w.SeriesPoints("s").size(), std::size_t{2});
    // The typed pattern takes effect only when "setFormat" is clicked.
    w.findChild<QLineEdit*>("format")->setText("0.00");
    w.findChild<QPushButton*>("setFormat")->click();
    QCOMPARE(w.ValueFormat(), QString("%.2f"));
}

void DataGenerationTest::replacedSeriesKeepsTheOthers() {
    GraphWindow w;
    w.ReplaceSeries(PlotSeries{"a_full", {0, 1}, {1, 2}});
    w.ReplaceSeries(PlotSeries{"b_full", {0, 1}, {3, 4}});
    // A series with a title already present replaces that series' points instead of adding a
    // second series.
    w.ReplaceSeries(PlotSeries{"a_full", {0, 1, 2}, {5, 6, 7}});
    QCOMPARE(w.SeriesCount(), 2);
    QCOMPARE(w.SeriesPoints("a_full").size(), std::size_t{3});
    QCOMPARE(w.SeriesPoints("b_full").size(), std::size_t{2});
    w.RemoveSeries("b_full");
    QCOMPARE(w.SeriesCount(), 1);
    // AppendPoint creates the series the first time it sees the title, then adds to it.
    w.AppendPoint("live", 0, 1);
    w.AppendPoint("live", 1, 2);
    QCOMPARE(w.SeriesPoints("live").size(), std::size_t{2});
}

void DataGenerationTest::smDialogBuildsTheLineByTypeAndCancelEmptiesIt() {
    Fixture f;
    gui::SMSettingsDialog dialog(f.ws);
    // TWSM with "mode1" = "left" and "mode2" = "Im": the line ends in 2 2.
    SMDialogValues v;
    v.type = kTWSM;
    v.text1 = "25000";
    // The comma text comes back in the line as "26000,5", with the trailing zero dropped.
    v.text2 = "26000,50";
    v.mode1 = 2;
    v.mode2 = 2;
    dialog.SetValues(v);
    QVERIFY(dialog.findChild<QComboBox*>("mode1")->isVisibleTo(&dialog));
    dialog.AcceptValues();
    QCOMPARE(dialog.Result().settings_line, std::string("TWSM 15 35 15 15 25000 26000,5 2 2"));
    // With no subdirectory given the result is "ARSM_type\\"; a given one gets a backslash added
    // after it (see "out" below).
    QCOMPARE(dialog.Result().subdirectory, std::string("ARSM_type\\"));
    // ARSM: the parameter text as typed, the tester and the ordering shown, no spin boxes.
    v = SMDialogValues{};
    v.type = kARSM;
    v.text1 = "2 1 1 x 1 2 0 0 0 0";
    v.subdirectory = "out";
    dialog.SetValues(v);
    QVERIFY(!dialog.findChild<QSpinBox*>("imgX")->isVisibleTo(&dialog));
    QVERIFY(dialog.findChild<QPushButton*>("arsmTester")->isVisibleTo(&dialog));
    QVERIFY(dialog.findChild<QComboBox*>("ordering")->isVisibleTo(&dialog));
    dialog.AcceptValues();
    QCOMPARE(dialog.Result().settings_line, std::string("ARSM 2 1 1 x 1 2 0 0 0 0"));
    QCOMPARE(dialog.Result().subdirectory, std::string("out\\"));
    // FTSM hides the text boxes; a text that is no number is a notice, nothing accepted.
    v.type = kFT1F;
    // A decimal point makes the text no number here, so the dialog raises one notice and accepts
    // nothing.
    v.text1 = "12.5";
    dialog.SetValues(v);
    QVERIFY(!dialog.findChild<QLineEdit*>("text2")->isVisibleTo(&dialog));
    dialog.AcceptValues();
    QCOMPARE(f.host.notices.size(), std::size_t{1});
    // The result from the accepted ARSM values is kept unchanged.
    QCOMPARE(dialog.Result().settings_line, std::string("ARSM 2 1 1 x 1 2 0 0 0 0"));
    // Cancel empties the line, so no run starts.
    QTimer::singleShot(0, &dialog, [&] { dialog.findChild<QPushButton*>("cancel")->click(); });
    QVERIFY(dialog.Ask(-1).settings_line.empty());
}

void DataGenerationTest::smDialogAidsShowTheEngineTexts() {
    Fixture f;
    gui::SMSettingsDialog dialog(f.ws);
    // The help box is filled as soon as the dialog is built.
    QVERIFY(!dialog.findChild<QPlainTextEdit*>("help")->toPlainText().isEmpty());
    // One formula mapping every (x, y, z) to one bin: one distinct frequency.
    dialog.findChild<QLineEdit*>("text1")->setText("2 2 1 7 1 2 1 2 0 0");
    dialog.findChild<QPushButton*>("testFrequencies")->click();
    QCOMPARE(dialog.findChild<QLabel*>("testerResult")->text(),
             QString("SM.m:4 SM.n:2x1=2  exp:4 double:3"));
    QCOMPARE(dialog.findChild<QListWidget*>("testerList")->count(), 1);
    // "get SM settings" with no ensemble chosen.
    dialog.findChild<QComboBox*>("mnpNotes")->setCurrentIndex(-1);
    dialog.findChild<QPushButton*>("getSMSettings")->click();
    QCOMPARE(dialog.findChild<QLabel*>("proposal")->text(), QString("select a valid MNP"));
    // Set ORBWEAVE_SM_DIALOG_PNG to a file name to look at the dialog.
    const QString png = qEnvironmentVariable("ORBWEAVE_SM_DIALOG_PNG");
    // The picture is saved only when the environment variable is set; without it the test ends
    // after the checks above.
    if (!png.isEmpty()) {
        dialog.findChild<QPushButton*>("arsmTester")->click();
        dialog.resize(dialog.sizeHint());
        QVERIFY(dialog.grab().save(png));
    }
}

void DataGenerationTest::calcSFSMKeepsSpectraAndClearMemEmptiesThem() {
    Fixture f;
    f.find<QCheckBox>("isReceiveCoil")->setChecked(true);
    f.find<QCheckBox>("keepForScript")->setChecked(true);
    // The kind is chosen by index, using the constant as that index.
    f.find<QComboBox>("smKind")->setCurrentIndex(kSMFourierData);
    QSignalSpy started(f.group.get(), &DataGenerationGroup::longRunStarted);
    QSignalSpy finished(f.group.get(), &DataGenerationGroup::longRunFinished);
    f.find<QPushButton>("calcSFSM")->click();
    QVERIFY2(f.host.notices.empty(), f.host.notices.empty() ? "" : f.host.notices[0].c_str());
    QCOMPARE(f.host.questions.size(), std::size_t{1}); // "Confirmation"
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
    // Each entry is one spectrum.
    QCOMPARE(f.ws.memory.sf_data.size(), std::size_t{4}); // one spectrum per particle
    QVERIFY(f.find<QPushButton>("clearMem")->isEnabled());
    // The label reads rows x length, and 256 is the data size set in the fixture.
    QCOMPARE(f.find<QLabel>("clearMemLabel")->text(), QString("size=4x256"));
    f.find<QPushButton>("clearMem")->click();
    QVERIFY(f.ws.memory.sf_data.empty());
    QCOMPARE(f.find<QLabel>("clearMemLabel")->text(), QString("size=0x0"));
    QVERIFY(!f.find<QPushButton>("clearMem")->isEnabled());
    // "clearMem" also unchecks "keepForScript".
    QVERIFY(!f.find<QCheckBox>("keepForScript")->isChecked());
}

void DataGenerationTest::calcSFSMRunsTheAcceptedSettingsOnly() {
    Fixture f;
    f.find<QCheckBox>("isReceiveCoil")->setChecked(true);
    f.find<QCheckBox>("keepForScript")->setChecked(true);
    int asked = 0;
    // A default state has an empty settings line, and the group treats that as a cancelled dialog
    // and computes nothing.
    SMDialogState answer; // first: cancelled
    // Replaces the settings dialog, so the test decides each answer and counts how many times it
    // is asked.
    f.group->ask_settings = [&] {
        ++asked;
        return answer;
    };
    f.find<QPushButton>("calcSFSM")->click();
    QCOMPARE(asked, 1);
    QVERIFY(f.ws.memory.sf_data.empty());
    // FTSM over bins 1 … 3: three complex values per voxel.
    answer.settings_line = "FTSM 2 2 1 3";
    f.find<QPushButton>("calcSFSM")->click();
    QVERIFY2(f.host.notices.empty(), f.host.notices.empty() ? "" : f.host.notices[0].c_str());
    QCOMPARE(f.ws.memory.sf_data.size(), std::size_t{4});
    QCOMPARE(f.ws.memory.sf_data[0].size(), std::size_t{3});
    // The system matrix info records the kind of settings that were run.
    QCOMPARE(f.ws.system_matrix.info._type, std::string("FTSM"));
}

QTEST_MAIN(DataGenerationTest)
#include "data_generation_test.moc"
