/*
 * Checks the project file (.orb5): CR LF text lines, most of them key=value, in a fixed order per
 * section (global settings, conductors, slices, arrays, ensembles, STL models, scripting), with a
 * version line that decides which lines exist. The reader goes by position and never compares
 * keys, so one test pins every key and default of the current layout, and a full scene must save,
 * load and save again to the same bytes. Literal files of versions 2, 9, 10, 12, 15 and 16 show
 * how older layouts map onto today's fields. The remaining tests cover refused versions, errors
 * that name the file and line, out-of-range values, parts that cannot be rebuilt, and a cancelled
 * load that puts the previous scene back.
 */
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/number_format.h"
#include "field/mfa.h"
#include "io/project_file.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/motion.h"
#include "test_support.h"
#include "visual/slice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace orbweave;
using namespace orbweave::test;
namespace fs = std::filesystem;

namespace {

// Reads the file in binary mode, so CR LF line ends reach the comparisons unchanged.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteRaw(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Text written with "\n" line ends, as a file with CR LF ends.
std::string CrLf(const std::string& text) {
    std::string out;
    for (char ch : text) {
        // A '\r' is put before each '\n', so "a\nb\n" becomes "a\r\nb\r\n"; text that already
        // holds "\r\n" would get a second '\r'.
        if (ch == '\n') out += '\r';
        out += ch;
    }
    return out;
}

// Splits on CR LF only; a lone LF stays inside a line. A final CR LF adds no empty last line:
// "a\r\nb\r\n" gives {"a", "b"}, because start reaches the size and the loop ends. Text with no CR
// LF comes back as one line, and empty text as no lines.
std::vector<std::string> SplitLines(const std::string& crlf_text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < crlf_text.size()) {
        const std::size_t end = crlf_text.find("\r\n", start);
        // When no CR LF is left, end is npos, and substr takes the rest of the text as the last
        // line.
        lines.push_back(crlf_text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return lines;
}

// Joins the first count lines, each ending in CR LF, and clips count to the number of lines.
// Joining all lines restores a text that SplitLines took apart when that text ended with CR LF.
std::string JoinCrLf(const std::vector<std::string>& lines, std::size_t count) {
    std::string text;
    for (std::size_t k = 0; k < count && k < lines.size(); ++k) text += lines[k] + "\r\n";
    return text;
}

// 1-based number of the first line that is exactly `line`; 0 when there is none.
std::size_t LineNumberOf(const std::vector<std::string>& lines, const std::string& line) {
    const auto it = std::find(lines.begin(), lines.end(), line);
    // The iterator distance is 0-based, so 1 is added to match the line numbers the reader's
    // errors report.
    return it == lines.end() ? 0 : static_cast<std::size_t>(it - lines.begin()) + 1;
}

class ProjectFileTest : public ::testing::Test {
protected:
    TempFolder dir{"project"};
    // Declared before ws because members are built in declaration order, and ws is constructed
    // with this host.
    RecordingHost host;
    Workspace ws{host};

    void SetUp() override { fs::create_directories(dir.path()); }

    // Writes the text exactly as given, with no line-end conversion, so LF-only fixtures stay
    // LF-only.
    std::string Fixture(const std::string& name, const std::string& text) {
        const std::string path = dir / name;
        WriteRaw(path, text);
        return path;
    }
    const TConductor& C(const Workspace& w, int i) const {
        return w.conductors[static_cast<std::size_t>(i)];
    }
};

// A scene in which every stored value differs from its default (except the origin colour
// and the names of arrays and ensembles, which a load does not restore): a load that drops
// or misplaces any value saves different bytes.
void BuildFullScene(Workspace& ws) {
    SetSR(ws, 2000000);
    Settings& s = ws.settings;
    s.min_distance = 0.002;
    s.show_Origin = false;
    s.OriginPosX = 1.5;
    s.OriginPosY = -2;
    s.OriginPosZ = 1e-6;
    s.OriginScale = 2;
    s.BackgroundColor = 0xFF102030;
    s.datasize = 4096;
    s.dataoffset = 7;
    s.datascale = 0.5;
    s.show_grid = true;
    s.show_indcube = false;
    s.show_direction = true;
    s.noisetype = 1;
    // The noise level is given as text with a decimal comma; the saved file must show this text
    // again.
    SetNoiseLevelText(ws, "1,25e-1"); // stored as typed
    s.FFTpreviewsize = 2048;
    s.condpathdist = 0.25;
    s.fullscreen = true;
    s.cinemode = true;
    s.PPIdistance = 12.5;
    s.MT_datacalc = true;
    s.MT_useV2 = false;
    s.resetMNP = false;

    // A sine drive, coloured, placed with rotation convention 1.
    const int sine = AddConductor(ws, "Solenoid 30 10 10 1 2");
    TConductor* c = &ws.conductors[static_cast<std::size_t>(sine)];
    c->name = "drive_x";
    // ASSERT_TRUE inside this void helper ends only the helper when it fails; the calling test
    // goes on with the scene built so far.
    ASSERT_TRUE(SetCurrentSettings(ws, *c, kCurrentSine, "2 25000 90"));
    c->usecolor = true;
    c->color = 0xFFFF0000;
    c->rotconv = 1;
    SetPlacement(
        ws, sine,
        {.rx = 10, .ry = 20, .rz = 30, .tx = 1, .ty = 2, .tz = 3, .sx = 1.5, .sy = 1.5, .sz = 2});

    // A formula drive that was a sine sum before: its old values stay in current_vars.
    const int formula = AddConductor(ws, "Solenoid 16 5 2 0 1");
    c = &ws.conductors[static_cast<std::size_t>(formula)];
    c->name = "drive_formula";
    ASSERT_TRUE(SetCurrentSettings(ws, *c, kCurrentSineSum, "1 2 3 4 5 6"));
    // Switching from the sine sum to the formula keeps "1 2 3 4 5 6" in current_vars, and the
    // saved file must still carry it as "currentvars=1 2 3 4 5 6".
    ASSERT_TRUE(SetCurrentSettings(ws, *c, kCurrentFormula, "10*sin(2*pi*x*25000/SR)"));
    c->isUsed = false;
    c->isPaused = true;
    c->isVisible = false;
    SetPlacement(ws, formula, {.tz = -20});

    // A receive coil with every receive and display setting changed, sequence current.
    const int rx = AddConductor(ws, "Solenoid 20 30 3 0 1");
    c = &ws.conductors[static_cast<std::size_t>(rx)];
    c->name = "receive";
    ASSERT_TRUE(SetCurrentSettings(ws, *c, kCurrentSequence, "0:99:1;100:199:x/100"));
    c->isRX = true;
    c->RXnumber = 1;
    c->use_sensmap = 2;
    c->datapreview = true;
    c->datamode = 2;
    c->datacomp = 12;
    c->use3Dmodel = false;
    c->Mesh_diameter = 1.25;
    c->Mesh_Opacity = 0.5;
    c->add_Mesh_Type = kAddMeshIndWire;
    c->Mesh_resolution = 16;

    const int pulse = AddConductor(ws, "Solenoid 8 4 1 0 0");
    c = &ws.conductors[static_cast<std::size_t>(pulse)];
    c->name = "pulse";
    ASSERT_TRUE(SetCurrentSettings(ws, *c, kCurrentRect, "5 10 20 10 0"));

    // A value the formula evaluator reads back differently (1E-310 gives
    // 9,99999999999997E-311, and that text 9,99999999999948E-311): the file's numbers must
    // be kept as numbers.
    const int tiny = AddConductor(ws, "Solenoid 8 4 1 0 0");
    c = &ws.conductors[static_cast<std::size_t>(tiny)];
    c->name = "tiny";
    ASSERT_TRUE(SetCurrentSettings(ws, *c, kCurrentDC, "1E-310"));

    // The two slices differ in range_max, plottype, rendertype_value, collectiontype, sizeY and
    // rz, so a load that swapped or merged their records would save different bytes. Slice 1 is 40
    // × 31, the grid size checked after the load.
    for (int k = 0; k < 2; ++k) {
        const int i = AddSlice(ws);
        TSlice& sl = ws.slices[static_cast<std::size_t>(i)];
        sl.name = k == 0 ? "axial" : "coronal";
        sl.isVisible = false;
        sl.autoupdate = true;
        sl.range_auto = false;
        sl.range_min = -2.5;
        sl.range_max = 7.5 + k;
        sl.plottype = static_cast<std::uint8_t>(2 + k);
        sl.rendertype = 1;
        sl.rendertype_value = 4 + k;
        sl.collectiontype = static_cast<std::uint8_t>(5 - k);
        SetSliceSize(ws, i, 40, 30 + k);
        SetSlicePlacement(ws, i,
                          {.rx = 90,
                           .ry = 5,
                           .rz = 10.0 * k,
                           .tx = -3,
                           .ty = static_cast<double>(k),
                           .tz = 5,
                           .sx = 8,
                           .sy = 9,
                           .sz = 1.5});
        BuildSliceGrid(ws, i);
    }

    // A 3 × 1 × 3 cuboid array, whose nine points are counted after the load.
    const int m = AddMFA(ws, "Cuboid 3 1 3 2 2 2");
    TMFA& a = ws.mfas[static_cast<std::size_t>(m)];
    a.isVisible = false;
    a.autoupdate = true;
    a.scale = 0.5;
    a.vis_mode = kMFAAboveThreshold;
    a.vis_threshold = 3.5;
    a.color = 0xFF00FF00;
    a.use3Dmodel = kMFAFieldLines;
    a.Mesh_diameter = 0.75;
    a.Mesh_Opacity = 0.25;
    a.MCube = true;

    // A 2 × 2 × 2 cuboid gives eight particles. Data ordering 3 decides the grid order in which
    // the load must make them again.
    const int e = add_mnp(ws, "CUBOID 2 2 2 1 1 1", true);
    SetEnsembleDataOrdering(ws, e, 3);
    TEnsemble& en = ws.ensembles[static_cast<std::size_t>(e)];
    en.isVisible = false;
    en.isUsed = false;
    en.autoupdate = true;
    en._c = 0.5;
    en._Msat = 350000;
    en._R = 12.5;
    en._T = 295;
    en._relax = 0.1;
    en._relax2 = 3;
    en._ppi_align = 500;
    en._ppi_dipole = 250;
    en._zetainv = 0.0005;
    en._brown = 0.025;
    en._spinT1 = 400;
    en._spinT2 = 300;
    en._spinGamma = 40;
    en._type = 1;
    en.initMdir = {0.25, -0.5, 1};
    en.initMdir_rnd = true;
    en.rotconv = 2;
    en.ismoving = true;
    set_position_mnp(
        ws, e,
        {.rx = 15, .ry = 25, .rz = 45, .tx = 1, .ty = 2, .tz = 3, .sx = 1.5, .sy = 0.5, .sz = 2});
    // The third number is the step along z, and the tenth number is the count of steps after which
    // the ensemble returns to its stored placement.
    set_moving_speed(ws, e, "0 0 1 0 0 0 0 0 0 10");

    // Particles moving along the path of conductor 0 (the distribution names it).
    const int along = add_mnp(ws, "CONDUCTOR 0 20", true);
    ASSERT_EQ(ws.ensembles[static_cast<std::size_t>(along)].ismoving_path_index, 0);
    ASSERT_TRUE(SetPathMoving(ws, along, true));
    // Given with a decimal comma; it is saved as "ismoving_path_speed=0,00125".
    SetPathSpeed(ws, along, "0,00125");

    // With save_scripting on, the three slot names are written: only the base name of the first is
    // kept, and ".txt" becomes ".orbs", as the spot checks below expect.
    ws.project_file.save_scripting = true;
    ws.scripting.editors[0].file_name = "/some/folder/start.orbs";
    ws.scripting.editors[2].file_name = "second.txt";
    ws.project_file.autostart = true;
}

TEST_F(ProjectFileTest, RoundTripOfAFullSceneGivesTheSameBytes) {
    BuildFullScene(ws);
    // The written path has ".orb5" in place of the requested extension, and saving sets the
    // project folder to that file's folder with a trailing '/'.
    const std::string first = SaveProject(ws, dir / "scene.txt");
    EXPECT_EQ(first, dir / "scene.orb5") << "the extension is replaced";
    EXPECT_EQ(ws.folders.project, dir.path().string() + "/");
    const std::string text = Bytes(first);

    // Spot checks of the value formats.
    const std::vector<std::string> lines = SplitLines(text);
    // Every '\n' ends a CR LF line only when the count of '\n' equals the number of CR LF lines; a
    // bare LF would add a '\n' without adding a line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(lines.size()))
        << "every line ends with CR LF";
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Version: 5.24");
    EXPECT_EQ(lines[1], "** Orbweave **");
    // Number and flag formats: a decimal comma ("0,5"), an exponent ("1E-6"), flags as -1/0 for
    // some keys and True/False for others, and colours as unsigned decimals, so 0xFF102030 is
    // written as 4279246896. The initial magnetisation is written with three decimals, and the
    // noise level as typed.
    for (const char* line :
         {"datascale=0,5", "OriginPosZ=1E-6", "fullscreen=-1", "MT_useV2=0", "show_grid=True",
          "BackgroundColor=4279246896", "color=4294901760", "currentvars=1 2 3 4 5 6",
          "currentformula=10*sin(2*pi*x*25000/SR)", "initMx=0,250", "initMy=-0,500", "initMz=1,000",
          "ismoving_path_speed=0,00125", "filename1=start.orbs", "noisevalue=1,25e-1",
          "filename2=", "filename3=second.orbs", "autostart=True"})
        EXPECT_NE(LineNumberOf(lines, line), 0u) << line;

    // The script files beside the project are loaded into their slots.
    WriteRaw(dir / "start.orbs", "param a 1\r\nshow_param a\r\n");
    WriteRaw(dir / "second.orbs", "sleep 1\r\n");
    RecordingHost host2;
    // A fresh workspace with its own host, so the messages and notes of the load alone can be
    // checked.
    Workspace loaded(host2);
    ASSERT_TRUE(LoadProject(loaded, first));
    EXPECT_FALSE(loaded.project_file.save_scripting) << "the window's switch, not stored";
    EXPECT_EQ(loaded.settings.noisevalue, 0.125);
    EXPECT_EQ(loaded.scripting.editors[0].lines,
              (std::vector<std::string>{"param a 1", "show_param a"}));
    EXPECT_EQ(loaded.scripting.editors[0].file_name, "start.orbs");
    EXPECT_TRUE(loaded.scripting.editors[1].file_name.empty());
    EXPECT_EQ(loaded.scripting.editors[2].lines, std::vector<std::string>{"sleep 1"});
    EXPECT_EQ(loaded.scripting.editors[2].file_name, "second.orbs");
    // Switched on again so that the second save writes the slot names. Its bytes can then equal
    // the first file's, because the loaded names are the same base names.
    loaded.project_file.save_scripting = true;
    const std::string second = SaveProject(loaded, dir / "again.orb5");
    EXPECT_EQ(Bytes(second), text);

    // What the bytes cannot show: the scene was rebuilt, not only its settings copied.
    ASSERT_EQ(loaded.conductors.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // Equal element counts and an equal last placed position show that each conductor was
        // rebuilt from its generator line and placement.
        ASSERT_EQ(C(loaded, i).elements.size(), C(ws, i).elements.size()) << i;
        EXPECT_EQ(C(loaded, i).elements.back().ppos, C(ws, i).elements.back().ppos) << i;
    }
    EXPECT_EQ(C(loaded, 0).current, C(ws, 0).current);
    EXPECT_EQ(C(loaded, 4).current, C(ws, 4).current);
    EXPECT_TRUE(C(loaded, 2).graph) << "a receive coil gets its preview series";
    // 40 × 31 = 1240 grid points, from the stored size of slice 1.
    EXPECT_EQ(loaded.slices[1].MFA.data.size(), 40u * 31u);
    EXPECT_EQ(loaded.slices[1].MFA.data.back().pos, ws.slices[1].MFA.data.back().pos);
    EXPECT_EQ(loaded.mfas[0].data.size(), 9u);
    ASSERT_EQ(loaded.ensembles.size(), 2u);
    ASSERT_EQ(loaded.ensembles[0].mnps.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(loaded.ensembles[0].mnps[i].pos, ws.ensembles[0].mnps[i].pos)
            << "made in the stored grid order, particle " << i;
    EXPECT_EQ(loaded.ensembles[0].lastM[0].size(), 3u) << "state sized by relax2";
    EXPECT_EQ(loaded.ensembles[0].MFA.data.size(), 8u) << "updated once loaded";
    // The stepwise motion takes up where it was: 1 mm along z per step, back to the
    // stored placement every 10 steps.
    EXPECT_EQ(loaded.ensembles[0]._3DData.dtz, 1.0);
    EXPECT_EQ(loaded.ensembles[0].ismoving_reset, 10);
    EXPECT_EQ(loaded.ensembles[0]._3DData.tz, ws.ensembles[0]._3DData.tz) << "not moved yet";
    // last_file is set only by a load that finishes; the failing loads below leave it empty.
    EXPECT_EQ(loaded.project_file.last_file, first);
    EXPECT_EQ(loaded.folders.project, dir.path().string() + "/");
    EXPECT_TRUE(host2.notices.empty());
    EXPECT_TRUE(host2.messages.empty()) << "no part of the scene is missing";
    EXPECT_TRUE(host2.message_boxes.empty()) << "every script file is found";

    // The first note shows the dialog with the first section's name, and the last note hides it.
    // Between them, each entry gets its own note with its 1-based number in brackets, so the notes
    // of the last entries carry the counts of this scene.
    ASSERT_FALSE(host2.progress.empty());
    EXPECT_TRUE(host2.progress.front().show);
    EXPECT_EQ(host2.progress.front().title, "opening ORB5 file");
    EXPECT_EQ(host2.progress.front().text, "global settings");
    EXPECT_FALSE(host2.progress.back().show) << "hidden at the end";
    std::vector<std::string> notes;
    for (const auto& p : host2.progress) notes.push_back(p.text);
    for (const char* note : {"conductorlist [5]", "slicelist [2]", "MFAlist [1]", "MNPlist [2]"})
        EXPECT_NE(std::find(notes.begin(), notes.end(), note), notes.end()) << note;
}

// The key of every line and the default values, in file order: the reader never looks at
// the keys, so only this shows that they are the ones people and other programs expect.
TEST_F(ProjectFileTest, WritesEveryLineOfTheLayout) {
    // One entry of each kind with default values, so each section writes the count 1 and a single
    // record of defaults.
    AddConductor(ws, "Solenoid 8 4 1 0 0");
    AddSlice(ws);
    AddMFA(ws, std::string(kMFADefaultSettings));
    add_mnp(ws, std::string(kMNPDefaultSettings), true);
    ws.stls.push_back({});
    ws.stls[0].filename = "phantom.stl";
    // With save_scripting off, the three slot names are written empty, as filename1 … filename3
    // below show; autostart is still written.
    for (int k = 0; k < 3; ++k) // "save scripting" is off
        ws.scripting.editors[static_cast<std::size_t>(k)].file_name =
            std::string(1, 'a' + k) + ".orbs";

    // Written with "\n" and turned into CR LF. The final newline of the raw string gives the last
    // line its CR LF. The defaults show which keys take True/False and which take -1/0
    // (MT_useV2=-1, resetMNP=-1).
    const std::string expected = CrLf(R"(Version: 5.24
** Orbweave **
written by Orbweave: lines are read in this order, keys are not compared
[global settings]
SR=1000000
min_distance=0,001
show_Origin=True
OriginPosX=120
OriginPosY=120
OriginPosZ=150
OriginScale=1
OriginColor=4294967295
BackgroundColor=4278190080
datasize=200000
dataoffset=1
datascale=1
show_grid=False
show_indcube=True
show_direction=False
noisetype=0
noisevalue=1
FFTpreviewsize=10000
condpathdist=0,1
fullscreen=0
cinemode=0
PPIdistance=10
MT_datacalc=0
MT_useV2=-1
resetMNP=-1
[conductorlist]
1
name=conductor0
elementsetting=Solenoid 8 4 1 0 0
isVisible=True
isUsed=True
isRx=False
RXnumber=0
useSensmap=1
datapreview=False
datamode=1
datacomp=0
currentsettings=0
currentvars=1
currentformula=
usecolor=False
color=4294967040
paused=False
3dmodel=True
meshdiameter=0,5
meshopacity=1
addmeshtype=0
meshresolution=12
rotconv=0
rx=0
ry=0
rz=0
tx=0
ty=0
tz=0
sx=1
sy=1
sz=1
[slicelist]
1
name=slice0
isVisible=True
autoupdate=False
range_auto=True
range_min=0
range_max=1
plottype=0
rendertype=0
rendertype_value=1
collectiontype=0
sizeX=100
sizeY=100
rx=0
ry=0
rz=0
tx=0
ty=0
tz=0
sx=1
sy=1
sz=1
[MFAlist]
1
name=MFA0
settings=Cuboid 11 1 11 1 1 1
isVisible=True
autoupdate=False
scale=0,001
vis_mode=0
vis_threshold=0
color=4278190219
use3DModel=2
mesh-diameter=0,5
mesh-opacity=1
MCube=False
[MNPlist]
1
name=MNP0
settings=CUBOID 1 1 1 1 1 1
isVisible=True
isUsed=True
autoupdate=False
c=1
Msat=480000
R=10
T=300
relax=0
relax2=5
PPI_align=1000
PPI_dipole=1000
zetainv=0,00025
brown=0,05
spinT1=500
spinT2=500
spinGamma=42,567
ensembletype=0
initMx=0,000
initMy=0,000
initMz=0,000
initMrnd=False
rotconv=0
data_ordering=0
ismoving=False
ismoving_cmd=0 0 0,001 0 0 0 0 0 0
ismoving_path=False
ismoving_path_speed=0
ismoving_path_index=-1
rx=0
ry=0
rz=0
tx=0
ty=0
tz=0
sx=1
sy=1
sz=1
[STLModel]
1
filename=phantom.stl
rx=0
ry=0
rz=0
tx=0
ty=0
tz=0
scale=1
opacity=0,5
invert=1
visible=True
color=4278190335
gen_cx=5
gen_cy=5
gen_cz=5
gen_dx=0,5
gen_dy=0,5
gen_dz=0,5
gen_dir.x=0
gen_dir.y=0
gen_dir.z=1
gen_invert=False
gen_type=0
gen_par1=0
gen_par2=0
[scripting]
filename1=
filename2=
filename3=
autostart=False
)");
    // The comparison is of bytes, so renaming a key, moving a line or changing a number's format
    // all make it fail.
    EXPECT_EQ(Bytes(SaveProject(ws, dir / "layout.orb5")), expected);
}

// An STL entry whose file is found nowhere is passed over with a message, and what
// follows it is read in its place; so are script files found nowhere, whose slots stay as
// they were.
TEST_F(ProjectFileTest, StlModelsAndScriptFilesArePassedOverWithAMessage) {
    // Two STL entries whose files exist nowhere. The first has a generator type set, so its record
    // holds a value other than its default.
    ws.stls.resize(2);
    ws.stls[0].filename = "phantom.stl";
    ws.stls[0]._gen_type = 1;
    ws.stls[1].filename = "housing.stl";
    ws.project_file.save_scripting = true;
    const char* const scripts[] = {"one.orbs", "two.orbs", "three.orbs"};
    for (std::size_t k = 0; k < 3; ++k) ws.scripting.editors[k].file_name = scripts[k];
    ws.project_file.autostart = true;
    const std::string path = SaveProject(ws, dir / "stl.orb5");
    const std::vector<std::string> lines = SplitLines(Bytes(path));

    RecordingHost host2;
    Workspace loaded(host2);
    // Slot 1 is filled beforehand, to show that a script file found nowhere leaves the slot's
    // lines as they were.
    loaded.scripting.editors[1].lines = {"kept"};
    ASSERT_TRUE(LoadProject(loaded, path));
    EXPECT_TRUE(loaded.stls.empty());
    // The search text names the project folder: STL names are looked for as written, then in that
    // folder.
    const std::string looked = " (looked for as written, in " + dir.path().string() + "/)";
    // The engine's short message for each model comes first, for both models. After them come the
    // listed problems, each with the file, the line of its "filename=" entry, the entry's index
    // and name, and the cause.
    EXPECT_EQ(
        host2.messages,
        (std::vector<std::string>{
            "[-1] cannot find STL-file [phantom.stl]!", "[-1] cannot find STL-file [housing.stl]!",
            path + ", line " + std::to_string(LineNumberOf(lines, "filename=phantom.stl")) +
                ", STL model [0] phantom.stl: cannot find STL-file phantom.stl" + looked,
            path + ", line " + std::to_string(LineNumberOf(lines, "filename=housing.stl")) +
                ", STL model [1] housing.stl: cannot find STL-file housing.stl" + looked}));
    // Each missing script file raises its own message box.
    EXPECT_EQ(host2.message_boxes,
              (std::vector<std::string>{"cannot find scripting-file [one.orbs]!",
                                        "cannot find scripting-file [two.orbs]!",
                                        "cannot find scripting-file [three.orbs]!"}));
    // Every slot's file name is left empty, even the one whose lines were kept.
    for (const ScriptSlot& slot : loaded.scripting.editors) EXPECT_EQ(slot.file_name, "");
    EXPECT_EQ(loaded.scripting.editors[1].lines, std::vector<std::string>{"kept"});
    EXPECT_TRUE(loaded.project_file.autostart);
    EXPECT_EQ(loaded.project_file.last_file, path) << "the load went on to the end";
}

TEST_F(ProjectFileTest, SavingWhereNothingCanBeWrittenLeavesNoFile) {
    AddConductor(ws, "Solenoid 8 4 1 0 0");
    // The folder named is a plain file, so nothing can be made inside it.
    const std::string blocker = dir / "blocker";
    WriteRaw(blocker, "not a folder");
    try {
        // The error text carries the full target path.
        SaveProject(ws, blocker + "/scene.orb5");
        FAIL() << "no error";
    } catch (const OrbError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot write file: " + blocker + "/scene.orb5"),
                  std::string::npos)
            << e.what();
    }
    // A target that is a folder: refused before anything is written beside it.
    fs::create_directories(dir / "taken.orb5");
    EXPECT_THROW(SaveProject(ws, dir / "taken.orb5"), OrbError);
    // After both refusals, the folder holds only the two entries made here, so no partial or
    // temporary file was left beside either target. The blocker's content is also untouched.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"blocker", "taken.orb5"})) << "no temporary file";
    EXPECT_EQ(Bytes(blocker), "not a folder");
}

// --- Files of older versions ------------------------------------------------------------

// Version 2: no banner, no global settings; conductors end with currentvars, rotconv and
// the placement; slices have plottype but no render or collection type; no STL or
// scripting section. Written with LF-only line ends, which are read as well.
constexpr const char* kVersion2 = R"(Version: 5.2
[conductorlist]
1
name=coilA
elementsetting=Solenoid 30 10 10 1 2
isVisible=True
isUsed=False
isRx=False
datapreview=True
datamode=0
datacomp=12
currentsettings=1
currentvars=2 50000 0
rotconv=1
rx=90
ry=0
rz=0
tx=0
ty=0
tz=5
sx=1
sy=1
sz=2
[slicelist]
1
name=sliceXZ
isVisible=False
autoupdate=True
range_auto=False
range_min=-5
range_max=5
plottype=3
sizeX=64
sizeY=32
rx=90
ry=0
rz=0
tx=0
ty=0
tz=0
sx=8
sy=8
sz=1
[MFAlist]
0
[MNPlist]
0
)";

TEST_F(ProjectFileTest, ReadsVersion2) {
    // A preset slot name, to show that a file without a scripting section leaves the slots alone.
    ws.scripting.editors[0].file_name = "kept.orbs";
    // The fixture keeps its LF-only line ends; the load returns true.
    ASSERT_TRUE(LoadProject(ws, Fixture("v2.orb5", kVersion2)));
    EXPECT_EQ(ws.settings.SR, 1000000) << "no global settings in version 2";
    ASSERT_EQ(ws.conductors.size(), 1u);
    const TConductor& c = ws.conductors[0];
    EXPECT_EQ(c.name, "coilA");
    // The 300 elements come from the stored generator line, so the conductor was rebuilt from it
    // and not just given its settings.
    EXPECT_EQ(c.elements.size(), 300u);
    EXPECT_FALSE(c.isUsed);
    EXPECT_TRUE(c.datapreview);
    EXPECT_EQ(c.datamode, 0);
    EXPECT_EQ(c.datacomp, 12);
    // The stored currentsettings=1 is the sine current, with "2 50000 0" as its values.
    EXPECT_EQ(c.current_settings, kCurrentSine);
    EXPECT_EQ(c.current_vars, (TReal1DArray{2, 50000, 0}));
    EXPECT_EQ(c.color, 0xFFFFFF00u) << "no colour before version 4";
    EXPECT_EQ(c.rotconv, 1);
    EXPECT_EQ(c._3DData.rx, 90);
    EXPECT_EQ(c._3DData.tz, 5);
    EXPECT_EQ(c._3DData.sz, 2);
    ASSERT_EQ(ws.slices.size(), 1u);
    const TSlice& s = ws.slices[0];
    EXPECT_EQ(s.name, "sliceXZ");
    EXPECT_FALSE(s.isVisible);
    EXPECT_TRUE(s.autoupdate);
    EXPECT_FALSE(s.range_auto);
    EXPECT_EQ(s.range_min, -5);
    EXPECT_EQ(s.plottype, 3);
    EXPECT_EQ(s.rendertype, 0);
    EXPECT_EQ(s.collectiontype, 0);
    // 64 × 32 grid points, from sizeX and sizeY.
    EXPECT_EQ(s.MFA.data.size(), 64u * 32u);
    EXPECT_EQ(s._3DData.sx, 8);
    EXPECT_TRUE(host.messages.empty()) << "no STL section";
    EXPECT_EQ(ws.scripting.editors[0].file_name, "kept.orbs") << "no scripting section";
}

// Version 9: two extra lines before FFTpreviewsize; conductors up to addmeshtype; arrays
// hold use3DModel as True/False; ensembles have data_ordering and the motion lines but
// not relax/relax2.
constexpr const char* kVersion9 = R"(Version: 5.9
** Orbweave **
an old comment
[global settings]
SR=500000
min_distance=0,01
show_Origin=False
OriginPosX=1
OriginPosY=2
OriginPosZ=3
OriginScale=2
OriginColor=4278190335
BackgroundColor=4281545523
datasize=1000
show_grid=true
show_indcube=FALSE
show_direction=-1
noisetype=1
noisevalue=0,25
first extra line
second extra line
FFTpreviewsize=512
[conductorlist]
1
name=c9
elementsetting=Solenoid 30 10 10 1 2
isVisible=True
isUsed=True
isRx=True
datapreview=False
datamode=2
datacomp=0
currentsettings=4
currentvars=1
currentformula=
usecolor=True
color=4294901760
paused=True
3dmodel=False
meshdiameter=1,5
meshopacity=0,5
addmeshtype=2
rotconv=0
rx=0
ry=0
rz=0
tx=0
ty=0
tz=0
sx=1
sy=1
sz=1
[slicelist]
0
[MFAlist]
1
name=ignored
settings=Cuboid 3 1 3 1 1 1
isVisible=False
isVisible=True
scale=0,01
vis_mode=1
vis_threshold=5
color=4278255360
use3DModel=True
mesh-diameter=0,25
mesh-opacity=0,75
MCube=True
[MNPlist]
1
name=ignored
settings=CUBOID 2 2 2 1 1 1
isVisible=True
isUsed=True
autoupdate=False
c=1
Msat=0,5
R=20
T=310
spinT1=400
spinT2=300
spinGamma=42,5
ensembletype=0
rotconv=0
data_ordering=0
ismoving=True
ismoving_cmd=
ismoving_path=False
ismoving_path_speed=0,5
ismoving_path_index=-1
rx=0
ry=0
rz=0
tx=0
ty=0
tz=4
sx=1
sy=1
sz=1
)";

