/*
 * Samples each slice plane on a grid, computes the field there and turns it into a grey-scale ARGB
 * texture. BuildSliceGrid places the sample points from the two composed matrices.
 * SetSlicePlacement only marks MFA.changed, so EnsureGrid rebuilds later, while SetSliceSize
 * rebuilds at once. Get_Image_Slice computes the field, lets SampleValue reduce each sample to one
 * value t by plot type, tracks the range and lets FillImage map t to grey pixels. The histories
 * (datafield … datafield4, _W, dummy) carry values from one image to the next, so each image
 * compares against the previous one until BuildSliceGrid clears them or ResetSlice zeroes them.
 */
#include "visual/slice.h"

#include "core/errors.h"
#include "core/list_lookup.h"
#include "core/number_format.h"
#include "core/unique_name.h"
#include "core/worker_pool.h"
#include "field/mfa.h"
#include "model/list_deletion.h"
#include "model/progress_note.h"
#include "model/record_lookup.h"
#include "model/workspace.h"
#include "visual/display_revision.h"

#include <algorithm>
#include <cmath>

namespace orbweave {

namespace {

// Negative sizes count as zero columns or rows, so the loops and SampleCount stay empty instead of
// wrapping to huge unsigned values.
std::size_t Columns(const TSlice& s) {
    return static_cast<std::size_t>(std::max(s.sizeX, 0));
}
std::size_t Rows(const TSlice& s) {
    return static_cast<std::size_t>(std::max(s.sizeY, 0));
}
std::size_t SampleCount(const TSlice& s) {
    return Columns(s) * Rows(s);
}

// v / d, or v itself when d is 0.
TPoint3D DivideUnlessZero(const TPoint3D& v, double d) {
    return d == 0 ? v : v / d;
}

// Viewmatrix gives the plane's centre and Viewmatrix2 its local axes (see BuildSliceGrid). Both
// come from the same placement with a different flag, so every placement change must call this
// before the grid is rebuilt.
void ComposeSliceMatrices(TSlice& s) {
    s.Viewmatrix = ComposePlacement(s._3DData, true, 0);
    s.Viewmatrix2 = ComposePlacement(s._3DData, false, 0);
}

// The grid is rebuilt when its placement or size changed, or when the sample list does
// not match the grid size (a size written without SetSliceSize).
void EnsureGrid(Workspace& ws, int index) {
    TSlice& s = ws.slices[static_cast<std::size_t>(index)];
    if (s.MFA.changed || s.MFA.data.size() != SampleCount(s)) BuildSliceGrid(ws, index);
}

// The selected component c of B.
double Component(const TPoint3D& b, std::uint8_t collectiontype) {
    switch (collectiontype) {
    case kSliceX:
        return b.X;
    case kSliceY:
        return b.Y;
    case kSliceZ:
        return b.Z;
    default:
        return Length(b);
    }
}

// Step of the histories before an image: sized for the plot types that keep one,
// discarded by every other.
void PrepareHistories(TSlice& s) {
    const std::size_t n = s.MFA.data.size();
    switch (s.plottype) {
    case kSliceDBdt:
        // For dB/dt, datafield keeps each sample's component from the previous image. It is
        // resized only when the sample count changed, so its values survive between images of the
        // same grid.
        if (s.datafield.size() != n) s.datafield.resize(n);
        break;
    case kSlicePhase:
        if (s.datafield3.size() != n) {
            s.datafield3.resize(n);
            s._W.resize(n);
        }
        break;
    case kSliceRotation:
        if (s.datafield.size() != n) s.datafield.resize(n);
        if (s.datafield4.size() != n) s.datafield4.resize(n);
        // A new rotation history restarts the running mean: dummy goes back to 0, and the
        // increment below makes it 1, so the first image's mean is just the sample's field.
        if (s.datafield3.size() != n) {
            s.datafield3.resize(n);
            s._W.resize(n);
            s.dummy = 0;
        }
        s.dummy += 1;
        break;
    // Plot types without a history free these vectors, so switching back later resizes from empty
    // and starts from value-initialized elements.
    default:
        s.datafield.clear();
        s.datafield3.clear();
        s._W.clear();
        s.datafield4.clear();
        break;
    }
}

// The displayed value t of sample i (may change the element's dir for the phase and
// rotation plots, as those display a modified field).
double SampleValue(TSlice& s, std::size_t i) {
    TMFAelement& e = s.MFA.data[i];
    const std::uint8_t ct = s.collectiontype;
    switch (s.plottype) {
    case kSliceNormal:
    case kSliceContour:
    case kSliceMinToMax:
        return Component(e.dir, ct);
    case kSliceDBdt: {
        const double c = Component(e.dir, ct);
        // The change of the component since the previous image; for example, 12.0 then 15.5 gives
        // t = 3.5.
        const double t = std::abs(s.datafield[i] - c);
        s.datafield[i] = c;
        return t;
    }
    case kSliceDBdr: {
        const std::size_t cols = Columns(s);
        const std::size_t j = i % cols, k = i / cols;
        // Samples in the last column or last row have no right or lower neighbour and give 0; for
        // example, with cols = 100, i = 199 is column 99 and gives 0.
        if (j + 1 >= cols || k + 1 >= Rows(s)) return 0;
        const auto& d = s.MFA.data;
        const double right = Distance(d[i + 1].dir, e.dir);
        const double below = Distance(d[i + cols].dir, e.dir);
        // Abs and both hold modes add both neighbour distances, X uses only the horizontal one and
        // Z only the vertical one; any other collection type gives 0.
        switch (ct) {
        case kSliceAbs:
        case kSliceHoldMax:
        case kSliceHoldMin:
            return right + below;
        case kSliceX:
            return right;
        case kSliceZ:
            return below;
        default:
            return 0;
        }
    }
    case kSlicePhase: {
        // The phase plot normalizes dir in the sample itself. For any collection type other than
        // X, Y or Z, t is the dot product with the previous image's unit direction, so 1 means no
        // turn between images.
        e.dir = Normalize(e.dir);
        double t;
        switch (ct) {
        case kSliceX:
            t = e.dir.X;
            break;
        case kSliceY:
            t = e.dir.Y;
            break;
        case kSliceZ:
            t = e.dir.Z;
            break;
        default:
            t = DotProduct(e.dir, s.datafield3[i]);
            break;
        }
        s.datafield3[i] = e.dir;
        return t;
    }
    case kSliceRotation: {
        // The rotation plot zeroes the chosen component in the sample itself, so later reads of
        // dir see the reduced field.
        if (ct == kSliceX) e.dir.X = 0;
        if (ct == kSliceY) e.dir.Y = 0;
        if (ct == kSliceZ) e.dir.Z = 0;
        const double n = s.dummy;
        // datafield3 is the running mean over dummy images; for example, at n = 3 it becomes
        // (2·old mean + new) / 3.
        s.datafield3[i] = (s.datafield3[i] * (n - 1) + e.dir) / n;
        // _W adds up how much the field's length changed from one image to the next.
        s._W[i] += std::abs(Length(s.datafield4[i]) - Length(e.dir));
        // The sum is never negative, so a positive sum is shown as its logarithm and a zero sum
        // stays 0.
        double t = Length(s.datafield3[i]) + s._W[i];
        if (t > 0) t = std::log(t);
        s.datafield4[i] = e.dir;
        return t;
    }
    default:
        return 0;
    }
}

// Alpha goes to the top byte, and g times 0x010101 puts the same grey level into the red, green
// and blue bytes; for example, alpha 255 and g 128 give 0xFF808080. FillImage passes only g in 0 …
// 255, so the bytes never carry into each other.
std::uint32_t Grey(std::uint32_t alpha, std::int64_t g) {
    return (alpha << 24) + static_cast<std::uint32_t>(g) * 65793u;
}

// The pixel written where the old texture holds `old`.
std::uint32_t Collect(std::uint8_t collectiontype, std::uint32_t colour, std::uint32_t old) {
    // The words compare as unsigned integers, so with equal alpha the brighter grey wins under
    // hold max and the darker grey under hold min.
    switch (collectiontype) {
    case kSliceHoldMax:
        return std::max(colour, old);
    case kSliceHoldMin:
        return std::min(colour, old);
    default:
        return colour;
    }
}

// Fills `image` from the displayed values, one parallel task per row. In the hold modes
// a row reads the same row of the texture.
void FillImage(TSlice& s, ArgbBitmap& image, double span, std::uint32_t alpha) {
    const std::size_t cols = Columns(s);
    const std::uint8_t ct = s.collectiontype;
    const bool binary = s.plottype == kSliceMinToMax;
    // A period of 0 would make the contour modulo below divide by zero, so it is raised to 1
    // before use. The min-to-max plot never reads the period.
    if (!binary && s.rendertype_value == 0) s.rendertype_value = 1;
    if (ct > kSliceZ) return; // an unknown collection type leaves the pixels unwritten
    const bool contour = s.rendertype == 1;
    const std::int64_t period = s.rendertype_value;
    const double lo = s.range_min, hi = s.range_max;
    const TMFAElement_Type& data = s.MFA.data;
    const ArgbBitmap& old = s.Texture;
    // Each task writes only its own row of image; sample row `row` starts at index row·cols of the
    // sample list.
    ParallelFor(0, static_cast<std::int64_t>(Rows(s)) - 1, [&](std::int64_t row) {
        const auto y = static_cast<std::int32_t>(row);
        std::span<std::uint32_t> out = image.row(y);
        const TMFAelement* samples = data.data() + static_cast<std::size_t>(row) * cols;
        for (std::size_t j = 0; j < cols; ++j) {
            const double t = samples[j].t;
            std::int64_t g;
            if (binary) {
                // Min-to-max: samples inside the display range are white and all others black.
                g = (lo <= t && t <= hi) ? 255 : 0;
            } else {
                // The ramp maps lo to 0 and hi to 255; for example, lo 0, hi 100 and t 40 give
                // 102. In contour mode only levels whose remainder by the period is 0 or 1 stay
                // white, so period 10 makes 20 and 21 white and 22 … 29 black.
                g = RoundHalfEven((t - lo) / span * 255);
                if (contour)
                    g = (g % period > 1) ? 0 : 255;
                else
                    g = std::clamp<std::int64_t>(g, 0, 255);
            }
            const std::uint32_t colour = Grey(alpha, g);
            // The hold modes merge with the texture pixel at the same place. For these modes
            // Get_Image_Slice has already restarted a texture whose size differs from the image.
            out[j] = ct == kSliceHoldMax || ct == kSliceHoldMin
                         ? Collect(ct, colour, old.at(static_cast<std::int32_t>(j), y))
                         : colour;
        }
    });
}

// The field-preview graph along the centre column.
void FeedPreview(Workspace& ws, TSlice& s, const ArgbBitmap& image, bool show_bmp_data) {
    // The three series are rebuilt from empty on each call and are handed to the host together at
    // the end.
    PreviewSeries& field = s.preview[0];
    PreviewSeries& dbdr = s.preview[1];
    PreviewSeries& dbdt = s.preview[2];
    field = {"B-Field", {}, {}};
    dbdr = {"dB/dr", {}, {}};
    dbdt = {"dB/dt", {}, {}};
    const std::size_t rows = Rows(s), cols = Columns(s);
    if (cols > 0 && rows > 0) {
        const std::size_t j = cols / 2;
        // dx is the scene distance between rows: plane height over row count, scaled by the
        // placement's sy. For example, height 1, sizeY 100 and sy 2 give 0.02.
        const double dx = s.slice.height / static_cast<double>(s.sizeY) * s._3DData.sy;
        const double sr = ws.settings.SR;
        // datafield2 keeps the previous call's value for each row of the centre column. Pixel mode
        // neither reads nor updates it.
        if (!show_bmp_data && s.datafield2.size() != rows) s.datafield2.resize(rows);
        double previous = 0;
        for (std::size_t k = 0; k < rows; ++k) {
            const double x = dx * static_cast<double>(k);
            const double v = show_bmp_data
                                 ? static_cast<double>(image.at(static_cast<std::int32_t>(j),
                                                                static_cast<std::int32_t>(k)))
                                 : s.MFA.data[k * cols + j].t;
            field.x.push_back(x);
            field.y.push_back(v);
            if (k > 0) {
                dbdr.x.push_back(x);
                // dB/dr is the change between neighbouring rows divided by their distance, so its
                // series starts at row 1.
                dbdr.y.push_back(std::abs(previous - v) / dx);
                if (!show_bmp_data) {
                    dbdt.x.push_back(x);
                    // dB/dt is the previous call's value minus the current one, times the sample
                    // rate SR. After a resize the previous value is 0, so the first call plots
                    // −v·SR.
                    dbdt.y.push_back((s.datafield2[k] - v) * sr);
                }
            }
            if (!show_bmp_data) s.datafield2[k] = v;
            previous = v;
        }
    }
    ws.host.ShowFieldPreview({s.preview.begin(), s.preview.end()});
}

} // namespace

int AddSlice(Workspace& ws) {
    const std::size_t index = ws.slices.size();
    ws.slices.emplace_back();
    TSlice& s = ws.slices.back();
    s.name = UniqueName(ws.slices, "slice", index);
    s._3DData = T3DData{};
    // The matrices must be composed before BuildSliceGrid, which reads them.
    ComposeSliceMatrices(s);
    s.slice = TSlicePlane{};
    s.MFA = TMFA{};
    s.MFA.name = s.name + "MFA";
    s.MFA.isVisible = true;
    s.MFA.autoupdate = false;
    s.MFA.settings.clear();
    s.MFA.scale = 1.0;
    s.MFA.vis_mode = 0;
    s.MFA.vis_threshold = 0;
    s.MFA.changed = true;
    BuildSliceGrid(ws, static_cast<int>(index));
    return static_cast<int>(index);
}

void BuildSliceGrid(Workspace& ws, int index) {
    TSlice& s = SliceAt(ws, index);
    // C is the plane's centre in the scene; L and U are the local x and y unit vectors mapped
    // through Viewmatrix2.
    const TPoint3D C = Transform(TPoint3D{0, 0, 0}, s.Viewmatrix);
    const TPoint3D L = Transform(TPoint3D{1, 0, 0}, s.Viewmatrix2);
    const TPoint3D U = Transform(TPoint3D{0, 1, 0}, s.Viewmatrix2);
    const double H = s.slice.height, W = s.slice.width;
    const std::size_t rows = Rows(s), cols = Columns(s);
    s.MFA.data.resize(rows * cols);
    // corner lies half a height along −U and half a width along −L from the centre; row 0 and
    // column 0 are measured from there.
    const TPoint3D corner = C - U * (H / 2) - L * (W / 2);
    for (std::size_t i = 0; i < rows; ++i) {
        // Row i lies U·(1 + i·H)/sizeY beyond the corner; for example, H = 1 and sizeY = 100 give
        // 0.01 for row 0 and 1.00 for row 99. Columns follow the same rule with L, W and sizeX.
        const TPoint3D up =
            DivideUnlessZero(U * (1 + static_cast<double>(i) * H), static_cast<double>(s.sizeY));
        for (std::size_t j = 0; j < cols; ++j) {
            const TPoint3D left = DivideUnlessZero(L * (1 + static_cast<double>(j) * W),
                                                   static_cast<double>(s.sizeX));
            s.MFA.data[i * cols + j].pos = corner + left + up;
        }
    }
    // The per-sample histories are dropped because the count or the positions changed.
    // PrepareHistories sizes them again on the next image.
    s.datafield.clear();
    s.datafield2.clear();
    s.datafield3.clear();
    s.datafield4.clear();
    s._W.clear();
    s.MFA.changed = true;
}

void Get_Image_Slice(Workspace& ws, int index, bool show_bmp_data) {
    if (!FindEntry(ws.slices, index)) return;
    EnsureGrid(ws, index);
    TSlice& s = ws.slices[static_cast<std::size_t>(index)];
    ArgbBitmap image(s.sizeX, s.sizeY);

    Compute_MFA2(ws, s.MFA, ws.settings.MT_useV2);
    // With changed cleared after the computation, the next image skips the rebuild until the
    // placement or size changes again.
    s.MFA.changed = false;

    // With auto range all extremes start at ±1e99, so the first sample sets them. Without auto
    // range the preview extremes keep accumulating across images until ResetSlice.
    if (s.range_auto) {
        s.range_min = 1e99;
        s.range_max = -1e99;
        s.range_min_preview = 1e99;
        s.range_max_preview = -1e99;
    }
    PrepareHistories(s);
    const std::size_t n = s.MFA.data.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double t = SampleValue(s, i);
        s.MFA.data[i].t = t;
        s.range_max_preview = std::max(s.range_max_preview, t);
        s.range_min_preview = std::min(s.range_min_preview, t);
        // Auto range follows the extremes found so far, so the finished image spans exactly this
        // image's values.
        if (s.range_auto) {
            s.range_max = s.range_max_preview;
            s.range_min = s.range_min_preview;
        }
    }

