/*
 * Runs the scripting language end to end against a Workspace built on a RecordingHost, which
 * records message boxes, progress updates and plot calls so a test can check what a run showed.
 * Most tests hand lines to RunScriptLines, or put them in an editor slot and call RunScriptSlot.
 * They then check the returned ScriptEnd and the workspace memory: parameters, strings, data sets
 * and the log. Script files are written into TempFolder directories set as the project or script
 * folder, where exec and loading look them up. Table-driven cases call ClearMemory or ClearAll
 * between entries because memory and scene carry over from one run to the next in the same
 * workspace.
 */
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/text_split.h"
#include "io/script_files.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "scripting/clear_all.h"
#include "scripting/command_reference.h"
#include "scripting/script_commands.h"
#include "scripting/script_limits.h"
#include "scripting/script_runner.h"
#include "signals/receive.h"

#include "mdf_read.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orbweave {
namespace {

using test::TempFolder;

// A temporary folder that exists.
std::string Made(const TempFolder& f) {
    // The folder is created here because TempFolder only names the path. The trailing slash
    // matters: callers store the result as a folder and join file names straight onto it.
    std::filesystem::create_directories(f.path());
    return f.path().string() + "/";
}

// Turns a braced list of literals into the vector of lines that the runner and preprocessor take.
std::vector<std::string> Lines(std::initializer_list<const char*> l) {
    return {l.begin(), l.end()};
}

// Only a whole log entry matches. A substring of a longer entry does not count.
bool Logged(const Workspace& ws, const std::string& text) {
    return std::find(ws.memory.log.begin(), ws.memory.log.end(), text) != ws.memory.log.end();
}

// Looks the name up without creating it. When the name is missing, the EXPECT reports it and the
// helper returns -1e300 instead of indexing. No test expects that value, so the calling comparison
// fails too, and the test keeps going without crashing.
double Param(Workspace& ws, const std::string& name) {
    const int i = FindParam(ws, name, false);
    EXPECT_GE(i, 0) << name;
    return i < 0 ? -1e300 : ws.memory.params[static_cast<std::size_t>(i)].value;
}

// Keeps the order in which memory holds the parameters, which one test checks.
std::vector<std::string> ParamNames(const Workspace& ws) {
    std::vector<std::string> n;
    for (const TSParam& p : ws.memory.params) n.push_back(p.name);
    return n;
}

// Each test gets a fresh host and workspace. host is declared first so that it exists when ws is
// built from it.
class ScriptRunnerTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    ScriptEnd Run(const std::vector<std::string>& lines) { return RunScriptLines(ws, lines); }
};

// --- Preprocessing and the slot run ------------------------------------------------------

TEST_F(ScriptRunnerTest, CommentLinesStandApartAndShowmodeDropsSaving) {
    // A line starting with "//" or "C", and a blank line, are dropped. "//x" followed by text is
    // kept. So here only the one line survives.
    EXPECT_EQ(
        PreprocessScript(Lines({"// a comment", "C another", "  ", "//x param a 1", "c"}), false),
        Lines({"//x param a 1"}));
    // With showmode on, the screenshot and Save_data lines are removed and the parameter line
    // stays.
    EXPECT_EQ(
        PreprocessScript(Lines({"screenshot shot1", "Save_data %d f.mpi", "param a 1"}), true),
        Lines({"param a 1"}));
    // With showmode off, the same screenshot line passes through unchanged.
    EXPECT_EQ(PreprocessScript(Lines({"screenshot shot1"}), false), Lines({"screenshot shot1"}));
    // Line breaks inside an entry (CR LF, CR, LF) split it.
    EXPECT_EQ(PreprocessScript(Lines({"param a 1\r\nparam b 2\rparam c 3\nparam d 4"}), false),
              Lines({"param a 1", "param b 2", "param c 3", "param d 4"}));
}

// A slot with only comments still goes through the full run: the progress window is opened and
// closed, and the elapsed time is logged.
TEST_F(ScriptRunnerTest, ASlotOfCommentsRunsNothingAndLogsOnlyTheTime) {
    ws.scripting.editors[0].lines = Lines({"// one", "// two"});
    EXPECT_EQ(RunScriptSlot(ws, 0), ScriptEnd::Finished);
    ASSERT_EQ(ws.memory.log.size(), 1u);
    // rfind(…, 0) returns 0 only when the entry starts with the prefix, because the time that
    // follows differs from run to run.
    EXPECT_EQ(ws.memory.log.front().rfind("elapsed time: ", 0), 0u);
    EXPECT_FALSE(ws.ScriptRunning);
    // The first progress update carries the running title and the last one hides the window. So a
    // run that ends must close what it opened.
    ASSERT_GE(host.progress.size(), 2u);
    EXPECT_EQ(host.progress.front().title, "script is running");
    EXPECT_FALSE(host.progress.back().show);
}

// The selection takes the place of the slot's lines. A is never created, and B takes the selected
// value 5 instead of 2.
TEST_F(ScriptRunnerTest, ASlotWithASelectionRunsOnlyTheSelection) {
    ws.scripting.editors[1].lines = Lines({"param a 1", "param b 2"});
    ws.scripting.editors[1].selection = "param b 5";
    EXPECT_EQ(RunScriptSlot(ws, 1), ScriptEnd::Finished);
    EXPECT_EQ(ParamNames(ws), std::vector<std::string>{"B"});
    EXPECT_EQ(Param(ws, "B"), 5);
    // The log names each line the run executes, prefixed "execute | ".
    EXPECT_TRUE(Logged(ws, "execute | param b 5"));
}

// ScriptRunning set by hand stands for a run already in progress.
TEST_F(ScriptRunnerTest, ASecondRunWhileRunningIsRefused) {
    ws.ScriptRunning = true;
    ws.scripting.editors[0].lines = Lines({"param a 1"});
    RunScriptSlot(ws, 0);
    // The refusal is a single message box, and not one line runs, so memory stays empty.
    EXPECT_EQ(host.message_boxes, std::vector<std::string>{"script is still running..."});
    EXPECT_TRUE(ws.memory.params.empty());
}

// --- Memory lookup ------------------------------------------------------------------------

TEST_F(ScriptRunnerTest, ParametersAreKeptByFallingNameLength) {
    // Memory sorts by falling name length, so lookup meets the longer name first. Inserted as A,
    // ABC, AB, they are held as ABC, AB, A.
    Run(Lines({"param a 1", "param abc 2", "param ab 3"}));
    EXPECT_EQ(ParamNames(ws), (std::vector<std::string>{"ABC", "AB", "A"}));
}