TEST_F(ProjectFileTest, ReadsVersion9) {
    // The LF text is turned into CR LF, so the older versions are read in the line ends the writer
    // uses.
    ASSERT_TRUE(LoadProject(ws, Fixture("v9.orb5", CrLf(kVersion9))));
    const Settings& s = ws.settings;
    EXPECT_EQ(s.SR, 500000);
    // The angular step is derived from SR as 2π / SR; with SR 500000 it is about 1.2566e-5.
    EXPECT_EQ(s.angular_step, 2 * kPi / 500000);
    EXPECT_EQ(s.min_distance, 0.01);
    EXPECT_FALSE(s.show_Origin);
    EXPECT_EQ(s.OriginPosZ, 3);
    // The file's 4278190335 is not applied, and the default 0xFFFFFFFF stays.
    EXPECT_EQ(s.OriginColor, 0xFFFFFFFFu) << "the origin colour is read past";
    EXPECT_EQ(s.BackgroundColor, 4281545523u);
    EXPECT_EQ(s.datasize, 1000);
    EXPECT_EQ(s.dataoffset, 1) << "from version 19";
    // "true", "FALSE" and "-1" are all read as flags, so case does not matter and numbers are
    // accepted.
    EXPECT_TRUE(s.show_grid);
    EXPECT_FALSE(s.show_indcube);
    EXPECT_TRUE(s.show_direction) << "a number is true when not 0";
    EXPECT_EQ(s.noisetype, 1);
    EXPECT_EQ(s.noisevalue, 0.25);
    EXPECT_EQ(s.FFTpreviewsize, 512) << "read after the two extra lines";
    EXPECT_EQ(s.condpathdist, 0.1) << "from version 10";

    ASSERT_EQ(ws.conductors.size(), 1u);
    const TConductor& c = ws.conductors[0];
    EXPECT_TRUE(c.isRX);
    // A receive conductor gets its preview series once loaded.
    EXPECT_TRUE(c.graph);
    EXPECT_EQ(c.datamode, 2);
    EXPECT_EQ(c.current_settings, kCurrentFormula) << "an empty formula is not refused";
    EXPECT_EQ(c.current_formula, "") << "and the conductor keeps its formula";
    EXPECT_TRUE(c.usecolor);
    EXPECT_EQ(c.color, 0xFFFF0000u);
    EXPECT_TRUE(c.isPaused);
    EXPECT_FALSE(c.use3Dmodel);
    EXPECT_EQ(c.Mesh_diameter, 1.5);
    EXPECT_EQ(c.add_Mesh_Type, 2);
    EXPECT_EQ(c.Mesh_resolution, 12) << "from version 10";

    ASSERT_EQ(ws.mfas.size(), 1u);
    const TMFA& m = ws.mfas[0];
    // The stored name "ignored" is not applied; the array gets the default name for index 0.
    EXPECT_EQ(m.name, "MFA0") << "the stored name is not applied";
    EXPECT_EQ(m.data.size(), 9u);
    EXPECT_FALSE(m.isVisible);
    // The file repeats isVisible; the second line stands where autoupdate is read.
    EXPECT_TRUE(m.autoupdate) << "the keys are not compared: the second flag is autoupdate";
    EXPECT_EQ(m.scale, 0.01);
    EXPECT_EQ(m.vis_mode, 1);
    EXPECT_EQ(m.color, 0xFF00FF00u);
    // "True" in use3DModel maps to kMFACones.
    EXPECT_EQ(m.use3Dmodel, kMFACones) << "True before version 16";
    EXPECT_EQ(m.Mesh_Opacity, 0.75);
    EXPECT_TRUE(m.MCube);

    ASSERT_EQ(ws.ensembles.size(), 1u);
    const TEnsemble& e = ws.ensembles[0];
    EXPECT_EQ(e.name, "MNP0");
    // The file's Msat of 0,5 is replaced by 480000, the default seen in the layout, and the host
    // gets a notice saying so.
    EXPECT_EQ(e._Msat, 480000);
    EXPECT_EQ(host.notices, std::vector<std::string>{"MSat has been adjusted"});
    EXPECT_EQ(e._R, 20);
    EXPECT_EQ(e._relax2, 5) << "from version 10";
    EXPECT_EQ(e._spinGamma, 42.5);
    EXPECT_TRUE(e.ismoving);
    EXPECT_EQ(e.ismoving_cmd, "");
    EXPECT_EQ(e.ismoving_path_speed, 0.5);
    EXPECT_EQ(e._3DData.tz, 4);
    ASSERT_EQ(e.mnps.size(), 8u);
    // The stored tz = 4 is applied: each placed z is the ensemble's own z plus 4.
    EXPECT_EQ(e.mnps[0].ppos.Z, e.mnps[0].pos.Z + 4) << "placed";
    EXPECT_EQ(e.MFA.data.size(), 8u);
}