    double span = s.range_max - s.range_min;
    // If all values are equal, FillImage would divide by zero, so span falls back to 1.
    if (span == 0) span = 1;
    const double opacity = std::clamp(s.opacity, 0.0, 1.0);
    // Opacity 0 … 1 becomes the alpha byte; for example, 0.5 gives 127.5, which rounds half to
    // even to 128.
    const auto alpha = static_cast<std::uint32_t>(RoundHalfEven(opacity * 255));

    // The hold modes read the old texture pixel by pixel, so a texture of another size is first
    // restarted with the neutral start for each comparison: 0 for max and all bits set for min.
    if (s.Texture.width != s.sizeX || s.Texture.height != s.sizeY) {
        if (s.collectiontype == kSliceHoldMax) Reset_Image(ws, index, 0);
        if (s.collectiontype == kSliceHoldMin) Reset_Image(ws, index, 0xFFFFFFFF);
    }
    FillImage(s, image, span, alpha);

    // The preview reads the new image, which must happen before the image is moved into the
    // texture.
    if (s.show1D) FeedPreview(ws, s, image, show_bmp_data);
    if (s.showline && s.sizeX > 0)
        for (std::int32_t y = 0; y < image.height; ++y) image.at(s.sizeX / 2, y) = 0xFFFFFF00;

