// The data-set, plot, work-field, trajectory and work-array commands, run as scripts.
#include "app/host.h"
#include "app/tick.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "core/file_io.h"
#include "io/data_files.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "scripting/script_runner.h"
#include "signals/receive.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace orbweave {
namespace {

using test::TempFolder;
using Values = std::vector<double>;
using Lines = std::vector<std::string>;

// Stops this helper on a length mismatch before indexing, so a short result cannot be read past
// its end; the failing test carries on with its next check.
void ExpectValues(const Values& got, const Values& want, double tol, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
}

// Compares real (x) and imaginary (y) parts separately, each within the same tolerance, after the
// same length check as ExpectValues.
void ExpectComplex(const TComplex1DArray& got, const std::vector<Complex>& want, double tol,
                   const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, tol) << what << " re[" << i << "]";
        EXPECT_NEAR(got[i].y, want[i].y, tol) << what << " im[" << i << "]";
    }
}

// Each test gets a fresh recording host, a workspace bound to it and its own temporary folder;
// host is declared before ws because members are built in declaration order and ws takes host at
// construction.
class DataCommands : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    TempFolder tmp{"data_commands"};

    // Makes sure the folder exists before any command writes into it or into a subfolder of it.
    void SetUp() override { std::filesystem::create_directories(tmp.path()); }

    // Returns how the run ended without judging it, for tests that expect a refusal.
    ScriptEnd Run(const Lines& lines) { return RunScriptLines(ws, lines); }
    // Runs lines that must finish; the log's newest entries tell why when they do not.
    void Ok(const Lines& lines) {
        // On failure the third log entry, when there is one, is printed together with the lines
        // that ran.
        const ScriptEnd end = Run(lines);
        EXPECT_EQ(end, ScriptEnd::Finished) << (ws.memory.log.size() > 2 ? ws.memory.log[2] : "")
                                            << " in " << ::testing::PrintToString(lines);
    }
    // Matches a fragment anywhere in any log entry, so a check passes no matter where the message
    // was logged.
    bool Logged(const std::string& fragment) const {
        for (const std::string& l : ws.memory.log)
            if (l.find(fragment) != std::string::npos) return true;
        return false;
    }
    // Looks a set up without creating it; the tests use capitals even where a script wrote the
    // name in lower case. A missing set is recorded as a failure and then thrown, so no caller
    // indexes with a negative result.
    TSData& D(const std::string& name) {
        const int i = FindData(ws, name, false);
        EXPECT_GE(i, 0) << name;
        if (i < 0) throw std::runtime_error("no data set " + name);
        return ws.memory.data[static_cast<std::size_t>(i)];
    }
    // Exact name match over the list; unlike D and Set it neither creates a set nor reports a
    // failure.
    bool Has(const std::string& name) {
        for (const TSData& d : ws.memory.data)
            if (d.name == name) return true;
        return false;
    }
    // FindData with true yields an index even for a new name, as the tests rely on; only the real
    // part is replaced, the complex part and temp stay.
    void Set(const std::string& name, const Values& v) {
        ws.memory.data[static_cast<std::size_t>(FindData(ws, name, true))].data = v;
    }
    void SetComplex(const std::string& name, const std::vector<Complex>& v) {
        ws.memory.data[static_cast<std::size_t>(FindData(ws, name, true))].cdata = v;
    }
    // A missing parameter is recorded as a failure and gives -1e300, far from any expected value,
    // instead of an out-of-range read.
    double P(const std::string& name) {
        const int i = FindParam(ws, name, false);
        EXPECT_GE(i, 0) << name;
        return i < 0 ? -1e300 : ws.memory.params[static_cast<std::size_t>(i)].value;
    }
    std::string File(const std::string& name) const { return tmp / name; }
    // Everything the commands may change, as text.
    std::string Snapshot() const {
        // Seventeen significant digits are enough to tell any two different doubles apart, so a
        // change in the last bit alters the text.
        std::ostringstream s;
        s.precision(17);
        for (const TSData& d : ws.memory.data) {
            s << d.name << " temp " << d.temp << " real";
            for (double v : d.data) s << ' ' << v;
            s << " complex";
            for (const Complex& c : d.cdata) s << ' ' << c.x << ',' << c.y;
            s << '\n';
        }
        // Parameters are included as name and value.
        for (const TSParam& p : ws.memory.params) s << p.name << '=' << p.value << '\n';
        // Every work field, with its size and all of its values in row order.
        for (const TField& f : ws.memory.fields) {
            s << "field " << f.sx << 'x' << f.sy << ':';
            for (double v : f.data.flat()) s << ' ' << v;
            s << '\n';
        }
        // Only the shapes of the two work arrays are recorded here, not their contents.
        const TComplex4DArray& c = ws.memory.c4da;
        s << "c4da " << c.size1() << ' ' << c.size2() << ' ' << c.size3() << ' ' << c.size4()
          << '\n';
        s << "r2da " << ws.memory.r2da.rows() << ' ' << ws.memory.r2da.cols() << '\n';
        return s.str();
    }
    // Copies the values of work field i in row order, so a 3 by 2 field reads as its first row
    // then its second.
    Values Field(int i) const {
        const TField& f = ws.memory.fields[static_cast<std::size_t>(i)];
        return {f.data.flat().begin(), f.data.flat().end()};
    }
};

// --- Making and editing data sets ------------------------------------------------------

TEST_F(DataCommands, DataAndComplexDataEvaluateTheirFormulasPerIndex) {
    // The sampling rate 1000 is the SR term the formula adds.
    SetSR(ws, 1000);
    // KEEP starts with a real part, a complex part and a temp, so the checks below show which part
    // each command replaces.
    Set("KEEP", {9});
    SetComplex("KEEP", {{1, 2}});
    D("KEEP").temp = 4;
    // &&k takes parameter k = 2, so index 1 gives 1*2+1000 = 1002; in ComplexData both x and y
    // take the index, so index 2 gives 2 and -2*2 = -4.
    Ok({"param k 2", "Data keep 4 x*&&k+SR", "ComplexData keep 3 x -x*y", "Data zeros 3"});
    ExpectValues(D("KEEP").data, {1000, 1002, 1004, 1006}, 0, "real part x*k+SR");
    ExpectComplex(D("KEEP").cdata, {{0, 0}, {1, -1}, {2, -4}}, 0, "complex part");
    EXPECT_EQ(D("KEEP").temp, 4) << "Data and ComplexData leave temp alone";
    ExpectValues(D("ZEROS").data, {0, 0, 0}, 0, "no formula gives zeros");
    // A size of 0 empties the real part, while the three complex values written by ComplexData
    // remain.
    Ok({"Data keep 2 x", "Data keep 0"});
    EXPECT_TRUE(D("KEEP").data.empty());
    EXPECT_EQ(D("KEEP").cdata.size(), 3u) << "Data sets the real part only";
}

