#include "io/data_files.h"

#include "core/array_ops.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/number_format.h"

#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>

namespace orbweave {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFieldHeader = 32;

template <class T> void Put(std::string& out, T value) {
    PutLittleEndian(out, value);
}
template <class T> T Get(const std::string& in, std::size_t at) {
    return GetLittleEndian<T>(in, at);
}

// The bytes as the file `path`: written now, or with `set` added to the set.
void WriteBytes(const std::string& path, const std::string& bytes, FileSet* set) {
    if (set) {
        set->Add(path, bytes);
    } else {
        WriteFileAtomically(path, bytes);
    }
}

std::string ReadBytes(const std::string& path) {
    return ReadFileBytes(path);
}

[[noreturn]] void Truncated(const std::string& path) {
    throw OrbError("truncated file: " + path);
}

// Runs a reader of `path`. The engine's errors pass; a standard exception (memory
// exhausted while the values are unpacked, or anything the library raises) becomes
// OrbError "cannot read file: PATH (CAUSE)", so that no caller sees another kind.
template <class F> auto Reading(const std::string& path, F&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const OrbError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw OrbError("cannot read file: " + path + " (not enough memory)");
    } catch (const std::length_error&) {
        throw OrbError("cannot read file: " + path + " (not enough memory)");
    } catch (const std::exception& e) {
        throw OrbError("cannot read file: " + path + " (" + e.what() + ")");
    }
}

// The values of a headerless file of whole records of `size` bytes.
std::size_t RecordCount(const std::string& bytes, std::size_t size, const std::string& path) {
    if (bytes.size() % size != 0) Truncated(path);
    return bytes.size() / size;
}

// The data file a descriptor names, looked up in the descriptor's folder. The name is a
// file name without folder; a folder part that a foreign descriptor puts there ("../x",
// "/etc/x") is not followed, so a descriptor reads only a file beside it.
std::string DataFileOf(const std::string& descriptor, const std::string& name) {
    return (fs::path(descriptor).parent_path() / fs::path(name).filename()).string();
}

// The descriptor's text: its lines with CR LF ends.
std::string DescriptorText(const std::string& name, std::int32_t rate, const std::string& data_path,
                           const std::vector<std::string>& info) {
    std::string text =
        name + "\r\n" + IntToStr(rate) + "\r\n" + fs::path(data_path).filename().string() + "\r\n";
    for (const std::string& line : info) text += line + "\r\n";
    return text;
}

// A data set: the descriptor and the data file that it names, made by `write_data` into
// the set, put in place together, the data file first, so that a descriptor never names a
// data file that is not there. The descriptor is written first (a place where it cannot be
// made is found before the data are written). The data file's errors are raised; a
// descriptor that cannot be written raises nothing: the result is empty, `failure` (when
// given) gets the error's text, and no data file is left either.
template <class WriteData>
std::string WriteDataSet(const std::string& path, const std::string& data_path,
                         const std::string& name, std::int32_t rate,
                         const std::vector<std::string>& info, std::string* failure,
                         WriteData&& write_data) {
    FileSet set;
    auto refused = [&](const FileWriteError& e) {
        if (e.path() != path) throw e;
        if (failure) *failure = e.what();
        return std::string();
    };
    try {
        set.Add(path, DescriptorText(name, rate, data_path, info), true);
    } catch (const FileWriteError& e) {
        return refused(e);
    }
    write_data(set);
    try {
        set.Commit();
    } catch (const FileWriteError& e) {
        return refused(e);
    }
    return path;
}

// The descriptor's lines; fills the fields of `out` and returns the data file's path.
// A sampling rate that is not a whole number is a ConversionError naming the file and
// its line 2.
template <class Record> std::string ReadDescriptor(const std::string& path, Record& out) {
    std::vector<std::string> lines = ReadTextLines(path);
    if (lines.size() < 3) Truncated(path);
    out.Name = lines[0];
    try {
        out.Samplingrate = StrToInt(lines[1]);
    } catch (const ConversionError& e) {
        throw ConversionError(path + ", line 2: " + e.what());
    }
    out.info.assign(lines.begin() + 3, lines.end());
    return DataFileOf(path, lines[2]);
}

} // namespace

TMPIData NewMPIData(const std::string& name, std::int32_t samplingrate,
                    const TReal1DArray& values) {
    TMPIData d;
    d.Name = name;
    d.Samplingrate = samplingrate;
    d.data = values;
    return d;
}

std::string WriteReals(const std::string& file_name, const TReal1DArray& values, FileSet* set) {
    const std::string path = ReplaceFileExtension(file_name, ".dbl");
    std::string bytes;
    bytes.reserve(8 * values.size());
    for (double v : values) Put(bytes, v);
    WriteBytes(path, bytes, set);
    return path;
}

std::string WriteIntegers(const std::string& file_name, const TInteger1DArray& values,
                          FileSet* set) {
    const std::string path = ReplaceFileExtension(file_name, ".int");
    std::string bytes;
    bytes.reserve(4 * values.size());
    for (std::int32_t v : values) Put(bytes, v);
    WriteBytes(path, bytes, set);
    return path;
}

std::string WritePointList(const std::string& file_name, const TPoint1DArray& points,
                           FileSet* set) {
    const std::string path = ReplaceFileExtension(file_name, ".1dv");
    std::string bytes;
    bytes.reserve(24 * points.size());
    for (const TPoint3D& p : points) {
        Put(bytes, p.X);
        Put(bytes, p.Y);
        Put(bytes, p.Z);
    }
    WriteBytes(path, bytes, set);
    return path;
}