    // A fresh revision from NextDisplayRevision marks the texture as new.
    s.Texture = std::move(image);
    s.texture_revision = NextDisplayRevision();
}

void RefreshSliceImage(Workspace& ws, int index, bool show_bmp_data) {
    if (!FindEntry(ws.slices, index)) return;
    // changed must be read before Get_Image_Slice clears it; it decides whether the note is shown.
    const bool rebuild = ws.slices[static_cast<std::size_t>(index)].MFA.changed;
    WithPrecalculationNote(ws.host, rebuild, "slice [" + std::to_string(index) + "]",
                           [&] { Get_Image_Slice(ws, index, show_bmp_data); });
}

void Reset_Image(Workspace& ws, int index, std::uint32_t colour) {
    TSlice& s = SliceAt(ws, index);
    ArgbBitmap image(s.sizeX, s.sizeY);
    // One task per row, each filling only its own row.
    ParallelFor(0, static_cast<std::int64_t>(image.height) - 1, [&](std::int64_t y) {
        std::span<std::uint32_t> row = image.row(static_cast<std::int32_t>(y));
        std::fill(row.begin(), row.end(), colour);
    });
    s.Texture = std::move(image);
    s.texture_revision = NextDisplayRevision();
}

void ResetSlice(Workspace& ws, int index) {
    TSlice& s = SliceAt(ws, index);
    if (s.collectiontype == kSliceHoldMax) Reset_Image(ws, index, 0);
    if (s.collectiontype == kSliceHoldMin) Reset_Image(ws, index, 0xFFFFFFFF);
    // A manual range survives a reset, because only the auto range is restarted. The preview
    // extremes always restart.
    if (s.range_auto) {
        s.range_min = 1e99;
        s.range_max = -1e99;
    }
    s.range_min_preview = 1e99;
    s.range_max_preview = -1e99;
    // dummy 0 restarts the rotation mean. The histories keep their lengths, so PrepareHistories
    // does not reset them again.
    s.dummy = 0;
    std::fill(s.datafield.begin(), s.datafield.end(), 0.0);
    std::fill(s.datafield2.begin(), s.datafield2.end(), 0.0);
    std::fill(s.datafield3.begin(), s.datafield3.end(), TPoint3D{});
    std::fill(s.datafield4.begin(), s.datafield4.end(), TPoint3D{});
    std::fill(s._W.begin(), s._W.end(), 0.0);
    RepaintIfIdle(ws);
}

