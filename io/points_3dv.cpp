// Point lists (.3dv): reading and writing particle positions.
#include "io/points_3dv.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/text_split.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <new>
#include <vector>

namespace orbweave {

namespace {

// Bounds-checked lookup shared by the writer and the reader: a negative index, or one at or past
// the list's size, throws InputError instead of indexing.
const TEnsemble& Ensemble(const Workspace& ws, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= ws.ensembles.size())
        throw InputError("no ensemble with index " + std::to_string(index));
    return ws.ensembles[static_cast<std::size_t>(index)];
}

} // namespace

std::string MissingDistributionFileText(const Workspace& ws, const std::string& line) {
    const std::vector<std::string> w = SplitText(line, " ", kTrimNone, true, false);
    if (w.empty()) return {};
    const std::string keyword = AsciiUpper(w[0]);
    std::vector<std::string> names;
    std::string kind;
    if (keyword == "3DV") {
        // The name may be quoted, as "save 3dv" writes a name with blanks.
        std::string quoted;
        // The name starts three characters after the first non-blank, just past the keyword; a
        // malformed quote (npos) or an empty name gives no text.
        const std::size_t after = ReadQuotedFileName(line, line.find_first_not_of(' ') + 3, quoted);
        if (after == std::string::npos || quoted.empty()) return {};
        names = {ReplaceFileExtension(quoted, ".3dv")};
        kind = "point file";
    } else if (keyword == "NII" || keyword == "GZ" || keyword == "IMG" || keyword == "HDR") {
        if (w.size() < 2) return {};
        // The extension as typed, then in lower case, as the distribution looks for it.
        std::string lower = w[0];
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // For "NII brain" the candidates are brain.NII, then brain.nii; the lower-case one is
        // added only when it differs, so it is never searched twice.
        names = {w[1] + "." + w[0]};
        if (lower != w[0]) names.push_back(w[1] + "." + lower);
        kind = "volume image";
    } else {
        return {};
    }
    // A file found under any candidate name is not missing, so nothing is reported.
    for (const std::string& name : names)
        if (!FindDataFile(ws, name).empty()) return {};
    // The message names the last candidate, which is the lower-case spelling when there are two.
    std::string text = "cannot find " + kind + " " + names.back();
    if (std::filesystem::path(names.back()).is_absolute()) return text;
    std::vector<std::string> places;
    // The volume folder comes first, then the project folder; an unset folder is left out of the
    // note.
    for (const std::string* folder : {&ws.folders.volume, &ws.folders.project})
        if (!folder->empty()) places.push_back(*folder);
    if (places.size() == 2)
        text += " (looked in " + places[0] + " and " + places[1] + ")";
    else if (places.size() == 1)
        text += " (looked in " + places[0] + ")";
    return text;
}

std::string WritePoints3dv(const Workspace& ws, int index, const std::string& file_name) {
    const TEnsemble& e = Ensemble(ws, index);
    const std::string path = ReplaceFileExtension(file_name, ".3dv");
    std::string bytes;
    // Each particle takes 24 bytes: X, Y and Z as little-endian doubles.
    bytes.reserve(24 * e.mnps.size());
    for (const TParticle& p : e.mnps) {
        PutLittleEndian(bytes, p.ppos.X);
        PutLittleEndian(bytes, p.ppos.Y);
        PutLittleEndian(bytes, p.ppos.Z);
    }
    WriteFileAtomically(path, bytes);
    return path;
}

TPoint1DArray ReadPoints3dvFile(const std::string& file_name) {
    const std::string bytes = ReadFileBytes(file_name);
    TPoint1DArray points;
    try {
        // Only whole points are read: a 50-byte file gives 2 points, and its last 2 bytes are
        // ignored; an allocation failure becomes the file's read error.
        points.resize(bytes.size() / 24);
    } catch (const std::bad_alloc&) {
        throw OrbError("cannot read file: " + file_name + " (not enough memory)");
    }
    // Point i starts at byte 24·i, with its x, y and z at offsets 0, 8 and 16.
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = {GetLittleEndian<double>(bytes, 24 * i),
                     GetLittleEndian<double>(bytes, 24 * i + 8),
                     GetLittleEndian<double>(bytes, 24 * i + 16)};
    return points;
}

void ReadPoints3dv(Workspace& ws, const std::string& file_name, int index) {
    // Called only for its range check, so a bad index fails before the file is read.
    Ensemble(ws, index);
    SetEnsemblePoints(ws, index, ReadPoints3dvFile(file_name));
}

std::string SaveEnsemble3dv(Workspace& ws, int index, const std::string& file_name) {
    const std::string path = WritePoints3dv(ws, index, file_name);
    // WritePoints3dv has already checked the index, so this indexing is in range; for "pts/a
    // b.xyz" the file is pts/a b.3dv and the settings line is "3dv " plus the quoted stem "a b".
    ws.ensembles[static_cast<std::size_t>(index)].settings =
        "3dv " + QuoteFileName(FileNameStem(path));
    return path;
}

} // namespace orbweave
