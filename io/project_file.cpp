#include "io/project_file.h"
#include "io/project_restore.h"

#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "conductors/generator.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/machine_memory.h"
#include "core/number_format.h"
#include "core/scope_exit.h"
#include "core/text_split.h"
#include "field/mfa.h"
#include "geometry/stl_models.h"
#include "io/conductor_list_file.h"
#include "io/file_sandbox.h"
#include "io/points_3dv.h"
#include "io/script_files.h"
#include "model/view_settings.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/ensemble_panel.h"
#include "particles/magnetization.h"
#include "particles/motion.h"
#include "visual/slice.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace orbweave {

namespace {

constexpr const char* kBanner = "** Orbweave **";
// Identifies the writer; the reader skips it.
constexpr const char* kComment =
    "written by Orbweave: lines are read in this order, keys are not compared";
constexpr const char* kProgressTitle = "opening ORB5 file";
constexpr double kMsatReplacement = 480000;

// STL entries after the file-name line: 23 values, and from version 14 the colour too.
constexpr std::size_t kSTLLinesBefore14 = 23;
constexpr std::size_t kSTLLinesFrom14 = 24;

// --- Values as text -------------------------------------------------------------------

std::string TrueFalse(bool b) {
    return b ? "True" : "False";
}
// The window flags of the file: -1 for true, as they were always written.
std::string MinusOneZero(bool b) {
    return b ? "-1" : "0";
}
std::string Real(double v) {
    return FloatToStr(v);
}
std::string Int(std::int64_t v) {
    return IntToStr(v);
}
std::string Colour(std::uint32_t argb) {
    return IntToStr(argb);
}
std::string Fixed3(double v) {
    return FormatFloat("0.000", v);
}
std::string Speed9(double v) {
    return FormatFloat("0.#########", v);
}
std::string RealList(const TReal1DArray& values) {
    std::string text;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k > 0) text += ' ';
        text += FloatToStr(values[k]);
    }
    return text;
}

// The value of a value line: what stands between the first "=" and the next one.
std::string ValueOf(const std::string& line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
        throw ConversionError("'" + line + "' is not a value line (key=value)");
    const std::size_t end = line.find('=', eq + 1);
    return line.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
}

// "True"/"False" in any letter case, or a number, true when it is not 0.
bool ParseBool(const std::string& text) {
    const std::string word = AsciiUpper(TrimBlanks(text));
    if (word == "TRUE") return true;
    if (word == "FALSE") return false;
    double v = 0;
    if (TryStrToFloat(text, v)) return v != 0;
    throw ConversionError("'" + text + "' is not a valid boolean value");
}

std::uint32_t ParseColour(const std::string& text) {
    std::int64_t v = 0;
    if (!TryStrToInt64(text, v) || v < 0 || v > std::numeric_limits<std::uint32_t>::max())
        throw ConversionError("'" + text + "' is not a valid colour value");
    return static_cast<std::uint32_t>(v);
}

// The format version of the version line "Version: 5.24": the whole number after its
// first ".". A first line that is none is not quoted: the file may be any file at all,
// and its content does not belong in a message.
int ParseVersion(const std::string& line) {
    const std::size_t dot = line.find('.');
    std::int32_t version = 0;
    if (dot == std::string::npos || !TryStrToInt(std::string_view(line).substr(dot + 1), version))
        throw ConversionError("the first line is not a project file version line (Version: 5." +
                              std::to_string(kProjectFormatVersion) + ")");
    if (version < 2)
        throw ConversionError("project file version " + std::to_string(version) +
                              " is not known (versions 2 … " +
                              std::to_string(kProjectFormatVersion) + " are read)");
    return version;
}

// --- Writing --------------------------------------------------------------------------

class ProjectLines {
public:
    void Line(std::string text) { lines_.push_back(std::move(text)); }
    void Value(std::string_view key, const std::string& value) {
        lines_.push_back(std::string(key) + "=" + value);
    }
    std::vector<std::string>& lines() { return lines_; }

private:
    std::vector<std::string> lines_;
};

// rx ry rz (degrees), tx ty tz (mm), sx sy sz, in the order every entry stores them.
void WritePlacement(ProjectLines& out, const T3DData& p) {
    const std::array<std::pair<const char*, double>, 9> values = {{{"rx", p.rx},
                                                                   {"ry", p.ry},
                                                                   {"rz", p.rz},
                                                                   {"tx", p.tx},
                                                                   {"ty", p.ty},
                                                                   {"tz", p.tz},
                                                                   {"sx", p.sx},
                                                                   {"sy", p.sy},
                                                                   {"sz", p.sz}}};
    for (const auto& [key, v] : values) out.Value(key, Real(v));
}

void WriteGlobalSettings(ProjectLines& out, const Settings& s) {
    out.Line("[global settings]");
    out.Value("SR", Int(s.SR));
    out.Value("min_distance", Real(s.min_distance));
    out.Value("show_Origin", TrueFalse(s.show_Origin));
    out.Value("OriginPosX", Real(s.OriginPosX));
    out.Value("OriginPosY", Real(s.OriginPosY));
    out.Value("OriginPosZ", Real(s.OriginPosZ));
    out.Value("OriginScale", Real(s.OriginScale));
    out.Value("OriginColor", Colour(s.OriginColor));
    out.Value("BackgroundColor", Colour(s.BackgroundColor));
    out.Value("datasize", Int(s.datasize));
    out.Value("dataoffset", Int(s.dataoffset));
    out.Value("datascale", Real(s.datascale));
    out.Value("show_grid", TrueFalse(s.show_grid));
    out.Value("show_indcube", TrueFalse(s.show_indcube));
    out.Value("show_direction", TrueFalse(s.show_direction));
    out.Value("noisetype", Int(s.noisetype));
    // The amplitude as it was typed ("1e6"); a level set as a number is its own text.
    out.Value("noisevalue", s.noisevalue_text.empty() ? Real(s.noisevalue) : s.noisevalue_text);
    out.Value("FFTpreviewsize", Int(s.FFTpreviewsize));
    out.Value("condpathdist", Real(s.condpathdist));
    out.Value("fullscreen", MinusOneZero(s.fullscreen));
    out.Value("cinemode", MinusOneZero(s.cinemode));
    out.Value("PPIdistance", Real(s.PPIdistance));
    out.Value("MT_datacalc", MinusOneZero(s.MT_datacalc));
    out.Value("MT_useV2", MinusOneZero(s.MT_useV2));
    out.Value("resetMNP", MinusOneZero(s.resetMNP));
}

