#include "geometry/stl_reader.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/number_format.h"
#include "core/vector3d.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace orbweave {

namespace {

constexpr std::size_t kBinaryHead = 84;   // 80 header bytes and the triangle count
constexpr std::size_t kBinaryRecord = 50; // normal, three corners, attribute

std::string FileLabel(const std::string& what) {
    return "STL file " + what;
}

// Cuts a line at blanks and tabs into upper-cased words.
void SplitWords(std::string_view line, std::vector<std::string>& words) {
    words.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) {
            std::string w(line.substr(start, i - start));
            for (char& c : w)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            words.push_back(std::move(w));
        }
    }
}

// The lines of an ASCII file, each with its 1-based number, blank lines passed over.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : text_(text) {}

    // The words of the next line that has any; false at the end of the text.
    bool Next(std::vector<std::string>& words) {
        while (pos_ < text_.size()) {
            std::size_t end = text_.find('\n', pos_);
            if (end == std::string_view::npos) end = text_.size();
            const std::string_view line = text_.substr(pos_, end - pos_);
            pos_ = end + 1;
            ++line_;
            SplitWords(line, words);
            if (!words.empty()) return true;
        }
        return false;
    }
    std::size_t line() const { return line_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 0;
};

// A coordinate of an ASCII file: a number with the decimal point within the range of the
// single-precision values binary files hold (meshes are drawn in single precision).
double NumberAt(const std::string& word, std::size_t line, const std::string& what) {
    double value = 0;
    try {
        value = StrToFloatPoint(word);
    } catch (const ConversionError& e) {
        throw ConversionError(FileLabel(what) + ": " + e.what() + " (line " + std::to_string(line) +
                              ")");
    }
    if (std::abs(value) > std::numeric_limits<float>::max())
        throw ConversionError(FileLabel(what) + ": '" + word +
                              "' is out of the range of STL coordinates (line " +
                              std::to_string(line) + ")");
    return value;
}

// Stores one facet read as A, B, C with its normal into corner slots 3k … 3k+2.
void StoreFacet(std::vector<TPoint3D>& vertex, std::vector<TPoint3D>& normals, const TPoint3D& a,
                const TPoint3D& b, const TPoint3D& c, const TPoint3D& n, bool keepWinding) {
    if (keepWinding) {
        vertex.push_back(b), vertex.push_back(c), vertex.push_back(a);
    } else {
        vertex.push_back(c), vertex.push_back(b), vertex.push_back(a);
    }
    normals.push_back(n), normals.push_back(n), normals.push_back(n);
}

bool IsZero(const TPoint3D& p) {
    return p.X == 0 && p.Y == 0 && p.Z == 0;
}

void ReadAscii(TSTLData& mesh, std::string_view text, bool keepWinding, const std::string& what) {
    LineCursor cursor(text);
    std::vector<std::string> words;
    TSTLData read;
    if (cursor.Next(words) && words.size() > 1) read.name = words[1];

    const auto need = [&](std::size_t count, const char* kind, std::size_t facet_line) {
        if (!cursor.Next(words))
            throw InputError(FileLabel(what) + " ends inside the facet that starts in line " +
                             std::to_string(facet_line));
        if (words.size() < count)
            throw InputError(FileLabel(what) + ": line " + std::to_string(cursor.line()) +
                             " is not a " + kind +
                             " line (a facet is read as \"facet normal "
                             "x y z\", \"outer loop\", three \"vertex x y z\" lines, "
                             "\"endloop\" and \"endfacet\")");
    };
    const auto point = [&](std::size_t first) {
        const std::size_t line = cursor.line();
        return TPoint3D{NumberAt(words[first], line, what), NumberAt(words[first + 1], line, what),
                        NumberAt(words[first + 2], line, what)};
    };

    while (cursor.Next(words)) {
        if (words[0] == "ENDSOLID") break;
        const std::size_t facet_line = cursor.line();
        if (words.size() < 5)
            throw InputError(FileLabel(what) + ": line " + std::to_string(facet_line) +
                             " is not a facet normal line (a facet is read as \"facet normal "
                             "x y z\", \"outer loop\", three \"vertex x y z\" lines, "
                             "\"endloop\" and \"endfacet\")");
        TPoint3D n = point(2);
        need(1, "outer loop", facet_line);
        need(4, "vertex", facet_line);
        const TPoint3D a = point(1);
        need(4, "vertex", facet_line);
        const TPoint3D b = point(1);
        need(4, "vertex", facet_line);
        const TPoint3D c = point(1);
        need(1, "endloop", facet_line);
        need(1, "endfacet", facet_line);
        if (IsZero(n)) n = Normalize(CrossProduct(b - c, a - b));
        StoreFacet(read.vertex, read.Normals, a, b, c, n, keepWinding);
    }
    read.count = static_cast<std::uint32_t>(read.vertex.size() / 3);
    mesh = std::move(read);
}