TField SliceToField(Workspace& ws, int index, int component) {
    SliceAt(ws, index);
    if (component < 0 || component > 3)
        throw InputError("field component " + std::to_string(component) + " is not 0 … 3");
    // A stale grid is rebuilt first, so the field belongs to the plane as it is placed now.
    EnsureGrid(ws, index);
    TSlice& s = ws.slices[static_cast<std::size_t>(index)];
    Compute_MFA2(ws, s.MFA, ws.settings.MT_useV2);
    s.MFA.changed = false;

    TField f;
    f.sx = s.sizeX;
    f.sy = s.sizeY;
    const std::size_t rows = Rows(s), cols = Columns(s);
    f.data = TReal2DArray(rows, cols);
    // The extremes start at ±1e9 and use strict comparisons, so on a tie the first sample in row
    // order keeps the coordinates.
    f.min = 1e9;
    f.max = -1e9;
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) {
            const TPoint3D& b = s.MFA.data[i * cols + j].dir;
            const double v = component == 0   ? Length(b)
                             : component == 1 ? b.X
                             : component == 2 ? b.Y
                                              : b.Z;
            f.data[i][j] = v;
            // Coordinates are (column, row); 16 bits hold any size that SetSliceSize allows (at
            // most 4096).
            const TCoord here{static_cast<std::uint16_t>(j), static_cast<std::uint16_t>(i)};
            if (v > f.max) {
                f.max = v;
                f.maxcoords = here;
            }
            if (v < f.min) {
                f.min = v;
                f.mincoords = here;
            }
        }
    return f;
}