void WriteConductor(ProjectLines& out, const TConductor& c) {
    out.Value("name", c.name);
    out.Value("elementsetting", c.elementsetting);
    out.Value("isVisible", TrueFalse(c.isVisible));
    out.Value("isUsed", TrueFalse(c.isUsed));
    out.Value("isRx", TrueFalse(c.isRX));
    out.Value("RXnumber", Int(c.RXnumber));
    out.Value("useSensmap", Int(c.use_sensmap));
    out.Value("datapreview", TrueFalse(c.datapreview));
    out.Value("datamode", Int(c.datamode));
    out.Value("datacomp", Int(c.datacomp));
    out.Value("currentsettings", Int(c.current_settings));
    out.Value("currentvars", RealList(c.current_vars));
    out.Value("currentformula", c.current_formula);
    out.Value("usecolor", TrueFalse(c.usecolor));
    out.Value("color", Colour(c.color));
    out.Value("paused", TrueFalse(c.isPaused));
    out.Value("3dmodel", TrueFalse(c.use3Dmodel));
    out.Value("meshdiameter", Real(c.Mesh_diameter));
    out.Value("meshopacity", Real(c.Mesh_Opacity));
    out.Value("addmeshtype", Int(c.add_Mesh_Type));
    out.Value("meshresolution", Int(c.Mesh_resolution));
    out.Value("rotconv", Int(c.rotconv));
    WritePlacement(out, c._3DData);
}

void WriteSlice(ProjectLines& out, const TSlice& s) {
    out.Value("name", s.name);
    out.Value("isVisible", TrueFalse(s.isVisible));
    out.Value("autoupdate", TrueFalse(s.autoupdate));
    out.Value("range_auto", TrueFalse(s.range_auto));
    out.Value("range_min", Real(s.range_min));
    out.Value("range_max", Real(s.range_max));
    out.Value("plottype", Int(s.plottype));
    out.Value("rendertype", Int(s.rendertype));
    out.Value("rendertype_value", Int(s.rendertype_value));
    out.Value("collectiontype", Int(s.collectiontype));
    out.Value("sizeX", Int(s.sizeX));
    out.Value("sizeY", Int(s.sizeY));
    WritePlacement(out, s._3DData);
}

void WriteMFA(ProjectLines& out, const TMFA& m) {
    out.Value("name", m.name);
    out.Value("settings", m.settings);
    out.Value("isVisible", TrueFalse(m.isVisible));
    out.Value("autoupdate", TrueFalse(m.autoupdate));
    out.Value("scale", Real(m.scale));
    out.Value("vis_mode", Int(m.vis_mode));
    out.Value("vis_threshold", Real(m.vis_threshold));
    out.Value("color", Colour(m.color));
    out.Value("use3DModel", Int(m.use3Dmodel));
    out.Value("mesh-diameter", Real(m.Mesh_diameter));
    out.Value("mesh-opacity", Real(m.Mesh_Opacity));
    out.Value("MCube", TrueFalse(m.MCube));
}

// `relaxation`: the file is of version kProjectRelaxationVersion and every ensemble carries
// its Fokker–Planck lines.
void WriteEnsemble(ProjectLines& out, const TEnsemble& e, bool relaxation) {
    out.Value("name", e.name);
    out.Value("settings", e.settings);
    out.Value("isVisible", TrueFalse(e.isVisible));
    out.Value("isUsed", TrueFalse(e.isUsed));
    out.Value("autoupdate", TrueFalse(e.autoupdate));
    out.Value("c", Real(e._c));
    out.Value("Msat", Real(e._Msat));
    out.Value("R", Real(e._R));
    out.Value("T", Real(e._T));
    out.Value("relax", Real(e._relax));
    out.Value("relax2", Int(e._relax2));
    out.Value("PPI_align", Real(e._ppi_align));
    out.Value("PPI_dipole", Real(e._ppi_dipole));
    out.Value("zetainv", Real(e._zetainv));
    out.Value("brown", Real(e._brown));
    out.Value("spinT1", Real(e._spinT1));
    out.Value("spinT2", Real(e._spinT2));
    out.Value("spinGamma", Real(e._spinGamma));
    out.Value("ensembletype", Int(e._type));
    out.Value("initMx", Fixed3(e.initMdir.X));
    out.Value("initMy", Fixed3(e.initMdir.Y));
    out.Value("initMz", Fixed3(e.initMdir.Z));
    out.Value("initMrnd", TrueFalse(e.initMdir_rnd));
    out.Value("rotconv", Int(e.rotconv));
    out.Value("data_ordering", Int(e.data_ordering));
    out.Value("ismoving", TrueFalse(e.ismoving));
    out.Value("ismoving_cmd", e.ismoving_cmd);
    out.Value("ismoving_path", TrueFalse(e.ismoving_path));
    out.Value("ismoving_path_speed", Speed9(e.ismoving_path_speed));
    out.Value("ismoving_path_index", Int(e.ismoving_path_index));
    if (relaxation) {
        const TRelaxationFP& f = e.relaxfp;
        out.Value("relaxFP_model", Int(f.model));
        out.Value("relaxFP_hydro", Real(f.hydro_nm));
        out.Value("relaxFP_viscosity", Real(f.viscosity));
        out.Value("relaxFP_K", Real(f.anisotropy));
        out.Value("relaxFP_axisx", Real(f.easy_axis.X));
        out.Value("relaxFP_axisy", Real(f.easy_axis.Y));
        out.Value("relaxFP_axisz", Real(f.easy_axis.Z));
        out.Value("relaxFP_axisrnd", TrueFalse(f.easy_axis_random));
        out.Value("relaxFP_damping", Real(f.damping));
        out.Value("relaxFP_degree", Int(f.degree));
    }
    WritePlacement(out, e._3DData);
}

