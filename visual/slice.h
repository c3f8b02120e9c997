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

#include "core/arrays.h"
#include "core/matrix3d.h"
#include "model/slice.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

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
//   AcceptSliceSettings(ws, s, {.range_auto = false, .plottype = kSliceContour, .range_max =
//   1500});
struct SliceDisplaySettings {
    bool range_auto = true;
    int plottype = 0;       // SlicePlotType
    int collectiontype = 0; // SliceCollectionType
    int rendertype = 0;     // 0 grey ramp, 1 contour bands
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