// Version 10: no extra lines before FFTpreviewsize; condpathdist; conductors have
// meshresolution, ensembles relax and relax2.
constexpr const char* kVersion10 = R"(Version: 5.10
** Orbweave **
comment
[global settings]
SR=1000000
min_distance=0,001
show_Origin=True
OriginPosX=0
OriginPosY=0
OriginPosZ=0
OriginScale=1
OriginColor=4294967295
BackgroundColor=4278190080
datasize=2000
show_grid=False
show_indcube=True
show_direction=False
noisetype=0
noisevalue=1
FFTpreviewsize=256
condpathdist=0,5
[conductorlist]
1
name=c10
elementsetting=Solenoid 8 4 1 0 0
isVisible=True
isUsed=True
isRx=False
datapreview=False
datamode=1
datacomp=0
currentsettings=0
currentvars=3
currentformula=
usecolor=False
color=4294967040
paused=False
3dmodel=True
meshdiameter=0,5
meshopacity=1
addmeshtype=0
meshresolution=8
rotconv=0
rx=0
ry=0
rz=0
tx=0
ty=0
tz=0
sx=1
sy=1
sz=1
[slicelist]
0
[MFAlist]
0
[MNPlist]
1
name=m
settings=CUBOID 1 1 1 1 1 1
isVisible=True
isUsed=True
autoupdate=False
c=2
Msat=300000
R=10
T=300
relax=0,5
relax2=7
spinT1=500
spinT2=500
spinGamma=42,567
ensembletype=1
rotconv=0
data_ordering=0
ismoving=False
ismoving_cmd=0 0 0,001 0 0 0 0 0 0
ismoving_path=False
ismoving_path_speed=0
ismoving_path_index=-1
rx=0
ry=0
rz=0
tx=0
ty=0
tz=0
sx=1
sy=1
sz=1
)";