void WriteSTLModel(ProjectLines& out, const TSTLlist& m) {
    out.Value("filename", m.filename);
    out.Value("rx", Real(m._rx));
    out.Value("ry", Real(m._ry));
    out.Value("rz", Real(m._rz));
    out.Value("tx", Real(m._tx));
    out.Value("ty", Real(m._ty));
    out.Value("tz", Real(m._tz));
    out.Value("scale", Real(m._scale));
    out.Value("opacity", Real(m._opacity));
    out.Value("invert", Int(m._dir));
    out.Value("visible", TrueFalse(m._visible));
    out.Value("color", Colour(m._color));
    out.Value("gen_cx", Int(m._gen_cx));
    out.Value("gen_cy", Int(m._gen_cy));
    out.Value("gen_cz", Int(m._gen_cz));
    out.Value("gen_dx", Real(m._gen_dx));
    out.Value("gen_dy", Real(m._gen_dy));
    out.Value("gen_dz", Real(m._gen_dz));
    out.Value("gen_dir.x", Real(m._gen_dir.X));
    out.Value("gen_dir.y", Real(m._gen_dir.Y));
    out.Value("gen_dir.z", Real(m._gen_dir.Z));
    out.Value("gen_invert", TrueFalse(m._gen_invert));
    out.Value("gen_type", Int(m._gen_type));
    out.Value("gen_par1", Real(m._gen_par1));
    out.Value("gen_par2", Real(m._gen_par2));
}

// The stored name of script slot k: its file without folder, extension ".orbs"; empty
// unless "save scripting" is on and the slot has a file.
std::string ScriptFileValue(const Workspace& ws, std::size_t k) {
    const std::string& file = ws.scripting.editors[k].file_name;
    if (!ws.project_file.save_scripting || file.empty()) return {};
    return ReplaceFileExtension(FileNameWithoutFolder(file), ".orbs");
}

template <class List, class Write>
void WriteList(ProjectLines& out, const char* header, const List& list, Write write) {
    out.Line(header);
    out.Line(IntToStr(static_cast<std::int64_t>(list.size())));
    for (const auto& entry : list) write(out, entry);
}

// --- Reading --------------------------------------------------------------------------

// The lines of one file with a cursor. Every error raised while a line is read or applied
// names the file and that line.
class ProjectReader {
public:
    ProjectReader(const std::vector<std::string>& lines, const std::string& file_name)
        : lines_(lines), file_(file_name) {}

    int version = 0;
    bool Has(int from) const { return version >= from; }

    // Runs `f` for line `number` (1-based): an engine error it raises gets the file and
    // the line in front of its text and keeps its kind.
    template <class F> auto OnLine(std::size_t number, F&& f) -> decltype(f()) {
        try {
            return f();
        } catch (const ConversionError& e) {
            throw ConversionError(Where(number) + e.what());
        } catch (const MathError& e) {
            throw MathError(Where(number) + e.what());
        } catch (const InputError& e) {
            throw InputError(Where(number) + e.what());
        } catch (const OrbError& e) {
            throw OrbError(Where(number) + e.what());
        }
    }
    // OnLine for the line read last: what a scene operation does with the values read.
    template <class F> auto Apply(F&& f) -> decltype(f()) {
        return OnLine(next_, std::forward<F>(f));
    }
    // The number of the line read last (1-based), and of lines in the file.
    std::size_t LastLine() const { return next_; }
    std::size_t LineCount() const { return lines_.size(); }
    const std::string& File() const { return file_; }

    // The next line; a file that ends before it is a conversion error on the line after
    // its last.
    const std::string& Next() {
        if (next_ >= lines_.size())
            throw ConversionError(Where(lines_.size() + 1) + "unexpected end of file");
        return lines_[next_++];
    }
    void Skip(std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) Next();
    }

    void Header() {
        const std::string& line = Next();
        OnLine(next_, [&] {
            if (line.empty() || line.front() != '[')
                throw ConversionError("'" + line + "' is not a section header ([…])");
        });
    }
    // A count line: a whole number of 0 or more.
    std::int32_t Count() {
        const std::string& line = Next();
        return OnLine(next_, [&] {
            const std::int32_t n = StrToInt(line);
            if (n < 0)
                throw ConversionError("'" + std::string(TrimBlanks(line)) +
                                      "' is not a valid count");
            return n;
        });
    }
    std::string Text() {
        const std::string& line = Next();
        return OnLine(next_, [&] { return ValueOf(line); });
    }
    std::int32_t Integer() {
        return Parse([](const std::string& v) { return StrToInt(v); });
    }
    // A whole number that must lie within lo … hi (InputError "<what> must be lo … hi").
    std::int32_t Integer(std::int32_t lo, std::int32_t hi, const char* what) {
        return Parse([&](const std::string& v) {
            const std::int32_t n = StrToInt(v);
            if (n < lo || n > hi)
                throw InputError(std::string(what) + " must be " + std::to_string(lo) + " … " +
                                 std::to_string(hi));
            return n;
        });
    }
    double Real() {
        return Parse([](const std::string& v) { return StrToFloat(v); });
    }
    bool Bool() { return Parse(ParseBool); }
    std::uint32_t Colour() { return Parse(ParseColour); }
    // A list of reals separated by blanks, with its text; cut into words as the current
    // setter cuts it, so that both see the same number of values.
    TReal1DArray Reals(std::string& text) {
        return Parse([&](const std::string& v) {
            text = v;
            TReal1DArray values;
            for (const std::string& word : SplitText(v, " ", kTrimNone, true, false))
                values.push_back(StrToFloat(word));
            return values;
        });
    }
    T3DData Placement() {
        T3DData p;
        for (double* v : {&p.rx, &p.ry, &p.rz, &p.tx, &p.ty, &p.tz, &p.sx, &p.sy, &p.sz})
            *v = Real();
        return p;
    }