// A formula is checked with the values the command evaluates it with: z is the sampling
// rate, so x/z divides by no zero; one that fails there is refused before anything
// changes.
TEST_F(DataCommands, FormulasAreCheckedWithTheValuesTheCommandUses) {
    // With z = 2500000 the divisions give tiny values, hence the 1e-22 tolerance below.
    SetSR(ws, 2500000);
    Ok({"Data a 3 x/z", "ComplexData c 2 1 y/z"});
    ExpectValues(D("A").data, {0, 1 / 2500000.0, 2 / 2500000.0}, 1e-22, "x/z with z = SR");
    ExpectComplex(D("C").cdata, {{1, 0}, {1, 1 / 2500000.0}}, 1e-22, "y/z with z = SR");
    // 1/x fails at index 0, x/(z-SR) divides by zero because z equals SR, and foo is not a known
    // function.
    const std::pair<const char*, const char*> refused[] = {
        {"Data a 3 1/x", "formula not valid: 1/x"},
        {"Data a 3 x/(z-SR)", "formula not valid"},
        {"Data a 3 foo(x)", "formula not valid: foo(x)"}};
    for (const auto& [line, says] : refused) {
        // Clearing first means Logged sees only this run's messages.
        ws.memory.log.clear();
        EXPECT_EQ(Run({line}), ScriptEnd::Error) << line;
        EXPECT_TRUE(Logged(says)) << line;
        // The three values from the first line survive each refused line.
        EXPECT_EQ(D("A").data.size(), 3u) << line;
    }
}

TEST_F(DataCommands, SingleValuesGoInAndComeOut) {
    // Script numbers use a decimal comma, so 1,5 is 1.5. Index -1 addresses temp; reading index -2
    // gives the real length (5) and -3 the complex length (3), which is what N and M get.
    Ok({"add_value_data d 1,5", "add_value_data d -2", "add_tempvalue_data d 3",
        "add_tempvalue_data d 0,5", "Add_value_complexdata d 1 -1", "Set_value_data d 4 7",
        "Set_value_data d -1 8", "Set_value_complexdata d 2 5 6", "Get_value_data d 4 v",
        "Get_value_data d -1 t", "Get_value_data d -2 n", "Get_value_data d -3 m",
        "Get_value_complexdata d 2 re im mag ph", "Get_value_complexdata d 0 a b"});
    // Setting index 4 of the two values {1.5, -2} fills indices 2 and 3 with 0; the tempvalue
    // lines leave the real part alone.
    ExpectValues(D("D").data, {1.5, -2, 0, 0, 7}, 0,
                 "Set_value_data grows the real part with zeros");
    // Setting complex index 2 when only index 0 exists grows the part with {0, 0} at index 1.
    ExpectComplex(D("D").cdata, {{1, -1}, {0, 0}, {5, 6}}, 0, "complex part");
    EXPECT_EQ(P("V"), 7);
    EXPECT_EQ(P("T"), 8) << "index -1 sets and reads temp";
    EXPECT_EQ(P("N"), 5);
    EXPECT_EQ(P("M"), 3);
    EXPECT_EQ(P("RE"), 5);
    EXPECT_EQ(P("IM"), 6);
    EXPECT_DOUBLE_EQ(P("MAG"), std::hypot(5, 6));
    EXPECT_DOUBLE_EQ(P("PH"), std::atan2(6, 5));
    // Index 0 holds {1, -1}, so the second parameter B gets its imaginary part.
    EXPECT_EQ(P("B"), -1);
    // With a name only that set is removed.
    Ok({"Clear_data d"});
    EXPECT_FALSE(Has("D"));
    Set("A", {1});
    Set("B", {1});
    // Without a name every data set is removed.
    Ok({"Clear_data"});
    EXPECT_TRUE(ws.memory.data.empty());
}

// In-place commands on the real part of D = {3, -1, 4, 1, -5}.
TEST_F(DataCommands, InPlaceRealOperations) {
    // Each case is a single line and the real part it should leave behind.
    struct Case {
        const char* line;
        Values want;
    };
    // Traces: 3*2+0.5 = 6.5; derivation takes next minus current and repeats the last difference;
    // integration is trapezoidal with step 0.5 from 0; downsampling mode 1 averages each group,
    // the short last group too.
    const Case cases[] = {
        {"multiply_data D 2 0,5", {6.5, -1.5, 8.5, 2.5, -9.5}},
        {"derivation_data D", {-4, 5, -3, -6, -6}},
        {"derivation_data D 2", {9, -8, -3, 0, 0}},
        {"derivation_data D 0", {3, -1, 4, 1, -5}},
        {"integration_data D 0,5", {0, 0.5, 1.25, 2.5, 1.5}},
        {"cumsum_data D", {3, 2, 6, 7, 2}},
        {"downsampling_data D 2", {3, 4, -5}},
        {"downsampling_data D 2 1", {1, 2.5, -5}},
        {"crop_data D 1 3", {-1, 4, 1}},
        {"shift_data D 2", {1, -5, 3, -1, 4}},
        {"shift_data D 7 1", {1, -5, 3, -1, 4}},
        {"shift_data D -1 0", {-1, 4, 1, -5, 0}},
        {"shift_data D 9 0", {0, 0, 0, 0, 0}},
        {"abs_data D", {3, 1, 4, 1, 5}},
        {"log_data D 2", {std::log2(3.0), 0, 2, 0, 0}},
        {"normalize_data D", {0.6, -0.2, 0.8, 0.2, -1}},
        {"normalize_data D 1", {8.0 / 9, 4.0 / 9, 1, 6.0 / 9, 0}},
        {"normalize_data D 2", {1.5, -0.5, 2, 0.5, -2.5}},
        {"sort_data D", {-5, -1, 1, 3, 4}},
        {"sort_data D 1", {4, 3, 1, -1, -5}},
        {"wrap_data D 4", {-1, -1, 0, 1, -1}},
        {"unwrap_data D 4", {3, 3, 4, 5, 7}},
        {"append_Data D D", {3, -1, 4, 1, -5, 3, -1, 4, 1, -5}},
    };
    // D is reset before every case so each line starts from the same five values.
    for (const Case& c : cases) {
        Set("D", {3, -1, 4, 1, -5});
        Ok({c.line});
        ExpectValues(D("D").data, c.want, 1e-12, c.line);
    }
    // All-zero data has a zero divisor in every normalize mode.
    Set("D", {0, 0});
    Ok({"normalize_data D", "normalize_data D 1", "normalize_data D 2"});
    ExpectValues(D("D").data, {0, 0}, 0, "a zero divisor changes nothing");
}

