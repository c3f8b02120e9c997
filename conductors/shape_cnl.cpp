// The "cnl" generator keyword: a conductor built from a conductor list file.
#include "app/workspace.h"
#include "conductors/shape_builders.h"

namespace orbweave {

// "cnl name [modifier]": name + ".cnl" from the conductor-list folder, else from the
// project folder, read into the new element list; a file found nowhere leaves the
// conductor without elements. The line itself stays as the dispatcher stored it.
void BuildCnl(GeneratorCall& call) {
    if (call.words.size() < 2) {
        RejectSettings(call);
        return;
    }
    const std::string path = call.ws.files.find_conductor_list(call.ws, call.words[1]);
    if (!path.empty()) call.ws.files.read_conductor_list(path, call.elements);
    if (call.words.size() >= 3) ApplyModifier(call.elements, call.words[2]);
}

} // namespace orbweave
