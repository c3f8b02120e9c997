// The "Script" tab driven through its widgets on the offscreen platform: runs and their
// log, the slot files, autorun, abort, interrupt / next, the command hints and the memory
// tab.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/file_io.h"
#include "gui/script_tab.h"
#include "model/workspace.h"
#include "scripting/command_reference.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace orbweave;
using orbweave::gui::ScriptTab;

namespace {

// Gives the workspace's own record of a slot, so tests can check what the tab wrote back from its
// editors; the int index is cast for the container subscript.
ScriptSlot& SlotOf(Workspace& ws, int slot) {
    return ws.scripting.editors[static_cast<std::size_t>(slot)];
}

// Each test builds a fresh fixture: the temporary directory is the project folder, and the
// recording host supplies queued answers and records questions, message boxes and plot clears.
struct Fixture {
    QTemporaryDir dir;
    RecordingHost host;
    // The workspace is built from the host, so `host` must stay declared above `ws`; members are
    // initialised in declaration order.
    Workspace ws{host};
    // Declared last, so the tab is destroyed first, before the workspace it was built on.
    std::unique_ptr<ScriptTab> tab;

    Fixture() {
        // Both folders end in "/", so later code can append names such as "sub" or "top.orbs"
        // directly.
        ws.folders.project = dir.path().toStdString() + "/";
        ws.folders.script = dir.path().toStdString() + "/Script/";
        std::filesystem::create_directories(ws.folders.script);
        // The tab is made only after the folders are set and the Script folder exists.
        tab = std::make_unique<ScriptTab>(ws);
        tab->resize(410, 850);
        // Showing the tab is needed for every isVisible() check below; a child never counts as
        // visible while its window is hidden.
        tab->show();
    }
    // Switching the slot tab first also moves `selected_slot`, so a following Go() runs the slot
    // just filled.
    void setScript(int slot, const QString& text) {
        tab->SlotTabs()->setCurrentIndex(slot);
        tab->Editor(slot)->setPlainText(text);
    }
    // Reads column 0 of every row in the log view's model, top to bottom.
    QStringList log() const {
        QStringList out;
        const QAbstractItemModel* m = tab->LogView()->model();
        for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, 0).data().toString();
        return out;
    }
    QStringList memory() const {
        QStringList out;
        for (int r = 0; r < tab->MemoryList()->count(); ++r)
            out << tab->MemoryList()->item(r)->text();
        return out;
    }
    // The value of parameter `name` (upper case), NaN when there is none.
    double param(const std::string& name) const {
        // Returns the first match; script names arrive upper-cased, so "param b" is looked up as
        // "B".
        for (const TSParam& p : ws.memory.params)
            if (p.name == name) return p.value;
        // NaN marks "never set"; callers test it with std::isnan, since NaN never compares equal
        // to anything.
        return std::nan("");
    }
    // Joins a name onto the temporary root, not onto the Script folder.
    std::string path(const std::string& name) const {
        return dir.path().toStdString() + "/" + name;
    }
};

// Sends a drag-enter and then a drop at the same point, in the order of a real drag, both
// synchronously; the mime data lives on the stack for both events.
void Drop(QWidget* target, const QString& file) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

} // namespace

// QTEST_MAIN runs each private slot as a test; a slot with a `_data` twin runs once for each row
// that twin adds.
class ScriptTabTest : public QObject {
    Q_OBJECT

private slots:
    void goRunsTheSelectedSlotAndShowsItsLog();
    void aSelectionRunsAlone();
    void showScriptCmdsLogsEveryLine();
    void clearScriptAsks_data();
    void clearScriptAsks();
    void saveAndLoadRoundTrip();
    void droppedScriptFilesLoad();
    void scriptFolderChoice();
    void autorunRepeatsAndIsRefusedWhileRunning();
    void abortStopsAnEndlessRepeat_data();
    void abortStopsAnEndlessRepeat();
    void interruptWaitsForNextOrAbort_data();
    void interruptWaitsForNextOrAbort();
    void hintsFollowTheCaretLine();
    void memoryTabListsAndClears();
    void panelsAndLayoutToggles();
};