TEST_F(DataCommands, ComplexPartsInPlace) {
    // The real part {7} sits beside the complex values so the test can tell which part each
    // command touches.
    const std::vector<Complex> c = {{1, 2}, {4, -1}, {0, 3}};
    SetComplex("C", c);
    Set("C", {7});
    // The real part becomes 7*2+1 = 15, but the complex part is only doubled to
    // {2,4},{8,-2},{0,6}; differences then give {6,-6} and {-8,8}, with the last repeated.
    Ok({"multiply_data C 2 1", "derivation_complexdata C"});
    ExpectValues(D("C").data, {15}, 0, "real part with the offset");
    ExpectComplex(D("C").cdata, {{6, -6}, {-8, 8}, {-8, 8}}, 0, "doubled, then differences");
    SetComplex("C", c);
    // abs_data with 1 writes each complex magnitude into the real part, for example hypot(1, 2)
    // for the first value.
    Ok({"abs_data C 1"});
    ExpectValues(D("C").data, {std::hypot(1, 2), std::hypot(4, 1), 3}, 1e-15,
                 "magnitudes into the real part");
    struct Case {
        const char* line;
        std::vector<Complex> want;
    };
    // The first line keeps only index 1 and the second only index 0; every other value becomes {0,
    // 0}.
    const Case filters[] = {
        {"filter_complexdata C 1 1", {{0, 0}, {4, -1}, {0, 0}}},
        {"filter_complexdata C 1 5 1", {{1, 2}, {0, 0}, {0, 0}}},
    };
    for (const Case& f : filters) {
        SetComplex("C", c);
        Ok({f.line});
        ExpectComplex(D("C").cdata, f.want, 0, f.line);
    }
}

// Commands with a source and a target: the result, and the source as it was. The target
// names are longer than the sources', so making a target moves the sources in the list.
TEST_F(DataCommands, SourcesIntoTargets) {
    // Each case names the set to check and the values it should hold.
    struct Case {
        const char* line;
        const char* result;
        Values want;
        bool keeps_d; // D, a source, stays as it was
    };
    // combine works over the shorter length 3: mode 0 sums, 1 subtracts, 2 multiplies, 3 divides
    // with -1/0 giving 0. The three histogram bins of width 3 over -5 … 4 hold 1, 1 and 3 values;
    // sort with a target gives the indices of the ascending order.
    const Case cases[] = {
        {"combine_data D E RESULTSET 0", "RESULTSET", {5, -1, 8}, true},
        {"combine_data D E RESULTSET 1", "RESULTSET", {1, -1, 0}, true},
        {"combine_data D E RESULTSET 2", "RESULTSET", {6, 0, 16}, true},
        {"combine_data D E RESULTSET 3", "RESULTSET", {1.5, 0, 1}, true},
        {"combine_data D E E 0", "E", {5, -1, 8}, true},
        {"histo_data D RESULTSET 3", "RESULTSET", {1, 1, 3}, true},
        {"histo_data D RESULTSET 2 0 4", "RESULTSET", {1, 2}, true},
        {"intersect_data D F RESULTSET", "RESULTSET", {3, 4}, true},
        {"sort_data D 0 RESULTSET", "RESULTSET", {4, 1, 3, 0, 2}, false},
        {"Copy_Data D RESULTSET", "RESULTSET", {3, -1, 4, 1, -5}, true},
        {"append_Data E D", "D", {3, -1, 4, 1, -5, 2, 0, 4}, false},
        {"Calc_traj_ssm_from_data D E RESULTSET XY2",
         "RESULTSET",
         {8.0 / 9, 4.0 / 9, 1, 6.0 / 9, 0},
         true},
        {"Calc_traj_ssm_from_data D E RESULTSET XY2", "XY2", {0.5, 0, 1}, true},
    };
    for (const Case& c : cases) {
        // Clearing the list before each case gives every case the same order of sets, so target
        // creation moves sources the same way each time.
        ws.memory.data.clear();
        Set("D", {3, -1, 4, 1, -5});
        Set("E", {2, 0, 4});
        Set("F", {4, 3, 3, 7, -2, -2});
        Ok({c.line});
        ExpectValues(D(c.result).data, c.want, 1e-12, c.line);
        // Only cases that must leave D alone check it; sort and append into D are exempt.
        if (c.keeps_d)
            ExpectValues(D("D").data, {3, -1, 4, 1, -5}, 0, std::string("source after ") + c.line);
    }
}

TEST_F(DataCommands, CopyTakesAllThreePartsAndAppendsGrowEachPart) {
    // S has all three parts set, and the target starts longer, so the copy must shrink it as well
    // as replace it.
    Set("S", {1, 2});
    SetComplex("S", {{3, 4}});
    D("S").temp = 5;
    Set("LONGERTARGET", {9, 9, 9});
    // The copy makes the target {1,2} with {3,4} and temp 5; each append then adds S's part of the
    // same kind.
    Ok({"Copy_Data S LONGERTARGET", "append_complexData S LONGERTARGET",
        "append_Data S LONGERTARGET"});
    ExpectValues(D("LONGERTARGET").data, {1, 2, 1, 2}, 0, "real part replaced, then appended");
    ExpectComplex(D("LONGERTARGET").cdata, {{3, 4}, {3, 4}}, 0, "complex part");
    EXPECT_EQ(D("LONGERTARGET").temp, 5);
}

TEST_F(DataCommands, StatisticsIntoParameters) {
    // Sum 6 over six values gives mean 1; the squared deviations 4,4,9,0,36,9 add to 62, so the
    // variance divides by 6, not 5.
    Set("D", {3, -1, 4, 1, -5, 4});
    SetComplex("D", {{1, 1}});
    D("D").temp = 2.5;
    struct Case {
        const char* line;
        std::vector<std::pair<const char*, double>> want;
    };
    // The maximum 4 occurs at indices 2 and 5 and the first is reported. Ranges are inclusive:
    // Mean over 1 … 2 is (-1+4)/2 and Sum from 2 on is 4+1-5+4 = 4.
    const Case cases[] = {
        {"Max_data D m i", {{"M", 4}, {"I", 2}}},
        {"Min_data D m i", {{"M", -5}, {"I", 4}}},
        {"Mean_data D m", {{"M", 1}}},
        {"Mean_data D m 1 2", {{"M", 1.5}}},
        {"Sum_data D m 2", {{"M", 4}}},
        {"Sum_data D m 0 1", {{"M", 2}}},
        {"variance_data D m i", {{"M", 62.0 / 6}, {"I", 1}}},
        {"Get_value_data D -1 m", {{"M", 2.5}}},
    };
    // The cases run in turn on the same workspace, each overwriting M and I.
    for (const Case& c : cases) {
        Ok({c.line});
        for (const auto& [name, value] : c.want)
            EXPECT_NEAR(P(name), value, 1e-12) << c.line << ": " << name;
    }
    Set("X", {0, 1, 1, 0});
    Set("Y", {0, 0, 2, 2});
    Set("EMPTY", {});
    // X and Y trace the corners of a 1 by 2 rectangle; an empty set sums to 0 rather than being
    // refused.
    Ok({"calc_hysteresis_area_data X Y area", "Sum_data EMPTY s"});
    EXPECT_DOUBLE_EQ(P("AREA"), 2) << "1 x 2 rectangle, closed from the last point to the first";
    EXPECT_EQ(P("S"), 0);
}

