// The demo scene: a small field-free-point scanner, the same for the command line's demo
// job and the desktop program's --demo start.
#pragma once

namespace orbweave {

struct Workspace;

// A gradient pair along z (two coils with opposite currents) makes the selection field
// with its field-free point at the centre; two saddle-coil drive pairs, turned 90 degrees
// apart, move it in x and y at 25 kHz, a quarter period apart. Appends the four coils
// "gradient_top", "gradient_bottom", "drive_x", "drive_y" with their currents.
void AddDemoScanner(Workspace& ws);

// The scanner plus what the window shows of it: a |B| slice through the centre in the
// x-z plane (80 x 80 mm, refreshed by the tick), an 11 x 11 x 1 field-arrow array in the
// x-y plane drawn as arrows, a receive coil "receive_x" along x (RX-1, live preview on),
// an ellipsoid of particles (8 x 8 x 4 mm) at the centre, a data size of 2000 samples,
// and a camera looking at it all from an angle.
void AddDemoScene(Workspace& ws);

} // namespace orbweave