// Slot 0 sets a=1, but slot 1 is selected and sets a=2 on its own, so b = 2*3 = 6; this shows that
// only the selected slot ran.
void ScriptTabTest::goRunsTheSelectedSlotAndShowsItsLog() {
    Fixture f;
    QCOMPARE(f.tab->SlotTabs()->count(), 5);
    QCOMPARE(f.tab->SlotTabs()->tabText(0), QString("script1"));
    QCOMPARE(f.tab->SlotTabs()->tabText(4), QString("cmd-settings"));
    f.setScript(0, "param a 1");
    f.setScript(1, "param a 2\nparam b &&a*3\nshow_param b");
    QCOMPARE(f.ws.scripting.selected_slot, 1);
    // The spies are attached before the click, and both counts are already 1 right after it, so
    // the whole run finishes inside the click.
    QSignalSpy started(f.tab.get(), &ScriptTab::runStarted);
    QSignalSpy finished(f.tab.get(), &ScriptTab::runFinished);
    QTest::mouseClick(f.tab->GoButton(), Qt::LeftButton);

    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(f.param("B"), 6.0);
    const QStringList log = f.log();
    QVERIFY2(log.size() >= 2, qPrintable(log.join(" | ")));
    // The first log line is the elapsed-time line, such as "elapsed time: 3 ms".
    QVERIFY2(log.front().startsWith("elapsed time: ") && log.front().endsWith(" ms"),
             qPrintable(log.front()));
    QVERIFY2(log.contains("B -> 6"), qPrintable(log.join(" | ")));
    // The memory list is refreshed after the run.
    QVERIFY(f.memory().contains(" *** params *** "));
    QVERIFY(f.memory().contains("B -> 6"));

    // "go" belongs to the script slots only.
    f.tab->SlotTabs()->setCurrentIndex(3);
    // Index 3 is not a script slot: Go is disabled there and no slot is selected.
    QVERIFY(!f.tab->GoButton()->isEnabled());
    QCOMPARE(f.ws.scripting.selected_slot, -1);
    f.tab->SlotTabs()->setCurrentIndex(2);
    QVERIFY(f.tab->GoButton()->isEnabled());

    // An error stops the run with the engine's messages in the log.
    f.setScript(2, "param c 1\nno_such_command\nparam c 2");
    f.tab->Go();
    QCOMPARE(f.param("C"), 1.0);
    QVERIFY2(f.log().contains("!script stopped @[1]! (script3, line 2)"),
             qPrintable(f.log().join(" | ")));
    QVERIFY(f.log().contains("script aborted by error"));
}

// Only the selected text runs; the other lines must leave no parameter behind.
void ScriptTabTest::aSelectionRunsAlone() {
    Fixture f;
    f.setScript(0, "param a 1\nparam b 2\nparam c 3");
    QTextCursor cursor = f.tab->Editor(0)->textCursor();
    // "param a 1\n" is 10 characters long, so position 10 is the first character of the second
    // line, and EndOfBlock with KeepAnchor selects exactly "param b 2".
    cursor.setPosition(10); // the start of "param b 2"
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    f.tab->Editor(0)->setTextCursor(cursor);
    f.tab->Go();
    QVERIFY(std::isnan(f.param("A")));
    QCOMPARE(f.param("B"), 2.0);
    QVERIFY(std::isnan(f.param("C")));
    QVERIFY2(f.log().contains("execute | param b 2"), qPrintable(f.log().join(" | ")));
    // The editor still holds the whole script.
    QCOMPARE(SlotOf(f.ws, 0).lines.size(), std::size_t{3});
}

void ScriptTabTest::showScriptCmdsLogsEveryLine() {
    Fixture f;
    f.setScript(0, "param a 1\nparam a 2");
    f.tab->Go();
    // With "show script commands" off, the script lines themselves are not logged.
    QVERIFY(!f.log().contains("param a 2"));
    f.tab->ShowCommandsBox()->setChecked(true);
    QVERIFY(f.ws.memory.show_script_cmds);
    f.tab->Go();
    QVERIFY2(f.log().contains("param a 1") && f.log().contains("param a 2"),
             qPrintable(f.log().join(" | ")));
    // "showmode (disabled saving)" drops the saving lines before the run.
    f.tab->ShowmodeBox()->setChecked(true);
    QVERIFY(f.ws.scripting.showmode);
    f.setScript(0, "param a 3\nscreenshot shot1");
    f.tab->Go();
    // The check ignores case, so neither the raw line nor an upper-cased echo of "shot1" can
    // appear; A=3 shows the rest of the script still ran.
    QVERIFY(!f.log().join('\n').contains("shot1", Qt::CaseInsensitive));
    QCOMPARE(f.param("A"), 3.0);
}