TEST_F(ProjectFileTest, ReadsVersion10) {
    ASSERT_TRUE(LoadProject(ws, Fixture("v10.orb5", CrLf(kVersion10))));
    EXPECT_EQ(ws.settings.FFTpreviewsize, 256) << "no extra lines in version 10";
    EXPECT_EQ(ws.settings.condpathdist, 0.5);
    ASSERT_EQ(ws.conductors.size(), 1u);
    // currentsettings=0 with currentvars=3 gives a current of 3.
    EXPECT_EQ(ws.conductors[0].current, 3);
    EXPECT_EQ(ws.conductors[0].Mesh_resolution, 8);
    ASSERT_EQ(ws.ensembles.size(), 1u);
    const TEnsemble& e = ws.ensembles[0];
    EXPECT_EQ(e._c, 2);
    EXPECT_EQ(e._Msat, 300000);
    EXPECT_EQ(e._relax, 0.5);
    EXPECT_EQ(e._relax2, 7);
    EXPECT_EQ(e._type, 1);
    // relax2 = 7 sizes the ensemble's state to seven entries. Msat 300000 is kept, so no notice is
    // given.
    ASSERT_EQ(e.lastM.size(), 1u);
    EXPECT_EQ(e.lastM[0].size(), 7u);
    EXPECT_TRUE(host.notices.empty());
}

