/*
 * Writes a list of lines as one CR LF text and reads it back. Binary mode keeps the stream from
 * translating line ends, so the bytes on disk are exactly the CR LF the writer appends, and the
 * reader strips a CR itself.
 */
#include "io/text_file.h"

#include "core/errors.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orbweave {

void WriteTextLines(const std::string& path, const std::vector<std::string>& lines) {
    namespace fs = std::filesystem;
    const fs::path p(path);
    std::error_code ec;
    // A folder that cannot be made is not reported here; opening the stream then fails and raises
    // the error.
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Checking after the write catches both a failed open and a failed write.
    if (!out) throw OrbError("cannot write file: " + path);
}

std::vector<std::string> ReadTextLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw OrbError("cannot read file: " + path);
    std::vector<std::string> lines;
    std::string line;
    // getline splits at LF, so LF files, CR LF files and a last line without an end are all read,
    // and a final line end adds no empty line.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    // bad() marks a read error, while reaching the end of the file only sets eof and fail.
    if (in.bad()) throw OrbError("cannot read file: " + path);
    return lines;
}

} // namespace orbweave