void ScriptTabTest::clearScriptAsks_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("no keeps the script") << false;
    QTest::newRow("yes empties the slot") << true;
}

// Saving first gives the slot a file name, so the label can be checked on both answers; "kept" is
// saved under the label "kept.orbs".
void ScriptTabTest::clearScriptAsks() {
    QFETCH(bool, yes);
    Fixture f;
    f.setScript(1, "param a 1");
    QVERIFY(f.tab->SaveFile(1, f.path("kept")));
    // The queued answer is the reply to the question the clear button asks.
    f.host.answers = {yes};
    QTest::mouseClick(f.tab->findChild<QPushButton*>("clearScript"), Qt::LeftButton);
    QCOMPARE(f.host.questions.back(), std::string("Delete script?"));
    if (yes) {
        QVERIFY(f.tab->Editor(1)->toPlainText().isEmpty());
        QCOMPARE(f.tab->SlotLabel(1)->text(), QString("<scriptname>"));
        // A "yes" also clears the slot's file name in the workspace, not just the editor and the
        // label.
        QVERIFY(SlotOf(f.ws, 1).file_name.empty());
    } else {
        QCOMPARE(f.tab->Editor(1)->toPlainText(), QString("param a 1"));
        QCOMPARE(f.tab->SlotLabel(1)->text(), QString("kept.orbs"));
    }
}

void ScriptTabTest::saveAndLoadRoundTrip() {
    Fixture f;
    // The loop adds i = 1..4 to s, so s = 0+1+2+3+4 = 10 after the run; the text has 5 lines, and
    // so does the saved file.
    const QString text = "// sum\nparam s 0\nloop i 1 4\nparam s &&s+&&i\nendloop i";
    f.setScript(0, text);
    QCOMPARE(f.tab->SlotLabel(0)->text(), QString("<scriptname>"));
    // The extension is forced to .orbs.
    QVERIFY(f.tab->SaveFile(0, f.path("sum.txt")));
    QVERIFY(std::filesystem::exists(f.path("sum.orbs")));
    QCOMPARE(f.tab->SlotLabel(0)->text(), QString("sum.orbs"));
    QCOMPARE(ReadTextLines(f.path("sum.orbs")).size(), std::size_t{5});

    // The file is loaded into a different slot, which shows that text and label come from the file
    // and not from slot 0.
    QVERIFY(f.tab->LoadFile(f.path("sum.orbs"), 2));
    QCOMPARE(f.tab->Editor(2)->toPlainText(), text);
    QCOMPARE(f.tab->SlotLabel(2)->text(), QString("sum.orbs"));
    f.tab->SlotTabs()->setCurrentIndex(2);
    f.tab->Go();
    QCOMPARE(f.param("S"), 10.0);

    // A missing file changes nothing and says so.
    QVERIFY(!f.tab->LoadFile(f.path("missing.orbs"), 2));
    QCOMPARE(f.host.message_boxes.back(),
             std::string("cannot find scripting-file [missing.orbs]!"));
    QCOMPARE(f.tab->Editor(2)->toPlainText(), text);
}

void ScriptTabTest::droppedScriptFilesLoad() {
    Fixture f;
    WriteTextLines(f.path("dropped.orbs"), {"param d 4"});
    WriteTextLines(f.path("notes.txt"), {"param d 5"});
    f.setScript(1, "param x 1");
    // Drops go to the editor's viewport, which is the widget that receives its drag events; the
    // ".txt" file is ignored and the editor is unchanged.
    Drop(f.tab->Editor(1)->viewport(), QString::fromStdString(f.path("notes.txt")));
    QCOMPARE(f.tab->Editor(1)->toPlainText(), QString("param x 1"));
    Drop(f.tab->Editor(1)->viewport(), QString::fromStdString(f.path("dropped.orbs")));
    QCOMPARE(f.tab->Editor(1)->toPlainText(), QString("param d 4"));
    QCOMPARE(f.tab->SlotLabel(1)->text(), QString("dropped.orbs"));
    // A dropped ".orbs" file updates the editor, the label and the slot's stored lines.
    QCOMPARE(SlotOf(f.ws, 1).lines, std::vector<std::string>{"param d 4"});
}