private:
    std::string Where(std::size_t number) const {
        return file_ + ", line " + std::to_string(number) + ": ";
    }
    template <class F>
    auto Parse(F&& convert) -> decltype(convert(std::declval<const std::string&>())) {
        const std::string value = Text();
        return OnLine(next_, [&] { return convert(value); });
    }

    const std::vector<std::string>& lines_;
    const std::string& file_;
    std::size_t next_ = 0; // index of the next line = number of the line read last
};

// A load stopped by the cancel flag of the long runs.
struct LoadCancelled : InputError {
    LoadCancelled() : InputError("opening ORB5 file cancelled") {}
};

// The progress note of a load: shown with the part being read and hidden once the whole
// file was read. A load that fails leaves it showing the part it failed in. Nothing is
// shown while a script runs.
class LoadNote {
public:
    explicit LoadNote(Workspace& ws) : ws_(ws) {}
    LoadNote(const LoadNote&) = delete;
    LoadNote& operator=(const LoadNote&) = delete;

    void Show(std::string text) {
        if (ws_.ScriptRunning) return;
        text_ = std::move(text);
        shown_ = true;
        ws_.host.ShowProgress(true, kProgressTitle, text_);
    }
    // An entry of a list: its name, and the share of the file's lines read so far after
    // the title ("opening ORB5 file: 12,50 %"). Here the load stops once the cancel flag is
    // set (LoadCancelled).
    void ShowEntry(std::string text, const ProjectReader& in) {
        if (ws_.data_run_state.cancel.load()) throw LoadCancelled();
        if (ws_.ScriptRunning) return;
        const double share = in.LineCount() == 0 ? 0
                                                 : static_cast<double>(in.LastLine()) /
                                                       static_cast<double>(in.LineCount());
        text_ = std::move(text);
        shown_ = true;
        ws_.host.ShowProgress(
            true, std::string(kProgressTitle) + ": " + FormatFloat("0.00", share * 100) + " %",
            text_);
    }
    void Hide() {
        if (shown_) ws_.host.ShowProgress(false, kProgressTitle, text_);
        shown_ = false;
    }

private:
    Workspace& ws_;
    bool shown_ = false;
    std::string text_;
};

std::string Numbered(const char* list, std::size_t k) {
    return std::string(list) + " [" + std::to_string(k + 1) + "]";
}

void ReadGlobalSettings(ProjectReader& in, Workspace& ws) {
    Settings& s = ws.settings;
    if (!in.Has(3)) return;
    in.Header();
    const std::int32_t sr = in.Integer();
    in.Apply([&] { SetSR(ws, sr); });
    const double min_distance = in.Real();
    in.Apply([&] { SetMinDistance(ws, min_distance); });
    if (!in.Has(7)) return;
    s.show_Origin = in.Bool();
    s.OriginPosX = in.Real();
    s.OriginPosY = in.Real();
    s.OriginPosZ = in.Real();
    s.OriginScale = in.Real();
    in.Colour(); // the origin keeps its own colour
    s.BackgroundColor = in.Colour();
    const std::int32_t datasize = in.Integer();
    in.Apply([&] { SetDataSize(ws, datasize); });
    if (in.Has(19)) {
        const std::int32_t offset = in.Integer();
        in.Apply([&] { SetDataDelay(ws, offset); });
    }
    if (in.Has(18)) {
        const double scale = in.Real();
        in.Apply([&] { SetDataScale(ws, scale); });
    }
    s.show_grid = in.Bool();
    s.show_indcube = in.Bool();
    s.show_direction = in.Bool();
    const std::int32_t noisetype = in.Integer();
    in.Apply([&] { SetNoiseType(ws, noisetype); });
    // Stored as typed, and kept so: the text must be a number (an empty box leaves the
    // amplitude as it was).
    const std::string noise = in.Text();
    if (!TrimBlanks(noise).empty()) in.Apply([&] { SetNoiseLevelText(ws, noise); });
    if (in.version == 9) in.Skip(2);
    if (in.Has(9)) {
        const std::int32_t bins = in.Integer();
        in.Apply([&] { SetFFTPreviewSize(ws, bins); });
    }
    if (in.Has(10)) {
        const double distance = in.Real();
        in.Apply([&] { SetCondPathDist(ws, distance); });
    }
    if (in.Has(15)) {
        SetFullscreen(ws, in.Bool());
        SetCinemaMode(ws, in.Bool());
    }
    if (in.Has(17)) s.PPIdistance = in.Real();
    if (in.Has(18)) {
        s.MT_datacalc = in.Bool();
        s.MT_useV2 = in.Bool();
        s.resetMNP = in.Bool();
    }
}

// The entries a load made, each with the line of the value it was made from, and the STL
// models it passed over: what the problems of the load are found from once the whole file
// was read.
struct LoadedEntries {
    std::vector<std::pair<int, std::size_t>> conductors, ensembles; // index, line
    std::vector<ProjectProblem> stl;
};

// Kinds 4, 5 and 8 keep their waveform in the formula text, the others in the values.
bool IsFormulaKind(std::int32_t kind) {
    return kind == kCurrentFormula || kind == kCurrentSequence || kind == kCurrentData;
}