void SetSlicePlacement(Workspace& ws, int index, const T3DData2& v, int which) {
    TSlice& s = SliceAt(ws, index);
    T3DData& p = s._3DData;
    // targets and values list the nine fields in the same order, so `which` selects the same field
    // on both sides.
    double* const targets[9] = {&p.tx, &p.ty, &p.tz, &p.rx, &p.ry, &p.rz, &p.sx, &p.sy, &p.sz};
    const double values[9] = {v.tx, v.ty, v.tz, v.rx, v.ry, v.rz, v.sx, v.sy, v.sz};
    if (which == -1) {
        for (int i = 0; i < 9; ++i) *targets[i] = values[i];
    } else if (which >= 0 && which <= 8) {
        *targets[which] = values[which];
    } else {
        throw InputError("placement value " + std::to_string(which) + " is not 0 … 8 or -1");
    }
    ComposeSliceMatrices(s);
    // The grid is not rebuilt here; the next image or field rebuilds it through EnsureGrid.
    s.MFA.changed = true;
}

void SetSliceSize(Workspace& ws, int index, double size_x, double size_y) {
    TSlice& s = SliceAt(ws, index);
    // Sizes are rounded half to even, so 2.5 gives 2 and 100.6 gives 101. Both are checked before
    // anything is stored.
    const std::int64_t x = RoundHalfEven(size_x), y = RoundHalfEven(size_y);
    if (x < 1 || x > 4096 || y < 1 || y > 4096) throw InputError("size (px) must be 1 … 4096");
    s.sizeX = static_cast<std::int32_t>(x);
    s.sizeY = static_cast<std::int32_t>(y);
    BuildSliceGrid(ws, index);
}