float FloatAt(const char* p) {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(p[i]);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

TPoint3D PointAt(const char* p) {
    return {FloatAt(p), FloatAt(p + 4), FloatAt(p + 8)};
}

bool Finite(const TPoint3D& p) {
    return std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z);
}

std::uint32_t CountAt(const char* head) {
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(head[80 + i]);
    return n;
}

// Checks the head of a binary file of `size` bytes and returns its triangle count.
std::uint32_t CheckBinaryHead(const char* head, std::uint64_t size, const std::string& what) {
    if (size < kBinaryHead)
        throw InputError(FileLabel(what) + " is too short for a binary STL file (" +
                         std::to_string(size) + " bytes, at least 84 needed)");
    const std::uint32_t count = CountAt(head);
    const std::uint64_t needed = kBinaryHead + std::uint64_t{count} * kBinaryRecord;
    if (needed > size)
        throw InputError(FileLabel(what) + " says it holds " + std::to_string(count) +
                         " triangles (" + std::to_string(needed) + " bytes) but has only " +
                         std::to_string(size) + " bytes");
    return count;
}

// Reads `count` records of 50 bytes from `records` on.
void ReadBinaryRecords(TSTLData& mesh, std::uint32_t count, bool keepWinding,
                       const std::string& what, const char* records) {
    TSTLData read;
    read.vertex.reserve(std::size_t{count} * 3);
    read.Normals.reserve(std::size_t{count} * 3);
    for (std::uint32_t k = 0; k < count; ++k) {
        const char* r = records + std::size_t{k} * kBinaryRecord;
        TPoint3D n = PointAt(r);
        const TPoint3D a = PointAt(r + 12), b = PointAt(r + 24), c = PointAt(r + 36);
        if (!Finite(n) || !Finite(a) || !Finite(b) || !Finite(c))
            throw InputError(FileLabel(what) + ": triangle " + std::to_string(k) +
                             " has a value that is not a finite number");
        if (IsZero(n))
            n = keepWinding ? Normalize(CrossProduct(a - b, c - a))
                            : Normalize(CrossProduct(b - a, c - b));
        StoreFacet(read.vertex, read.Normals, a, b, c, n, keepWinding);
    }
    read.count = count;
    mesh = std::move(read);
}

} // namespace

double StrToFloatPoint(std::string_view text) {
    const auto fail = [&]() -> ConversionError {
        std::string message = "'";
        message.append(text).append("' is not a valid floating point value");
        return ConversionError(message);
    };
    std::string_view t = TrimBlanks(text);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    // Only digits, one point, and an exponent: no "inf", "nan", hex or a second sign.
    if (t.empty() ||
        !(std::isdigit(static_cast<unsigned char>(t[0])) ||
          (t[0] == '.' && t.size() > 1 && std::isdigit(static_cast<unsigned char>(t[1])))))
        throw fail();
    for (const char c : t)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != 'e' && c != 'E' &&
            c != '+' && c != '-')
            throw fail();
    double value = 0;
    const auto [end, ec] =
        std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value)) throw fail();
    return negative ? -value : value;
}

void ReadSTLBytes(TSTLData& mesh, std::string_view bytes, bool keepWinding,
                  const std::string& what) {
    // Many binary writers start the 80 header bytes with "solid" too: a file whose size is
    // exactly that of the binary records its head counts is binary whatever it starts with.
    const bool binary_size =
        bytes.size() >= kBinaryHead &&
        kBinaryHead + std::uint64_t{CountAt(bytes.data())} * kBinaryRecord == bytes.size();
    if (!binary_size && bytes.size() >= 5 && bytes.substr(0, 5) == "solid") {
        ReadAscii(mesh, bytes, keepWinding, what);
        return;
    }
    const std::uint32_t count = CheckBinaryHead(bytes.data(), bytes.size(), what);
    ReadBinaryRecords(mesh, count, keepWinding, what, bytes.data() + kBinaryHead);
}

void ReadSTLFile(TSTLData& mesh, const std::string& file_name, bool keepWinding) {
    // The whole file at once: about 50 bytes per triangle, a third of what the parsed mesh
    // takes. ReadFileBytes gives the message of every file that cannot be read.
    ReadSTLBytes(mesh, ReadFileBytes(file_name), keepWinding, file_name);
}

} // namespace orbweave