TEST_F(DataCommands, Data2textListsTheValuesInTheLog) {
    Set("D", {1.5, -2});
    SetComplex("D", {{0.25, -1}});
    // The plain form lists the real part; with 1 the complex part is listed as real and imaginary
    // side by side.
    Ok({"data2text D", "data2text D 1"});
    EXPECT_TRUE(Logged("D: 2 values"));
    // Values appear in the log with a decimal comma and six decimals.
    EXPECT_TRUE(Logged("[0] 1,500000"));
    EXPECT_TRUE(Logged("[1] -2,000000"));
    EXPECT_TRUE(Logged("[0] 0,250000 -1,000000"));
}

// --- Transforms and filters ------------------------------------------------------------

TEST_F(DataCommands, TransformsKeepTheirBinsAndScaling) {
    // Three whole cycles over sixteen samples put all the energy in bin 3.
    Values cosine(16);
    for (std::size_t n = 0; n < cosine.size(); ++n)
        cosine[n] = std::cos(2 * kPi * 3 * static_cast<double>(n) / 16);
    Set("S", cosine);
    // The second line writes the spectrum into the complex part of S itself.
    Ok({"FFT_data S SPECTRUMOFS", "FFT_data S S"});
    for (const char* name : {"SPECTRUMOFS", "S"}) {
        // The unscaled forward transform gives N/2 = 8 at bin 3 and 0 elsewhere.
        ASSERT_EQ(D(name).cdata.size(), 9u) << "N/2+1 bins";
        for (std::size_t k = 0; k < 9; ++k)
            EXPECT_NEAR(std::hypot(D(name).cdata[k].x, D(name).cdata[k].y), k == 3 ? 8 : 0, 1e-12)
                << name << " bin " << k;
    }
    ExpectValues(D("S").data, cosine, 0, "the real part stays");

    // B holds three bins with only bin 0 set to 8.
    SetComplex("B", {{8, 0}, {0, 0}, {0, 0}});
    Ok({"iFFT_data B SHORT", "iFFT_data B PADDEDTARGET 8"});
    // Three bins give N = 4, and 8/4 = 2 in every sample.
    ExpectValues(D("SHORT").data, {2, 2, 2, 2}, 1e-15, "N = 2*(bins-1), divided by N");
    ExpectValues(D("PADDEDTARGET").data, Values(8, 1), 1e-15, "missing bins count as 0");

    // C is an impulse of four samples.
    SetComplex("C", {{1, 0}, {0, 0}, {0, 0}, {0, 0}});
    // Mode 0 runs the forward transform, turning the impulse into four ones; the default inverse
    // brings it back after dividing by 4.
    Ok({"iFFT2_data C FORWARDSPECTRUM 0", "iFFT2_data FORWARDSPECTRUM BACK"});
    ExpectComplex(D("FORWARDSPECTRUM").cdata, std::vector<Complex>(4, {1, 0}), 1e-15,
                  "forward, unscaled");
    ExpectComplex(D("BACK").cdata, {{1, 0}, {0, 0}, {0, 0}, {0, 0}}, 1e-15,
                  "inverse, divided by N");
}

TEST_F(DataCommands, IdealFiltersAndTheEnvelope) {
    // With 64 samples at 64 Hz every bin is 1 Hz wide, so the 2 Hz and 20 Hz sines sit exactly on
    // bins.
    SetSR(ws, 64);
    Values low(64), high(64), both(64);
    for (std::size_t n = 0; n < 64; ++n) {
        low[n] = std::sin(2 * kPi * 2 * static_cast<double>(n) / 64);
        high[n] = std::sin(2 * kPi * 20 * static_cast<double>(n) / 64);
        both[n] = low[n] + high[n];
    }
    Set("S", both);
    struct Case {
        const char* line;
        const Values& want;
    };
    // Types 0 … 3 are low, high, band pass and band stop; a cutoff equal to a component's
    // frequency keeps it, as low pass 20 keeping both and band 2 … 2 keeping 2 Hz show.
    const Case cases[] = {
        {"filter_data S F 0 10", low},     {"filter_data S F 1 10", high},
        {"filter_data S F 2 15 25", high}, {"filter_data S F 3 15 25", low},
        {"filter_data S F 0 20", both},    {"filter_data S F 2 2 2", low},
    };
    for (const Case& c : cases) {
        Ok({c.line});
        ExpectValues(D("F").data, c.want, 1e-12, c.line);
    }
    Values carrier(64);
    // A cosine of amplitude 2 on an exact bin, shifted in phase, has an envelope of 2 everywhere.
    for (std::size_t n = 0; n < 64; ++n)
        carrier[n] = 2 * std::cos(2 * kPi * 5 * static_cast<double>(n) / 64 + 0.3);
    Set("S", carrier);
    Ok({"Envelope_data S ENV"});
    ExpectValues(D("ENV").data, Values(64, 2), 1e-12, "constant amplitude");
}

