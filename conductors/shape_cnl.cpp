// The "cnl" generator keyword: a conductor built from a conductor list file.
#include "app/workspace.h"
#include "conductors/shape_builders.h"
#include "core/file_io.h"

#include <string_view>

namespace orbweave {

// "cnl name [modifier]": name + ".cnl" from the conductor-list folder, else from the
// project folder, read into the new element list; a file found nowhere leaves the
// conductor without elements. The name may be in double quotes (`cnl "my coil" sz:90`),
// as loading a file whose name holds a blank writes it; a bare name is one word. The line
// itself stays as the dispatcher stored it.
void BuildCnl(GeneratorCall& call) {
    // The words were cut at every blank, which would split a quoted name: the name and the
    // modifier are read from the whole line, which the dispatcher stored in the conductor
    // before calling the builder.
    const std::string_view line =
        call.ws.conductors[static_cast<std::size_t>(call.conductor)].elementsetting;
    std::size_t at = line.find_first_not_of(' ');
    at = at == std::string_view::npos ? at : line.find(' ', at); // past the keyword
    std::string name;
    at = ReadQuotedFileName(line, at, name);
    if (at == std::string_view::npos || name.empty()) {
        RejectSettings(call);
        return;
    }
    // The word after the name is the modifier; any further words are ignored.
    const std::size_t first = line.find_first_not_of(' ', at);
    const std::string_view modifier = first == std::string_view::npos
                                          ? std::string_view()
                                          : line.substr(first, line.find(' ', first) - first);

    const std::string path = call.ws.files.find_conductor_list(call.ws, name);
    if (!path.empty()) call.ws.files.read_conductor_list(path, call.elements);
    if (!modifier.empty()) ApplyModifier(call.elements, std::string(modifier));
}

} // namespace orbweave
