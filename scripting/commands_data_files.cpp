// Data sets to and from data files, and the C4da/R2da work arrays.
#include "scripting/commands_data.h"

#include "core/array_ops.h"
#include "core/file_io.h"
#include "core/number_format.h"
#include "io/data_files.h"
#include "io/mdf_scene.h"
#include "io/sm_files.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "scripting/data_command_args.h"
#include "scripting/script_commands.h"

#include <algorithm>

namespace orbweave::script_cmd {

using namespace data_args;

namespace {

// The file of argument k with one of the two extensions it may have (upper-cased, with
// the dot); refused before anything is read or written otherwise. A file to read is
// looked for as InputFileArg says, one to write goes into the project folder.
std::string FileOfKind(ScriptRun& run, std::size_t k, const std::string& ext1,
                       const std::string& ext2, std::string& ext, bool input) {
    // InputFileArg or FileArg turns the argument into a path first, and the extension is taken
    // from that path, so the test applies to the name that will actually be opened.
    const std::string file = input ? InputFileArg(run, k) : FileArg(run, k);
    ext = FileExtension(file);
    if (ext != ext1 && ext != ext2)
        Refuse(run, "the file [" + TextArg(run, k) + "] must end in " + ext1 + " or " + ext2);
    return file;
}

// Reads argument 2 as a complex series. A .CMPI file gives its complex part directly. A .DBL file
// is read as reals and taken pairwise as real and imaginary parts, so the six values 1,2,3,4,5,6
// become (1,2),(3,4),(5,6).
TComplex1DArray ReadComplexFile(ScriptRun& run) {
    NeedArgs(run, 2);
    std::string ext;
    const std::string file = FileOfKind(run, 2, ".CMPI", ".DBL", ext, true);
    NeedFile(run, file);
    if (ext == ".CMPI") return ReadCMPIData(file).data;
    const TReal1DArray interleaved = ReadReals(file);
    // An odd count cannot be split into pairs, so the file is refused and no data set is changed.
    if (interleaved.size() % 2 != 0)
        Refuse(run,
               "the file [" + TextArg(run, 2) + "] holds an odd number of values, not re,im pairs");
    TComplex1DArray values(interleaved.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = {interleaved[2 * i], interleaved[2 * i + 1]};
    return values;
}

// The index argument k of a work array, 0 … kMaxValues − 1.
std::size_t WorkIndex(ScriptRun& run, std::size_t k, const std::string& what) {
    // The top bound kMaxValues − 1 keeps index + 1, the size asked of GrowC4da or r2da_data,
    // within kMaxValues.
    return static_cast<std::size_t>(IntIn(run, k, 0, kMaxValues - 1, what));
}

// Grows C4da to hold [i1][i2][i3][i4 − 1] (new values 0); refused when it would hold more
// than kMaxValues values.
void GrowC4da(ScriptRun& run, std::size_t n1, std::size_t n2, std::size_t n3, std::size_t n4) {
    TComplex4DArray& a = run.ws.memory.c4da;
    // Each dimension is only ever raised to the larger of the asked and current size, so an index
    // that already fits leaves that dimension as it is.
    n1 = std::max(n1, a.size1());
    n2 = std::max(n2, a.size2());
    n3 = std::max(n3, a.size3());
    n4 = std::max(n4, a.size4());
    // The product is formed in double, so four large sizes cannot wrap around size_t before the
    // limit test; for example 100 x 100 x 10 x 20 is tested as 200000.
    const double total = static_cast<double>(n1) * static_cast<double>(n2) *
                         static_cast<double>(n3) * static_cast<double>(n4);
    if (total > static_cast<double>(kMaxValues))
        Refuse(run, "C4da of " + IntToStr(static_cast<std::int64_t>(n1)) + " x " +
                        IntToStr(static_cast<std::int64_t>(n2)) + " x " +
                        IntToStr(static_cast<std::int64_t>(n3)) + " x " +
                        IntToStr(static_cast<std::int64_t>(n4)) + " would hold more than " +
                        IntToStr(kMaxValues) + " values");
    // The array is resized only when some size changed, so writing inside the current bounds does
    // not resize it.
    if (n1 != a.size1() || n2 != a.size2() || n3 != a.size3() || n4 != a.size4())
        a.resize(n1, n2, n3, n4);
}

} // namespace

void Load_data(ScriptRun& run) {
    NeedArgs(run, 2);
    std::string ext;
    const std::string file = FileOfKind(run, 2, ".MPI", ".DBL", ext, true);
    NeedFile(run, file);
    // The file is read in full before Target is called, so argument 1 is only touched once the
    // values exist.
    TReal1DArray values = ext == ".MPI" ? ReadMPIData(file).data : ReadReals(file);
    Target(run, 1).data = std::move(values);
}

void save_data(ScriptRun& run) {
    const TSData& d = Existing(run, 1);
    // .MDF is tested before FileOfKind because it is neither of the two extensions FileOfKind
    // accepts.
    if (FileExtension(TextArg(run, 2)) == ".MDF") {
        // One measurement in the open MPI data format: the data set as the one receive
        // channel of one frame, with the scene that made it.
        if (d.data.empty())
            Refuse(run, "the data set " + d.name + " is empty: no MDF file written");
        // The data set's length is given as the sample count, together with the settings' data
        // offset, and the set is written as the single series {d.data}.
        MdfScene scene = DescribeScene(run.ws, {}, static_cast<std::int64_t>(d.data.size()),
                                       run.ws.settings.dataoffset, d.name);
        scene.receive = {d.name};
        WriteMdfMeasurement(FileArg(run, 2), scene, {d.data}, false);
        return;
    }
    std::string ext;
    // Other names must end in .MPI or .DBL. .DBL receives the bare reals, while .MPI receives a
    // record holding the name, the sampling rate SR and the values.
    const std::string file = FileOfKind(run, 2, ".MPI", ".DBL", ext, false);
    if (ext == ".DBL") {
        WriteReals(file, d.data);
        return;
    }
    // An empty result from WriteMPIData counts as failure, and the message shows the path with a
    // lower-case .mpi extension.
    if (WriteMPIData(file, NewMPIData(d.name, run.ws.settings.SR, d.data)).empty())
        Refuse(run, "cannot write file [" + ReplaceFileExtension(file, ".mpi") + "]");
}

// Writes one FloatToStr value per line as text, with no extension check and no test for an empty
// data set.
void save_data2(ScriptRun& run) {
    const TSData& d = Existing(run, 1);
    const std::string file = FileArg(run, 2);
    std::vector<std::string> lines;
    lines.reserve(d.data.size());
    for (const double v : d.data) lines.push_back(FloatToStr(v));
    WriteTextLines(file, lines);
}

void Load_complexdata(ScriptRun& run) {
    TComplex1DArray values = ReadComplexFile(run);
    Target(run, 1).cdata = std::move(values);
}

// Load_RCC_data shares Load_complexdata, so the same .CMPI/.DBL rules and pair check apply.
void Load_RCC_data(ScriptRun& run) {
    Load_complexdata(run);
}

void save_complexdata(ScriptRun& run) {
    const TSData& d = Existing(run, 1);
    std::string ext;
    const std::string file = FileOfKind(run, 2, ".CMPI", ".DBL", ext, false);
    if (ext == ".DBL") {
        // For .DBL the complex values go through ComplexToReal(…, 3) and are written as reals;
        // .CMPI keeps the name, SR and complex data.
        WriteReals(file, ComplexToReal(d.cdata, 3));
        return;
    }
    const TCMPIData data{d.name, run.ws.settings.SR, d.cdata, {}};
    if (WriteCMPIData(file, data).empty())
        Refuse(run, "cannot write file [" + ReplaceFileExtension(file, ".cmpi") + "]");
}

void C4da_data(ScriptRun& run) {
    const TComplex1DArray values = Existing(run, 1).cdata;
    const std::size_t i1 = WorkIndex(run, 2, "i1"), i2 = WorkIndex(run, 3, "i2"),
                      i3 = WorkIndex(run, 4, "i3");
    // The fourth size grows to the data set's length. A 512-value series stored at (1,0,2) needs a
    // C4da of at least 2 x 1 x 3 x 512.
    GrowC4da(run, i1 + 1, i2 + 1, i3 + 1, values.size());
    // The series fills [i1][i2][i3] from index 0. Values beyond its length, present when the
    // fourth size is larger, are left as they were.
    std::copy(values.begin(), values.end(), run.ws.memory.c4da[i1][i2][i3].begin());
}

void C4da_value(ScriptRun& run) {
    const std::size_t i1 = WorkIndex(run, 1, "i1"), i2 = WorkIndex(run, 2, "i2"),
                      i3 = WorkIndex(run, 3, "i3"), i4 = WorkIndex(run, 4, "i4");
    const double re = NumberArg(run, 5), im = NumberArg(run, 6);
    // The array is grown first, so the four indices are always in range: (0,0,0,9) on an empty
    // C4da makes it 1 x 1 x 1 x 10.
    GrowC4da(run, i1 + 1, i2 + 1, i3 + 1, i4 + 1);
    run.ws.memory.c4da[i1][i2][i3][i4] = {re, im};
}

void C4da_value2(ScriptRun& run) {
    // This reader takes plain integers with no range refusal. An index outside the current sizes,
    // negative included, leaves c default-constructed instead of stopping the script.
    const std::int64_t i1 = IntArg(run, 1), i2 = IntArg(run, 2), i3 = IntArg(run, 3),
                       i4 = IntArg(run, 4);
    const std::string re = OutName(run, 5), im = OutName(run, 6);
    const TComplex4DArray& a = run.ws.memory.c4da;
    // The sign is tested before the cast, so a negative index cannot turn into a large unsigned
    // value.
    auto inside = [](std::int64_t i, std::size_t n) {
        return i >= 0 && static_cast<std::uint64_t>(i) < n;
    };
    Complex c;
    if (inside(i1, a.size1()) && inside(i2, a.size2()) && inside(i3, a.size3()) &&
        inside(i4, a.size4()))
        c = a[static_cast<std::size_t>(i1)][static_cast<std::size_t>(i2)]
             [static_cast<std::size_t>(i3)][static_cast<std::size_t>(i4)];
    // The two parts go to the script variables named by arguments 5 and 6.
    SetParamValue(run.ws, re, c.x);
    SetParamValue(run.ws, im, c.y);
}

void Save_C4da(ScriptRun& run) {
    const std::string file = FileArg(run, 1);
    const TComplex4DArray& a = run.ws.memory.c4da;
    std::string bytes;
    bytes.reserve(16 + a.size() * 16);
    // The file layout is the four sizes as little-endian 32-bit integers (16 bytes), then each
    // value as two little-endian doubles, real then imaginary, in a.flat() order.
    for (const std::size_t n : {a.size1(), a.size2(), a.size3(), a.size4()})
        PutLittleEndian(bytes, static_cast<std::int32_t>(n));
    for (const Complex& c : a.flat()) {
        PutLittleEndian(bytes, c.x);
        PutLittleEndian(bytes, c.y);
    }
    WriteFileAtomically(file, bytes);
}

void Clear_C4da(ScriptRun& run) {
    run.ws.memory.c4da.clear();
}

void r2da_data(ScriptRun& run) {
    const TReal1DArray values = Existing(run, 1).data;
    const std::size_t row = WorkIndex(run, 2, "row");
    TReal2DArray& a = run.ws.memory.r2da;
    // Rows grow to row + 1 and columns to the longest row so far. A 300-value row at index 4
    // stored into a 2 x 200 array gives 5 x 300.
    const std::size_t rows = std::max(a.rows(), row + 1), cols = std::max(a.cols(), values.size());
    if (static_cast<double>(rows) * static_cast<double>(cols) > static_cast<double>(kMaxValues))
        Refuse(run, "R2da of " + IntToStr(static_cast<std::int64_t>(rows)) + " x " +
                        IntToStr(static_cast<std::int64_t>(cols)) + " would hold more than " +
                        IntToStr(kMaxValues) + " values");
    if (rows != a.rows() || cols != a.cols()) a.resize(rows, cols);
    // The row is filled from column 0, and columns past the data set's length keep their earlier
    // values.
    std::copy(values.begin(), values.end(), a[row].begin());
}

void Save_R2da(ScriptRun& run) {
    WriteSystemMatrix(FileArg(run, 1), run.ws.memory.r2da);
}

void Clear_R2da(ScriptRun& run) {
    run.ws.memory.r2da.clear();
}

} // namespace orbweave::script_cmd