void ScriptTabTest::scriptFolderChoice() {
    Fixture f;
    std::filesystem::create_directories(f.ws.folders.script + "sub");
    WriteTextLines(f.ws.folders.script + "top.orbs", {"param t 1"});
    WriteTextLines(f.ws.folders.script + "sub/inner.orbs", {"param u 2"});
    // The refresh lists the Script folder recursively: "<select>" first, then the files with "\\"
    // between folder and file name, so "sub\\inner.orbs" sorts before "top.orbs".
    QTest::mouseClick(f.tab->findChild<QPushButton*>("updateChoice"), Qt::LeftButton);
    QComboBox* choice = f.tab->ScriptChoice();
    QCOMPARE(choice->count(), 3);
    QCOMPARE(choice->itemText(0), QString("<select>"));
    QCOMPARE(choice->itemText(1), QString("sub\\inner.orbs"));
    QCOMPARE(choice->itemText(2), QString("top.orbs"));

    f.tab->SlotTabs()->setCurrentIndex(1);
    choice->setCurrentIndex(0);
    // Index 0 is only the "<select>" placeholder, so loading from it leaves the slot empty.
    f.tab->LoadChosen(); // "<select>" loads nothing
    QVERIFY(f.tab->Editor(1)->toPlainText().isEmpty());
    choice->setCurrentIndex(1);
    QTest::mouseClick(f.tab->findChild<QPushButton*>("loadChosen"), Qt::LeftButton);
    QCOMPARE(f.tab->Editor(1)->toPlainText(), QString("param u 2"));
    // A file from a subfolder is labelled by its file name only.
    QCOMPARE(f.tab->SlotLabel(1)->text(), QString("inner.orbs"));
}

void ScriptTabTest::autorunRepeatsAndIsRefusedWhileRunning() {
    Fixture f;
    QSpinBox* interval = f.tab->IntervalBox(0);
    // The interval box allows 100 to 10000 ms and starts at 1000.
    QCOMPARE(interval->minimum(), 100);
    QCOMPARE(interval->maximum(), 10000);
    QCOMPARE(interval->value(), 1000);

    // Each run sleeps longer than the interval: timer events arrive during runs.
    f.setScript(0, "sleep 150\nparam n 0");
    // `depth` counts runs in progress; `deepest` records the most runs that were ever in progress
    // at once.
    int depth = 0, deepest = 0, runs = 0;
    connect(f.tab.get(), &ScriptTab::runStarted, [&] {
        deepest = std::max(deepest, ++depth);
        ++runs;
    });
    connect(f.tab.get(), &ScriptTab::runFinished, [&] { --depth; });

    // An explicit timer event during a run is refused.
    bool refused = false;
    // The shot fires at 60 ms, during the 150 ms sleep, only if the run processes events while
    // sleeping; AutorunTick returns false while a run is in progress, and runs stays 1.
    QTimer::singleShot(60, [&] { refused = !f.tab->AutorunTick(0); });
    f.tab->Go();
    QVERIFY(refused);
    QCOMPARE(runs, 1);

    f.setScript(0, "sleep 150\nparam n &&n+1");
    // A 100 ms interval is shorter than the 150 ms sleep, so ticks keep arriving while runs are in
    // progress.
    interval->setValue(100);
    f.tab->AutorunBox(0)->setChecked(true);
    QVERIFY(SlotOf(f.ws, 0).autorun);
    QVERIFY(f.tab->AutorunTimer(0)->isActive());
    QCOMPARE(f.tab->AutorunTimer(0)->interval(), 100);
    // Polled for up to 20 s until at least four runs have started.
    QTRY_VERIFY_WITH_TIMEOUT(runs >= 4, 20000);
    f.tab->AutorunBox(0)->setChecked(false);
    QVERIFY(!f.tab->AutorunTimer(0)->isActive());
    QVERIFY(!SlotOf(f.ws, 0).autorun);
    // A depth of 1 means no tick ever started a run inside another run.
    QCOMPARE(deepest, 1);
    QTRY_COMPARE(depth, 0);
    // Every run went through; the memory is kept from run to run.
    QCOMPARE(f.param("N"), static_cast<double>(runs - 1));
    const int after = runs;
    // With autorun off, 300 ms without a new run shows that the timer is really stopped.
    QTest::qWait(300);
    QCOMPARE(runs, after);
}

