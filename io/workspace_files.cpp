// A workspace is made with the readers of the files that settings lines name ("cnl NAME"
// shapes, "3dv NAME" and volume distributions): the folders that parse those lines sit
// below io/ and reach the readers only through Workspace::files.
#include "model/workspace.h"

#include "io/conductor_list_file.h"
#include "io/points_3dv.h"
#include "io/volume_files.h"

namespace orbweave {

Workspace::Workspace(Host& h) : host(h) {
    files.find_conductor_list = &FindConductorListFile;
    files.read_conductor_list = &ReadConductorListFile;
    files.read_points_3dv = &ReadPoints3dvFile;
    files.read_volume = &ReadVolumeVoxels;
}

} // namespace orbweave