void ReadConductor(ProjectReader& in, Workspace& ws, LoadedEntries& entries) {
    const std::string name = in.Text();
    const std::string setting = in.Text();
    const std::size_t setting_line = in.LastLine();
    const std::size_t before = ws.conductors.size();
    int index = -1;
    try {
        in.Apply([&] { index = AddConductor(ws, setting); });
    } catch (const OrbError&) {
        // A line the generator refuses still leaves its conductor in the list.
        if (ws.conductors.size() > before) ws.conductors.back().name = name;
        throw;
    }
    entries.conductors.push_back({index, setting_line});
    const auto C = [&]() -> TConductor& { return ws.conductors[static_cast<std::size_t>(index)]; };
    C().name = name;
    C().isVisible = in.Bool();
    C().isUsed = in.Bool();
    C().isRX = in.Bool();
    if (in.Has(24)) C().RXnumber = in.Integer(0, 2, "RXnumber");
    if (in.Has(22)) C().use_sensmap = static_cast<std::uint8_t>(in.Integer(0, 2, "useSensmap"));
    C().datapreview = in.Bool();
    C().datamode = static_cast<std::uint8_t>(in.Integer(0, 3, "datamode"));
    C().datacomp = static_cast<std::uint8_t>(in.Integer(0, 39, "datacomp"));
    const std::int32_t kind = in.Integer(0, kCurrentKindCount - 1, "currentsettings");
    std::string vars_text;
    const TReal1DArray values = in.Reals(vars_text);
    const std::string formula = in.Has(6) ? in.Text() : std::string();
    in.Apply([&] {
        TConductor& c = C();
        // The values are kept as stored, also by the formula kinds, which do not use them.
        c.current_vars = values;
        if (IsFormulaKind(kind)) {
            // An empty formula keeps the conductor's own.
            SetCurrentSettings(ws, c, kind, formula.empty() ? c.current_formula : formula);
        } else if (SetCurrentSettings(ws, c, kind, vars_text)) {
            // The setter reads each word as a formula, whose powers of ten are not always
            // the nearest double (below 1E-307 not even to 15 digits); the file holds the
            // numbers themselves, so they are kept to the bit.
            c.current_vars = values;
            c.current = kind == kCurrentDC ? values[0] : CurrentValue(ws, c, 0, 0);
        } else {
            // Values that do not fit the kind: stored as they are, giving 0 A.
            c.current_settings = kind;
        }
    });
    if (in.Has(4)) {
        C().usecolor = in.Bool();
        C().color = in.Colour();
    }
    if (in.Has(7)) {
        C().isPaused = in.Bool();
        C().use3Dmodel = in.Bool();
        C().Mesh_diameter = in.Real();
        C().Mesh_Opacity = in.Real();
    }
    if (in.Has(9)) C().add_Mesh_Type = static_cast<std::uint8_t>(in.Integer(0, 3, "addmeshtype"));
    // Vertices per tube ring, as the ring-resolution box allows: every element of the tube
    // takes two triangles per vertex.
    if (in.Has(10)) C().Mesh_resolution = in.Integer(3, 360, "meshresolution");
    C().rotconv = static_cast<std::uint8_t>(in.Integer(0, 3, "rotconv"));
    const T3DData p = in.Placement();
    in.Apply([&] {
        T3DData& d = C()._3DData;
        d.rx = p.rx, d.ry = p.ry, d.rz = p.rz;
        d.tx = p.tx, d.ty = p.ty, d.tz = p.tz;
        d.sx = p.sx, d.sy = p.sy, d.sz = p.sz;
        SetPlacement(ws, index, {}, kPlaceNone);
        // As for a copied conductor: the strand breaks of the placed path.
        ComputeConnectivity(ws, index);
    });
    if (C().isRX) {
        // The window makes the receive preview series, titled with the conductor's name.
        C().graph = true;
        C().modechanged = true;
    }
}

// Slice grids are refused, before they are made, once the slices of one file would take
// more than half of the machine's memory: each sample's record, one kept unit field and
// its pixel.
constexpr double kBytesPerSliceSample = sizeof(TMFAelement) + sizeof(TPoint3D) + 4;

void ReadSlice(ProjectReader& in, Workspace& ws, double& samples_so_far) {
    const int index = AddSlice(ws);
    const auto S = [&]() -> TSlice& { return ws.slices[static_cast<std::size_t>(index)]; };
    S().name = in.Text();
    S().isVisible = in.Bool();
    S().autoupdate = in.Bool();
    S().range_auto = in.Bool();
    S().range_min = in.Real();
    S().range_max = in.Real();
    S().plottype = static_cast<std::uint8_t>(in.Integer(0, 6, "plottype"));
    if (in.Has(12)) {
        S().rendertype = static_cast<std::uint8_t>(in.Integer(0, 1, "rendertype"));
        S().rendertype_value = in.Integer();
    }
    if (in.Has(5))
        S().collectiontype = static_cast<std::uint8_t>(in.Integer(0, 5, "collectiontype"));
    const std::int32_t size_x = in.Integer();
    const std::int32_t size_y = in.Integer();
    in.Apply([&] {
        const double samples = samples_so_far + static_cast<double>(size_x) * size_y;
        CheckMemoryBudget(samples * kBytesPerSliceSample,
                          "the slices would have " + FloatToStr(samples) + " samples");
        SetSliceSize(ws, index, size_x, size_y);
        samples_so_far = samples;
    });
    const T3DData p = in.Placement();
    in.Apply([&] {
        SetSlicePlacement(ws, index, SnapshotPlacement(p));
        BuildSliceGrid(ws, index);
    });
}