void AcceptSliceSettings(Workspace& ws, int index, const SliceDisplaySettings& settings) {
    const auto& [range_auto, plottype, collectiontype, rendertype, rendertype_value, range_min,
                 range_max] = settings;
    TSlice& s = SliceAt(ws, index);
    if (plottype < 0 || plottype > 6) throw InputError("plottype must be 0 … 6");
    if (collectiontype < 0 || collectiontype > 5) throw InputError("collection type must be 0 … 5");
    if (rendertype < 0 || rendertype > 1) throw InputError("rendertype must be 0 or 1");
    // The period is range-checked as a 64-bit value before it is narrowed to int32.
    const std::int64_t period = RoundHalfEven(rendertype_value);
    if (period < INT32_MIN || period > INT32_MAX)
        throw InputError("rendertype value is out of range");
    s.range_auto = range_auto;
    s.plottype = static_cast<std::uint8_t>(plottype);
    s.collectiontype = static_cast<std::uint8_t>(collectiontype);
    s.rendertype = static_cast<std::uint8_t>(rendertype);
    s.rendertype_value = static_cast<std::int32_t>(period);
    // With auto range this is only a start value, which Get_Image_Slice replaces from the samples.
    if (range_auto) {
        s.range_min = 0;
        s.range_max = 0.001;
    } else {
        s.range_min = range_min;
        s.range_max = range_max;
    }
}