TEST_F(ScriptRunnerTest, DataNamesTakeParameterValues) {
    struct Case {
        const char* i;
        const char* name;
    } cases[] = {{"3", "DATA00003"}, {"-3", "DATA(-00003)"}, {"0", "DATA00000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.i);
        ClearMemory(ws);
        Run(Lines({"param i 0"}));
        // The value is set straight in memory. Going through a script line would refuse "-3" for
        // other reasons.
        ws.memory.params[0].value = std::stod(c.i);
        ASSERT_GE(FindData(ws, "%DATA&&I", true), 0); // as a script line gives it
        EXPECT_EQ(ws.memory.data[0].name, c.name);
    }
}

// FindData with create=true makes the set when it is missing. Its index is then used to give it
// 100 samples.
TEST_F(ScriptRunnerTest, MemoryListShowsADataSet) {
    const int i = FindData(ws, "NAME", true);
    ws.memory.data[static_cast<std::size_t>(i)].data.resize(100);
    const std::vector<std::string> list = ListMemory(ws);
    // The memory listing must show the name and the sample count 100 in one line.
    EXPECT_NE(std::find(list.begin(), list.end(), "NAME -> 100 0 <0,0>"), list.end());
}

// --- Parameters, strings, numbers -----------------------------------------------------------

TEST_F(ScriptRunnerTest, ParametersTakeNumbersFormulasAndGlobals) {
    // These globals are read back through the names GLOBAL_SR and global_datasize, and the name's
    // case does not matter.
    ws.settings.SR = 2500000;
    ws.settings.datasize = 16320;
    // Numbers use a decimal comma ("1,5"). Formulas take "&&" parameter references, a leading "&&"
    // on the target name is dropped, and a unary minus works on a reference. Worked out: B = 1.5*4
    // = 6, C = (6-1.5)/2 = 2.25, NEG = -1.5.
    EXPECT_EQ(
        Run(Lines({"param a 1,5", "param b &&a*4", "param c (&&b-&&a)/2", "param sr GLOBAL_SR",
                   "param n global_datasize", "param &&m 7", "param neg -&&a"})),
        ScriptEnd::Finished);
    EXPECT_EQ(Param(ws, "A"), 1.5);
    EXPECT_EQ(Param(ws, "B"), 6);
    EXPECT_EQ(Param(ws, "C"), 2.25);
    EXPECT_EQ(Param(ws, "SR"), 2500000);
    EXPECT_EQ(Param(ws, "N"), 16320);
    EXPECT_EQ(Param(ws, "M"), 7);
    EXPECT_EQ(Param(ws, "NEG"), -1.5);
}

// string joins its words with no blanks. string2 formats a number with the pattern 00000. string3
// keeps the words with their blanks.
TEST_F(ScriptRunnerTest, StringsAreBuiltAndSubstituted) {
    EXPECT_EQ(Run(Lines({"param i 3", "string $file Data_ &&i .mpi", "string2 $num 00000 &&i",
                         "string3 $text Hello World", "string $ab X", "string $a Y", "param $num 1",
                         "string3 $copy $ab-$a"})),
              ScriptEnd::Finished);
    // Looks up a string's text by its stored upper-case name. A missing string returns a marker no
    // case expects, so the check fails visibly.
    auto text = [&](const std::string& name) {
        for (const TSString& s : ws.memory.strings)
            if (s.name == name) return s.text;
        return std::string("<missing>");
    };
    EXPECT_EQ(text("FILE"), "Data_3.mpi");
    EXPECT_EQ(text("NUM"), "00003");
    EXPECT_EQ(text("TEXT"), "Hello World");
    // "$num" became its text before the command ran; the longer name wins ("$ab").
    EXPECT_EQ(Param(ws, "00003"), 1);
    EXPECT_EQ(text("COPY"), "X-Y");
}

// --- Flow control ----------------------------------------------------------------------------

TEST_F(ScriptRunnerTest, LoopsCountAndNest) {
    // Worked out: SUM = 1+…+10 = 55. PAIRS counts j from i to 3, giving 3+2+1 = 6. "loop k 5 4"
    // has start above end, so its body never runs and NONE stays 0.
    EXPECT_EQ(Run(Lines({"param sum 0", "loop i 1 10", "param sum &&sum+&&i", "endloop i",
                         "param pairs 0", "loop i 1 3", "loop j &&i 3", "param pairs &&pairs+1",
                         "endloop j", "endloop i", "param none 0", "loop k 5 4", "param none 1",
                         "endloop k"})),
              ScriptEnd::Finished);
    EXPECT_EQ(Param(ws, "SUM"), 55);
    EXPECT_EQ(Param(ws, "PAIRS"), 6);
    EXPECT_EQ(Param(ws, "NONE"), 0);
}

// The body adds one to n before the Until test, so the loop runs at least once. For example, with
// "&&n<>1" the first test sees n=1 and goes on, then n=2 ends it. "5<&&n" ends only at 6.
TEST_F(ScriptRunnerTest, RepeatUntilComparisons) {
    struct Case {
        const char* cond;
        double count; // the counter when the loop ends
    } cases[] = {{"&&n>=5", 5}, {"&&n>4", 5},  {"&&n=3", 3}, {"&&n<>1", 2},
                 {"&&n<2", 1},  {"&&n<=1", 1}, {"5<&&n", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cond);
        ClearMemory(ws);
        // "Until" with a capital U checks that command words are matched in any case.
        EXPECT_EQ(Run({"param n 0", "repeat r", "param n &&n+1", std::string("Until r ") + c.cond}),
                  ScriptEnd::Finished);
        EXPECT_EQ(Param(ws, "N"), c.count);
    }
}

// With a=1 the if branch sets R=10. With a=2 the elseif branch sets 20. The second if (&&a>5)
// never matches, so R keeps the value from the first block.
TEST_F(ScriptRunnerTest, IfElseifEndif) {
    struct Case {
        const char* a;
        double taken;
    } cases[] = {{"1", 10}, {"2", 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        ClearMemory(ws);
        EXPECT_EQ(Run({std::string("param a ") + c.a, "if t &&a=1", "param r 10", "elseif t",
                       "param r 20", "endif t", "if u &&a>5", "param r 99", "endif u"}),
                  ScriptEnd::Finished);
        EXPECT_EQ(Param(ws, "R"), c.taken);
    }
}

// break leaves only the j loop. With j breaking after 1 and 2, each of the three i passes adds 2,
// giving HITS = 6. The i loop and the line after it still run.
TEST_F(ScriptRunnerTest, BreakEndsTheInnermostLoopOrTheRun) {
    EXPECT_EQ(
        Run(Lines({"param hits 0", "loop i 1 3", "loop j 1 100", "if b &&j>2", "break", "endif b",
                   "param hits &&hits+1", "endloop j", "endloop i", "param after 1"})),
        ScriptEnd::Finished);
    EXPECT_EQ(Param(ws, "HITS"), 6);
    EXPECT_EQ(Param(ws, "AFTER"), 1);
    // A break outside any loop ends the whole run as LoopBreak. Lines after it do not run, and the
    // LoopBreak flag is cleared again.
    EXPECT_EQ(Run(Lines({"param x 1", "break", "param x 2"})), ScriptEnd::LoopBreak);
    EXPECT_EQ(Param(ws, "X"), 1);
    EXPECT_TRUE(Logged(ws, "script: loopbreak"));
    EXPECT_FALSE(ws.scripting.LoopBreak);
}

// With high_responsibility on, the runner calls keep_responsive during the loop. The hook asks for
// an abort on its thousandth call.
TEST_F(ScriptRunnerTest, AnEndlessRepeatStopsOnAbort) {
    int calls = 0;
    ws.scripting.high_responsibility = true;
    ws.scripting.keep_responsive = [&] {
        if (++calls == 1000) ws.scripting.AbortRequested = true;
    };
    EXPECT_EQ(Run(Lines({"param n 0", "repeat r", "param n &&n+1", "Until r 1=2"})),
              ScriptEnd::Aborted);
    EXPECT_TRUE(Logged(ws, "script aborted by user"));
    // N only needs to be well above zero. The exact count depends on how often the hook is called
    // for each pass.
    EXPECT_GT(Param(ws, "N"), 100);
}

// An abort that falls into the last line ends the run as aborted all the same: a wait, a
// script that exec runs, a loop body, a long evolution (which keeps what it has), and
// the commands of a slider the last line sets. The abort comes from the window's hook,
// which the waiting commands call.
TEST_F(ScriptRunnerTest, AnAbortIsReportedWhereverItFalls) {
    // waits.orbs sleeps for an enormous time, so only an abort can end the run that execs it.
    TempFolder folder("script_abort");
    ws.folders.project = Made(folder);
    std::ofstream(folder / "waits.orbs") << "param inner 1\nsleep 1e12\n";
    // A receive coil is needed for the evolve_data case.
    const int rx = AddConductor(ws, "Solenoid 32 25 5 0 4");
    SetReceiveCoil(ws, rx, true);
    const std::string coil = std::to_string(rx);
    struct Case {
        std::vector<std::string> lines;
        const char* param; // set before the abort
    };
    const Case cases[] = {
        {{"param before 1", "sleep 1e12"}, "BEFORE"},
        {{"param before 1", "exec waits"}, "INNER"},
        {{"loop i 1 3", "sleep 1e12", "endloop i"}, "I"},
        {{"param before 1", "evolve_data %E " + coil + " 100000"}, "BEFORE"},
        {{"Add_slider", "Add_cmd_slider 0 sleep 1e12", "param before 1", "Set_value_slider 0 0,5"},
         "BEFORE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        ClearMemory(ws);
        ws.memory.log.clear();
        ws.scripting.panel.SliderList.clear();
        // The hook asks for an abort on its first call, so the abort lands in whichever waiting
        // command calls it first.
        ws.scripting.keep_responsive = [&] { ws.scripting.AbortRequested = true; };
        EXPECT_EQ(Run(c.lines), ScriptEnd::Aborted);
        // The hook refers to this loop's state, so it is removed before the next case.
        ws.scripting.keep_responsive = nullptr;
        // The abort message must be the first log entry, ahead of anything else the run logged.
        EXPECT_EQ(ws.memory.log.empty() ? "" : ws.memory.log.front(), "script aborted by user");
        EXPECT_EQ(Param(ws, c.param), 1);
        EXPECT_FALSE(ws.ScriptRunning);
        // The evolution kept the samples before the abort: its data set is partial, which
        // is why the run must not look finished.
        for (const TSData& d : ws.memory.data) {
            if (d.name == "E") {
                EXPECT_EQ(d.data.size(), 4095u);
            }
        }
    }
}

// --- Errors: the run stops at the failing line, memory as it was ---------------------------------

TEST_F(ScriptRunnerTest, ErrorsStopTheRunAtTheirLine) {
    // Each case fails at run-list index 1, right after "param a 1". That lets every case check one
    // shared layout of log lines and memory.
    struct Case {
        std::vector<std::string> lines;
        std::size_t line; // index of the failing line in the run list
        const char* message_part;
    };
    const Case cases[] = {
        {{"param a 1", "frobnicate 3"}, 1, "unknown command [FROBNICATE]"},
        {{"param a 1", "param b"}, 1, "PARAM: missing argument"},
        {{"param a 1", "param b twelve"}, 1, "'TWELVE' is not a number, parameter or formula"},
        {{"param a 1", "param b 0.5"}, 1, "'0.5' is not a number"},
        {{"param a 1", "param b &&nothere"}, 1, "'&&NOTHERE' is not a number"},
        {{"param a 1", "show_param zz"}, 1, "cannot find parameter [ZZ]"},
        {{"param a 1", "loop i 1 3", "param b 2"}, 1, "missing endloop I"},
        {{"param a 1", "repeat r", "param b 2"}, 1, "missing Until R"},
        {{"param a 1", "if t 1=1", "param b 2"}, 1, "missing endif T"},
        {{"param a 1", "endloop i"}, 1, "endloop I without its loop"},
        {{"param a 1", "exec nowhere_to_be_found"},
         1,
         "cannot find scripting-file [nowhere_to_be_found.orbs]!"},
        {{"param a 1", "Until r 1=1"}, 1, "Until R without its repeat"},
        {{"param a 1", "if t 1?2", "endif t"}, 1, "is no comparison"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        ClearMemory(ws);
        ws.memory.log.clear();
        // Each failure must give Error and log three lines in order: "script aborted by error",
        // then the stop position, then the error text.
        EXPECT_EQ(Run(c.lines), ScriptEnd::Error);
        ASSERT_GE(ws.memory.log.size(), 3u);
        EXPECT_EQ(ws.memory.log[0], "script aborted by error");
        // The run-list index appears in brackets and the line number is one higher. These scripts
        // have no comments or blank lines, so the two differ only by counting from 0 or from 1.
        EXPECT_EQ(ws.memory.log[1], "!script stopped @[" + std::to_string(c.line) +
                                        "]! (script, line " + std::to_string(c.line + 1) + ")");
        EXPECT_NE(ws.memory.log[2].find(c.message_part), std::string::npos) << ws.memory.log[2];
        // The failing line created nothing; the lines before it stay done.
        EXPECT_EQ(ParamNames(ws), std::vector<std::string>{"A"});
        // An error leaves AbortRequested set. It is reset here by hand, or the next case would
        // stop at once.
        EXPECT_TRUE(ws.scripting.AbortRequested);
        ws.scripting.AbortRequested = false;
    }
}

TEST_F(ScriptRunnerTest, AMissingDataSetIsLoggedOnce) {
    // Data commands are checked through the argument helper every one of them uses.
    const std::vector<std::string> lines{"x %nothing"};
    // A ScriptRun is built directly on the lines so that the data argument helper can be called on
    // its own, outside a full run.
    ScriptRun run(ws, lines);
    TokenizeLine(run, 0, true);
    // The false flag means the set is not created when missing. The helper throws InputError, logs
    // the error and leaves data memory empty.
    EXPECT_THROW(DataArg(run, 1, false), InputError);
    EXPECT_EQ(ws.memory.log.front(), "error: cannot find Data [%NOTHING]");
    EXPECT_TRUE(ws.memory.data.empty());
}

// --- exec and the interface section --------------------------------------------------------------

TEST_F(ScriptRunnerTest, ExecRunsFilesAndSlotsWithInterfaceValues) {
    TempFolder folder("script_exec");
    ws.folders.project = Made(folder);
    {
        // The file uses CR LF line ends. The interface block declares the arguments with their
        // defaults: x=2 and label "none".
        std::ofstream f(folder / "square.orbs");
        f << "interface\r\nparam x 2\r\nstring3 $label none\r\nendinterface\r\nparam y &&x*&&x\r\n";
    }
    ws.scripting.editors[2].lines = Lines({"param fromslot 1"});
    // Without arguments, square uses x=2, so Y=4, which FIRST copies. "exec square 5 five" fills x
    // and label in order, giving Y=25 and label "five". "exec script3" runs editor slot index 2.
    EXPECT_EQ(Run(Lines({"exec square", "param first &&y", "exec square 5 five", "exec script3"})),
              ScriptEnd::Finished);
    EXPECT_EQ(Param(ws, "FIRST"), 4);
    EXPECT_EQ(Param(ws, "Y"), 25);
    EXPECT_EQ(Param(ws, "FROMSLOT"), 1);
    ASSERT_FALSE(ws.memory.strings.empty());
    EXPECT_EQ(ws.memory.strings[0].text, "five");

    // Presets (the command line's --param) are taken by the interface, not by other lines.
    ClearMemory(ws);
    // A preset for X overrides the default in the interface, so Y = 3*3 = 9.
    ws.scripting.preset_params["X"] = "3";
    EXPECT_EQ(Run(Lines({"exec square"})), ScriptEnd::Finished);
    EXPECT_EQ(Param(ws, "Y"), 9);
}

TEST_F(ScriptRunnerTest, AScriptCallingItselfStopsAtTheNestingLimit) {
    TempFolder folder("script_self");
    ws.folders.project = Made(folder);
    {
        std::ofstream f(folder / "self.orbs");
        // The file calls itself with no end condition. Each level adds one to depth before going
        // deeper, so depth counts the levels reached.
        f << "param depth &&depth+1\nexec self\n";
    }
    EXPECT_EQ(Run(Lines({"param depth 0", "exec self"})), ScriptEnd::Error);
    EXPECT_EQ(Param(ws, "DEPTH"), kMaxExecDepth);
    EXPECT_NE(ws.memory.log[2].find("levels deep (does a script call itself?)"), std::string::npos)
        << ws.memory.log[2];
    EXPECT_EQ(ws.memory.log[1], "!script stopped @[1]! (script, line 2)");
    EXPECT_EQ(ws.scripting.exec_depth, 0);
}

// The stop message names the file and the line in it: the run list leaves out comments
// and empty lines, the line number counts them. A script that exec runs names its own
// file and line in the message of the line that called it.
TEST_F(ScriptRunnerTest, TheStopMessageNamesTheFileAndItsLine) {
    TempFolder folder("script_stop_line");
    const std::string dir = Made(folder);
    std::ofstream(folder / "field_sweep.orbs")
        << "// a sweep\nparam a 1\n\nC the failing line:\nparam b &&nothing\n";
    std::ofstream(folder / "caller.orbs") << "param a 1\n// calls\nexec callee\n";
    std::ofstream(folder / "callee.orbs") << "\n\nshow_param zz\n";
    struct Case {
        const char* file;
        std::string stop, error_part;
    };
    const Case cases[] = {
        {"field_sweep.orbs", "!script stopped @[1]! (field_sweep.orbs, line 5)",
         "'&&NOTHING' is not a number"},
        {"caller.orbs", "!script stopped @[1]! (caller.orbs, line 3)",
         "callee @[0] (callee.orbs, line 3): cannot find parameter [ZZ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ScriptSlot& slot = ws.scripting.editors[0];
        // The slot's file name gives the label in the stop message. Its lines are read from that
        // file the way an editor holds them.
        slot.file_name = dir + c.file;
        slot.lines = ReadTextLines(slot.file_name);
        EXPECT_EQ(RunScriptSlot(ws, 0), ScriptEnd::Error);
        // Slot runs log one entry before the abort message, so the abort message is at index 1 and
        // the stop position at index 2, one later than in RunScriptLines.
        ASSERT_GE(ws.memory.log.size(), 4u);
        EXPECT_EQ(ws.memory.log[1], "script aborted by error");
        EXPECT_EQ(ws.memory.log[2], c.stop);
        EXPECT_NE(ws.memory.log[3].find(c.error_part), std::string::npos) << ws.memory.log[3];
    }
    // Editor text without a file is named by its slot.
    ws.scripting.editors[1].lines = Lines({"param a 1", "", "param b &&nothing"});
    EXPECT_EQ(RunScriptSlot(ws, 1), ScriptEnd::Error);
    EXPECT_EQ(ws.memory.log[2], "!script stopped @[1]! (script2, line 3)");
}

// Words after a command's last argument are ignored with a warning naming them, once per
// line even in a loop; commands with optional arguments, lists, texts and settings lines
// take what they are given without one.
TEST_F(ScriptRunnerTest, ExtraWordsAreNamedInAWarning) {
    TempFolder folder("script_extra_words");
    ws.folders.project = Made(folder);
    // sub.orbs declares two interface arguments, so "exec sub 5 6" fills both and gives no
    // warning.
    std::ofstream(folder / "sub.orbs") << "interface\nparam u 1\nparam v 2\nendinterface\n";
    struct Case {
        std::vector<std::string> lines;
        const char* warning; // nullptr: none
    };
    // A case with nullptr must give no warning at all. A case with text must give exactly one
    // warning that contains it. Commands whose last argument takes the rest of the line, such as
    // string, name_conductor or Add_cmd_slider, never warn.
    const Case cases[] = {
        {{"param a 1"}, nullptr},
        {{"param a 1 2"}, "warning (script, line 1): PARAM takes at most 2 arguments, ignored: 2"},
        {{"clear_all now"}, "CLEAR_ALL takes no arguments, ignored: now"},
        {{"param a 1", "show_param a b c"},
         "warning (script, line 2): SHOW_PARAM takes at most 1 argument, ignored: b c"},
        {{"clear_param"}, nullptr},
        {{"param a 1", "clear_param a"}, nullptr},
        {{"string3 s one two three four"}, nullptr},
        {{"string s a b c"}, nullptr},
        {{"exec sub 5 6"}, nullptr},
        {{"Data %d 3 x"}, nullptr},
        {{"Data %d 3 x y"}, "DATA takes at most 3 arguments, ignored: y"},
        {{"Add_slider"}, nullptr},
        {{"Add_slider 1 2 60 200"}, nullptr},
        {{"Add_slider 1 2 60 200 9"}, "ADD_SLIDER takes at most 4 arguments, ignored: 9"},
        {{"Add_slider", "Add_cmd_slider 0 param a !slider_real"}, nullptr},
        {{"Add_slider", "set_text_slider 0 a long title"}, nullptr},
        {{"Add_Text3D 0 0 0 three word label"}, nullptr},
        {{"add_conductor Solenoid 30 10 10 1 2", "name_conductor 0 the drive coil"}, nullptr},
        {{"Global_ORIGIN 1 0 0 0 2"}, nullptr},
        {{"Global_ORIGIN 1 0 0 0 2 7"}, "GLOBAL_ORIGIN takes at most 5 arguments, ignored: 7"},
        {{"Camera_Position x y z yaw tilt dist"}, nullptr},
        {{"loop i 1 3", "endloop i"}, nullptr},
        {{"loop i 1 3 4", "endloop i"}, "LOOP takes at most 3 arguments, ignored: 4"},
        {{"loop i 1 3", "endloop i x"},
         "warning (script, line 2): ENDLOOP takes at most 1 argument, ignored: x"},
        {{"repeat r", "Until r 1=1 now"}, "UNTIL takes at most 2 arguments, ignored: now"},
        {{"if t 1=1", "elseif t", "endif t"}, nullptr},
        {{"if t 1=2 x", "elseif t", "endif t"}, "IF takes at most 2 arguments, ignored: x"},
        {{"interface", "endinterface"}, nullptr},
        {{"interface x", "endinterface"}, "INTERFACE takes no arguments, ignored: x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        // ClearAll rather than ClearMemory, because some cases add conductors, sliders or 3D texts
        // that would carry over to the next case.
        ClearAll(ws);
        ws.memory.log.clear();
        EXPECT_EQ(Run(c.lines), ScriptEnd::Finished);
        std::vector<std::string> warnings;
        // Warnings are picked out by the "warning" prefix, so other log entries do not count.
        for (const std::string& l : ws.memory.log)
            if (l.rfind("warning", 0) == 0) warnings.push_back(l);
        if (!c.warning) {
            EXPECT_TRUE(warnings.empty()) << warnings.front();
            continue;
        }
        // The loop case runs its endloop line three times but must warn only once.
        ASSERT_EQ(warnings.size(), 1u) << "once per line";
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    }
}

// exec finds a script beside the script that runs the line, after the project and
// script folders, whatever folder the program was started in: beside the slot's file,
// and from a called script beside that one.
TEST_F(ScriptRunnerTest, ExecFindsAScriptBesideTheRunningOne) {
    TempFolder folder("script_exec_beside");
    const std::string dir = Made(folder);
    // parts/ holds the called scripts. project/ stays empty, so neither exec can be served from
    // the project folder.
    std::filesystem::create_directories(folder.path() / "parts");
    std::filesystem::create_directories(folder.path() / "project");
    std::ofstream(folder / "main.orbs") << "param m 1\nexec parts/first\n";
    // first.orbs calls "second" with no folder, so it has to be found beside first.orbs in parts/,
    // not beside main.orbs.
    std::ofstream(folder / "parts/first.orbs") << "param f 1\nexec second\n";
    std::ofstream(folder / "parts/second.orbs") << "param s 1\n";
    ws.folders.project = dir + "project/";
    ws.scripting.editors[0].file_name = dir + "main.orbs";
    ws.scripting.editors[0].lines = ReadTextLines(dir + "main.orbs");
    // The log entry is printed on failure to show why the run stopped.
    EXPECT_EQ(RunScriptSlot(ws, 0), ScriptEnd::Finished) << ws.memory.log[1];
    EXPECT_EQ(Param(ws, "M"), 1);
    EXPECT_EQ(Param(ws, "F"), 1);
    EXPECT_EQ(Param(ws, "S"), 1);
}

// --time-limit stops a run that does not end, like an abort, with its own message; a
// run that ends in time is not touched, and the limit ends with its guard.
TEST_F(ScriptRunnerTest, TheTimeLimitStopsRunawayScripts) {
    // Each runaway shape reaches the limit a different way: an endless repeat, a loop with a huge
    // count, and a long sleep.
    const std::vector<std::string> runaway[] = {
        {"param n 0", "repeat r", "param n &&n+1", "Until r 1=2"},
        {"loop i 0 1E300", "endloop i"},
        {"sleep 1e12"},
    };
    for (const std::vector<std::string>& lines : runaway) {
        SCOPED_TRACE(lines.back());
        ws.memory.log.clear();
        ScriptEnd end = ScriptEnd::Finished;
        {
            // The guard sets a limit for its own scope only. 0.05 appears in the message as "0,05"
            // with the decimal comma.
            ScriptTimeLimit limit(ws, 0.05);
            end = Run(lines);
        }
        EXPECT_EQ(end, ScriptEnd::TimeLimit);
        ASSERT_FALSE(ws.memory.log.empty());
        EXPECT_EQ(ws.memory.log.front(), "script stopped: time limit of 0,05 s reached");
        // The time limit has its own message and must not be reported as a user abort.
        EXPECT_FALSE(Logged(ws, "script aborted by user"));
    }
    {
        // A run that ends well inside the limit keeps its normal Finished result.
        ScriptTimeLimit limit(ws, 60);
        EXPECT_EQ(Run(Lines({"param done 1"})), ScriptEnd::Finished);
    }
    EXPECT_FALSE(ws.scripting.TimeLimitReached);
    // Once the guard is gone, a long sleep runs to its end, so no limit is left in force.
    EXPECT_EQ(Run(Lines({"sleep 80"})), ScriptEnd::Finished) << "no limit after the guard";
}

// --- The command table and its reference ---------------------------------------------------------

TEST(ScriptCommandTable, EveryWordHasExactlyOneReferenceLineAndTheReverse) {
    const std::vector<std::string>& ref = CommandReference();
    // Both counts are fixed here, so adding or removing a command, or a reference line, fails this
    // test until the numbers are updated.
    ASSERT_EQ(ref.size(), 645u);
    EXPECT_EQ(ref[0], "<commands>");
    std::vector<std::string> words;
    for (std::size_t i = 1; i < ref.size(); ++i) {
        // Blank lines and lines starting with '?' are explanations. Every other line is a syntax
        // line, and its first word is a command word.
        if (ref[i].empty() || ref[i][0] == '?') continue;
        words.push_back(ref[i].substr(0, ref[i].find(' ')));
    }
    const std::vector<ScriptCommand>& table = ScriptCommandTable();
    ASSERT_EQ(table.size(), 253u);
    ASSERT_EQ(words.size(), table.size());
    // Syntax lines and table entries must match one to one, in the same order.
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(words[i], table[i].word) << i;
    std::set<std::string> upper;
    for (const ScriptCommand& c : table) upper.insert(AsciiUpper(c.word));
    // Lookup works on upper-case words, so two words differing only in case would collide.
    EXPECT_EQ(upper.size(), table.size()) << "no two words differ only in case";
    for (const ScriptCommand& c : table)
        EXPECT_EQ(FindScriptCommand(AsciiUpper(c.word)), &c) << c.word;
    // Every word of the language runs.
    for (const ScriptCommand& c : table) EXPECT_NE(c.run, nullptr) << c.word;
}

// The most arguments come from the syntax lines; a text, a command, a settings line or a
// list as the last argument takes the rest of the line (no limit).
TEST(ScriptCommandTable, ArgumentLimitsComeFromTheReference) {
    std::set<std::string> any;
    // ArgumentLimit returns no value for commands whose last argument takes the rest of the line.
    // The set of such words must match the list below exactly.
    for (const ScriptCommand& c : ScriptCommandTable())
        if (!ArgumentLimit(AsciiUpper(c.word))) any.insert(c.word);
    const std::set<std::string> rest_of_line = {"string",
                                                "string2",
                                                "string3",
                                                "interface...endinterface",
                                                "exec",
                                                "Add_Text3D",
                                                "set_Text_Text3D",
                                                "add_conductor",
                                                "change_conductor",
                                                "name_conductor",
                                                "Set_currentvar_Conductor",
                                                "add_mnp",
                                                "change_mnp",
                                                "Add_MFA",
                                                "change_mfa",
                                                "set_text_slider",
                                                "Add_cmd_slider",
                                                "Add_globalcmd_slider",
                                                "set_text_sbutton",
                                                "Add_cmd_down_sbutton",
                                                "Add_globalcmd_down_sbutton",
                                                "Add_cmd_up_sbutton",
                                                "Add_globalcmd_up_sbutton",
                                                "Generate_SM_data"};
    EXPECT_EQ(any, rest_of_line);
    // The upper-case words are passed as lookup would pass them. Each limit must equal the
    // argument count in the command's syntax line.
    const std::pair<const char*, std::size_t> limits[] = {{"CLEAR_ALL", 0},
                                                          {"LOOP", 3},
                                                          {"ENDLOOP", 1},
                                                          {"REPEAT", 1},
                                                          {"UNTIL", 2},
                                                          {"IF", 2},
                                                          {"ELSEIF", 1},
                                                          {"ENDIF", 1},
                                                          {"INTERFACE", 0},
                                                          {"ENDINTERFACE", 0},
                                                          {"SET_VIEWMODE_TEXT3D", 2},
                                                          {"GET_MOTION_CONDUCTOR", 10},
                                                          {"2DPLOT_TRAJ_DATA", 10},
                                                          {"SCREENSHOT", 1}};
    for (const auto& [word, most] : limits) EXPECT_EQ(ArgumentLimit(word), most) << word;
}

TEST(ScriptCommandHints, MatchingLinesAndTheirExplanations) {
    RecordingHost host;
    Workspace ws(host);
    // Blank input shows no hints.
    EXPECT_FALSE(FindCommandHints(ws, "   ").show);
    const CommandHints h = FindCommandHints(ws, "string2 $s");
    ASSERT_TRUE(h.show);
    ASSERT_FALSE(h.lines.empty());
    // The matching syntax line comes first, followed by its '?' explanation line.
    EXPECT_EQ(h.lines[0].rfind("string2 ", 0), 0u);
    EXPECT_EQ(h.lines[1], "? encoding: 0.##### or 00000");
    // "string" matches every line holding it; only the exact word brings its "?" lines.
    const CommandHints s = FindCommandHints(ws, "str*ing");
    EXPECT_NE(std::find(s.lines.begin(), s.lines.end(),
                        "? tries to convert the string into a value (doCalc=true)"),
              s.lines.end());
    // Besides the explanation, at least four syntax lines must match.
    EXPECT_GE(std::count_if(s.lines.begin(), s.lines.end(),
                            [](const std::string& l) { return l[0] != '?'; }),
              4);
    // With the flag true, the doubled "&&&&" that hint lines hold becomes a single "&&" again.
    // With false, the text is left as is.
    EXPECT_EQ(HintToLine("param a&&&&b", true), "param a&&b");
    EXPECT_EQ(HintToLine("param <+(&&)parametername>", false), "param <+(&&)parametername>");
}

TEST(ScriptCommandHints, ExecShowsTheCalledScript) {
    RecordingHost host;
    Workspace ws(host);
    TempFolder folder("script_hints");
    ws.folders.project = Made(folder);
    {
        std::ofstream f(folder / "called.orbs");
        f << "param a &&b\n";
    }
    const CommandHints h = FindCommandHints(ws, "exec called");
    // The called script is found in the project folder, and the marker shows where it came from.
    EXPECT_EQ(h.called_marker, "project");
    EXPECT_EQ(h.called_first, h.lines.size() - 1);
    const std::vector<std::string> tail(h.lines.end() - 4, h.lines.end());
    // The called file's lines are framed by star lines and a header naming the folder marker and
    // file. Its "&&" is doubled in the hint text, which HintToLine undoes.
    EXPECT_EQ(tail, Lines({"**********", "[project]called.orbs", "**********", "param a &&&&b"}));
}

// --- Slots and files -----------------------------------------------------------------------------

TEST(ScriptSlots, LoadSearchesProjectThenScriptFolderAndSaveForcesTheExtension) {
    RecordingHost host;
    Workspace ws(host);
    TempFolder project("slots_project"), scripts("slots_scripts");
    ws.folders.project = Made(project);
    ws.folders.script = Made(scripts);
    {
        // CR LF line ends must come back as plain lines without the CR.
        std::ofstream(scripts / "only_here.orbs") << "param a 1\r\nparam b 2\r\n";
        std::ofstream(project / "both.orbs") << "param p 1\n";
        std::ofstream(scripts / "both.orbs") << "param s 1\n";
        std::filesystem::create_directory(scripts.path() / "sub");
        std::ofstream(scripts.path() / "sub" / "deep.orbs") << "param d 1\n";
        std::ofstream(scripts / "notes.txt") << "x\n";
    }
    EXPECT_TRUE(LoadScriptToSlot(ws, "only_here.orbs", 1));
    EXPECT_EQ(ws.scripting.editors[1].lines, Lines({"param a 1", "param b 2"}));
    EXPECT_EQ(ScriptSlotLabel(ws, 1), "only_here.orbs");
    // both.orbs exists in both folders. The project copy wins because it is searched first.
    EXPECT_TRUE(LoadScriptToSlot(ws, "both.orbs", 0));
    EXPECT_EQ(ws.scripting.editors[0].lines, Lines({"param p 1"}));
    // A failed load shows only the file name in the message box and leaves the slot as it was.
    EXPECT_FALSE(LoadScriptToSlot(ws, "/no/such/missing.orbs", 0));
    EXPECT_EQ(host.message_boxes.back(), "cannot find scripting-file [missing.orbs]!");
    EXPECT_EQ(ws.scripting.editors[0].lines, Lines({"param p 1"}));
    EXPECT_FALSE(LoadScriptToSlot(ws, "", 0));

    // Saving replaces the ".txt" extension with ".orbs", and returns and labels the slot with the
    // path it actually wrote.
    const std::string written = SaveScriptSlot(ws, 1, project / "saved.txt");
    EXPECT_EQ(written, project / "saved.orbs");
    EXPECT_EQ(ScriptSlotLabel(ws, 1), "saved.orbs");
    EXPECT_TRUE(std::filesystem::exists(written));
    ClearScriptSlot(ws, 1);
    // A cleared slot has no file, so its label goes back to the placeholder.
    EXPECT_EQ(ScriptSlotLabel(ws, 1), "<scriptname>");
    EXPECT_TRUE(ws.scripting.editors[1].lines.empty());

    // The listing opens with "<select>". Files in subfolders come first, with a backslash
    // separator, and top-level files follow in name order. notes.txt is left out because only
    // .orbs files are listed.
    EXPECT_EQ(ListScriptFolder(ws),
              Lines({"<select>", "sub\\deep.orbs", "both.orbs", "only_here.orbs"}));
}

TEST(ScriptClearAll, EmptiesMemoryAndScene) {
    RecordingHost host;
    Workspace ws(host);
    EXPECT_EQ(RunScriptLines(ws, Lines({"param a 1", "string3 $s x", "clear_all"})),
              ScriptEnd::Finished);
    EXPECT_TRUE(ws.memory.params.empty());
    EXPECT_TRUE(ws.memory.strings.empty());
    // clear_all clears the host's plot exactly once.
    EXPECT_EQ(host.plot_clears, 1);
}

} // namespace
} // namespace orbweave

namespace orbweave {
namespace {

TEST(ScriptPlots, KeptSeriesAreSavedAndClearedUnlessKeepAllPlots) {
    RecordingHost host;
    Workspace ws(host);
    test::TempFolder folder("script_plots");
    ws.folders.project = Made(folder);
    // Plot_data keeps each series it plots. Plot_savedata writes the kept series in the format its
    // extension names: CSV rows of series name, x and y, or an SVG.
    EXPECT_EQ(
        RunScriptLines(ws, Lines({"Data %a 3 x", "Data %b 2 2*x", "Plot_data %a", "Plot_data %b",
                                  "Plot_savedata g.csv", "Plot_savedata g.svg"})),
        ScriptEnd::Finished);
    ASSERT_EQ(host.plot_series.size(), 2u);
    std::ifstream csv(folder / "g.csv");
    std::stringstream text;
    text << csv.rdbuf();
    // "2*x" makes B's values twice its index: 0 and 2.
    EXPECT_EQ(text.str(), "series,x,y\n\"A\",0,0\n\"A\",1,1\n\"A\",2,2\n\"B\",0,0\n\"B\",1,2\n");
    EXPECT_TRUE(std::filesystem::exists(folder / "g.svg"));

    // An unsupported extension ends the run as Error and writes no file.
    EXPECT_EQ(RunScriptLines(ws, Lines({"Plot_savedata g.png"})), ScriptEnd::Error);
    EXPECT_FALSE(std::filesystem::exists(folder / "g.png"));

    // With keep_all_plots on, clear_plot keeps the kept series and does not clear the host's plot.
    // With it off, both are cleared.
    ws.scripting.keep_all_plots = true;
    RunScriptLines(ws, Lines({"clear_plot"}));
    EXPECT_EQ(ws.scripting.graph.size(), 2u);
    EXPECT_EQ(host.plot_clears, 0);
    ws.scripting.keep_all_plots = false;
    RunScriptLines(ws, Lines({"clear_plot"}));
    EXPECT_TRUE(ws.scripting.graph.empty());
    EXPECT_EQ(host.plot_clears, 1);
}

} // namespace
} // namespace orbweave

namespace orbweave {
namespace {

TEST(ScriptDataFiles, SaveDataWritesAnMdfMeasurementByItsExtension) {
    RecordingHost host;
    Workspace ws(host);
    test::TempFolder folder("script_mdf");
    ws.folders.project = Made(folder);
    // The sample rate is set before saving because the time form written depends on it.
    ws.settings.SR = 1000;
    EXPECT_EQ(RunScriptLines(ws, Lines({"Data %sig 8 x", "save_data %sig sig.mdf"})),
              ScriptEnd::Finished);
    // The data set as the one receive channel of one frame, in time form.
    test::MdfReader m(folder / "sig.mdf");
    ASSERT_TRUE(m.ok());
    // "Data %sig 8 x" gives the samples 0 to 7, and they come back unchanged from the
    // measurement's data channel.
    EXPECT_EQ(m.Doubles("/measurement/data"), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}));
    // An empty data set is refused at save time and no file is left behind.
    EXPECT_EQ(RunScriptLines(ws, Lines({"Data %empty 0", "save_data %empty e.mdf"})),
              ScriptEnd::Error);
    EXPECT_FALSE(std::filesystem::exists(folder / "e.mdf"));
}

} // namespace
} // namespace orbweave

namespace orbweave {
namespace {

TEST(ScriptGlobals, SettingsTakeTheirValuesAndRefuseOutOfRange) {
    RecordingHost host;
    Workspace ws(host);
    // The sampling rate comes from a parameter reference, and decimal commas are used throughout.
    // Global_MT_DATACALC takes two flags, and Global_SMC 1 turns on showing script commands.
    EXPECT_EQ(RunScriptLines(
                  ws, Lines({"param sr 2500000", "Global_SAMPLINGRATE &&sr",
                             "Global_DATASIZE 16320", "Global_DATAOFFSET 0", "Global_DATASCALE 2,5",
                             "Global_NOISE 1 0,25", "Global_MINDIST 0,01", "Global_MT_DATACALC 1 0",
                             "Global_SMC 1", "Global_update_inductance 1"})),
              ScriptEnd::Finished);
    EXPECT_EQ(ws.settings.SR, 2500000);
    // Setting the sampling rate also sets angular_step to 2π divided by it.
    EXPECT_DOUBLE_EQ(ws.settings.angular_step, 2 * kPi / 2500000);
    EXPECT_EQ(ws.settings.datasize, 16320);
    EXPECT_EQ(ws.settings.dataoffset, 0);
    EXPECT_EQ(ws.settings.datascale, 2.5);
    EXPECT_EQ(ws.settings.noisetype, 1);
    EXPECT_EQ(ws.settings.noisevalue, 0.25);
    EXPECT_EQ(ws.settings.min_distance, 0.01);
    EXPECT_TRUE(ws.settings.MT_datacalc);
    EXPECT_FALSE(ws.settings.MT_useV2);
    EXPECT_TRUE(ws.memory.show_script_cmds);
    EXPECT_TRUE(ws.realtime_inductance);

    // Each refused line ends as Error, a missing argument included, and none may change the
    // settings set above.
    const char* refused[] = {"Global_SAMPLINGRATE 0", "Global_DATASIZE 100000001",
                             "Global_NOISE 2",        "Global_MINDIST -1",
                             "Global_SMC 2",          "Global_DATASIZE"};
    for (const char* line : refused) {
        SCOPED_TRACE(line);
        EXPECT_EQ(RunScriptLines(ws, Lines({line})), ScriptEnd::Error);
    }
    EXPECT_EQ(ws.settings.SR, 2500000);
    EXPECT_EQ(ws.settings.datasize, 16320);
    EXPECT_EQ(ws.settings.noisetype, 1);
    EXPECT_EQ(ws.settings.min_distance, 0.01);
}

} // namespace
} // namespace orbweave

#include "conductors/conductor_list.h"
#include "field/inductance.h"

namespace orbweave {
namespace {

TEST(ScriptConductors, CommandsReachTheConductorOperations) {
    RecordingHost host;
    Workspace ws(host);
    EXPECT_EQ(
        RunScriptLines(
            ws,
            Lines({"add_conductor Solenoid 30 10 10 1 2", "add_conductor Solenoid 30 10 10 1 2",
                   "set_position_conductor 1 0 0 40", "set_position_conductor 0 1 2 3 0 90 0",
                   "Get_Motion_Conductor 0 tx ty tz rx ry rz", "name_conductor 1 far coil",
                   "Calc_length_conductor 0 &&len", "Calc_inductance_conductor 0 1 &&m01",
                   "Calc_inductance_conductor 1 0 &&m10", "Calc_selfinductance_conductor 0 &&l0",
                   "Calc_selfinductance_conductor 0 &&lall 1", "Calc_crosstalk_conductor 0 1 &&k",
                   "activate_conductor 1 0", "Set_visible_conductor 0 0"})),
        ScriptEnd::Finished);
    ASSERT_EQ(ws.conductors.size(), 2u);
    EXPECT_EQ(Param(ws, "TX"), 1);
    EXPECT_EQ(Param(ws, "TZ"), 3);
    EXPECT_EQ(Param(ws, "RY"), 90);
    EXPECT_EQ(ws.conductors[1].name, "far_coil"); // blanks in names become "_"
    EXPECT_EQ(Param(ws, "LEN"), ConductorLength(ws, 0, 1));
    EXPECT_GT(Param(ws, "LEN"), 0);
    // The pool's partial sums may meet in another order from run to run.
    const double m = calc_inductance(ws, 0, 1, false);
    EXPECT_NEAR(Param(ws, "M01"), m, 1e-12 * std::abs(m));
    EXPECT_NEAR(Param(ws, "M10"), m, 1e-12 * std::abs(m));
    EXPECT_NEAR(Param(ws, "LALL"), Param(ws, "L0") + m, 1e-12 * Param(ws, "L0"));
    // The crosstalk between the two coils must lie strictly between 0 and 1.
    EXPECT_GT(Param(ws, "K"), 0);
    EXPECT_LT(Param(ws, "K"), 1);
    EXPECT_FALSE(ws.conductors[1].isUsed);
    EXPECT_FALSE(ws.conductors[0].isVisible);

    // Only indices 0 and 1 exist. A missing output parameter, a position with one value and an
    // unknown shape are each refused.
    for (const char* line : {"del_conductor 2", "Calc_length_conductor 0",
                             "set_position_conductor 0 1", "change_conductor 0 Nosuchshape 1 2"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(RunScriptLines(ws, Lines({line})), ScriptEnd::Error);
    }
    // Deleting conductor 0 shifts far_coil down to index 0.
    EXPECT_EQ(RunScriptLines(ws, Lines({"del_conductor 0"})), ScriptEnd::Finished);
    ASSERT_EQ(ws.conductors.size(), 1u);
    EXPECT_EQ(ws.conductors[0].name, "far_coil");
}

} // namespace
} // namespace orbweave

namespace orbweave {
namespace {

TEST(ScriptEnsemblesAndArrays, CommandsReachTheirOperations) {
    RecordingHost host;
    Workspace ws(host);
    // "&&lastmnp" names the ensemble just added. A 2×2×2 cuboid holds 8 particles.
    EXPECT_EQ(RunScriptLines(
                  ws, Lines({"add_mnp CUBOID 2 2 2 1 1 1", "Get_arraysize_mnp &&lastmnp &&n",
                             "set_position_mnp 0 10 0 0", "Get_entrypos_mnp 0 0 &&x &&y &&z"})),
              ScriptEnd::Finished);
    // The first particle moved with the ensemble by 10 mm along x.
    EXPECT_NEAR(Param(ws, "X") - ws.ensembles[0].mnps[0].pos.X, 10, 1e-12);
    // After the change to 3×3×3 there are 27 particles. Add_MFA with no arguments adds a second
    // array, which del_MFA 1 then removes.
    EXPECT_EQ(RunScriptLines(ws, Lines({"change_mnp 0 CUBOID 3 3 3 1 1 1",
                                        "Get_arraysize_mnp 0 &&n3", "activate_mnp 0 0 0",
                                        "set_autoupdate_mnp 0 1", "Add_MFA Cuboid 2 1 2 1 1 1",
                                        "Add_MFA", "Set_visible_MFA 0 0", "del_MFA 1"})),
              ScriptEnd::Finished);
    EXPECT_EQ(Param(ws, "N"), 8);
    EXPECT_EQ(Param(ws, "N3"), 27);
    EXPECT_FALSE(ws.ensembles[0].isUsed);
    EXPECT_FALSE(ws.ensembles[0].isVisible);
    EXPECT_TRUE(ws.ensembles[0].autoupdate);
    ASSERT_EQ(ws.mfas.size(), 1u);
    EXPECT_FALSE(ws.mfas[0].isVisible);
    // Particle 27 is one past the last of 27. Array 3 and a second "del_MFA 1" name arrays that do
    // not exist, and ensemble 1 was never added.
    for (const char* line : {"Get_entrypos_mnp 0 27 &&x &&y &&z", "change_mfa 3 Cuboid 1 1 1 1 1 1",
                             "del_MFA 1", "activate_mnp 1 1"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(RunScriptLines(ws, Lines({line})), ScriptEnd::Error);
    }
}

} // namespace
} // namespace orbweave

namespace orbweave {
namespace {

TEST(ScriptSlices, CommandsMakePlaceComputeAndDeleteSlices) {
    RecordingHost host;
    Workspace ws(host);
    // "&&lastslice" names the slice just added. The slice without arguments is added and then
    // deleted, so only the 20×10 slice is left.
    EXPECT_EQ(RunScriptLines(ws, Lines({"add_conductor Solenoid 30 10 10 1 2", "Add_slice 20 10",
                                        "Set_position_slice &&lastslice 0 0 5", "Update_slice 0",
                                        "Add_slice", "Del_slice 1", "Reset_slice 0"})),
              ScriptEnd::Finished);
    ASSERT_EQ(ws.slices.size(), 1u);
    const TSlice& s = ws.slices[0];
    EXPECT_EQ(s.sizeX, 20);
    EXPECT_EQ(s.sizeY, 10);
    EXPECT_EQ(s._3DData.tz, 5);
    // A 20×10 slice has 20*10 = 200 samples.
    ASSERT_EQ(s.MFA.data.size(), 200u);
    double largest = 0;
    for (const TMFAelement& e : s.MFA.data) largest = std::max(largest, std::abs(e.dir.Z));
    EXPECT_GT(largest, 1) << "the solenoid's field reached the samples";
    EXPECT_EQ(s.Texture.width, 20);
    for (const char* line :
         {"Add_slice 0 10", "Add_slice 5000 5", "Update_slice 1", "Del_slice -1"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(RunScriptLines(ws, Lines({line})), ScriptEnd::Error);
    }
    EXPECT_EQ(ws.slices.size(), 1u);
    EXPECT_EQ(RunScriptLines(ws, Lines({"Clear_slicelist"})), ScriptEnd::Finished);
    EXPECT_TRUE(ws.slices.empty());
}

} // namespace
} // namespace orbweave

namespace orbweave {
namespace {

TEST(ScriptCamera, PlacedAndReadBack) {
    RecordingHost host;
    Workspace ws(host);
    // The distance is preset so the test can show that a placement without a distance keeps it.
    ws.camera.distance = -250;
    // Set_Position_Camera takes the pivot x, y, z, then yaw and tilt. Camera_Position reads back
    // six values, the distance last.
    EXPECT_EQ(RunScriptLines(ws, Lines({"Set_Position_Camera 1 2 3 45 -10",
                                        "Camera_Position x y z yaw tilt dist"})),
              ScriptEnd::Finished);
    EXPECT_EQ(ws.camera.pivot.Y, 2);
    EXPECT_EQ(Param(ws, "Z"), 3);
    EXPECT_EQ(Param(ws, "YAW"), 45);
    EXPECT_EQ(Param(ws, "TILT"), -10);
    EXPECT_EQ(Param(ws, "DIST"), -250) << "a distance not given stays";
    // Two values are too few. The call fails and leaves the pivot where the first call put it.
    EXPECT_EQ(RunScriptLines(ws, Lines({"Set_Position_Camera 9 9"})), ScriptEnd::Error);
    EXPECT_EQ(ws.camera.pivot.X, 1);
}

} // namespace
} // namespace orbweave

namespace orbweave {
namespace {

TEST(ScriptConductorDisplay, SettingsReachTheConductor) {
    RecordingHost host;
    Workspace ws(host);
    EXPECT_EQ(RunScriptLines(
                  ws, Lines({"add_conductor Solenoid 30 10 10 1 2", "Set_opacity_conductor 0 0,25",
                             "Set_color_conductor 0 4278190335", "Set_addmeshtype_conductor 0 3",
                             "Set_rendering_conductor 0 1 1,5 24"})),
              ScriptEnd::Finished);
    // c is a reference, so the checks after later runs see the conductor as those runs left it.
    const TConductor& c = ws.conductors[0];
    EXPECT_EQ(c.Mesh_Opacity, 0.25);
    EXPECT_EQ(c.color, 0xFF0000FFu);
    EXPECT_TRUE(c.usecolor);
    EXPECT_EQ(c.add_Mesh_Type, 3);
    EXPECT_TRUE(c.use3Dmodel);
    EXPECT_EQ(c.Mesh_diameter, 1.5);
    EXPECT_EQ(c.Mesh_resolution, 24);
    // Opacity above 1, a negative colour, mesh type 4, a zero diameter, a resolution of 2 and
    // conductor 1 are each refused. Opacity and diameter keep their earlier values.
    for (const char* line : {"Set_opacity_conductor 0 1,5", "Set_color_conductor 0 -1",
                             "Set_addmeshtype_conductor 0 4", "Set_rendering_conductor 0 1 0",
                             "Set_rendering_conductor 0 1 1 2", "Set_opacity_conductor 1 1"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(RunScriptLines(ws, Lines({line})), ScriptEnd::Error);
    }
    EXPECT_EQ(c.Mesh_Opacity, 0.25);
    EXPECT_EQ(c.Mesh_diameter, 1.5);
    // Switching rendering off without a diameter keeps the old diameter. "Set_color_conductor 0 0
    // 0" turns usecolor off.
    EXPECT_EQ(
        RunScriptLines(ws, Lines({"Set_rendering_conductor 0 0", "Set_color_conductor 0 0 0"})),
        ScriptEnd::Finished);
    EXPECT_FALSE(c.use3Dmodel);
    EXPECT_EQ(c.Mesh_diameter, 1.5) << "values not given stay";
    EXPECT_FALSE(c.usecolor);
}

} // namespace
} // namespace orbweave