TEST_F(DataCommands, PhaseCorrectionsAndSpectraOfWindows) {
    std::vector<Complex> rotating;
    // Twelve unit vectors with phase 0.9 n; the phase passes pi at n = 4, where wrapping would
    // first jump.
    for (int n = 0; n < 12; ++n) rotating.push_back({std::cos(0.9 * n), std::sin(0.9 * n)});
    SetComplex("R", rotating);
    Ok({"Phase_unwrap_data R PHASE"});
    Values ramp;
    for (int n = 0; n < 12; ++n) ramp.push_back(0.9 * n);
    ExpectValues(D("PHASE").data, ramp, 1e-12, "unwrapped phase");

    // C/H: (2+2i)/(1+i) = 2; C*H: (2+2i)(1+i) = 4i. H has no third value.
    SetComplex("C", {{2, 2}, {4, 0}, {1, 1}});
    SetComplex("H", {{1, 1}, {0, 0}});
    // C2 starts as a copy of C so division and multiplication act on the same values.
    Ok({"Copy_Data C C2", "RCC_correction C H", "RCC_correction2 C2 H"});
    ExpectComplex(D("C").cdata, {{2, 0}, {0, 0}, {0, 0}}, 1e-15,
                  "divided; H=0 and missing H give 0");
    ExpectComplex(D("C2").cdata, {{0, 4}, {0, 0}, {0, 0}}, 1e-15, "multiplied; missing H gives 0");

    // Eleven samples in windows of 4 stepping by 3 give windows at 0, 3 and 6, each with 4/2+1 = 3
    // bins.
    Set("W", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    SetComplex("K", {{9, 9}});
    Ok({"Sliding_kspace W K 4 3", "Sliding_kspace W K2 4 3 1 1"});
    const TComplex1DArray& k = D("K").cdata;
    ASSERT_EQ(k.size(), 9u)
        << "windows at 0, 3, 6 (the one at 9 does not fit), bins 0 … 2, emptied first";
    // Bin 0 is the window sum: 1+2+3+4 = 10, 4+5+6+7 = 22, 7+8+9+10 = 34.
    EXPECT_DOUBLE_EQ(k[0].x, 10);
    EXPECT_DOUBLE_EQ(k[3].x, 22);
    EXPECT_DOUBLE_EQ(k[6].x, 34);
    EXPECT_NEAR(k[2].x, -2, 1e-12) << "bin 2 of a ramp of four";
    EXPECT_NEAR(k[2].y, 0, 1e-12);
    // Bin 1 of a, b, c, d is (a-c) + i(d-b), which is -2+2i for every window of the ramp.
    ExpectComplex(D("K2").cdata, {{-2, 2}, {-2, 2}, {-2, 2}}, 1e-12, "bin 1 of each window");
}

TEST_F(DataCommands, TransferFunctionOfASeriesCircuit) {
    // One million samples per second over 1000 samples makes bins 1 kHz apart.
    SetSR(ws, 1000000);
    SetDataSize(ws, 1000);
    // L = 1000 µH, C = 253,3 nF: resonance near 10 kHz, bin 10.
    Ok({"Calc_transferfunction H 1000 253,3 50", "Calc_transferfunction H2 1000 253,3 50 5 20"});
    // The set has one value per sample.
    const TComplex1DArray& h = D("H").cdata;
    ASSERT_EQ(h.size(), 1000u);
    EXPECT_EQ(h[0].x, 0) << "bin 0 is outside the default range";
    // Bin 0 is skipped as the starting candidate and never compared.
    std::size_t peak = 1;
    for (std::size_t k = 1; k < h.size(); ++k)
        if (std::hypot(h[k].x, h[k].y) > std::hypot(h[peak].x, h[peak].y)) peak = k;
    EXPECT_EQ(peak, 10u);
    EXPECT_NEAR(std::hypot(h[10].x, h[10].y), 1.0 / 50, 1e-4) << "1/R at resonance";
    EXPECT_GT(h[5].y, 0) << "capacitive below resonance: the current leads";
    // The range 5 … 20 zeroes bins 4 and 21 and leaves bin 10 as in H.
    const TComplex1DArray& h2 = D("H2").cdata;
    EXPECT_EQ(h2[4].x, 0);
    EXPECT_EQ(h2[21].x, 0);
    EXPECT_EQ(h2[10].x, h[10].x);
}

// --- Files -----------------------------------------------------------------------------

TEST_F(DataCommands, DataFilesWrittenAndReadBack) {
    // The sampling rate is stored in the .mpi file and read back below.
    SetSR(ws, 5000);
    Set("D", {1.5, -2, 1e-300});
    SetComplex("D", {{1, -1}, {0.5, 2}});
    // Relative file names in the script resolve against this project folder.
    ws.folders.project = tmp.path().string() + "/";
    Ok({"save_data D " + File("a.mpi"), "save_data D sub/b.dbl",
        "save_complexdata D " + File("c.cmpi"), "save_complexdata D " + File("d.dbl"),
        "save_data2 D " + File("e.txt"), "Load_data FROMMPI " + File("a.mpi"),
        "Load_data FROMDBL sub/b.dbl", "Load_complexdata FROMCMPI " + File("c.cmpi"),
        "Load_RCC_data FROMCDBL " + File("d.dbl")});
    const TMPIData mpi = ReadMPIData(File("a.mpi"));
    EXPECT_EQ(mpi.Name, "D");
    EXPECT_EQ(mpi.Samplingrate, 5000);
    EXPECT_TRUE(std::filesystem::exists(tmp.path() / "sub" / "b.dbl"))
        << "relative names in the project folder";
    ExpectValues(D("FROMMPI").data, D("D").data, 0, ".mpi");
    ExpectValues(D("FROMDBL").data, D("D").data, 0, ".dbl");
    ExpectComplex(D("FROMCMPI").cdata, D("D").cdata, 0, ".cmpi");
    ExpectComplex(D("FROMCDBL").cdata, D("D").cdata, 0, ".dbl of re,im");
    // The two complex values are written as four reals, real then imaginary.
    EXPECT_EQ(ReadReals(File("d.dbl")), (Values{1, -1, 0.5, 2})) << "interleaved re, im";
    // The text file holds one value per line with a decimal comma and an exponent form for the
    // tiny value.
    EXPECT_EQ(ReadTextLines(File("e.txt")), (Lines{"1,5", "-2", "1E-300"}));
}

// --- Graphs and images -----------------------------------------------------------------

TEST_F(DataCommands, PlotsGoToTheGraphWindow) {
    // Y has two real values, fewer than X, and two complex values.
    Set("X", {1, 2, 3});
    Set("Y", {4, 5});
    SetComplex("Y", {{0, 1}, {-1, 0}});
    Ok({"Plot_data X", "Plot_data_XY X Y", "Plot_complexdata Y 3", "Plot_complexdata Y",
        "Plot_complexdata_XY Y", "clear_plot"});
    // clear_plot is counted separately; the five series added before it stay on record.
    ASSERT_EQ(host.plot_series.size(), 5u);
    EXPECT_EQ(host.plot_series[0].title, "X");
    EXPECT_EQ(host.plot_series[0].x, (Values{0, 1, 2}));
    EXPECT_EQ(host.plot_series[0].y, (Values{1, 2, 3}));
    // X against Y keeps only the shorter length 2.
    EXPECT_EQ(host.plot_series[1].x, (Values{1, 2})) << "the shorter length";
    EXPECT_EQ(host.plot_series[1].y, (Values{4, 5}));
    // Mode 3 plots phase: atan2 of 1 over 0 is pi/2, and of 0 over -1 is pi.
    ExpectValues(host.plot_series[2].y, {kPi / 2, kPi}, 1e-15, "phase");
    ExpectValues(host.plot_series[3].y, {1, 1}, 0, "magnitude by default");
    // The XY form plots real parts on x and imaginary parts on y.
    EXPECT_EQ(host.plot_series[4].x, (Values{0, -1}));
    EXPECT_EQ(host.plot_series[4].y, (Values{1, 0}));
    EXPECT_EQ(host.plot_clears, 1);
}

TEST_F(DataCommands, DataAsImageIntoAWorkField) {
    Set("D", {3, -1, 4, 1, -5});
    // Three columns by two rows into work field 1; five values leave the sixth at 0.
    Ok({"2DPlot_data D 3 2 1"});
    const TField& f = ws.memory.fields[1];
    EXPECT_EQ(f.sx, 3);
    EXPECT_EQ(f.sy, 2);
    EXPECT_EQ(Field(1), (Values{3, -1, 4, 1, -5, 0})) << "row by row, missing values 0";
    EXPECT_EQ(f.min, -5);
    EXPECT_EQ(f.max, 4);
    // The maximum 4 is at column 2 of row 0.
    EXPECT_EQ(f.maxcoords.x, 2);
    EXPECT_EQ(f.maxcoords.y, 0);
    ASSERT_EQ(host.images.size(), 1u);
    const RecordingHost::Image& image = host.images[0];
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.title, "D");
    // Pixel 2 holds the maximum and pixel 4 the minimum.
    EXPECT_EQ(image.pixels[2], 0xFFFFFFFFu) << "max white";
    EXPECT_EQ(image.pixels[4], 0xFF000000u) << "min black";

    // The extension picks the format: the .2df is read back below, the .png is only checked to be
    // non-empty.
    Ok({"2DPlot_savedata 1 " + File("f.2df"), "2DPlot_savedata 1 " + File("f.png")});
    const TField back = ReadField(File("f.2df"));
    EXPECT_EQ(back.sx, 3);
    EXPECT_EQ(back.sy, 2);
    EXPECT_EQ(back.data, f.data);
    EXPECT_GT(std::filesystem::file_size(File("f.png")), 0u);
}