void ReadMFA(ProjectReader& in, Workspace& ws) {
    in.Text(); // the array keeps the name it is made with
    const std::string settings = in.Text();
    int index = -1;
    in.Apply([&] { index = AddMFA(ws, settings); });
    const auto M = [&]() -> TMFA& { return ws.mfas[static_cast<std::size_t>(index)]; };
    M().isVisible = in.Bool();
    M().autoupdate = in.Bool();
    M().scale = in.Real();
    M().vis_mode = in.Integer(0, 7, "vis_mode");
    M().vis_threshold = in.Real();
    if (!in.Has(7)) return;
    M().color = in.Colour();
    // The display kind; before version 16 a switch between lines and cones.
    M().use3Dmodel = in.Has(16) ? static_cast<std::uint8_t>(in.Integer(0, 3, "use3DModel"))
                                : static_cast<std::uint8_t>(in.Bool() ? kMFACones : kMFALines);
    M().Mesh_diameter = in.Real();
    M().Mesh_Opacity = in.Real();
    M().MCube = in.Bool();
}

// Bytes of one entry of an ensemble's model state: lastM and np (vectors), zeta_var and
// dzeta (reals).
constexpr double kBytesPerModelValue = 2 * sizeof(TPoint3D) + 2 * sizeof(double);

void ReadEnsemble(ProjectReader& in, Workspace& ws, LoadedEntries& entries) {
    in.Text(); // the ensemble keeps the name it is made with
    const std::string settings = in.Text();
    int index = -1;
    in.Apply([&] { index = add_mnp(ws, settings, false); });
    entries.ensembles.push_back({index, in.LastLine()});
    const auto E = [&]() -> TEnsemble& { return ws.ensembles[static_cast<std::size_t>(index)]; };
    E().isVisible = in.Bool();
    E().isUsed = in.Bool();
    E().autoupdate = in.Bool();
    E()._c = in.Real();
    E()._Msat = in.Real();
    if (E()._Msat < 1) {
        E()._Msat = kMsatReplacement;
        ws.host.ShowNotice(kMsatAdjusted);
    }
    E()._R = in.Real();
    E()._T = in.Real();
    if (in.Has(10)) {
        E()._relax = in.Real();
        const std::int32_t relax2 = in.Integer();
        in.Apply([&] {
            // The model state holds relax2 entries per particle; refused before it is made.
            const double values =
                static_cast<double>(E().mnps.size()) * std::max<std::int32_t>(relax2, 0);
            CheckMemoryBudget(values * kBytesPerModelValue,
                              "the model state would have " + FloatToStr(values) + " entries");
            E()._relax2 = relax2;
        });
    }
    if (in.Has(17)) E()._ppi_align = in.Real();
    if (in.Has(18)) E()._ppi_dipole = in.Real();
    if (in.Has(21)) {
        E()._zetainv = in.Real();
        E()._brown = in.Real();
    }
    E()._spinT1 = in.Real();
    E()._spinT2 = in.Real();
    E()._spinGamma = in.Real();
    E()._type = static_cast<std::uint8_t>(in.Integer(0, 1, "ensembletype"));
    if (in.Has(19)) {
        E().initMdir.X = in.Real();
        E().initMdir.Y = in.Real();
        E().initMdir.Z = in.Real();
    }
    if (in.Has(20)) E().initMdir_rnd = in.Bool();
    E().rotconv = static_cast<std::uint8_t>(in.Integer(0, 3, "rotconv"));
    if (in.Has(8)) {
        const std::int32_t ordering = in.Integer(0, 5, "data_ordering");
        // The particles were made in the default grid order; another order makes them
        // again, so that their sequence matches the stored setting. Before the motion
        // lines: making them sets the path conductor of a CONDUCTOR line afresh.
        if (ordering != E().data_ordering) {
            E().data_ordering = ordering;
            in.Apply([&] { create_mnplist(ws, index, false); });
        }
    }
    if (in.Has(9)) {
        E().ismoving = in.Bool();
        E().ismoving_cmd = in.Text();
        E().ismoving_path = in.Bool();
        E().ismoving_path_speed = in.Real();
        E().ismoving_path_index = in.Integer();
    }
    if (in.Has(kProjectRelaxationVersion)) {
        TRelaxationFP f;
        f.model = in.Integer(0, 2, "relaxFP_model");
        f.hydro_nm = in.Real();
        f.viscosity = in.Real();
        f.anisotropy = in.Real();
        f.easy_axis.X = in.Real();
        f.easy_axis.Y = in.Real();
        f.easy_axis.Z = in.Real();
        f.easy_axis_random = in.Bool();
        f.damping = in.Real();
        f.degree = in.Integer(1, 200, "relaxFP_degree");
        in.Apply([&] { AcceptRelaxationSettings(ws, index, f); });
    }
    const T3DData p = in.Placement();
    in.Apply([&] {
        T3DData& d = E()._3DData;
        d.rx = p.rx, d.ry = p.ry, d.rz = p.rz;
        d.tx = p.tx, d.ty = p.ty, d.tz = p.tz;
        d.sx = p.sx, d.sy = p.sy, d.sz = p.sz;
        set_position_mnp(ws, index, {}, false, kPlaceNone);
        reset_mnpstate(ws, index);
        update_MNP(ws, index);
        // The stepwise motion: its increments, with the stored placement as the place a
        // reset period returns to. Set after the update, which would otherwise already
        // take a step.
        set_moving_speed(ws, index, E().ismoving_cmd);
    });
}