// The global settings of versions 15 and 16 (fullscreen and cinemode, nothing later).
constexpr const char* kGlobal15 = R"(** Orbweave **
comment
[global settings]
SR=1000000
min_distance=0,001
show_Origin=True
OriginPosX=0
OriginPosY=0
OriginPosZ=0
OriginScale=1
OriginColor=4294967295
BackgroundColor=4278190080
datasize=2000
show_grid=False
show_indcube=True
show_direction=False
noisetype=0
noisevalue=1
FFTpreviewsize=256
condpathdist=0,1
fullscreen=-1
cinemode=0
[conductorlist]
0
[slicelist]
0
[MFAlist]
1
name=a
settings=Cuboid 1 1 1 1 1 1
isVisible=True
autoupdate=False
scale=1
vis_mode=0
vis_threshold=0
color=4278190219
)";

// Version 15: use3DModel holds True/False; an STL section with a count and 24 lines per
// model after its file name; scripting with one file name.
constexpr const char* kVersion15Rest = R"(use3DModel=True
mesh-diameter=0,5
mesh-opacity=1
MCube=False
[MNPlist]
0
[STLModel]
1
filename=C:\models\phantom.stl
rx=0
ry=0
rz=0
tx=0
ty=0
tz=0
scale=1
opacity=0,5
invert=1
visible=True
color=4278190335
gen_cx=5
gen_cy=5
gen_cz=5
gen_dx=0,5
gen_dy=0,5
gen_dz=0,5
gen_dir.x=0
gen_dir.y=0
gen_dir.z=1
gen_invert=False
gen_type=0
gen_par1=0
gen_par2=0
[scripting]
filename1=run.orbs
autostart=True
)";