void SetSliceShow1D(Workspace& ws, int index, bool on) {
    SliceAt(ws, index);
    // At most one slice keeps the flag set; with `on` false, every slice's flag is cleared.
    for (std::size_t i = 0; i < ws.slices.size(); ++i)
        ws.slices[i].show1D = on && static_cast<int>(i) == index;
}

void SetSliceShowLine(Workspace& ws, int index, bool on) {
    SliceAt(ws, index);
    for (std::size_t i = 0; i < ws.slices.size(); ++i)
        ws.slices[i].showline = on && static_cast<int>(i) == index;
}

void DeleteSlice(Workspace& ws, int index) {
    if (!FindEntry(ws.slices, index)) return;
    ws.slices.erase(ws.slices.begin() + index);
}

void DeleteAllSlices(Workspace& ws) {
    ws.slices.clear();
}

bool DeleteSlicesAsked(Workspace& ws, std::span<const int> selected) {
    return DeleteSelectionAsked(ws, selected, " slices(s)", [&](int i) { DeleteSlice(ws, i); });
}

bool DeleteAllSlicesAsked(Workspace& ws) {
    return DeleteAllAsked(ws, ws.slices, "Delete all Slices?", [&] { DeleteAllSlices(ws); });
}

SliceListEntry SliceListCaption(const Workspace& ws, int index) {
    if (!FindEntry(ws.slices, index))
        throw InputError("slice [" + std::to_string(index) + "] does not exist");
    const TSlice& s = ws.slices[static_cast<std::size_t>(index)];
    std::string text = "[";
    text += std::to_string(index);
    text += "] ";
    text += s.name;
    return {text, s.autoupdate ? "auto" : "", s.isVisible ? 0xFF00FFFFu : 0xFF000000u};
}

std::string SliceRangeLabel(const TSlice& s) {
    return "min: " + FormatFloat("0.0", s.range_min_preview) +
           " µT | max: " + FormatFloat("0.0", s.range_max_preview) + " µT";
}

std::string SliceImageFileName(const Workspace& ws, int index, const std::string& extension) {
    if (!FindEntry(ws.slices, index))
        throw InputError("slice [" + std::to_string(index) + "] does not exist");
    // The slice name is appended directly to the project folder string, so that string must
    // already end with a separator.
    return ws.folders.project + "slice" + ws.slices[static_cast<std::size_t>(index)].name + "_" +
           FormatFloat("0000000", static_cast<double>(ws.SampleCounter)) + extension;
}

} // namespace orbweave
