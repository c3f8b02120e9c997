// Slices: square planes in the scene on which a grey-scale map of the flux density is
// drawn. The plane is sampled on a sizeX x sizeY grid; the field at every sample is
// turned into one value by the plot type, mapped to a grey level through the display
// range and written into the slice's ARGB texture. Slices can hold a running maximum or
// minimum image, draw contour bands, feed the field-preview graph with the values along
// the centre column and save their images as PNG or as 2D data files.
//
// Sample (row i, column j) is element i·sizeX + j of MFA.data and pixel (x = j, y = i) of
// the texture. Pixel column 0 lies at the plane's edge toward its local −x axis, row 0 at
// the edge toward its local −y axis.
#pragma once

#include "app/host.h"

#include "core/arrays.h"
#include "core/matrix3d.h"
#include "core/placement.h"
#include "visual/image_writer.h"
#include "field/mfa.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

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

// Appends a slice with the defaults (name "slice" + the smallest free number from its
// index on, 100 x 100 samples at the origin, auto range, plot, collection and render type
// 0), builds its grid and returns its index.
int AddSlice(Workspace& ws);

// Recomputes the sample points from the placed plane, clears the plot histories and
// marks the sample set changed.
void BuildSliceGrid(Workspace& ws, int index);

// Computes the field at every sample, the displayed values and the image, and puts the
// image into the texture. `show_bmp_data` is the global "show bmp-data" switch: the
// field-preview graph (with show1D) then shows pixel words instead of values. An index
// outside the list does nothing.
void Get_Image_Slice(Workspace& ws, int index, bool show_bmp_data = false);

// Get_Image_Slice with the progress note "pre-calculation" / "slice [index]" shown
// while the sample set has to be rebuilt, as the tick refreshes a slice.
void RefreshSliceImage(Workspace& ws, int index, bool show_bmp_data = false);

// Replaces the texture with a sizeX x sizeY bitmap of one ARGB colour.
void Reset_Image(Workspace& ws, int index, std::uint32_t colour);

// "reset": restarts the held image (hold max: transparent black, hold min: opaque white),
// the ranges and the histories (lengths kept, values zero).
void ResetSlice(Workspace& ws, int index);

// The field of the samples as a 2-D field (sx = sizeX columns, sy = sizeY rows) after a
// fresh computation: component 0 abs(B), 1 Bx, 2 By, 3 Bz, with the extremes and where
// they lie. Any other component throws InputError.
TField SliceToField(Workspace& ws, int index, int component);

// Stores one placement value of `placement` (which = 0 … 8 for tx ty tz rx ry rz sx sy sz)
// or all nine (which = -1), recomposes both matrices and marks the sample set changed. Any
// other `which` throws InputError.
void SetSlicePlacement(Workspace& ws, int index, const T3DData2& placement, int which = -1);

// "size (px)": the rounded values as the grid size (1 … 4096, otherwise InputError), then
// a new grid.
void SetSliceSize(Workspace& ws, int index, double size_x, double size_y);

// What the slice panel's "accept" sets, by name at the call site (unnamed values: a new
// slice's):
//   AcceptSliceSettings(ws, s, {.range_auto = false, .plottype = kSliceContour, .range_max = 1500});
struct SliceDisplaySettings {
    bool range_auto = true;
    int plottype = 0;         // SlicePlotType
    int collectiontype = 0;   // SliceCollectionType
    int rendertype = 0;       // 0 grey ramp, 1 contour bands
    double rendertype_value = 1;
    double range_min = 0, range_max = 1;
};

// "accept" of the slice panel. plottype 0 … 6, collectiontype 0 … 5 and rendertype 0 … 1
// (otherwise InputError); rendertype_value is rounded. With range_auto the range becomes
// 0 … 0.001, otherwise range_min … range_max.
void AcceptSliceSettings(Workspace& ws, int index, const SliceDisplaySettings& settings);

// "show center line (y-axis)" and "indicate line": set on one slice, cleared on all others.
void SetSliceShow1D(Workspace& ws, int index, bool on);
void SetSliceShowLine(Workspace& ws, int index, bool on);

// Remove slices; later slices move down. An index outside the list does nothing.
void DeleteSlice(Workspace& ws, int index);
void DeleteAllSlices(Workspace& ws);
// "del": asks "Delete <count> slices(s)?" and on yes deletes the listed slices from the
// highest index down. "del all": asks "Delete all Slices?" (not when the list is empty).
// Both return whether anything was deleted.
bool DeleteSlicesAsked(Workspace& ws, std::span<const int> selected);
bool DeleteAllSlicesAsked(Workspace& ws);

// The slice list's entry: "[index] name", the detail "auto" with autoupdate, cyan when
// visible and black otherwise.
struct SliceListEntry {
    std::string text, detail;
    std::uint32_t colour;
};
SliceListEntry SliceListCaption(const Workspace& ws, int index);

// "min: <range_min_preview> µT | max: <range_max_preview> µT", numbers formatted "0.0".
std::string SliceRangeLabel(const TSlice& s);

// "save now": project folder + "slice" + slice name + "_" + the sample counter formatted
// "0000000" + extension (".PNG" or ".2df").
std::string SliceImageFileName(const Workspace& ws, int index, const std::string& extension);


} // namespace orbweave