// Version 16: use3DModel holds the display kind as a number.
constexpr const char* kVersion16Rest = R"(use3DModel=3
mesh-diameter=0,5
mesh-opacity=1
MCube=False
[MNPlist]
0
[STLModel]
0
[scripting]
filename1=
autostart=False
)";

TEST_F(ProjectFileTest, ReadsVersions15And16) {
    // Three preset slot names, to show which slots a version 15 file touches.
    const char* const scripts[] = {"x.orbs", "y.orbs", "z.orbs"};
    for (std::size_t k = 0; k < 3; ++k) ws.scripting.editors[k].file_name = scripts[k];
    WriteRaw(dir / "run.orbs", "sleep 5\r\n");
    // The version line is put in front, so that one block of global settings serves both versions.
    const std::string v15 = std::string("Version: 5.15\n") + kGlobal15 + kVersion15Rest;
    const std::string path = Fixture("v15.orb5", CrLf(v15));
    // With a problem list given, the located problems go into the list, and the host gets only the
    // engine's own message.
    std::vector<ProjectProblem> problems;
    ASSERT_TRUE(LoadProject(ws, path, &problems));
    EXPECT_TRUE(ws.settings.fullscreen);
    EXPECT_FALSE(ws.settings.cinemode);
    ASSERT_EQ(ws.mfas.size(), 1u);
    EXPECT_EQ(ws.mfas[0].use3Dmodel, kMFACones);
    EXPECT_EQ(host.messages, std::vector<std::string>{"[-1] cannot find STL-file [phantom.stl]!"})
        << "the problems go to the list given";
    ASSERT_EQ(problems.size(), 1u);
    // The backslash path is reported as written, together with the project folder it was also
    // looked for in.
    EXPECT_EQ(ProblemText(problems[0]),
              path + ", line " +
                  std::to_string(
                      LineNumberOf(SplitLines(Bytes(path)), "filename=C:\\models\\phantom.stl")) +
                  ", STL model [0] C:\\models\\phantom.stl: cannot find STL-file "
                  "C:\\models\\phantom.stl (looked for as written, in " +
                  dir.path().string() + "/)");
    EXPECT_EQ(ws.scripting.editors[0].file_name, "run.orbs") << "one slot before version 23";
    EXPECT_EQ(ws.scripting.editors[0].lines, std::vector<std::string>{"sleep 5"});
    // Slots 1 and 2 keep their preset names, because version 15 stores only one slot.
    EXPECT_EQ(ws.scripting.editors[1].file_name, "y.orbs");
    EXPECT_EQ(ws.scripting.editors[2].file_name, "z.orbs");
    EXPECT_TRUE(ws.project_file.autostart);

    // A second load into the same workspace adds its array to the one already there. An empty
    // filename1 leaves slot 0 as it was, and autostart=False overrides the earlier True.
    const std::string v16 = std::string("Version: 5.16\n") + kGlobal15 + kVersion16Rest;
    ASSERT_TRUE(LoadProject(ws, Fixture("v16.orb5", CrLf(v16))));
    ASSERT_EQ(ws.mfas.size(), 2u) << "a load appends";
    EXPECT_EQ(ws.mfas[1].use3Dmodel, kMFAFieldLines);
    EXPECT_EQ(ws.scripting.editors[0].file_name, "run.orbs") << "an empty name loads nothing";
    EXPECT_FALSE(ws.project_file.autostart);
}

// Versions 11 and 12 give the STL model count as True/False, and 23 lines per model.
TEST_F(ProjectFileTest, ReadsTheStlSwitchOfVersion12) {
    std::string text = R"(Version: 5.12
** Orbweave **
comment
[global settings]
SR=1000000
min_distance=0,001
show_Origin=True
OriginPosX=0
OriginPosY=0
OriginPosZ=0
OriginScale=1
OriginColor=4294967295
BackgroundColor=4278190080
datasize=2000
show_grid=False
show_indcube=True
show_direction=False
noisetype=0
noisevalue=1
FFTpreviewsize=256
condpathdist=0,1
[conductorlist]
0
[slicelist]
0
[MFAlist]
0
[MNPlist]
0
[STLModel]
model=True
filename=phantom.stl
)";
    // 23 filler lines complete the model record. Their keys and values are not checked, because
    // the reader goes by position.
    for (int k = 0; k < 23; ++k) text += "value=0\n";
    const std::string path = Fixture("v12.orb5", CrLf(text));
    ASSERT_TRUE(LoadProject(ws, path));
    EXPECT_EQ(host.messages,
              (std::vector<std::string>{"[-1] cannot find STL-file [phantom.stl]!",
                                        path +
                                            ", line 32, STL model [0] phantom.stl: cannot find "
                                            "STL-file phantom.stl (looked for as written, in " +
                                            dir.path().string() + "/)"}));
}

TEST_F(ProjectFileTest, RefusesNewerVersions) {
    const std::string path = Fixture("v26.orb5", CrLf("Version: 5.26\n** Orbweave **\nc\n"
                                                      "[global settings]\nSR=7\n"));
    // The project folder is set elsewhere first, to show that even a refused load sets it to the
    // file's folder.
    ws.folders.project = "/elsewhere/";
    EXPECT_FALSE(LoadProject(ws, path));
    EXPECT_EQ(host.notices, std::vector<std::string>{"use newer software version!"});
    EXPECT_EQ(ws.settings.SR, 1000000) << "nothing is read";
    // The refusal comes before any note is shown and before last_file is set.
    EXPECT_TRUE(host.progress.empty());
    EXPECT_EQ(ws.project_file.last_file, "");
    EXPECT_EQ(ws.folders.project, dir.path().string() + "/");
}

