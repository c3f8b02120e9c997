// Builds a coil from a generator line with the Orbweave engine, drives it with 1 A and
// prints the magnetic field at a point, as `orbweave-cli field` does.
//   field_at_point ["GENERATOR LINE" [x y z]]     (mm; default: a solenoid, the origin)
#include "app/host.h"
#include "conductors/conductor_tab.h"
#include "conductors/current.h"
#include "field/conductor_field.h"
#include "model/workspace.h"
#include "scripting/startup.h"

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    const std::string line = argc > 1 ? argv[1] : "Solenoid 64 20 10 0 2";
    const orbweave::TPoint3D at{argc > 4 ? std::atof(argv[2]) : 0.0,
                                argc > 4 ? std::atof(argv[3]) : 0.0,
                                argc > 4 ? std::atof(argv[4]) : 0.0};
    orbweave::RecordingHost host; // keeps the engine's messages
    orbweave::Workspace ws(host);
    orbweave::StartUp(ws);
    const orbweave::AcceptedLine coil = orbweave::AcceptConductorLine(ws, {}, line);
    if (coil.usage.empty()) {
        std::cerr << "the generator refused \"" << line << "\"\n";
        return 1;
    }
    orbweave::SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(coil.index)],
                                 orbweave::kCurrentDC, "1");
    for (const std::string& text : orbweave::FieldQuery(ws, at).lines) std::cout << text << '\n';
    return 0;
}