// Work-field commands on field 1 = rows {3, -1, 4} and {1, -5, 0}.
TEST_F(DataCommands, WorkFieldOperations) {
    // field is the work field that holds the result.
    struct Case {
        const char* line;
        int field;
        Values want;
    };
    // Integration adds along a row (3, 3-1, 3-1+4) or with 1 down a column; derivation takes next
    // minus current and leaves the last column or row at 0; invert maps v to max+min-v = -1-v;
    // combine mode 3 divides, with 0/0 giving 0.
    const Case cases[] = {
        {"2Dfield_integrate 1", 1, {3, 2, 6, 1, -4, -4}},
        {"2Dfield_integrate 1 1", 1, {3, -1, 4, 4, -6, 4}},
        {"2Dfield_derivate 1", 1, {-4, 5, 0, -6, 5, 0}},
        {"2Dfield_derivate 1 1", 1, {-2, -4, -4, 0, 0, 0}},
        {"2Dfield_invert 1", 1, {-4, 0, -5, -2, 4, -1}},
        {"2Dfield_copy 1 4", 4, {3, -1, 4, 1, -5, 0}},
        {"2Dfield_combine 1 1 3 0", 3, {6, -2, 8, 2, -10, 0}},
        {"2Dfield_combine 1 1 3 3", 3, {1, 1, 1, 1, 1, 0}},
        {"2Dfield_combine 1 1 1 2", 1, {9, 1, 16, 1, 25, 0}},
    };
    // The field is rebuilt from D before each case, so the cases do not feed each other.
    for (const Case& c : cases) {
        Set("D", {3, -1, 4, 1, -5});
        Ok({"2DPlot_data D 3 2 1", c.line});
        EXPECT_EQ(Field(c.field), c.want) << c.line;
        const TField& f = ws.memory.fields[static_cast<std::size_t>(c.field)];
        // The stored maximum must follow the new values, not stay at the old 4.
        EXPECT_EQ(f.max, *std::max_element(c.want.begin(), c.want.end()))
            << c.line << ": range refreshed";
    }
    // The line in mode 1 takes a column: column 2 holds 4 and 0.
    Ok({"2DPlot_data D 3 2 1", "2Dfield_minmax 1 lo hi mx my", "2Dfield_line 1 1 ROW",
        "2Dfield_line 1 2 COL 1", "2Dfield_show 1"});
    EXPECT_EQ(P("LO"), -5);
    EXPECT_EQ(P("HI"), 4);
    EXPECT_EQ(P("MX"), 2);
    EXPECT_EQ(P("MY"), 0);
    EXPECT_EQ(D("ROW").data, (Values{1, -5, 0}));
    EXPECT_EQ(D("COL").data, (Values{4, 0}));
    EXPECT_EQ(host.images.back().title, "field 1");
}

TEST_F(DataCommands, PathsGaussiansAndSystemFunctionImages) {
    // The points 1.5 and -0.4 fall outside the 3 by 3 grid; 0.5 appears twice and lands in the
    // centre pixel.
    Set("X", {0, 0.5, 1, 1.5, 0.5, -0.4});
    Set("Y", {0, 0.5, 1, 0, 0.5, 0});
    Ok({"2DPlot_path_data X Y 3 3", "PSF_gauss PSFDATASET 5 3 1"});
    EXPECT_EQ(Field(0), (Values{1, 0, 0, 0, 2, 0, 0, 0, 1}))
        << "hits per pixel, positions outside skipped";
    const Values& g = D("PSFDATASET").data;
    ASSERT_EQ(g.size(), 15u);
    // The centre has distance 0 and gives exp(0) = 1; one step right gives exp(-0.5), one step
    // diagonally exp(-1).
    EXPECT_EQ(g[1 * 5 + 2], 1) << "centre (5 div 2, 3 div 2)";
    EXPECT_DOUBLE_EQ(g[1 * 5 + 3], std::exp(-0.5));
    EXPECT_DOUBLE_EQ(g[0 * 5 + 1], std::exp(-1.0));
    EXPECT_DOUBLE_EQ(g[2 * 5 + 3], g[0 * 5 + 1]);

    // Three voxels, each holding two complex values.
    ws.memory.sf_data = {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}, {{9, 10}, {11, 12}}};
    Ok({"2DPlot_sf 1 2 2 2 3", "Add_SFData_data SF 2", "Add_value_SFData_data SFROW 1"});
    // Taking the imaginary part of value 1 in voxels 0, 1 and 2 gives 4, 8 and 12; the fourth
    // pixel has no voxel.
    EXPECT_EQ(Field(3), (Values{4, 8, 12, 0}))
        << "imaginary part of row 1 per voxel, the missing voxel 0";
    ExpectComplex(D("SF").cdata, {{9, 10}, {11, 12}}, 0, "vector of voxel 2");
    ExpectComplex(D("SFROW").cdata, {{3, 4}, {7, 8}, {11, 12}}, 0, "row 1 of every voxel");
}

// --- Trajectories and relaxation maps --------------------------------------------------