// STL models: the file is searched and read first (LoadSTLModel); an entry whose file is
// not found or cannot be read is passed over with a message, the others get their values.
void ReadSTLModels(ProjectReader& in, Workspace& ws, LoadNote& note, LoadedEntries& entries) {
    if (!in.Has(11)) return;
    in.Header();
    const std::int32_t count = in.Has(13) ? in.Count() : (in.Bool() ? 1 : 0);
    for (std::int32_t k = 0; k < count; ++k) {
        note.ShowEntry(Numbered("STLlist", static_cast<std::size_t>(k)), in);
        const std::string file = in.Text();
        const ProjectProblem passed_over{in.File(), in.LastLine(),
                                         "STL model [" + std::to_string(k) + "] " + file, ""};
        int index = -1;
        try {
            // A script in a sandbox reads only the models it may read.
            const std::string found = FindSTLFile(ws, file);
            if (!found.empty()) ScriptFilePath(ws, found, ScriptFileAccess::Read);
            index = LoadSTLModel(ws, file, -1, false);
            if (index < 0) {
                // Where LoadSTLModel looks: the name as written, then the two folders.
                std::string cause = "cannot find STL-file " + file + " (looked for as written";
                for (const std::string* folder : {&ws.folders.project, &ws.folders.volume})
                    if (!folder->empty()) cause += ", in " + *folder;
                entries.stl.push_back(passed_over);
                entries.stl.back().cause = cause + ")";
            }
        } catch (const OrbError& e) {
            ws.host.AddMessage("[-1] cannot read STL-file [" + FileNameWithoutFolder(file) +
                               "]: " + e.what());
            entries.stl.push_back(passed_over);
            entries.stl.back().cause = std::string("cannot read STL-file: ") + e.what();
        }
        if (index < 0) {
            in.Skip(in.Has(14) ? kSTLLinesFrom14 : kSTLLinesBefore14);
            continue;
        }
        TSTLlist& m = ws.stls[static_cast<std::size_t>(index)];
        for (double* v : {&m._rx, &m._ry, &m._rz, &m._tx, &m._ty, &m._tz, &m._scale, &m._opacity})
            *v = in.Real();
        m._dir = in.Integer();
        m._visible = in.Bool();
        if (in.Has(14)) m._color = in.Colour();
        m._gen_cx = in.Integer();
        m._gen_cy = in.Integer();
        m._gen_cz = in.Integer();
        m._gen_dx = in.Real();
        m._gen_dy = in.Real();
        m._gen_dz = in.Real();
        m._gen_dir.X = in.Real();
        m._gen_dir.Y = in.Real();
        m._gen_dir.Z = in.Real();
        m._gen_invert = in.Bool();
        m._gen_type = in.Integer();
        m._gen_par1 = in.Real();
        m._gen_par2 = in.Real();
        UpdateSTLModel(ws, index);
    }
}

// The script files, each loaded into its slot (searched as named, in ProjectFolder, in
// the script folder). An empty name loads nothing; a file found nowhere leaves its slot as
// it was with the message "cannot find scripting-file [NAME]!", one that cannot be read
// with the reader's message, and the load goes on either way.
void ReadScripting(ProjectReader& in, Workspace& ws) {
    if (!in.Has(15)) return;
    in.Header();
    const int slots = in.Has(23) ? 3 : 1;
    for (int k = 0; k < slots; ++k) {
        const std::string name = in.Text();
        try {
            LoadScriptToSlot(ws, name, k);
        } catch (const OrbError& e) {
            ws.host.AddMessage(e.what());
        }
    }
    ws.project_file.autostart = in.Bool();
}

// Why conductor `c` has no elements after the load, from its generator line.
std::string ConductorProblem(const Workspace& ws, const TConductor& c) {
    const std::string& line = c.elementsetting;
    const std::vector<std::string> words = SplitText(line, " ", kTrimBoth, true, false);
    const std::string keyword = words.empty() ? std::string() : AsciiUpper(words[0]);
    const std::string what = "the generator line \"" + line + "\"";
    if (keyword == "PAINT")
        return what + " built no elements: painted paths are not stored in the project file";
    const std::string usage = GeneratorUsage(keyword);
    if (usage.empty())
        return what + ": '" + (words.empty() ? "" : words[0]) + "' is not a shape of the generator";
    const std::string missing = MissingConductorListText(ws, line);
    if (!missing.empty()) return what + " built no elements: " + missing;
    return what + " built no elements; the shape takes: " + usage;
}

// Why ensemble `e` has no particles after the load, from its distribution line.
std::string EnsembleProblem(const Workspace& ws, const TEnsemble& e) {
    const std::string what = "the distribution line \"" + e.settings + "\" made no particles";
    const std::vector<std::string> words = SplitText(e.settings, " ", kTrimBoth, true, false);
    if (!words.empty() && AsciiUpper(words[0]) == "PAINT")
        return what + ": painted particles are not stored in the project file";
    const std::string missing = MissingDistributionFileText(ws, e.settings);
    return missing.empty() ? what : what + ": " + missing;
}

// The problems of a load in file order: conductors without elements, ensembles without
// particles, STL models passed over.
std::vector<ProjectProblem> FindProblems(const ProjectReader& in, const Workspace& ws,
                                         const LoadedEntries& entries) {
    std::vector<ProjectProblem> found;
    for (const auto& [index, line] : entries.conductors) {
        const TConductor& c = ws.conductors[static_cast<std::size_t>(index)];
        if (c.elements.empty())
            found.push_back({in.File(), line, "conductor [" + std::to_string(index) + "] " + c.name,
                             ConductorProblem(ws, c)});
    }
    for (const auto& [index, line] : entries.ensembles) {
        const TEnsemble& e = ws.ensembles[static_cast<std::size_t>(index)];
        if (e.mnps.empty())
            found.push_back({in.File(), line, "ensemble [" + std::to_string(index) + "] " + e.name,
                             EnsembleProblem(ws, e)});
    }
    found.insert(found.end(), entries.stl.begin(), entries.stl.end());
    return found;
}

template <class ReadEntry>
void ReadList(ProjectReader& in, LoadNote& note, const char* list, ReadEntry read) {
    in.Header();
    const std::int32_t count = in.Count();
    // Entries are made one by one as they are read: the count reserves nothing, and a
    // count larger than the entries present ends at the first line that is missing.
    for (std::int32_t k = 0; k < count; ++k) {
        note.ShowEntry(Numbered(list, static_cast<std::size_t>(k)), in);
        read();
    }
}