void ScriptTabTest::abortStopsAnEndlessRepeat_data() {
    QTest::addColumn<bool>("high_responsibility");
    // The row names give how often the run processes events: every 4096 lines, or after every
    // line.
    QTest::newRow("events every 4096 lines") << false;
    QTest::newRow("events every line") << true;
}

void ScriptTabTest::abortStopsAnEndlessRepeat() {
    QFETCH(bool, high_responsibility);
    Fixture f;
    f.tab->HighResponsibilityBox()->setChecked(high_responsibility);
    QCOMPARE(f.ws.scripting.high_responsibility, high_responsibility);
    // "0>1" never holds, so the repeat loop never ends without an abort.
    f.setScript(0, "param k 0\nrepeat r\nparam k &&k+1\nUntil r 0>1");
    // This shot fires only because the endless run processes events; clicking abort must end the
    // run within those events.
    QTimer::singleShot(300, [&] {
        QVERIFY(f.tab->Running());
        QTest::mouseClick(f.tab->AbortButton(), Qt::LeftButton);
    });
    // Should "abort" not reach the run, this ends it and fails below.
    bool forced = false;
    QTimer::singleShot(20000, [&] {
        if (!f.tab->Running()) return;
        forced = true;
        // Setting the flag directly ends the run without the button, so Go() returns and the test
        // fails on `forced` instead of hanging.
        f.ws.scripting.AbortRequested = true;
    });
    f.tab->Go();
    QVERIFY(!forced);
    QVERIFY(!f.tab->Running());
    // K > 0 shows the loop really ran before the abort.
    QVERIFY(f.param("K") > 0);
    QVERIFY2(f.log().contains("script aborted by user"), qPrintable(f.log().join(" | ")));
}

void ScriptTabTest::interruptWaitsForNextOrAbort_data() {
    QTest::addColumn<bool>("next");
    QTest::newRow("next goes on") << true;
    QTest::newRow("abort ends the run") << false;
}

void ScriptTabTest::interruptWaitsForNextOrAbort() {
    QFETCH(bool, next);
    Fixture f;
    // The run stops at "interrupt" with A=1; "param a 2" runs only if "next" is clicked.
    f.setScript(0, "param a 1\ninterrupt\nparam a 2");
    QVERIFY(!f.tab->NextButton()->isEnabled());
    bool waited = false;
    QTimer::singleShot(100, [&] {
        // Everything is checked from inside the paused run: the waiting flag, the enabled next
        // button, A still 1, and the log line.
        waited = f.ws.scripting.WaitingForNext && f.tab->NextButton()->isEnabled() &&
                 f.param("A") == 1.0 && f.log().contains("interrupt: waiting for next");
        // A second run is refused while the first waits.
        f.tab->Go();
        QTest::mouseClick(next ? f.tab->NextButton() : f.tab->AbortButton(), Qt::LeftButton);
    });
    f.tab->Go();
    QVERIFY(waited);
    // The nested Go() from the shot is refused, and its only trace is this one message box.
    QCOMPARE(f.host.message_boxes, std::vector<std::string>{"script is still running..."});
    // After the run, for either button, next is disabled again and the waiting flag is cleared.
    QVERIFY(!f.tab->NextButton()->isEnabled());
    QVERIFY(!f.ws.scripting.WaitingForNext);
    QCOMPARE(f.param("A"), next ? 2.0 : 1.0);
    QCOMPARE(f.log().contains("script aborted by user"), !next);
}