// Bad input ends the load with an error naming the file and the line; what was read
// before stays.
TEST_F(ProjectFileTest, BadInputEndsWithAnErrorNamingTheLine) {
    // A source scene with two named conductors, SR 250000 and min_distance 0.002, so that its
    // saved lines can be found and replaced one at a time.
    Workspace source(host);
    for (int k = 0; k < 2; ++k) {
        const int c = AddConductor(source, "Solenoid 8 4 1 0 0");
        source.conductors[static_cast<std::size_t>(c)].name = "coil" + std::to_string(k);
    }
    SetSR(source, 250000);
    source.settings.min_distance = 0.002;
    const std::vector<std::string> good = SplitLines(Bytes(SaveProject(source, dir / "good.orb5")));
    const std::size_t sr_line = LineNumberOf(good, "SR=250000");
    const std::size_t distance_line = LineNumberOf(good, "min_distance=0,002");
    // The line after "[conductorlist]" holds the conductor count.
    const std::size_t count_line = LineNumberOf(good, "[conductorlist]") + 1;
    const std::size_t slices_line = LineNumberOf(good, "[slicelist]");
    // The line after name=coil1, the second conductor's elementsetting line.
    const std::size_t second_setting = LineNumberOf(good, "name=coil1") + 1;
    ASSERT_GT(sr_line, 0u);
    ASSERT_EQ(good[count_line - 1], "2");

    // Returns the saved text with one 1-based line replaced, joined again with CR LF.
    const auto replaced = [&](std::size_t number, const std::string& line) {
        std::vector<std::string> lines = good;
        lines[number - 1] = line;
        return JoinCrLf(lines, lines.size());
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t line;
        std::string message;    // after "<file>, line <line>: "
        std::size_t conductors; // kept after the error
    };
    // The truncated file ends three lines into the second conductor's settings, so reading asks
    // for one line more and meets the end; both conductor entries already exist by then. A version
    // of 5.1 is version 1, outside the 2 … 24 that are read. A count of ten million is not checked
    // up front: entries are read until the third one's first line is "[slicelist]", and the error
    // is placed there.
    const Case cases[] = {
        {"truncated in the second conductor", JoinCrLf(good, second_setting + 3),
         second_setting + 4, "unexpected end of file", 2},
        {"point as decimal separator", replaced(distance_line, "min_distance=0.002"), distance_line,
         "'0.002' is not a valid floating point value", 0},
        {"binary file", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20), 1,
         "the first line is not a project file version line (Version: 5.24)", 0},
        {"unknown version", replaced(1, "Version: 5.1"), 1,
         "project file version 1 is not known (versions 2 … 24 are read)", 0},
        {"version not a number", replaced(1, "Version: 5.x"), 1,
         "the first line is not a project file version line (Version: 5.24)", 0},
        {"ten million conductors, two present", replaced(count_line, "10000000"), slices_line,
         "'[slicelist]' is not a value line (key=value)", 2},
        {"count of -1", replaced(count_line, "-1"), count_line, "'-1' is not a valid count", 0},
        {"empty file", "", 1, "unexpected end of file", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RecordingHost h;
        Workspace target(h);
        const std::string path = Fixture("bad.orb5", k.bytes);
        try {
            // Bad input throws a ConversionError rather than returning false, unlike the refused
            // newer version.
            LoadProject(target, path);
            ADD_FAILURE() << "no error";
        } catch (const ConversionError& e) {
            EXPECT_EQ(e.what(), path + ", line " + std::to_string(k.line) + ": " + k.message);
        }
        EXPECT_EQ(target.conductors.size(), k.conductors);
        // Only for errors after the SR line: the global settings read before the error stay in the
        // workspace.
        if (k.line > sr_line) {
            EXPECT_EQ(target.settings.SR, 250000);
        }
        if (k.conductors > 0) {
            EXPECT_EQ(target.conductors[0].name, "coil0");
        }
        EXPECT_EQ(target.project_file.last_file, "");
        // The note stays as it was, showing the part the load failed in.
        if (!h.progress.empty()) {
            EXPECT_TRUE(h.progress.back().show) << "the note stays";
            // No note hides the dialog after a failure.
            EXPECT_TRUE(std::none_of(h.progress.begin(), h.progress.end(),
                                     [](const RecordingHost::Progress& p) { return !p.show; }));
        }
        // The truncated case fails in the second conductor, and the last note names that entry.
        if (k.conductors == 2 && k.line == second_setting + 4) {
            ASSERT_FALSE(h.progress.empty());
            EXPECT_EQ(h.progress.back().text, "conductorlist [2]");
        }
    }
}