std::string WriteField(const std::string& file_name, const TField& field) {
    if (field.sx < 0 || field.sy < 0 || field.data.cols() < static_cast<std::size_t>(field.sx) ||
        field.data.rows() < static_cast<std::size_t>(field.sy))
        throw InputError("field size does not match its data");
    const std::string path = ReplaceFileExtension(file_name, ".2df");
    const std::size_t sx = static_cast<std::size_t>(field.sx);
    const std::size_t sy = static_cast<std::size_t>(field.sy);
    std::string bytes;
    bytes.reserve(kFieldHeader + 8 * sx * sy);
    Put(bytes, field.sx);
    Put(bytes, field.sy);
    Put(bytes, field.max);
    Put(bytes, field.min);
    Put(bytes, field.maxcoords.x);
    Put(bytes, field.maxcoords.y);
    Put(bytes, field.maxcoords.y);
    Put(bytes, std::uint16_t{0});
    for (std::size_t r = 0; r < sy; ++r)
        for (std::size_t c = 0; c < sx; ++c) Put(bytes, field.data[r][c]);
    WriteBytes(path, bytes, nullptr);
    return path;
}

std::string WriteMPIData(const std::string& file_name, const TMPIData& data, std::string* failure) {
    const std::string path = ReplaceFileExtension(file_name, ".mpi");
    const std::string data_path = ReplaceFileExtension(path, ".dbl");
    return WriteDataSet(path, data_path, data.Name, data.Samplingrate, data.info, failure,
                        [&](FileSet& set) { WriteReals(data_path, data.data, &set); });
}

std::string WriteCMPIData(const std::string& file_name, const TCMPIData& data,
                          std::string* failure) {
    const std::string path = ReplaceFileExtension(file_name, ".cmpi");
    const std::string data_path = ReplaceFileExtension(path, ".dbl");
    return WriteDataSet(path, data_path, data.Name, data.Samplingrate, data.info, failure,
                        [&](FileSet& set) {
                            // real0, imag0, real1, …
                            WriteReals(data_path, ComplexToReal(data.data, 3), &set);
                        });
}

TReal1DArray ReadReals(const std::string& file_name) {
    return Reading(file_name, [&] {
        const std::string bytes = ReadBytes(file_name);
        TReal1DArray values(RecordCount(bytes, 8, file_name));
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = Get<double>(bytes, 8 * i);
        return values;
    });
}

TInteger1DArray ReadIntegers(const std::string& file_name) {
    return Reading(file_name, [&] {
        const std::string bytes = ReadBytes(file_name);
        TInteger1DArray values(RecordCount(bytes, 4, file_name));
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = Get<std::int32_t>(bytes, 4 * i);
        return values;
    });
}

TPoint1DArray ReadPointList(const std::string& file_name) {
    return Reading(file_name, [&] {
        const std::string bytes = ReadBytes(file_name);
        TPoint1DArray points(RecordCount(bytes, 24, file_name));
        for (std::size_t i = 0; i < points.size(); ++i)
            points[i] = {Get<double>(bytes, 24 * i), Get<double>(bytes, 24 * i + 8),
                         Get<double>(bytes, 24 * i + 16)};
        return points;
    });
}

TField ReadField(const std::string& file_name) {
    return Reading(file_name, [&] {
        const std::string bytes = ReadBytes(file_name);
        if (bytes.size() < kFieldHeader) Truncated(file_name);
        TField f;
        f.sx = Get<std::int32_t>(bytes, 0);
        f.sy = Get<std::int32_t>(bytes, 4);
        if (f.sx < 0 || f.sy < 0) throw OrbError("damaged file: " + file_name);
        const std::size_t sx = static_cast<std::size_t>(f.sx);
        const std::size_t sy = static_cast<std::size_t>(f.sy);
        // Both factors are below 2^31, so the pixel count cannot overflow; the byte count is
        // compared by division for the same reason.
        const std::size_t payload = bytes.size() - kFieldHeader;
        const std::size_t pixels = sx * sy;
        if (pixels > payload / 8) Truncated(file_name);
        if (payload != 8 * pixels) throw OrbError("damaged file: " + file_name);
        f.max = Get<double>(bytes, 8);
        f.min = Get<double>(bytes, 16);
        f.maxcoords.x = Get<std::uint16_t>(bytes, 24);
        f.maxcoords.y = Get<std::uint16_t>(bytes, 26);
        f.data = TReal2DArray(sy, sx, kForOverwrite);
        double* out = f.data.data();
        for (std::size_t i = 0; i < pixels; ++i) out[i] = Get<double>(bytes, kFieldHeader + 8 * i);
        return f;
    });
}

TMPIData ReadMPIData(const std::string& file_name) {
    return Reading(file_name, [&] {
        TMPIData d;
        d.data = ReadReals(ReadDescriptor(file_name, d));
        return d;
    });
}

TCMPIData ReadCMPIData(const std::string& file_name) {
    return Reading(file_name, [&] {
        TCMPIData d;
        const std::string data_path = ReadDescriptor(file_name, d);
        const TReal1DArray interleaved = ReadReals(data_path);
        if (interleaved.size() % 2 != 0) Truncated(data_path);
        d.data.resize(interleaved.size() / 2);
        for (std::size_t i = 0; i < d.data.size(); ++i)
            d.data[i] = {interleaved[2 * i], interleaved[2 * i + 1]};
        return d;
    });
}

} // namespace orbweave
