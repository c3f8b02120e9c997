#include "app/demo_scene.h"

#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "field/mfa.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "signals/receive.h"
#include "visual/slice.h"

namespace orbweave {

void AddDemoScanner(Workspace& ws) {
    struct Coil {
        const char* name;
        const char* line;
        double tz, rz;
        int kind;            // waveform kind: 0 DC, 1 A·sin(ω·f·s + φ°)
        const char* current; // its parameters
    };
    // The saddle coils make a field across their axis along x; the one turned by 90
    // degrees drives y.
    const Coil coils[] = {
        {"gradient_top", "Solenoid 64 20 4 0 1", 17.3, 0, 0, "-5"},
        {"gradient_bottom", "Solenoid 64 20 4 0 1", -17.3, 0, 0, "5"},
        {"drive_x", "SaddleCoil 32 80 45 120 2 1 0", 0, 0, 1, "2 25000 0"},
        {"drive_y", "SaddleCoil 32 80 50 120 2 1 0", 0, 90, 1, "2 25000 90"},
    };
    for (const Coil& coil : coils) {
        const int c = AddConductor(ws, coil.line);
        RenameConductor(ws, c, coil.name);
        SetPlacement(ws, c, {.rz = coil.rz, .tz = coil.tz});
        SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(c)], coil.kind, coil.current);
    }
}

void AddDemoScene(Workspace& ws) {
    AddDemoScanner(ws);
    const int s = AddSlice(ws);
    SetSlicePlacement(ws, s, {.rx = 90, .sx = 8, .sy = 8});
    SetSliceSize(ws, s, 200, 200);
    AcceptSliceSettings(ws, s,
                        {.range_auto = false,
                         .plottype = kSliceNormal,
                         .collectiontype = kSliceAbs,
                         .rendertype_value = 0,
                         .range_max = 1500});
    ws.slices[static_cast<std::size_t>(s)].autoupdate = true;
    Get_Image_Slice(ws, s);

    const int m = AddMFA(ws, "Cuboid 11 11 1 6 6 6");
    TMFA& array = ws.mfas[static_cast<std::size_t>(m)];
    array.autoupdate = true;
    array.use3Dmodel = kMFAArrows;
    array.vis_mode = kMFAUnitVector;
    array.scale = 4;
    array.Mesh_diameter = 0.8;
    array.color = 0xFFFF8C00;
    update_MFA(ws, m);

    // A receive coil along x and an ellipsoid of tracer at the centre; a short acquisition
    // (2 ms, 50 drive periods) keeps a data-set run short and its time trace readable.
    const int rx = AddConductor(ws, "Solenoid 64 30 20 0 2");
    RenameConductor(ws, rx, "receive_x");
    SetPlacement(ws, rx, {.ry = 90});
    SetReceiveCoil(ws, rx, true);
    SetRXNumber(ws, rx, 1);
    SetLivePreview(ws, rx, true);
    const int e = add_mnp(ws, "Ellipsoid 9 9 5 1 1 1 4 4 2", true);
    SetEnsembleAutoupdate(ws, e, true); // the live preview follows the drive field
    SetDataSize(ws, 2000);

    // Look at the scanner from above the x-y plane, so that both planes show.
    ws.camera.yaw = 35;
    ws.camera.tilt = -30;
    ws.camera.distance = -230;
}

} // namespace orbweave
