/*
 * Tests the control panel's sliders and buttons, held in ws.scripting.panel. They are set by
 * direct calls such as SetSliderValue, by script lines run through RunScriptLines, or by pointer
 * events through PanelPointer. Commands attached to a widget have their placeholders
 * (!slider_real, !button and others) filled in from widget values and run as script. Guards stop a
 * widget from running its own commands again while they run, and stop exec recursion at a fixed
 * depth. A failing widget command becomes an error of the script line that set the widget.
 */
#include "app/host.h"
#include "core/errors.h"
#include "io/script_files.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "scripting/clear_all.h"
#include "scripting/commands_panel.h"
#include "scripting/control_panel.h"
#include "scripting/script_commands.h"
#include "scripting/script_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orbweave {
namespace {

class ControlPanelTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    // A reference into the workspace, so it always shows the current lists.
    ControlPanel& panel = ws.scripting.panel;

    TSlider& Slider(int i) { return panel.SliderList.at(static_cast<std::size_t>(i)); }
    TSButton& Button(int i) { return panel.ButtonList.at(static_cast<std::size_t>(i)); }
    double Param(const std::string& name) {
        const int i = FindParam(ws, name, false);
        // -1e300 marks a parameter that does not exist.
        return i < 0 ? -1e300 : ws.memory.params[static_cast<std::size_t>(i)].value;
    }
    bool Logged(const std::string& part) {
        return std::any_of(ws.memory.log.begin(), ws.memory.log.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    ScriptEnd Run(std::vector<std::string> lines) { return RunScriptLines(ws, lines); }
};

// --- Slider values ----------------------------------------------------------------------

TEST_F(ControlPanelTest, SliderPositionIsClampedAndTheKnobFollows) {
    // The arguments are x, y, width and height, so this frame is 60 wide and 200 high.
    const int i = AddSlider(ws, 0, 0, 60, 200);
    struct Case {
        double p, stored;
    } cases[] = {{-0.2, 0}, {1.7, 1}, {0.25, 0.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        SetSliderValue(ws, i, c.p);
        EXPECT_EQ(Slider(i).value, c.stored);
        // Track 0,9·H from 0,05·H, knob 0,1·H high centred on the position.
        EXPECT_DOUBLE_EQ(Slider(i).geometry.knob.y, 10 + 180 * (1 - c.stored) - 10);
    }
}

TEST_F(ControlPanelTest, RealValueAndValueTextInNormalMode) {
    const int i = AddSlider(ws, 0, 0, 60, 200);
    // value2 maps the position onto the range: -10 + 0,25 × 20 = -5.
    SetSliderMinMax(ws, i, -10, 10);
    struct Case {
        int view;
        double p;
        double value2;
        // View 2 shows the real value with a sign and three digits, view 1 the position in
        // percent, and view 0 no text.
        const char* text;
    } cases[] = {{2, 0.25, -5, "-005"},
                 {1, 0.25, -5, "025"},
                 {1, 0.5, 0, "050"},
                 {0, 0.5, 0, ""},
                 {2, 1, 10, "010"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetSliderTextView(ws, i, c.view);
        SetSliderValue(ws, i, c.p);
        EXPECT_DOUBLE_EQ(Slider(i).value2, c.value2);
        EXPECT_EQ(Slider(i).geometry.value_text, c.text);
    }
}

TEST_F(ControlPanelTest, DifferentialModeGivesTheDirectionOfTheMove) {
    const int i = AddSlider(ws, 0, 0, 60, 200);
    // In mode 1, value2 gives only the sign of the last move: a falling position gives +1, a
    // rising one -1, and no move 0.
    SetSliderMode(ws, i, 1);
    struct Case {
        double from, to, value2;
    } cases[] = {{0.6, 0.4, 1}, {0.4, 0.6, -1}, {0.5, 0.5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        SetSliderValue(ws, i, c.from);
        SetSliderValue(ws, i, c.to);
        EXPECT_EQ(Slider(i).value2, c.value2);
    }
}

TEST_F(ControlPanelTest, RealValueSetsThePositionWithinTheRange) {
    const int i = AddSlider(ws, 0, 0, 60, 200);
    SetSliderMinMax(ws, i, -10, 10);
    // (5 + 10) / 20 = 0,75. The value 50 lies past the top and clamps to 1.
    SetSliderRealValue(ws, i, 5);
    EXPECT_DOUBLE_EQ(Slider(i).value, 0.75);
    SetSliderRealValue(ws, i, 50);
    EXPECT_EQ(Slider(i).value, 1);
    SetSliderMinMax(ws, i, 3, 3); // no range: the bottom
    SetSliderRealValue(ws, i, 3);
    EXPECT_EQ(Slider(i).value, 0);
}

// --- Encodings ------------------------------------------------------------------------------

TEST_F(ControlPanelTest, SliderPlaceholdersTakeTheValues) {
    // Thirteen sliders, so that slider 12 exists for the two-digit placeholder.
    for (int k = 0; k < 13; ++k) AddSlider(ws, 0, 0, 60, 200);
    struct Case {
        double own;
        const char* command;
        // Real values get three decimals and integer values are rounded. Negative numbers are
        // wrapped in parentheses, placeholders ignore case, and the words of the command come out
        // in capitals.
        const char* encoded;
    } cases[] = {
        {2.7, "param a !slider_real", "PARAM A 2,700"},
        {2.7, "param a !slider_int", "PARAM A 3"},
        {-2.7, "param a !slider_real", "PARAM A (-2,700)"},
        {-2.7, "param a !Slider_Int", "PARAM A (-3)"},
        {2.5, "x !slider_int", "X 2"}, // halves to even
        // Another slider by its number; 12 is not read as 1 followed by "2".
        {0, "p !slider1_real !slider12_int", "P 0,250 7"},
    };
    Slider(1).value2 = 0.25;
    // 7,4 gives 7 through !slider12_int.
    Slider(12).value2 = 7.4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Slider(0).value2 = c.own;
        EXPECT_EQ(EncodeSliderCommand(ws, 0, c.command), c.encoded);
    }
}

TEST_F(ControlPanelTest, ButtonPlaceholdersTakeTheStates) {
    // Thirteen buttons, so that !button12 names a button that exists.
    for (int k = 0; k < 13; ++k) AddButton(ws, 0, 0, 10, 10);
    Button(12).state = 1;
    Button(3).state = 1;
    EXPECT_EQ(EncodeButtonCommand(ws, 0, "param a !button12"), "PARAM A 1");
    EXPECT_EQ(EncodeButtonCommand(ws, 0, "param a !button1 !button3"), "PARAM A 0 1");
    // A bare !button takes the state of the button whose command it is, here button 3.
    EXPECT_EQ(EncodeButtonCommand(ws, 3, "param a !button"), "PARAM A 1");
    EXPECT_EQ(EncodeButtonCommand(ws, 0, "param a !button"), "PARAM A 0");
}

// --- Pointer input ----------------------------------------------------------------------------

TEST_F(ControlPanelTest, TouchPositionsInAFrame200PixelsHigh) {
    // The frame covers x 20…80 and y 30…230. The track runs from y 10 to 190 inside it, so value =
    // 1 − (y − 10) / 180, clamped: y 55 gives 0,75.
    const int v = AddSlider(ws, 20, 30, 60, 200);
    // The same frame turned: 200 wide and 60 high on the panel, about the same centre
    // (50, 130); its top end is on the right.
    const int h = AddSlider(ws, 300, 30, 60, 200);
    SetSliderAlignment(ws, h, 1);
    struct Case {
        double y, value;
    } cases[] = {{10, 1}, {100, 0.5}, {190, 0}, {0, 1}, {55, 0.75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        PanelPointer(ws, PanelTouch::Down, 50, 30 + c.y);
        EXPECT_DOUBLE_EQ(Slider(v).value, c.value);
        EXPECT_TRUE(Slider(v).sliding);
        PanelPointer(ws, PanelTouch::Up, 50, 30 + c.y);
        EXPECT_FALSE(Slider(v).sliding);
        // The turned frame: panel x = centre x + (H/2 − y).
        PanelPointer(ws, PanelTouch::Down, 330 + 100 - c.y, 130);
        EXPECT_DOUBLE_EQ(Slider(h).value, c.value);
    }
    // Outside both frames (the horizontal one covers x 230 … 430, y 100 … 160).
    PanelPointer(ws, PanelTouch::Down, 330, 90);
    PanelPointer(ws, PanelTouch::Move, 90, 100);
    // Neither the press nor the move is inside a frame, so both values keep the 0,75 of the last
    // case.
    EXPECT_DOUBLE_EQ(Slider(h).value, 0.75);
    EXPECT_DOUBLE_EQ(Slider(v).value, 0.75);
}

TEST_F(ControlPanelTest, APlainButtonReleasedOutsideStaysPressed) {
    const int b = AddButton(ws, 100, 100, 50, 20);
    // true adds a command to the press list and false to the release list.
    AddButtonCommand(ws, b, true, "param down !button");
    AddButtonCommand(ws, b, false, "param up 1");
    PanelPointer(ws, PanelTouch::Down, 120, 110);
    EXPECT_EQ(Button(b).state, 1);
    // A pressed button gets a different face colour from a released one.
    EXPECT_EQ(Button(b).geometry.face_colour, 0xFF808080u);
    EXPECT_EQ(Param("DOWN"), 1);
    // A release away from the face leaves the button down, so the up command never runs and UP is
    // never created.
    PanelPointer(ws, PanelTouch::Up, 10, 10);
    EXPECT_EQ(Button(b).state, 1);
    EXPECT_EQ(FindParam(ws, "UP", false), -1);
    // Released over the face it goes up and runs the up commands.
    PanelPointer(ws, PanelTouch::Down, 120, 110);
    PanelPointer(ws, PanelTouch::Up, 120, 110);
    EXPECT_EQ(Button(b).state, 0);
    EXPECT_EQ(Button(b).geometry.face_colour, 0xFFC0C0C0u);
    EXPECT_EQ(Param("UP"), 1);
}

TEST_F(ControlPanelTest, RadioButtonsReleaseTheOthersBeforeTheirOwnCommands) {
    // Each command appends its digit to SEQ, so the order of the runs shows in its value.
    for (int k = 0; k < 3; ++k) {
        // Buttons at x 0, 100 and 200. Button k's press appends k+1 and its release appends k+4.
        const int b = AddButton(ws, 100.0 * k, 0, 50, 20);
        SetButtonRadioGroup(ws, b, 5);
        AddButtonCommand(ws, b, true, "param seq &&seq*10+" + std::to_string(k + 1));
        AddButtonCommand(ws, b, false, "param seq &&seq*10+" + std::to_string(k + 4));
    }
    AddButton(ws, 400, 0, 50, 20); // another group: untouched
    SetParamValue(ws, "seq", 0);
    PanelPointer(ws, PanelTouch::Down, 10, 10);
    // Pressing button 0 runs the release commands of buttons 1 and 2 first (5, then 6), then its
    // own press (1): ((0·10+5)·10+6)·10+1 = 561.
    EXPECT_EQ(Param("SEQ"), 561); // button 1 up, button 2 up, then button 0 down
    EXPECT_EQ(Button(0).state, 1);
    // Releasing over a radio button changes nothing.
    PanelPointer(ws, PanelTouch::Up, 10, 10);
    EXPECT_EQ(Button(0).state, 1);
    EXPECT_EQ(Param("SEQ"), 561);
    // A programmatic request for state 1 is refused; for state 0 it releases.
    SetButtonState(ws, 1, 1, 0);
    EXPECT_EQ(Button(1).state, 0);
    SetButtonState(ws, 0, 0, 0);
    EXPECT_EQ(Button(0).state, 0);
    // Releasing button 0 from code runs its up command, which appends 4.
    EXPECT_EQ(Param("SEQ"), 5614);
}

TEST_F(ControlPanelTest, AToggleButtonSwitchesOnThePressOnly) {
    const int b = AddButton(ws, 0, 0, 50, 20);
    // Toggle mode flips the state on each press, and the release does nothing.
    SetButtonToggle(ws, b, 1);
    AddButtonCommand(ws, b, true, "param n &&n+1");
    SetParamValue(ws, "n", 0);
    const int states[] = {1, 0, 1};
    for (int s : states) {
        PanelPointer(ws, PanelTouch::Down, 5, 5);
        PanelPointer(ws, PanelTouch::Up, 5, 5);
        EXPECT_EQ(Button(b).state, s);
    }
    // Only the two presses that switched it on ran the press command.
    EXPECT_EQ(Param("N"), 2);
}

TEST_F(ControlPanelTest, SlidingMovesAreDroppedWhileAScriptRuns) {
    const int i = AddSlider(ws, 0, 0, 60, 200);
    AddSliderCommand(ws, i, "param n &&n+1");
    SetParamValue(ws, "n", 0);
    // While a script runs, a slider being dragged moves but does not run its commands. A set while
    // not sliding still runs them.
    ws.ScriptRunning = true;
    Slider(i).sliding = true;
    SetSliderValue(ws, i, 0.3);
    EXPECT_EQ(Slider(i).value, 0.3); // the slider moves, its commands do not run
    EXPECT_EQ(Param("N"), 0);
    Slider(i).sliding = false;
    SetSliderValue(ws, i, 0.4);
    EXPECT_EQ(Param("N"), 1);
    // Running the commands leaves ScriptRunning as it was.
    EXPECT_TRUE(ws.ScriptRunning);
    ws.ScriptRunning = false;
    Slider(i).sliding = true;
    SetSliderValue(ws, i, 0.5);
    EXPECT_EQ(Param("N"), 2);
    EXPECT_FALSE(ws.ScriptRunning);
}

// --- Layout and deletion -----------------------------------------------------------------

TEST_F(ControlPanelTest, LayoutFollowsTheSizeAndAlignment) {
    const int i = AddSlider(ws, 0, 0, 50, 100);
    SetSliderValue(ws, i, 1);
    const SliderGeometry& g = Slider(i).geometry;
    // Knob height is 0,1·H and its width 0,9·W, centred across. At value 1 its centre sits on the
    // track top, 0,05·H = 5.
    EXPECT_DOUBLE_EQ(g.knob.h, 10);
    EXPECT_DOUBLE_EQ(g.knob.w, 45);
    EXPECT_DOUBLE_EQ(g.knob.x, 25 - 22.5);
    EXPECT_DOUBLE_EQ(g.knob.y, 5 - 5);
    EXPECT_DOUBLE_EQ(g.value_font, 9);
    SetSliderAlignment(ws, i, 1);
    EXPECT_EQ(g.turn, 90);
    EXPECT_EQ(g.value_turn, 270);
    EXPECT_DOUBLE_EQ(g.knob.h, 20);
    EXPECT_DOUBLE_EQ(g.knob.w, 35);
    EXPECT_DOUBLE_EQ(g.value_font, 10);
    const int b = AddButton(ws, 0, 0, 100, 40);
    // The caption starts at 5 % of the width and is 0,9 of the height high, 36. Its font is 0,9 of
    // that, 32,4.
    EXPECT_DOUBLE_EQ(Button(b).geometry.caption.x, 5);
    EXPECT_DOUBLE_EQ(Button(b).geometry.caption.h, 36);
    EXPECT_DOUBLE_EQ(Button(b).geometry.caption_font, 32.4);
}

TEST_F(ControlPanelTest, DeletingMovesLaterEntriesDown) {
    for (int k = 0; k < 3; ++k) {
        const int s = AddSlider(ws, 10.0 * k, 0, 60, 200);
        SetSliderTitle(ws, s, "s" + std::to_string(k));
        AddSliderCommand(ws, s, "param s" + std::to_string(k) + " 1");
        const int b = AddButton(ws, 10.0 * k, 0, 50, 20);
        SetButtonCaption(ws, b, "b" + std::to_string(k));
    }
    Slider(2).sliding = true;
    Button(2).state = 1;
    const auto revision = panel.revision;
    // Deleting slider 1 moves slider 2 to index 1 with its title, position and commands, but
    // clears its sliding flag.
    DeleteSlider(ws, 1);
    DeleteButton(ws, 0);
    ASSERT_EQ(panel.SliderList.size(), 2u);
    EXPECT_EQ(Slider(1).text, "s2");
    EXPECT_EQ(Slider(1).pos[0], 20);
    EXPECT_EQ(Slider(1).cmd, std::vector<std::string>{"param s2 1"});
    EXPECT_FALSE(Slider(1).sliding);
    ASSERT_EQ(panel.ButtonList.size(), 2u);
    EXPECT_EQ(Button(0).text, "b1");
    EXPECT_EQ(Button(1).text, "b2");
    // A button that moves down comes up released.
    EXPECT_EQ(Button(1).state, 0);
    EXPECT_GT(panel.revision, revision);
    // Neither deletion runs any widget command, so no parameter is created.
    EXPECT_TRUE(ws.memory.params.empty()); // no command ran on the way
    // After the deletion only indices 0 and 1 exist.
    EXPECT_THROW(DeleteSlider(ws, 2), InputError);
}

// --- Guards against runs without end -------------------------------------------------------

TEST_F(ControlPanelTest, AWidgetThatSetsItselfRunsOnce) {
    // The slider's second command sets the slider itself. The button's press command releases the
    // button itself, and its release command adds 100.
    Run({"Add_slider", "Add_cmd_slider 0 param n &&n+1", "Add_cmd_slider 0 Set_value_slider 0 0,25",
         "param n 0", "Add_sbutton", "Set_toggle_sbutton 0 1",
         "Add_globalcmd_down_sbutton 0 Set_state_sbutton 0 0",
         "Add_globalcmd_up_sbutton 0 param n &&n+100"});
    ASSERT_EQ(Run({"Set_value_slider 0 0,5"}), ScriptEnd::Finished);
    // The inner set takes the value 0,25 but does not run the commands again, so n grows only
    // once.
    EXPECT_EQ(Slider(0).value, 0.25);
    EXPECT_EQ(Param("N"), 1);
    EXPECT_TRUE(Logged("slider0: its commands are running already"));
    EXPECT_FALSE(Slider(0).running);
    // The press turns the toggle on; its own command would switch it off again.
    PanelPointer(ws, PanelTouch::Down, 525, 15);
    EXPECT_EQ(Button(0).state, 0);
    EXPECT_EQ(Param("N"), 1);
    EXPECT_TRUE(Logged("sbutton0: its commands are running already"));
}

TEST_F(ControlPanelTest, ASliderThatRunsItsOwnScriptStopsAtTheExecDepth) {
    // Each run adds a slider whose command executes script1 again, so the number of sliders shows
    // how deep the nesting went before the limit stopped it.
    ws.scripting.editors[0].lines = {"Add_slider 0 0", "Add_cmd_slider &&lastslider exec script1",
                                     "Set_value_slider &&lastslider 0,5"};
    Run(ws.scripting.editors[0].lines);
    EXPECT_EQ(panel.SliderList.size(), static_cast<std::size_t>(kMaxExecDepth) + 1);
    EXPECT_TRUE(Logged("levels deep"));
    // After the stop, depth, the running flags and every slider's running flag are all cleared.
    EXPECT_EQ(ws.scripting.exec_depth, 0);
    EXPECT_FALSE(ws.ScriptRunning);
    for (const TSlider& s : panel.SliderList) EXPECT_FALSE(s.running);
}

// A slider or button that a script line sets runs its commands as part of that line: a
// failing command fails the line with the command's own message (an error, not an abort),
// also as the last line, and the lines after it do not run.
TEST_F(ControlPanelTest, AFailingWidgetCommandIsAnErrorOfTheLineThatSetIt) {
    struct Case {
        std::vector<std::string> lines;
        std::size_t failing; // the line that sets the widget
        // The widget name with the index, within its list, of the failing command: in the third
        // case it is the second global command, so @[1].
        const char* widget;
    };
    const Case cases[] = {
        {{"Add_slider", "Add_cmd_slider 0 param b &&nothing", "Set_value_slider 0 0,5",
          "param after 1"},
         2,
         "slider0 @[0]: "},
        {{"Add_slider", "Add_cmd_slider 0 param b &&nothing", "Set_value_slider 0 0,5"},
         2,
         "slider0 @[0]: "},
        {{"Add_slider", "Add_globalcmd_slider 0 param a 1",
          "Add_globalcmd_slider 0 param b &&nothing", "Set_realvalue_slider 0 0,5",
          "param after 1"},
         3,
         "slider0 @[1]: "},
        {{"Add_sbutton", "Add_globalcmd_down_sbutton 0 param b &&nothing", "Set_state_sbutton 0 1",
          "param after 1"},
         2,
         "sbutton0 @[0]: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines[c.failing]);
        ClearAll(ws);
        ws.memory.log.clear();
        EXPECT_EQ(Run(c.lines), ScriptEnd::Error);
        ASSERT_GE(ws.memory.log.size(), 3u);
        // The log opens with the abort line, then the stop at the line that set the widget, then
        // the command's own message.
        EXPECT_EQ(ws.memory.log[0], "script aborted by error");
        EXPECT_EQ(
            ws.memory.log[1].rfind("!script stopped @[" + std::to_string(c.failing) + "]!", 0), 0u)
            << ws.memory.log[1];
        EXPECT_NE(ws.memory.log[2].find(c.widget), std::string::npos) << ws.memory.log[2];
        EXPECT_NE(ws.memory.log[2].find("'&&NOTHING' is not a number"), std::string::npos)
            << ws.memory.log[2];
        EXPECT_FALSE(Logged("script aborted by user"));
        // The sentinel shows that AFTER was never created.
        EXPECT_EQ(Param("AFTER"), -1e300) << "the lines after it do not run";
        EXPECT_FALSE(ws.ScriptRunning);
    }
    // Pressed with the pointer, the button's commands are a run of their own, which stops
    // with its own messages.
    ws.memory.log.clear();
    ws.scripting.AbortRequested = false;
    PanelPointer(ws, PanelTouch::Up, 525, 15);
    // The last case left button 0 with its failing press command. Pressed by pointer, the button
    // reports the stop at that command's own index 0, not at a script line.
    PanelPointer(ws, PanelTouch::Down, 525, 15);
    EXPECT_EQ(Button(0).state, 1);
    ASSERT_GE(ws.memory.log.size(), 3u);
    EXPECT_EQ(ws.memory.log[0], "script aborted by error");
    EXPECT_EQ(ws.memory.log[1], "!script stopped @[0]!");
}

// --- Script commands -------------------------------------------------------------------------

TEST_F(ControlPanelTest, ScriptBuildsASliderThatSetsAParameter) {
    ASSERT_EQ(
        Run({"Add_slider", "Add_slider 100 20 40 250", "Set_minmaxvalue_slider &&lastslider -10 10",
             "set_text_slider &&lastslider coil current",
             "Add_cmd_slider &&lastslider param a !slider_real",
             "Set_realvalue_slider &&lastslider 2,5"}),
        ScriptEnd::Finished);
    // LASTSLIDER holds the index of the newest slider.
    EXPECT_EQ(Param("LASTSLIDER"), 1);
    // A plain Add_slider takes a default x of 10 and a height of 300.
    EXPECT_EQ(Slider(0).pos[0], 10);
    EXPECT_EQ(Slider(0).height, 300);
    EXPECT_EQ(Slider(1).pos[0], 100);
    EXPECT_EQ(Slider(1).width, 40);
    EXPECT_EQ(Slider(1).text, "coil current");
    EXPECT_DOUBLE_EQ(Param("A"), 2.5);
    // The real value 2,5 is shown rounded, as 002.
    EXPECT_EQ(Slider(1).geometry.value_text, "002");
    ASSERT_EQ(Run({"Set_value_slider 1 1", "Set_textview_slider 1 1", "Set_mode_slider 1 1",
                   "Set_alignment_slider 1 1", "Set_size_slider 1 30 200",
                   "Set_position_slider 1 300 50"}),
              ScriptEnd::Finished);
    // Position 1 in -10…10 gives A = 10 through !slider_real, and view 1 then shows 100 %.
    EXPECT_EQ(Param("A"), 10);
    EXPECT_EQ(Slider(1).geometry.value_text, "100");
    EXPECT_EQ(Slider(1).geometry.turn, 90);
    EXPECT_EQ(Slider(1).height, 200);
    EXPECT_EQ(Slider(1).pos[1], 50);
    ASSERT_EQ(Run({"Clear_cmd_slider 1", "Clear_sliderlist 0"}), ScriptEnd::Finished);
    // Clear_sliderlist with an index deletes only that slider, so the old slider 1, its commands
    // already cleared, moves to index 0. Without an index it clears the whole list.
    ASSERT_EQ(panel.SliderList.size(), 1u);
    EXPECT_TRUE(Slider(0).cmd.empty());
    ASSERT_EQ(Run({"Clear_sliderlist"}), ScriptEnd::Finished);
    EXPECT_TRUE(panel.SliderList.empty());
}

TEST_F(ControlPanelTest, ATouchedSliderSetsACoilCurrent) {
    ASSERT_EQ(Run({"add_conductor solenoid 16 10 2 0 1", "Add_slider 0 0 60 300",
                   "Set_minmaxvalue_slider 0 -10 10",
                   "Add_cmd_slider 0 set_current_conductor 0 !slider_real"}),
              ScriptEnd::Finished);
    struct Case {
        double y, amps;
    } cases[] = {{15 + 0.25 * 270, 5}, {15 + 0.9 * 270, -8}, {300, -10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        PanelPointer(ws, PanelTouch::Down, 30, c.y);
        PanelPointer(ws, PanelTouch::Up, 30, c.y);
        EXPECT_EQ(ws.conductors[0].current_settings, 0);
        EXPECT_DOUBLE_EQ(ws.conductors[0].current_vars[0], c.amps);
    }
}

TEST_F(ControlPanelTest, CommandsDissolvedAtOnceOrKeptUnchanged) {
    Run({"param k 2", "param kk -3", "string3 s hello", "Add_slider", "Add_sbutton",
         "Add_cmd_slider 0 param x &&k*&&kk", "Add_globalcmd_slider 0 param y &&k ?&&kk",
         "Add_cmd_down_sbutton 0 plot_data %d&&k $s",
         "Add_globalcmd_up_sbutton 0 plot_data %d&&k ?$s"});
    // Plain commands have each &&parameter replaced when they are added, with negatives wrapped in
    // parentheses. Global commands keep &&k and replace only what ? marks.
    EXPECT_EQ(Slider(0).cmd, (std::vector<std::string>{"param x 2*(-3)", "param y &&k (-3)"}));
    // %d&&k becomes the value padded to five digits, and $s becomes the string.
    EXPECT_EQ(Button(0).cmd_down, std::vector<std::string>{"plot_data %d00002 hello"});
    EXPECT_EQ(Button(0).cmd_up, std::vector<std::string>{"plot_data %d&&k hello"});
    // An unknown parameter is left as written.
    EXPECT_EQ(DissolveCommand(ws, "param &&unknown 1"), "param &&unknown 1");
}

TEST_F(ControlPanelTest, ScriptButtonsAndTheirStates) {
    ASSERT_EQ(
        Run({"Add_sbutton", "Add_sbutton", "Add_sbutton 10 200 80 30", "set_text_sbutton 2 go now",
             "Set_radiogroup_sbutton 0 1", "Set_radiogroup_sbutton 1 1",
             "Add_cmd_down_sbutton 0 param p0 !button", "Add_cmd_up_sbutton 1 param u1 !button0",
             "Set_state_sbutton 1 1", "Set_state_sbutton 0 1"}),
        ScriptEnd::Finished);
    EXPECT_EQ(Param("LASTSBUTTON"), 2);
    EXPECT_EQ(Button(1).pos[1], 60);
    EXPECT_EQ(Button(2).text, "go now");
    EXPECT_EQ(Button(2).width, 80);
    // A radio button selected from a script is pressed: the other one goes up first.
    EXPECT_EQ(Button(0).state, 1);
    // Selecting button 0 from the script released button 1 first. Its release command already
    // reads button 0 as pressed, so U1 is 1.
    EXPECT_EQ(Button(1).state, 0);
    EXPECT_EQ(Param("P0"), 1);
    EXPECT_EQ(Param("U1"), 1);
    ASSERT_EQ(Run({"Clear_cmd_down_sbutton 0", "Clear_cmd_up_sbutton 1", "Set_size_sbutton 2 60 20",
                   "Set_position_sbutton 2 5 6", "Clear_sbuttonlist 1"}),
              ScriptEnd::Finished);
    EXPECT_TRUE(Button(0).cmd_down.empty());
    // Clear_sbuttonlist 1 deletes button 1, so the old button 2 moves to index 1 with its new
    // position and size.
    ASSERT_EQ(panel.ButtonList.size(), 2u);
    EXPECT_EQ(Button(1).pos[0], 5);
    EXPECT_EQ(Button(1).height, 20);
    Run({"Clear_sbuttonlist"});
    EXPECT_TRUE(panel.ButtonList.empty());
}

TEST_F(ControlPanelTest, BadArgumentsStopTheScriptAndChangeNothing) {
    Run({"Add_slider", "Add_sbutton"});
    // Each line has a value out of its range, an index that does not exist, or a wrong number of
    // arguments, or it passes nan.
    const char* bad[] = {
        "Set_mode_slider 0 2",      "Set_textview_slider 0 3", "Set_alignment_slider 0 -1",
        "Set_value_slider 1 0,5",   "Set_size_slider 0 0 10",  "Add_cmd_slider 0",
        "Set_state_sbutton 0 2",    "Set_toggle_sbutton 0 5",  "Set_radiogroup_sbutton 0 -2",
        "Clear_sbuttonlist 3",      "Add_slider 10",           "Add_sbutton 1 2 3",
        "Set_position_sbutton 0 1", "Set_value_slider 0 nan"};
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        ws.memory.log.clear();
        EXPECT_EQ(Run({line}), ScriptEnd::Error);
        EXPECT_TRUE(Logged("script aborted by error"));
    }
    // No failing line created a widget or changed one.
    EXPECT_EQ(panel.SliderList.size(), 1u);
    EXPECT_EQ(panel.ButtonList.size(), 1u);
    EXPECT_EQ(Slider(0).mode, 0);
    EXPECT_EQ(Slider(0).height, 300);
    EXPECT_EQ(Button(0).toggle, 0);
    EXPECT_EQ(Button(0).radiogroup, -1);
}

TEST_F(ControlPanelTest, ClearAllEmptiesThePanel) {
    Run({"Add_slider", "Add_sbutton"});
    ClearAll(ws);
    EXPECT_TRUE(panel.SliderList.empty());
    EXPECT_TRUE(panel.ButtonList.empty());
}

} // namespace
} // namespace orbweave
