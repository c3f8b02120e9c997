#include "io/conductor_list_file.h"

#include "conductors/change_marks.h"
#include "conductors/conductor_list.h"
#include "conductors/precalculation.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "model/workspace.h"

#include <algorithm>
#include <exception>
#include <filesystem>

namespace orbweave {

namespace {

// Position just after the last folder separator (either kind), 0 when there is none.
std::size_t NameStart(const std::string& path) {
    const std::size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? 0 : sep + 1;
}

std::string PointLine(const TPoint3D& p) {
    return FloatToStr(p.X) + " " + FloatToStr(p.Y) + " " + FloatToStr(p.Z);
}

// Runs `read` on line `at` (0-based) and puts the file and the 1-based line number in
// front of the text of a ConversionError it raises.
template <class F>
auto OnLine(const std::string& file_name, std::size_t at, F&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const ConversionError& e) {
        const std::string where = "line " + std::to_string(at + 1) + ": ";
        throw ConversionError((file_name.empty() ? where : file_name + ", " + where) + e.what());
    }
}

// The first three blank-separated values of line `at`; a missing line or value is read
// as an empty text and fails like any other text that is not a number.
TPoint3D ReadPoint(const std::vector<std::string>& lines, std::size_t at,
                   const std::string& file_name) {
    return OnLine(file_name, at, [&] {
        std::vector<std::string> parts;
        if (at < lines.size()) parts = SplitText(lines[at], " ", kTrimAllBlanks, true, false);
        double v[3];
        for (std::size_t k = 0; k < 3; ++k) v[k] = StrToFloat(k < parts.size() ? parts[k] : "");
        return TPoint3D{v[0], v[1], v[2]};
    });
}

std::string InFolder(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
    return folder + "/" + name;
}

} // namespace

void ParseConductorList(const std::vector<std::string>& lines, TElement_Type& elements,
                        const std::string& file_name) {
    const std::int32_t n = OnLine(file_name, 0, [&] {
        const std::string count_text = lines.empty() ? std::string() : lines[0];
        const std::int32_t count = StrToInt(count_text);
        if (count < 0)
            throw ConversionError("'" + std::string(TrimBlanks(count_text)) +
                                  "' is not a valid element count");
        return count;
    });
    // Reserve no more than the file can hold: the count line may promise more.
    const std::size_t available = lines.empty() ? 0 : (lines.size() - 1) / 2;
    elements.reserve(elements.size() + std::min(static_cast<std::size_t>(n), available));
    for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
        TElement e;
        e.pos = ReadPoint(lines, 2 * k + 1, file_name);
        e.dir = ReadPoint(lines, 2 * k + 2, file_name);
        elements.push_back(e);
    }
}

void ReadConductorListFile(const std::string& file_name, TElement_Type& elements) {
    ParseConductorList(ReadTextLines(file_name), elements, file_name);
}

std::string SaveConductorList(const Workspace& ws, int index, const std::string& file_name) {
    if (index < 0 || static_cast<std::size_t>(index) >= ws.conductors.size())
        throw InputError("no conductor [" + std::to_string(index) + "]");
    const TElement_Type& elements = ws.conductors[static_cast<std::size_t>(index)].elements;
    const std::string path = ReplaceFileExtension(file_name, ".cnl");
    std::vector<std::string> lines;
    lines.reserve(1 + 2 * elements.size());
    lines.push_back(IntToStr(static_cast<std::int64_t>(elements.size())));
    for (const TElement& e : elements) {
        lines.push_back(PointLine(e.pos));
        lines.push_back(PointLine(e.dir));
    }
    WriteTextLines(path, lines);
    return path;
}

int LoadConductorList(Workspace& ws, const std::string& file_name, int index) {
    if (index != -1 && (index < 0 || static_cast<std::size_t>(index) >= ws.conductors.size()))
        throw InputError("no conductor [" + std::to_string(index) + "]");
    // All lines are read first, so the file is closed whatever happens next; a file that
    // cannot be read ends here, before a new conductor is added.
    const std::vector<std::string> lines = ReadTextLines(file_name);
    TElement_Type elements;
    std::exception_ptr failure;
    try {
        ParseConductorList(lines, elements, file_name);
    } catch (const ConversionError&) {
        if (index != -1) throw;
        failure = std::current_exception();
    }
    // A new conductor is added with the "paint" line: it builds nothing (the list stays
    // empty), so the new conductor does not depend on any shape builder, and the line is
    // replaced right away. A "cnl" line would search the folders and load the file again.
    if (index == -1) index = AddConductor(ws, "paint");
    TConductor& c = ws.conductors[static_cast<std::size_t>(index)];
    c.elementsetting = "cnl " + QuoteFileName(FileNameStem(file_name));
    c.elements = std::move(elements);
    perform_precalculation(ws, index, true);
    ComputeConnectivity(ws, index);
    MarkChanged(ws, 5, index);
    if (failure) std::rethrow_exception(failure);
    return index;
}

std::string RemoveBlanksFromFileName(const std::string& path) {
    const std::size_t start = NameStart(path);
    std::string name = path.substr(start);
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    return path.substr(0, start) + name;
}

std::string FindConductorListFile(const Workspace& ws, const std::string& name) {
    for (const std::string* folder : {&ws.folders.cnl, &ws.folders.project}) {
        if (folder->empty()) continue;
        const std::string path = InFolder(*folder, name + ".cnl");
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    return {};
}

std::string MissingConductorListText(const Workspace& ws, const std::string& line) {
    // The keyword, then the name as the generator reads it (quoted when it holds a blank).
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const std::size_t end = line.find(' ', first);
    if (AsciiUpper(line.substr(first, end == std::string::npos ? end : end - first)) != "CNL")
        return {};
    std::string name;
    if (end == std::string::npos || ReadQuotedFileName(line, end, name) == std::string::npos ||
        name.empty())
        return {};
    const std::string found = ws.files.find_conductor_list ? ws.files.find_conductor_list(ws, name)
                                                           : FindConductorListFile(ws, name);
    if (!found.empty()) return {};
    std::vector<std::string> places;
    for (const std::string* folder : {&ws.folders.cnl, &ws.folders.project})
        if (!folder->empty()) places.push_back(*folder);
    std::string text = "cannot find conductor list " + name + ".cnl";
    if (places.size() == 2)
        text += " (looked in " + places[0] + " and " + places[1] + ")";
    else if (places.size() == 1)
        text += " (looked in " + places[0] + ")";
    return text;
}

} // namespace orbweave