std::string FolderOf(const std::string& file_name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path path = fs::absolute(fs::path(file_name), ec);
    if (ec) path = fs::path(file_name);
    return path.parent_path().lexically_normal().string();
}

} // namespace

std::string ProblemText(const ProjectProblem& problem) {
    return problem.file + ", line " + std::to_string(problem.line) + ", " + problem.record + ": " +
           problem.cause;
}

std::vector<std::string> ProjectFileLines(const Workspace& ws) {
    ProjectLines out;
    // Version 25 only when an ensemble relaxes by the Fokker–Planck equation: every other
    // project stays a version-24 file, line for line.
    const bool relaxation = std::any_of(ws.ensembles.begin(), ws.ensembles.end(),
                                        [](const TEnsemble& e) { return e.relaxfp.model != 0; });
    out.Line("Version: 5." +
             std::to_string(relaxation ? kProjectRelaxationVersion : kProjectFormatVersion));
    out.Line(kBanner);
    out.Line(kComment);
    WriteGlobalSettings(out, ws.settings);
    WriteList(out, "[conductorlist]", ws.conductors, WriteConductor);
    WriteList(out, "[slicelist]", ws.slices, WriteSlice);
    WriteList(out, "[MFAlist]", ws.mfas, WriteMFA);
    WriteList(out, "[MNPlist]", ws.ensembles,
              [&](ProjectLines& o, const TEnsemble& e) { WriteEnsemble(o, e, relaxation); });
    WriteList(out, "[STLModel]", ws.stls, WriteSTLModel);
    out.Line("[scripting]");
    out.Value("filename1", ScriptFileValue(ws, 0));
    out.Value("filename2", ScriptFileValue(ws, 1));
    out.Value("filename3", ScriptFileValue(ws, 2));
    out.Value("autostart", TrueFalse(ws.project_file.autostart));
    return std::move(out.lines());
}

std::string SaveProject(Workspace& ws, const std::string& file_name) {
    const std::string path = ReplaceFileExtension(file_name, ".orb5");
    WriteTextLines(path, ProjectFileLines(ws));
    SetProjectFolder(ws, FolderOf(path));
    return path;
}

namespace {

// LoadProject after the file was read: `file_name` names the lines in errors and problems.
bool LoadProjectFromLines(Workspace& ws, const std::vector<std::string>& lines,
                          const std::string& file_name, std::vector<ProjectProblem>* problems) {
    ProjectReader in(lines, file_name);
    const std::string& version_line = in.Next();
    in.version = in.OnLine(1, [&] { return ParseVersion(version_line); });
    if (in.version > kProjectNewestVersion) {
        ws.host.ShowNotice(kProjectTooNew);
        return false;
    }
    if (in.Has(9)) in.Skip(2); // the banner and the writer's comment

    const ScopeExit clear([&ws] { ws.data_run_state.cancel = false; });
    LoadNote note(ws);
    note.Show("global settings");
    LoadedEntries entries;
    ReadGlobalSettings(in, ws);
    ReadList(in, note, "conductorlist", [&] {
        ReadConductor(in, ws, entries);
        RepaintIfIdle(ws);
    });
    double slice_samples = 0;
    ReadList(in, note, "slicelist", [&] { ReadSlice(in, ws, slice_samples); });
    ReadList(in, note, "MFAlist", [&] { ReadMFA(in, ws); });
    ReadList(in, note, "MNPlist", [&] { ReadEnsemble(in, ws, entries); });
    ReadSTLModels(in, ws, note, entries);
    // The last point where a load stops: the script slots are not touched before.
    if (ws.data_run_state.cancel.load()) throw LoadCancelled();
    ReadScripting(in, ws);

    for (ProjectProblem& p : FindProblems(in, ws, entries)) {
        if (problems)
            problems->push_back(std::move(p));
        else
            ws.host.AddMessage(ProblemText(p));
    }
    RepaintIfIdle(ws);
    note.Hide();
    return true;
}

} // namespace

bool LoadProject(Workspace& ws, const std::string& file_name,
                 std::vector<ProjectProblem>* problems) {
    SetProjectFolder(ws, FolderOf(file_name));
    const std::vector<std::string> lines = ReadTextLines(file_name);
    if (!LoadProjectFromLines(ws, lines, file_name, problems)) return false;
    ws.project_file.last_file = file_name;
    return true;
}

void RestoreProjectLines(Workspace& ws, const std::vector<std::string>& lines) {
    DeleteAllConductors(ws);
    DeleteAllSlices(ws);
    clear_MNPList(ws);
    DeleteAllMFAs(ws);
    ws.stls.clear();
    LoadProjectFromLines(ws, lines, "(undo)", nullptr);
}

} // namespace orbweave

namespace orbweave {

bool LoadProjectReplacingScene(Workspace& ws, const std::string& file,
                               std::vector<ProjectProblem>* problems) {
    // A cancelled load puts the scene back from its own project lines, which carry every
    // scene value exactly (as undo does), and the folders as they were.
    std::atomic<bool>& cancel = ws.data_run_state.cancel;
    const ScopeExit clear([&cancel] { cancel = false; });
    const std::vector<std::string> before = ProjectFileLines(ws);
    const Folders folders = ws.folders;
    DeleteAllConductors(ws);
    DeleteAllSlices(ws);
    clear_MNPList(ws);
    DeleteAllMFAs(ws);
    ws.stls.clear();
    try {
        return LoadProject(ws, file, problems);
    } catch (const LoadCancelled& stopped) {
        cancel = false;
        ws.folders = folders;
        RestoreProjectLines(ws, before);
        ws.host.ShowProgress(false, kProgressTitle, "");
        throw InputError(std::string(stopped.what()) + ": the scene is as before");
    }
}

} // namespace orbweave
