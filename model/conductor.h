// The conductor: a wire path of straight current elements that carries one current.
// Conductors are the only field sources; marked as receive coils they are the pick-up
// coils. The workspace holds them in a list addressed by index.
#pragma once

#include "core/arrays.h"
#include "core/line_list.h"
#include "core/matrix3d.h"
#include "core/packed_elements.h"
#include "core/placement.h"
#include "core/stl_data.h"
#include "core/vector3d.h"
#include "model/sensitivity.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orbweave {

// One straight current segment (lengths in mm).
struct TElement {
    TPoint3D pos;  // start point in the conductor's own frame
    TPoint3D ppos; // pos placed by the conductor's Viewmatrix
    TPoint3D dir;  // segment vector: from pos to the start of the next segment of the strand
    TPoint3D pdir; // dir placed by ViewMatrix2 (no translation)
    // Connectivity marks: units digit 1 = the path breaks after this element, tens digit
    // 1 = this element starts a new strand (so 0, 1, 10 or 11).
    std::uint8_t info = 0;
    double local_inductance = 0; // share of the inductance, normalised to 0 … 1
};
using TElement_Type = std::vector<TElement>;

// One segment of a sequenced-formula current: samples _from … _to (inclusive).
struct TSeqFormula {
    std::int32_t _from = 0;
    std::int32_t _to = 0;
    std::string _formula;
};

inline constexpr const char* kDefaultConductorSetting = "solenoid 64 10 1 0 0";

// Additional display objects (add_Mesh_Type).
enum AddMeshType : std::uint8_t {
    kAddMeshEmpty = 0,
    kAddMeshCube1 = 1,
    kAddMeshCube2 = 2,
    kAddMeshIndWire = 3
};

struct TConductor {
    std::string name;
    bool isVisible = true;
    bool isUsed = true;
    bool isRX = false;
    std::int32_t RXnumber = 0;
    bool graph = false;      // the receive coil's signal preview series exists
    bool graph_drop = false; // the next preview point is dropped (set by "reset")
    double RXvalue = 0;
    double indvalue = 0, indvalue_last = 0;
    bool modechanged = false; // receive sensitivity must be rebuilt
    std::vector<TElement2> sensmap;
    double sensitivity = 0;
    std::uint8_t use_sensmap = 1;
    bool isPaused = false;
    bool datapreview = false;
    std::uint8_t datamode = 1;
    std::uint8_t datacomp = 0;
    std::string elementsetting = kDefaultConductorSetting;
    TElement_Type elements;
    std::array<float, 2> inductance_minmax{0, 0};
    bool changed = false;     // ppos/pdir are stale
    bool changed_vis = false; // the display representation is stale
    double current = 1.0;
    std::int32_t current_settings = 0;
    TReal1DArray current_vars{1.0};
    std::string current_formula;
    std::vector<TSeqFormula> current_seqformula;
    TReal1DArray current_data;
    bool usecolor = false;
    std::uint32_t color = 0xFFFFFF00;
    std::uint8_t rotconv = 0;
    TMatrix3D Viewmatrix = IdentityMatrix3D();
    TMatrix3D ViewMatrix2 = IdentityMatrix3D();
    T3DData _3DData;
    bool use3Dmodel = true;
    std::int32_t Mesh_resolution = 12;
    double Mesh_diameter = 0.5;
    double Mesh_Opacity = 1.0;
    std::uint8_t add_Mesh_Type = kAddMeshEmpty;

    // Display representation, rebuilt from the placed path while changed_vis is set:
    // the tube as triangles (also what OBJ export writes) with its material, or the
    // lines; for add_Mesh_Type 1 and 2 a textured cube.
    TSTLData STLData;
    MeshMaterial MatSource;
    LineList lines;
    TSTLData add_Mesh;
    std::string add_Mesh_Texture; // file name of the cube's texture, empty for none

    // The placed elements packed for the field kernel; refreshed together with ppos/pdir.
    PackedElements packed;
};
using TConductorlist = std::vector<TConductor>;

} // namespace orbweave