TEST_F(DataCommands, TrajectoriesAndTheirRawImages) {
    // With eight samples per second each step of the trajectory is small and exact in binary.
    SetSR(ws, 8);
    struct Case {
        const char* line;
        Values x, y;
    };
    // In the third line the last two numbers move x by -0.5 and set y to 0.25, as the expected
    // values show.
    const Case cases[] = {
        {"Calc_traj_ssm X Y 4 0 2", {0, 0.25, 0.5, 0.75}, {0, 0, 0, 0}},
        {"Calc_traj_ssm X Y 4 1 2 0 0 1", {0.25, 0.5, 0.75, 0}, {0.125, 0.25, 0.375, 0.5}},
        {"Calc_traj_ssm X Y 3 0 2 -0,5 0,25", {-0.5, -0.25, 0}, {0.25, 0.25, 0.25}},
    };
    for (const Case& c : cases) {
        Ok({c.line});
        ExpectValues(D("X").data, c.x, 1e-15, c.line);
        ExpectValues(D("Y").data, c.y, 1e-15, c.line);
    }
    // x = 0, 1/4, 1/2, 3/4, … on 4 pixels: columns 0, 1, 2, 2 (halves to even).
    Set("D", {1, 2, 3, 4, 5, 6, 7, 8});
    Ok({"2DPlot_traj_data D 4 1 0 2", "2DPlot_traj_data D 4 1 0 2 0 0 4 7 2"});
    // Column 0 gets samples 1 and 5 (mean 3), column 1 gets 2 and 6, column 2 gets 3, 4, 7 and 8
    // (mean 5.5).
    EXPECT_EQ(Field(0), (Values{3, 4, 5.5, 0})) << "mean per pixel, empty pixels 0";
    EXPECT_EQ(Field(2), (Values{5, 6, 7.5, 0})) << "samples 4 … 7 only";
}

TEST_F(DataCommands, RelaxationPeaksOfTheMeanPeriod) {
    // Nine samples with period 4 hold two whole periods; the trailing 0 is ignored.
    Set("R00000", {0, 1, 5, 2, 0, 3, 1, 2, 0});
    Set("R00001", {9, 0, 0, 0});
    Set("MAP", {7});
    // The map reads sets named R followed by five digits, 00000 and 00001 here.
    Ok({"Calc_relax_map_datapoint R00000 4 idx val", "Calc_relax_map MAP R 2 4"});
    // The mean period {0, 2, 3, 2} peaks at index 2 with value 3.
    EXPECT_EQ(P("IDX"), 2) << "mean period {0, 2, 3, 2} of the two whole periods";
    EXPECT_EQ(P("VAL"), 3);
    // R00001 peaks at index 0, so 2 and 0 follow the 7 already in MAP.
    EXPECT_EQ(D("MAP").data, (Values{7, 2, 0})) << "appended";
}

// --- Work arrays -----------------------------------------------------------------------

TEST_F(DataCommands, WorkArraysGrowAndAreWritten) {
    SetComplex("C", {{1, 2}, {3, 4}});
    Set("D", {3, -1, 4, 1, -5});
    Set("E", {2, 0, 4});
    // Writing index 3 of the last dimension grows it to 4; reads outside the array give 0 instead
    // of failing.
    Ok({"C4da_data C 1 0 2", "C4da_value 0 0 0 3 5 6", "C4da_value2 1 0 2 1 re im",
        "C4da_value2 1 0 2 3 re0 im0", "C4da_value2 5 0 0 0 re1 im1", "Save_C4da " + File("w.c4d"),
        "r2da_data D 2", "r2da_data E 0", "Save_R2da " + File("r.dat")});
    const TComplex4DArray& a = ws.memory.c4da;
    EXPECT_EQ(a.size1(), 2u);
    EXPECT_EQ(a.size2(), 1u);
    EXPECT_EQ(a.size3(), 3u);
    EXPECT_EQ(a.size4(), 4u);
    EXPECT_EQ(P("RE"), 3);
    EXPECT_EQ(P("IM"), 4);
    EXPECT_EQ(P("RE0"), 0) << "grown values are 0";
    EXPECT_EQ(P("RE1"), 0) << "outside the array";
    // The file is a 16-byte header followed by 16 bytes per entry, real then imaginary.
    const std::string bytes = ReadFileBytes(File("w.c4d"));
    ASSERT_EQ(bytes.size(), 16u + 2 * 1 * 3 * 4 * 16);
    // Header bytes 8 and 12 hold the third and fourth sizes.
    EXPECT_EQ(GetLittleEndian<std::int32_t>(bytes, 8), 3);
    EXPECT_EQ(GetLittleEndian<std::int32_t>(bytes, 12), 4);
    const std::size_t at = 16 + ((1 * 1 + 0) * 3 + 2) * 4 * 16 + 1 * 16; // [1][0][2][1], i4 fastest
    EXPECT_EQ(GetLittleEndian<double>(bytes, at), 3);
    EXPECT_EQ(GetLittleEndian<double>(bytes, at + 8), 4);
    // Entry [0][0][0][3] is the fourth entry after the header.
    EXPECT_EQ(GetLittleEndian<double>(bytes, 16 + 3 * 16), 5) << "[0][0][0][3]";

    // Writing row 2 first makes three rows; the shorter row 0 from E is padded with zeros to 5
    // columns.
    const TReal2DArray& r = ws.memory.r2da;
    ASSERT_EQ(r.rows(), 3u);
    ASSERT_EQ(r.cols(), 5u);
    EXPECT_EQ((Values{r[0].begin(), r[0].end()}), (Values{2, 0, 4, 0, 0}));
    EXPECT_EQ((Values{r[2].begin(), r[2].end()}), (Values{3, -1, 4, 1, -5}));
    // Saving under r.dat also writes r.sm: two int32 sizes, then the values row by row.
    const std::string sm = ReadFileBytes(File("r.sm"));
    ASSERT_EQ(sm.size(), 8u + 15 * 8);
    EXPECT_EQ(GetLittleEndian<std::int32_t>(sm, 0), 3);
    EXPECT_EQ(GetLittleEndian<std::int32_t>(sm, 4), 5);
    // Offset 8 + 10*8 is the first value of row 2.
    EXPECT_EQ(GetLittleEndian<double>(sm, 8 + 10 * 8), 3);
    Ok({"Clear_C4da", "Clear_R2da"});
    EXPECT_TRUE(ws.memory.c4da.empty());
    EXPECT_TRUE(ws.memory.r2da.empty());
}

// --- Engine objects --------------------------------------------------------------------

TEST_F(DataCommands, FieldArrowsAndParticlePatterns) {
    // Field arrow 0 holds two directions with magnitudes 5 and 3.
    ws.mfas.emplace_back();
    ws.mfas[0].data.resize(2);
    ws.mfas[0].data[0].dir = {3, 4, 0};
    ws.mfas[0].data[1].dir = {1, 2, 2};
    ws.ensembles.emplace_back();
    ws.ensembles[0].weightpattern = {0.5, 2, 1};
    Ok({"add_MFAData_data B 0", "add_MFAData_data B 0 2", "Add_mnppattern_data W 0"});
    // The plain form appends magnitudes 5 and 3; with 2 it appends the y components 4 and 2.
    EXPECT_EQ(D("B").data, (Values{5, 3, 4, 2})) << "magnitudes, then y components, appended";
    EXPECT_EQ(D("W").data, (Values{0.5, 2, 1}));
}