// Values a field cannot hold end the load with the field's rule, also naming the line.
TEST_F(ProjectFileTest, ValuesOutsideTheirFieldAreRefused) {
    AddConductor(ws, "Solenoid 8 4 1 0 0");
    AddSlice(ws);
    const std::vector<std::string> good = SplitLines(Bytes(SaveProject(ws, dir / "good.orb5")));
    struct Case {
        std::string line, replacement, message;
    };
    const Case cases[] = {
        {"plottype=0", "plottype=7", "plottype must be 0 … 6"},
        {"sizeX=100", "sizeX=5000", "size (px) must be 1 … 4096"},
        {"rotconv=0", "rotconv=4", "rotconv must be 0 … 3"},
        {"meshresolution=12", "meshresolution=100000", "meshresolution must be 3 … 360"},
        {"currentsettings=0", "currentsettings=9", "currentsettings must be 0 … 8"},
        {"SR=1000000", "SR=0", "Samplingrate (global): 0 is outside 1 … 2147483647"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        std::vector<std::string> lines = good;
        const std::size_t number = LineNumberOf(lines, k.line);
        ASSERT_GT(number, 0u);
        lines[number - 1] = k.replacement;
        const std::string path = Fixture("bad.orb5", JoinCrLf(lines, lines.size()));
        RecordingHost h;
        Workspace target(h);
        // sizeX is checked once sizeY is read too.
        const std::size_t at = k.line == "sizeX=100" ? number + 1 : number;
        try {
            LoadProject(target, path);
            ADD_FAILURE() << "no error";
        } catch (const InputError& e) {
            EXPECT_EQ(e.what(), path + ", line " + std::to_string(at) + ": " + k.message);
        }
    }

    // A formula current the evaluator refuses ends the load as well.
    std::vector<std::string> lines = good;
    // Current type 4 is the formula type; with "1/0" as the formula, the evaluator refuses it, and
    // the load ends with a MathError on the formula's line.
    lines[LineNumberOf(lines, "currentsettings=0") - 1] = "currentsettings=4";
    const std::size_t formula_line = LineNumberOf(lines, "currentformula=");
    lines[formula_line - 1] = "currentformula=1/0";
    const std::string path = Fixture("bad.orb5", JoinCrLf(lines, lines.size()));
    RecordingHost h;
    Workspace target(h);
    try {
        LoadProject(target, path);
        ADD_FAILURE() << "no error";
    } catch (const MathError& e) {
        EXPECT_EQ(e.what(),
                  path + ", line " + std::to_string(formula_line) + ": formula not valid");
    }
    // The conductor entry that failed stays in the workspace.
    EXPECT_EQ(target.conductors.size(), 1u);
}

// The noise level is stored as it was typed and read back as that text and its number; a
// level set as a number (a script's Global_NOISE) is stored as the number's own text.
TEST_F(ProjectFileTest, NoiseLevelIsStoredAsTyped) {
    struct Case {
        const char* typed; // empty: set as a number
        double level;
        const char* line;
    };
    const Case cases[] = {
        {"1e6", 1e6, "noisevalue=1e6"},
        {"2,5E-3", 0.0025, "noisevalue=2,5E-3"},
        {"", 1e6, "noisevalue=1000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RecordingHost h;
        Workspace source(h);
        // An empty typed text means the level is set as a number, which is then saved as its own
        // text: 1e6 is written "1000000".
        if (*c.typed)
            SetNoiseLevelText(source, c.typed);
        else
            SetNoiseLevel(source, c.level);
        const std::string path = SaveProject(source, dir / "noise.orb5");
        EXPECT_NE(LineNumberOf(SplitLines(Bytes(path)), c.line), 0u);
        Workspace loaded(h);
        ASSERT_TRUE(LoadProject(loaded, path));
        EXPECT_EQ(loaded.settings.noisevalue, c.level);
        const std::string again = SaveProject(loaded, dir / "again.orb5");
        EXPECT_NE(LineNumberOf(SplitLines(Bytes(again)), c.line), 0u) << "kept as it was read";
    }
}

// Parts of a scene that the load cannot make as the file describes them: each is listed
// with the file, the line it was made from, the entry and the cause, after what the engine
// itself said; the rest of the scene loads. Without a list the host is told each problem.
TEST_F(ProjectFileTest, PartsThatDoNotLoadAreListedWithLineEntryAndCause) {
    AddConductor(ws, "Solenoid 8 4 1 0 0");
    AddConductor(ws, "Solenoid 30");       // too few numbers: the generator refuses it
    AddConductor(ws, "cnl ring");          // found nowhere
    AddConductor(ws, "Solenid 8 4 1 0 0"); // no shape
    AddConductor(ws, "cnl present");       // found in the conductor-list folder
    // Two particles, counted after the load.
    add_mnp(ws, "Cuboid 2 1 1 1 1 1", true);
    add_mnp(ws, "3dv phantom", true);
    add_mnp(ws, "gz brain.nii 0 0", true);
    add_mnp(ws, "Cuboid 1000 1000 1000 1 1 1", true); // more particles than allowed
    ws.stls.resize(1);
    ws.stls[0].filename = "phantom.stl";
    const std::string path = SaveProject(ws, dir / "broken.orb5");
    const std::vector<std::string> lines = SplitLines(Bytes(path));
    const auto at = [&](const std::string& line) {
        return path + ", line " + std::to_string(LineNumberOf(lines, line)) + ", ";
    };

    const std::string folder = dir.path().string() + "/";
    fs::create_directories(dir.path() / "cnl");
    // A list file in the conductor-list folder; the entry made from it gets two elements.
    WriteRaw(dir / "cnl/present.cnl", "2\r\n0 0 0\r\n1 0 0\r\n1 0 0\r\n0 1 0\r\n");
    // Sets the conductor-list and volume folders. The searches in the messages look in these
    // folders, then in the project folder.
    const auto prepared = [&](Workspace& w) {
        w.folders.cnl = folder + "cnl/";
        w.folders.volume = folder + "3dv/";
    };
    // Conductors 0 and 4 and ensemble 0 load and are not listed. The 1000 × 1000 × 1000 cuboid
    // would be 1000000000 particles, above the limit of 20000000; the engine reports this, and its
    // listed problem gives no cause after "made no particles". The STL file is looked for as
    // written, then in the project folder, then in the volume folder.
    const std::vector<std::string> expected = {
        at("elementsetting=Solenoid 30") +
            "conductor [1] conductor1: the generator line \"Solenoid 30\" built no elements; the "
            "shape takes: *[5] Solenoid <N> <R> <windings> <dR> <ds>",
        at("elementsetting=cnl ring") +
            "conductor [2] conductor2: the generator line \"cnl ring\" built no elements: cannot "
            "find conductor list ring.cnl (looked in " +
            folder + "cnl/ and " + folder + ")",
        at("elementsetting=Solenid 8 4 1 0 0") +
            "conductor [3] conductor3: the generator line \"Solenid 8 4 1 0 0\": 'Solenid' is "
            "not a shape of the generator",
        at("settings=3dv phantom") +
            "ensemble [1] MNP1: the distribution line \"3dv phantom\" made no particles: cannot "
            "find point file phantom.3dv (looked in " +
            folder + "3dv/ and " + folder + ")",
        at("settings=gz brain.nii 0 0") +
            "ensemble [2] MNP2: the distribution line \"gz brain.nii 0 0\" made no particles: "
            "cannot find volume image brain.nii.gz (looked in " +
            folder + "3dv/ and " + folder + ")",
        at("settings=Cuboid 1000 1000 1000 1 1 1") +
            "ensemble [3] MNP3: the distribution line \"Cuboid 1000 1000 1000 1 1 1\" made no "
            "particles",
        at("filename=phantom.stl") +
            "STL model [0] phantom.stl: cannot find STL-file "
            "phantom.stl (looked for as written, in " +
            folder + ", in " + folder + "3dv/)",
    };
    // What the engine says about them, in the order of the file.
    const std::vector<std::string> engine = {
        "error: not enough settings [create_conductorlist]",
        "MNP distribution refused: 1000000000 particles exceed the limit of 20000000",
        "[-1] cannot find STL-file [phantom.stl]!"};

    RecordingHost h;
    Workspace loaded(h);
    prepared(loaded);
    std::vector<ProjectProblem> problems;
    // With a list given, the load still returns true and the host gets only the engine's messages.
    ASSERT_TRUE(LoadProject(loaded, path, &problems));
    std::vector<std::string> texts;
    for (const ProjectProblem& p : problems) texts.push_back(ProblemText(p));
    EXPECT_EQ(texts, expected);
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems[0].file, path);
    EXPECT_EQ(problems[0].record, "conductor [1] conductor1");
    EXPECT_EQ(h.messages, engine) << "the list takes the problems";
    // The rest of the scene is there.
    ASSERT_EQ(loaded.conductors.size(), 5u);
    // "Solenoid 8 4 1 0 0" gives eight elements.
    EXPECT_EQ(loaded.conductors[0].elements.size(), 8u);
    EXPECT_EQ(loaded.conductors[4].elements.size(), 2u) << "the list file that is found";
    ASSERT_EQ(loaded.ensembles.size(), 4u);
    EXPECT_EQ(loaded.ensembles[0].mnps.size(), 2u);
    EXPECT_EQ(loaded.project_file.last_file, path);

    RecordingHost told;
    Workspace window(told);
    prepared(window);
    // With no list given, the host gets the engine's messages first, then each problem's text in
    // file order.
    ASSERT_TRUE(LoadProject(window, path));
    std::vector<std::string> messages = engine;
    messages.insert(messages.end(), expected.begin(), expected.end());
    EXPECT_EQ(told.messages, messages) << "the engine's messages, then the problems";
}

} // namespace

namespace {

// A host that asks the running load to stop at its `at`-th progress note, as the window's
// "cancel" does while the note is up.
struct CancellingHost : RecordingHost {
    Workspace* ws = nullptr;
    // With at = 3, the third shown note asks for the stop. A value below 1, such as -1, never
    // matches, since calls counts up from 1.
    int at = 3, calls = 0;
    void ShowProgress(bool show, const std::string& title, const std::string& text) override {
        RecordingHost::ShowProgress(show, title, text);
        // Only shown notes are counted, and nothing is set while ws is null.
        if (show && ++calls == at && ws) ws->data_run_state.cancel = true;
    }
};

} // namespace

TEST_F(ProjectFileTest, CancelledLoadPutsThePreviousSceneBack) {
    const std::string five = dir / "five.orb5";
    // Five wire conductors, "Wire 2 20" to "Wire 6 20", saved as the file to load.
    for (int k = 0; k < 5; ++k) AddConductor(ws, "Wire " + std::to_string(k + 2) + " 20");
    SaveProject(ws, five);

    CancellingHost stopping;
    Workspace w(stopping);
    stopping.ws = &w;
    // The full scene is what must come back after the cancelled load.
    BuildFullScene(w);
    // The scene as project file lines, compared after the cancel to show that every stored value
    // is back.
    const std::vector<std::string> before = ProjectFileLines(w);
    const std::string folder = w.folders.project;
    try {
        // The third shown note falls inside the load, so the load throws an InputError and puts
        // the scene back. It also puts back the project folder and clears the cancel request.
        LoadProjectReplacingScene(w, five);
        FAIL() << "the load was not stopped";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "opening ORB5 file cancelled: the scene is as before");
    }
    EXPECT_EQ(ProjectFileLines(w), before);
    EXPECT_EQ(w.folders.project, folder);
    EXPECT_FALSE(w.data_run_state.cancel);
    // Each entry showed its share of the file's lines in the title, rising.
    std::vector<std::string> titles;
    for (const RecordingHost::Progress& p : stopping.progress)
        if (p.text.rfind("conductorlist [", 0) == 0) titles.push_back(p.title);
    ASSERT_GE(titles.size(), 2u);
    EXPECT_EQ(titles[0].rfind("opening ORB5 file: ", 0), 0u) << titles[0];
    EXPECT_EQ(titles[0].substr(titles[0].size() - 2), " %") << titles[0];
    // Each title is "opening ORB5 file: <share> %". The 19-character prefix and the 2-character "
    // %" suffix are cut off, leaving the number, and the second entry's share must be larger than
    // the first's.
    EXPECT_LT(StrToFloat(titles[0].substr(19, titles[0].size() - 21)),
              StrToFloat(titles[1].substr(19, titles[1].size() - 21)));

    // A load that is not stopped replaces the scene.
    stopping.at = -1;
    ASSERT_TRUE(LoadProjectReplacingScene(w, five));
    EXPECT_EQ(w.conductors.size(), 5u);
}
