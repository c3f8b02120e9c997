// The slice record: a square plane in the scene with its sample grid, the grey-scale
// image drawn on it, its display settings and the histories of its plot types. The
// operations on slices are in visual/slice.h.
//
// Sample (row i, column j) is element i·sizeX + j of MFA.data and pixel (x = j, y = i) of
// the texture. Pixel column 0 lies at the plane's edge toward its local −x axis, row 0 at
// the edge toward its local −y axis.
#pragma once

#include "core/argb_bitmap.h"
#include "core/arrays.h"
#include "core/matrix3d.h"
#include "core/placement.h"
#include "model/host.h"
#include "model/mfa.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orbweave {

// What the renderer needs to draw the plane: its size in its local frame (mm), its
// opacity and whether it reacts to picking. The placement is the slice's Viewmatrix and
// the picture its Texture.
struct TSlicePlane {
    double width = 10;
    double height = 10;
    double opacity = 1;
    bool pickable = false;
};

// One series of the field-preview graph: the points (x[k], y[k]).
using PreviewSeries = PlotSeries;

// Plot types (plottype) with the captions of the "plottype" list.
enum SlicePlotType : std::uint8_t {
    kSliceNormal = 0,
    kSliceContour = 1,
    kSliceMinToMax = 2,
    kSliceDBdt = 3,
    kSliceDBdr = 4,
    kSlicePhase = 5,
    kSliceRotation = 6,
};
inline constexpr std::array<const char*, 7> kSlicePlotTypeCaptions = {
    "normal (B-field)", "contour (B-field)", "min_to_max (B-field)",
    "dB/dt - gradient", "dB/dr - gradient",  "phase",
    "rotation"};

// Collection types (collectiontype): the component shown and whether images are held.
enum SliceCollectionType : std::uint8_t {
    kSliceAbs = 0,
    kSliceHoldMax = 1,
    kSliceHoldMin = 2,
    kSliceX = 3,
    kSliceY = 4,
    kSliceZ = 5,
};
inline constexpr std::array<const char*, 6> kSliceCollectionTypeCaptions = {
    "normal (abs)", "hold max", "hold min", "normal (x)", "normal (y)", "normal (z)"};

// Render types (rendertype): 0 the grey ramp, 1 contour bands of rendertype_value levels.
inline constexpr std::array<const char*, 2> kSliceRenderTypeCaptions = {"normal", "contour(value)"};

struct TSlice {
    std::string name;
    bool isVisible = true;
    bool autoupdate = false;                    // recomputed at every display refresh of the tick
    TMatrix3D Viewmatrix = IdentityMatrix3D();  // placement with translation
    TMatrix3D Viewmatrix2 = IdentityMatrix3D(); // the same without translation
    T3DData _3DData;                            // rotation order 0; the increments are not used
    TSlicePlane slice;                          // the plane in the scene
    double opacity = 1.0;                       // 0 … 1, alpha of every image pixel
    ArgbBitmap Texture;                         // the image shown on the plane
    // Changes whenever Texture is replaced; the 3D view uploads the picture again only then.
    std::uint64_t texture_revision = 0;

    bool range_auto = true;              // the display range follows each image's values
    double range_min = 0, range_max = 1; // display range (µT for the field plot types)
    // Smallest and largest displayed value since they were last reset.
    double range_min_preview = 1e99, range_max_preview = -1e99;

    std::uint8_t plottype = 0;       // SlicePlotType
    std::uint8_t collectiontype = 0; // SliceCollectionType
    std::uint8_t rendertype = 0;
    std::int32_t rendertype_value = 1; // contour period in grey levels

    bool show1D = false;   // feeds the field-preview graph (at most one slice)
    bool showline = false; // marks the centre column in the image (at most one slice)

    // The sample set: pos the sample point (mm), dir the flux density (µT), t the
    // displayed value, lastdir the previous dir, cond_inf the per-conductor unit fields.
    TMFA MFA;

    // Histories of the plot types; discarded by another plot type or a new grid.
    TReal1DArray _W;          // rotation: accumulated magnitude change per sample
    TPoint1DArray datafield4; // rotation: previous B per sample
    TPoint1DArray datafield3; // phase: previous unit direction; rotation: running mean of B
    TReal1DArray datafield2;  // line graph: the previous image's centre column
    TReal1DArray datafield;   // dB/dt: previous component value per sample
    std::int32_t dummy = 0;   // rotation: number of images accumulated

    std::int32_t sizeX = 100, sizeY = 100; // grid size = image size in pixels

    // The field-preview graph series "B-Field", "dB/dr", "dB/dt" as last fed by this
    // slice (with show1D).
    std::array<PreviewSeries, 3> preview;
};
using TSlicelist = std::vector<TSlice>;

} // namespace orbweave