// evolve_data advances the scene exactly as the tick does and records the receive coil.
TEST_F(DataCommands, EvolveFollowsTheTick) {
    // A second workspace built the same way is advanced by plain ticks for comparison.
    RecordingHost other_host;
    Workspace other{other_host};
    int rx = -1;
    // Both workspaces add their objects in the same order, so rx names the same coil in each.
    for (Workspace* w : {&ws, &other}) {
        const int drive = AddConductor(*w, "Solenoid 32 20 10 0 4");
        ASSERT_TRUE(SetCurrentSettings(*w, w->conductors[static_cast<std::size_t>(drive)],
                                       kCurrentSine, "20 25000 0"));
        rx = AddConductor(*w, "Solenoid 32 25 5 0 4");
        SetReceiveCoil(*w, rx, true);
        const int e = add_mnp(*w, "CUBOID 2 2 2 3 3 3", true);
        w->ensembles[static_cast<std::size_t>(e)].autoupdate = true;
    }
    // Rendering is off only in the ticked copy; the values must still match.
    other.tick.DoRender = false;
    Values ticked;
    // Six ticks, reading the receive coil after each.
    for (int s = 0; s < 6; ++s) {
        ASSERT_TRUE(Tick(other));
        ticked.push_back(other.conductors[static_cast<std::size_t>(rx)].RXvalue);
    }
    // Four steps then two give the same six samples as the ticks.
    Ok({"evolve_data RX " + std::to_string(rx) + " 4",
        "evolve_data RX " + std::to_string(rx) + " 2"});
    EXPECT_EQ(ws.SampleCounter, 6);
    EXPECT_EQ(D("RX").data, ticked);
    EXPECT_NE(ticked[3], 0) << "the coil sees the particles";
    EXPECT_TRUE(host.receive_points.empty()) << "no preview points";
}

// --- Refusals --------------------------------------------------------------------------

// A refused line stops the run and leaves every data set, parameter, field and work array
// as it was.
TEST_F(DataCommands, RefusedLinesChangeNothing) {
    struct Case {
        std::string line;
        const char* says;
    };
    // Each line is paired with a fragment its error message must contain.
    const std::vector<Case> cases = {
        {"FFT_data MISSING NEWTARGET", "cannot find Data [MISSING]"},
        {"Copy_Data MISSING D", "cannot find Data [MISSING]"},
        {"combine_data D D S 4", "combine_data: mode 4 is not within 0 … 3"},
        {"crop_data D 1 5", "range 1 … 5 is not within 0 … 2"},
        {"Get_value_data D 3 v", "index 3"},
        {"Set_value_data D -2 1", "index -2"},
        {"Get_value_complexdata C 0 re", "missing argument"},
        {"Load_data N " + File("nothere.mpi"), "cannot find file"},
        {"Load_data N " + File("x.txt"), "must end in .MPI or .DBL"},
        {"save_data D " + File("x.txt"), "must end in .MPI or .DBL"},
        {"Load_complexdata N " + File("nothere.cmpi"), "cannot find file"},
        {"histo_data D H 3 2 2", "min 2 is not below max 2"},
        {"histo_data D H 0", "bins 0"},
        {"filter_data D F 2 10 5", "f2 5 Hz lies below f1 10 Hz"},
        {"filter_data D F 4 10", "type 4"},
        {"iFFT_data D T", "give N"},
        {"Calc_transferfunction H 1 1 0", "R must be positive"},
        {"Data T 3 1/x", "formula not valid"},
        {"Data T -1", "size -1"},
        {"log_data D 1", "base 1"},
        {"unwrap_data D 0", "period 0"},
        {"shift_data D 1 2", "wrap 2"},
        {"downsampling_data D 0", "factor 0"},
        {"Sliding_kspace D K 4 1 3", "k_from 3"},
        {"2DPlot_data D 0 3", "sizeX 0"},
        {"2DPlot_data D 3 2 5", "work field 5"},
        {"2Dfield_show 2", "work field 2 is empty"},
        {"2Dfield_combine 3 4 0 0", "differ in size"},
        {"2Dfield_line 3 1 L", "row 1"},
        {"2DPlot_savedata 3 " + File("f.bmp"), "must end in .2DF or .PNG"},
        {"Add_SFData_data S 0", "no system-function data kept"},
        {"add_MFAData_data B 0", "no field-arrow array [0]"},
        {"evolve_data E 0 5", "no conductor [0]"},
        {"C4da_value 0 0 0 -1 1 1", "i4 -1"},
        {"C4da_data C 3000000000 0 0", "i1 3000000000"},
        {"Calc_relax_map M R 3 4", "cannot find Data [R00002]"},
        {"Calc_relax_map_datapoint D 4 p", "less than one period"},
        {"Max_data EMPTY m", "has no values"},
        {"Calc_traj_ssm X Y 0 1 1", "N 0"},
    };
    // Every case rebuilds the same state: D with three values, C with one complex value, R00000
    // and R00001 but no R00002, field 3 of 1 by 2 and field 4 of 2 by 2, and field 2 empty.
    for (const Case& c : cases) {
        ws.memory.data.clear();
        ws.memory.params.clear();
        Set("D", {1, 2, 3});
        SetComplex("C", {{1, 1}});
        Set("M", {7});
        Set("EMPTY", {});
        Set("R00000", {1, 2, 3, 4});
        Set("R00001", {1, 2, 3, 4});
        ws.memory.fields[3] = {};
        ws.memory.fields[3].data = TReal2DArray(1, 2);
        ws.memory.fields[3].sx = 2;
        ws.memory.fields[3].sy = 1;
        ws.memory.fields[4] = {};
        ws.memory.fields[4].data = TReal2DArray(2, 2);
        ws.memory.fields[4].sx = 2;
        ws.memory.fields[4].sy = 2;
        // The state is taken after setup and compared once the refusal has run.
        const std::string before = Snapshot();
        ws.memory.log.clear();
        ws.scripting.AbortRequested = false; // an error sets it for the run that ended
        EXPECT_EQ(Run({c.line}), ScriptEnd::Error) << c.line;
        EXPECT_TRUE(Logged("script aborted by error")) << c.line;
        EXPECT_TRUE(Logged(c.says))
            << c.line << " should say: " << c.says
            << "; said: " << (ws.memory.log.size() > 2 ? ws.memory.log[2] : "");
        // The refusal must leave the snapshot unchanged.
        EXPECT_EQ(Snapshot(), before) << c.line;
    }
    // The refused saves must not have created either file.
    EXPECT_FALSE(std::filesystem::exists(File("x.txt")));
    EXPECT_FALSE(std::filesystem::exists(File("x.mpi")));
}

} // namespace
} // namespace orbweave