void ScriptTabTest::hintsFollowTheCaretLine() {
    Fixture f;
    f.tab->SlotTabs()->setCurrentIndex(0);
    QPlainTextEdit* editor = f.tab->Editor(0);
    QListWidget* hints = f.tab->HintPanel()->List();
    // The hint panel stays hidden until something is typed.
    QVERIFY(!f.tab->HintPanel()->isVisible());

    QTest::keyClicks(editor, "param");
    QVERIFY(f.tab->HintPanel()->isVisible());
    QStringList shown;
    for (int r = 0; r < hints->count(); ++r) shown << hints->item(r)->text();
    QStringList expected;
    for (const std::string& l : FindCommandHints(f.ws, "param").lines)
        expected << QString::fromStdString(l);
    // The panel lists exactly the lines FindCommandHints gives for the caret line, in the same
    // order.
    QCOMPARE(shown, expected);
    const int row = static_cast<int>(shown.indexOf("param <+(&&)parametername> <value[double]>"));
    QVERIFY(row >= 0);
    // The row after a syntax line starting with "?" is its explanation.
    QVERIFY(shown.value(row + 1).startsWith("?")); // its explanation comes along

    // Double-click: the caret line becomes the hint.
    hints->scrollToItem(hints->item(row));
    const QRect rect = hints->visualItemRect(hints->item(row));
    // A real double-click: a click, then the second press that makes it double.
    const QPoint at(10, rect.center().y());
    QTest::mouseClick(hints->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(hints->viewport(), Qt::LeftButton, {}, at);
    // The whole caret line, "param" here, is replaced by the hint, the panel hides and the slot
    // still holds one line.
    QCOMPARE(editor->toPlainText(), QString("param <+(&&)parametername> <value[double]>"));
    QVERIFY(!f.tab->HintPanel()->isVisible());
    QCOMPARE(SlotOf(f.ws, 0).lines.size(), std::size_t{1});

    // Escape hides the panel; an empty caret line too.
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "loop");
    QVERIFY(f.tab->HintPanel()->isVisible());
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(!f.tab->HintPanel()->isVisible());
    // Escape hides the panel only until the next key press.
    QTest::keyClicks(editor, "x");
    QVERIFY(f.tab->HintPanel()->isVisible());
    // Five backspaces remove "loopx", leaving an empty caret line, and that hides the panel.
    for (int i = 0; i < 5; ++i) QTest::keyClick(editor, Qt::Key_Backspace);
    QVERIFY(!f.tab->HintPanel()->isVisible());

    // "exec NAME" shows the called script after the hints; "edit" opens it.
    WriteTextLines(f.path("called.orbs"), {"param z &&z+1"});
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "exec called");
    QStringList exec_hints;
    for (int r = 0; r < hints->count(); ++r) exec_hints << hints->item(r)->text();
    // In the hint list the called script's "&&" shows as "&&&&", while the editor opened by "edit"
    // holds the file's text unchanged.
    QVERIFY2(exec_hints.contains("param z &&&&z+1"), qPrintable(exec_hints.join(" | ")));
    QPushButton* edit = f.tab->HintPanel()->EditButton();
    QVERIFY(edit->isVisible());
    QVERIFY(!f.tab->HintPanel()->CalledEditor()->isVisible());
    QTest::mouseClick(edit, Qt::LeftButton);
    QVERIFY(f.tab->HintPanel()->CalledEditor()->isVisible());
    QCOMPARE(f.tab->HintPanel()->CalledEditor()->toPlainText(), QString("param z &&z+1"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(!f.tab->HintPanel()->isVisible());
    QTest::keyClicks(editor, " ");
    // Once the panel has been hidden, typing does not bring back the called-script editor.
    QVERIFY(!f.tab->HintPanel()->CalledEditor()->isVisible());

    // Without "autofill" no hints appear, and switching it off hides them.
    QTest::keyClicks(editor, "param");
    QVERIFY(f.tab->HintPanel()->isVisible());
    f.tab->AutofillBox()->setChecked(false);
    QVERIFY(!f.ws.scripting.autofill);
    QVERIFY(!f.tab->HintPanel()->isVisible());
    // With autofill off, typing no longer brings up the panel.
    QTest::keyClicks(editor, "x");
    QVERIFY(!f.tab->HintPanel()->isVisible());
}

void ScriptTabTest::memoryTabListsAndClears() {
    Fixture f;
    // One conductor is added before the run, so that the two clear buttons can be told apart by
    // whether it survives.
    AddConductor(f.ws, "Wire 2 20");
    f.setScript(0, "param p 2\nData d 100 x");
    f.tab->Go();
    f.tab->SlotTabs()->setCurrentIndex(3);
    QVERIFY(f.memory().contains("P -> 2"));
    // Data "d" with 100 points shows in the memory list next to the parameter.
    QVERIFY(f.memory().contains("D -> 100 0 <0,0>"));

    // "refresh" shows what changed meanwhile.
    f.ws.memory.params.push_back({"Q", 7});
    QTest::mouseClick(f.tab->findChild<QPushButton*>("refreshMemory"), Qt::LeftButton);
    QVERIFY(f.memory().contains("Q -> 7"));

    QTest::mouseClick(f.tab->findChild<QPushButton*>("clearMemory"), Qt::LeftButton);
    QVERIFY(f.ws.memory.params.empty() && f.ws.memory.data.empty());
    QVERIFY(!f.memory().contains("P -> 2"));
    // "clear memory" empties parameters and data but keeps the conductor.
    QCOMPARE(f.ws.conductors.size(), std::size_t{1});

    f.setScript(0, "param p 3");
    f.tab->Go();
    // The spy is made after the run, so it counts only what "clear all" emits.
    QSignalSpy cleared(f.tab.get(), &ScriptTab::sceneCleared);
    f.tab->SlotTabs()->setCurrentIndex(3);
    QTest::mouseClick(f.tab->findChild<QPushButton*>("clearAll"), Qt::LeftButton);
    QCOMPARE(cleared.count(), 1);
    QVERIFY(f.ws.conductors.empty());
    QVERIFY(f.ws.memory.params.empty());
    // "clear all" also empties the conductors and the parameters, and asks the host once to clear
    // the plot.
    QCOMPARE(f.host.plot_clears, 1);
    QVERIFY(!f.memory().contains("P -> 3"));
}

void ScriptTabTest::panelsAndLayoutToggles() {
    Fixture f;
    auto* math = f.tab->findChild<QPushButton*>("mathParser");
    // The "mathParser" button toggles the formula help: open, closed, then open again for the
    // close button.
    QTest::mouseClick(math, Qt::LeftButton);
    QVERIFY(f.tab->FormulaHelp()->isVisible());
    const QStringList help = f.tab->FormulaHelp()->Text().split('\n');
    // The help text has 26 lines, from "Operators: " to the sampling-rate line.
    QCOMPARE(help.size(), 26);
    QCOMPARE(help.front(), QString("Operators: "));
    QCOMPARE(help[6], QString("  ln, lg, lb\t ->  ln=ln | lg=ln/ln(10) | lb=ln/ln(2)"));
    QCOMPARE(help.back(), QString("  SR_ -> 360/global_samplingrate"));
    QTest::mouseClick(math, Qt::LeftButton);
    QVERIFY(!f.tab->FormulaHelp()->isVisible());
    QTest::mouseClick(math, Qt::LeftButton);
    QTest::mouseClick(f.tab->FormulaHelp()->findChild<QPushButton*>("closeFormulaHelp"),
                      Qt::LeftButton);
    QVERIFY(!f.tab->FormulaHelp()->isVisible());

    QSignalSpy widen(f.tab.get(), &ScriptTab::widenToggled);
    // Each click flips the arrow text and emits widenToggled with the new state: first true, then
    // false.
    QTest::mouseClick(f.tab->WidenButton(), Qt::LeftButton);
    QCOMPARE(f.tab->WidenButton()->text(), QString("<<"));
    QTest::mouseClick(f.tab->WidenButton(), Qt::LeftButton);
    QCOMPARE(f.tab->WidenButton()->text(), QString(">>"));
    QCOMPARE(widen.count(), 2);
    QCOMPARE(widen[0][0].toBool(), true);
    QCOMPARE(widen[1][0].toBool(), false);

    QSignalSpy graph(f.tab.get(), &ScriptTab::showGraphRequested);
    QTest::mouseClick(f.tab->findChild<QPushButton*>("showGraph"), Qt::LeftButton);
    QCOMPARE(graph.count(), 1);

    // "cmd-settings" shows the command reference.
    const QStringList reference = f.tab->Reference()->toPlainText().split('\n');
    // The "cmd-settings" view holds one line for each entry of CommandReference(), starting with
    // "<commands>".
    QCOMPARE(reference.size(), static_cast<qsizetype>(CommandReference().size()));
    QCOMPARE(reference.front(), QString("<commands>"));
}

QTEST_MAIN(ScriptTabTest)
#include "script_tab_test.moc"
