// The "cnl" generator keyword: a conductor built from a conductor list file.
#include "conductors/shape_builders.h"
#include "core/file_io.h"
#include "core/number_format.h"
#include "model/workspace.h"

#include <fstream>
#include <string_view>

namespace orbweave {

namespace {

// The file name and the modifier of a "cnl" line. The words were cut at every blank,
// which would split a quoted name: both are read from the whole line. False when the
// line names no file.
bool ReadCnlLine(const GeneratorCall& call, std::string& name, std::string_view& modifier) {
    const std::string_view line = call.line;
    std::size_t at = line.find_first_not_of(' ');
    at = at == std::string_view::npos ? at : line.find(' ', at); // past the keyword
    at = ReadQuotedFileName(line, at, name);
    if (at == std::string_view::npos || name.empty()) return false;
    // The word after the name is the modifier; any further words are ignored.
    const std::size_t first = line.find_first_not_of(' ', at);
    modifier = first == std::string_view::npos ? std::string_view()
                                               : line.substr(first, line.find(' ', first) - first);
    return true;
}

} // namespace

// The element count the file announces on its first line; 0 when the line names no file,
// the file is found nowhere or its first line is no count (the reader then refuses it).
double CountCnl(const GeneratorCall& call) {
    std::string name;
    std::string_view modifier;
    if (!ReadCnlLine(call, name, modifier)) return 0;
    const std::string path = call.ws.files.find_conductor_list(call.ws, name);
    if (path.empty()) return 0;
    std::ifstream file(path);
    std::string first;
    if (!std::getline(file, first)) return 0;
    if (!first.empty() && first.back() == '\r') first.pop_back(); // a CR LF line end
    std::int32_t count = 0;
    return TryStrToInt(first, count) && count > 0 ? count : 0;
}

// "cnl name [modifier]": name + ".cnl" from the conductor-list folder, else from the
// project folder, read into the new element list; a file found nowhere leaves the
// conductor without elements. The name may be in double quotes (`cnl "my coil" sz:90`),
// as loading a file whose name holds a blank writes it; a bare name is one word. The line
// itself stays as the dispatcher stored it.
void BuildCnl(GeneratorCall& call) {
    std::string name;
    std::string_view modifier;
    if (!ReadCnlLine(call, name, modifier)) {
        RejectSettings(call);
        return;
    }
    const std::string path = call.ws.files.find_conductor_list(call.ws, name);
    if (!path.empty()) call.ws.files.read_conductor_list(path, call.elements);
    if (!modifier.empty()) ApplyModifier(call.elements, std::string(modifier));
}

} // namespace orbweave
