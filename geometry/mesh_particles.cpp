/*
 * Turns a closed triangle mesh into particles and a voxel grid by slicing it with parallel planes.
 * For each plane, CutMeshByPlane lists the segments where triangles cross it, ChainSegments joins
 * them into outlines, ProjectToPlane maps those into 2D plane coordinates, and InsideOutlines with
 * OnOutlines decide which grid nodes of that plane are taken. GenerateParticlesFromSTL drives this
 * plane by plane and fills a local particle list and voxel grid. Only after the checks, the planes
 * and any cancellation are past does it touch the ensemble and the caller's grid.
 * PrepareVoxelVolume pads and optionally inverts a grid, and SaveVoxelGrid hands it to a writer
 * the caller supplies.
 */
#include "geometry/mesh_particles.h"

#include "core/array_ops.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "core/scope_exit.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace orbweave {

namespace {

// The one title used by every progress call of a fill, including the call that hides the note on
// exit.
constexpr const char* kProgressTitle = "create mnps from stl";

// A segment on an edge shared by two triangles arrives once from each of them, possibly reversed,
// so both orders are compared: (0,0,0)-(1,0,0) matches (1,0,0)-(0,0,0).
bool SameEnds(const TPoint3D& a0, const TPoint3D& a1, const TPoint3D& b0, const TPoint3D& b1,
              double eps) {
    return (Distance(a0, b0) <= eps && Distance(a1, b1) <= eps) ||
           (Distance(a0, b1) <= eps && Distance(a1, b0) <= eps);
}

// Compares each axis separately, so this is a cube of half side `within` around `a`, not a sphere
// as with Distance.
bool Coincide(const TPoint3D& a, const TPoint3D& b, double within) {
    return std::abs(a.X - b.X) <= within && std::abs(a.Y - b.Y) <= within &&
           std::abs(a.Z - b.Z) <= within;
}

std::string Text(std::int64_t v) {
    return IntToStr(v);
}

// Runs before any progress or work, so a bad setting throws with nothing changed. Writing the test
// as !(length > 0) also rejects a NaN length.
void CheckGeneratorSettings(const TSTLlist& model) {
    const TPoint3D dir = model._gen_dir;
    const double length = Length(dir);
    if (!(std::isfinite(length) && length > 0))
        throw InputError("the slicing direction (" + FloatToStr(dir.X) + " " + FloatToStr(dir.Y) +
                         " " + FloatToStr(dir.Z) +
                         ") has no length; give a direction such as 0 0 1");
    const std::int32_t counts[] = {model._gen_cx, model._gen_cy, model._gen_cz};
    for (const std::int32_t c : counts)
        if (c < 0 || c > 1000)
            throw InputError("the half counts must be 0 ... 1000 (" + Text(c) + ")");
    const double spacings[] = {model._gen_dx, model._gen_dy, model._gen_dz};
    for (const double d : spacings)
        if (!std::isfinite(d) || d == 0 || std::abs(d) > 1e6)
            throw InputError("the spacings must not be 0 and at most 1000000 mm (" + FloatToStr(d) +
                             ")");
    // Only the tube shape divides by the squared semi-axes later, so only type 1 needs them
    // non-zero.
    if (model._gen_type == 1 &&
        (!std::isfinite(model._gen_par1) || !std::isfinite(model._gen_par2) ||
         model._gen_par1 == 0 || model._gen_par2 == 0))
        throw InputError("the tube semi-axes must not be 0 (" + FloatToStr(model._gen_par1) + " " +
                         FloatToStr(model._gen_par2) + ")");
    // Counted in 64 bits: each factor is at most 2001, and the product (up to about 8.0e9) would
    // overflow 32 bits. Example: half counts 10, 10, 10 give 21·21·21 = 9261 nodes.
    const std::int64_t nodes = (2 * std::int64_t{model._gen_cx} + 1) *
                               (2 * std::int64_t{model._gen_cy} + 1) *
                               (2 * std::int64_t{model._gen_cz} + 1);
    if (nodes > kMaxSTLGridNodes)
        throw InputError("the grid of " + Text(nodes) + " nodes is larger than " +
                         Text(kMaxSTLGridNodes));
}

// Crops the grid to the box holding every set voxel and writes the size labels.
void CropToSetVoxels(STLVoxelGrid& grid, bool any_particle) {
    // The array is indexed (z, y, x), so size3 is the x extent and size1 the z extent. lo starts
    // at the extents and hi at 0, and every set voxel tightens them.
    const TReal3DArray& v = grid.voxels;
    std::size_t lo[3] = {v.size3(), v.size2(), v.size1()}; // x, y, z
    std::size_t hi[3] = {0, 0, 0};
    bool found = false;
    // A voxel counts as set only when its value is exactly 1.
    for (std::size_t z = 0; z < v.size1(); ++z)
        for (std::size_t y = 0; y < v.size2(); ++y)
            for (std::size_t x = 0; x < v.size3(); ++x)
                if (v(z, y, x) == 1) {
                    found = true;
                    lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
                    lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
                    lo[2] = std::min(lo[2], z), hi[2] = std::max(hi[2], z);
                }
    if (!found) {
        // No voxel set: the grid keeps its size, the labels say so.
        grid.size_label = "nifti-size: 0x0x0";
        grid.range_label = "[no voxel set]";
        return;
    }
    // Inclusive bounds: set voxels at x = 3 … 5 give w = 3.
    const std::size_t w = hi[0] - lo[0] + 1, h = hi[1] - lo[1] + 1, d = hi[2] - lo[2] + 1;
    // Built by appending to a fresh string: GCC 12 warns falsely (-Wrestrict) on a literal
    // put in front of a temporary string or assigned over an existing one here.
    std::string size_label("nifti-size: "), range_label("[");
    size_label += Text(static_cast<std::int64_t>(w)) + "x" + Text(static_cast<std::int64_t>(h)) +
                  "x" + Text(static_cast<std::int64_t>(d));
    range_label += Text(lo[0]) + " " + Text(lo[1]) + " " + Text(lo[2]) + " - " + Text(hi[0]) + " " +
                   Text(hi[1]) + " " + Text(hi[2]) + "]";
    grid.size_label = std::move(size_label);
    grid.range_label = std::move(range_label);
    // Without particles the labels are written but the grid keeps its full, uncropped size.
    if (!any_particle) return;
    // Sizes are passed as (d, h, w) to match the [z][y][x] layout of the source.
    TReal3DArray cropped(d, h, w);
    for (std::size_t z = 0; z < d; ++z)
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                cropped(z, y, x) = v(z + lo[2], y + lo[1], x + lo[0]);
    grid.voxels = std::move(cropped);
}

} // namespace

std::vector<TPoint3D> CutMeshByPlane(const TSTLData& mesh, const TPoint3D& s, const TPoint3D& n,
                                     double eps) {
    std::vector<TPoint3D> segments;
    // Triangles are consecutive corner triples. Limiting to both the stored corners and 3·count
    // keeps the loop inside the vertex list, and t + 2 < corners drops an incomplete last triple.
    const std::size_t corners = std::min(mesh.vertex.size(), std::size_t{mesh.count} * 3);
    // The corners' heights above the plane in units of |n|; a corner within eps of the plane
    // lies in it. Deciding this once per corner, with a tolerance, lets every triangle around
    // a corner in the plane agree that it is there: computed per edge, the rounding of the
    // edge parameter (0 from one edge, 1 from the other) could drop it from both edges, and
    // the outline through it would stay open.
    const double unit = Length(n);
    // The heights are dot products with the unnormalized n, so the tolerance is scaled by |n|.
    // With n = (0,0,2) and eps 1e-6, a corner 1e-6 from the plane has h = 2e-6 and counts as in
    // it.
    const double on = eps * unit;
    for (std::size_t t = 0; t + 2 < corners; t += 3) {
        const TPoint3D c[3] = {mesh.vertex[t], mesh.vertex[t + 1], mesh.vertex[t + 2]};
        double h[3];
        for (int k = 0; k < 3; ++k) {
            h[k] = DotProduct(n, c[k] - s);
            if (std::abs(h[k]) <= on) h[k] = 0;
        }
        TPoint3D pts[2];
        int found = 0;
        // Example of a crossing: h[k] = −1 and h[next] = 3 give the factor −1/(−1−3) = 0.25, a
        // point a quarter of the way from c[k] to c[next].
        for (int k = 0; k < 3; ++k) {
            const int next = (k + 1) % 3;
            if (h[k] == 0 && h[next] == 0) {
                // The edge lies in the plane: it is the triangle's segment.
                pts[0] = c[k], pts[1] = c[next];
                found = 2;
                break;
            }
            // Each corner in the plane once (as the start of its edge), each edge crossed
            // between its ends once.
            if (h[k] == 0) {
                if (found < 2) pts[found++] = c[k];
            } else if (h[next] != 0 && (h[k] < 0) != (h[next] < 0)) {
                if (found < 2) pts[found++] = c[k] + (c[next] - c[k]) * (h[k] / (h[k] - h[next]));
            }
        }
        // A triangle that only touches the plane at one corner, or misses it, yields fewer than
        // two points and adds no segment. A triangle lying wholly in the plane adds only its first
        // edge.
        if (found != 2) continue;
        bool listed = false;
        // Every new segment is compared with all segments listed so far, so the cost grows with
        // the square of the segment count.
        for (std::size_t k = 0; k + 1 < segments.size() && !listed; k += 2)
            listed = SameEnds(pts[0], pts[1], segments[k], segments[k + 1], eps);
        if (listed) continue;
        segments.push_back(pts[0]);
        segments.push_back(pts[1]);
    }
    return segments;
}

TIntersecData ChainSegments(const std::vector<TPoint3D>& segments, double eps) {
    TIntersecData outlines;
    // A trailing odd point has no partner and is ignored.
    const std::size_t count = segments.size() - segments.size() % 2;
    std::vector<char> taken(count, 0);
    std::size_t next_free = 0;
    for (;;) {
        while (next_free < count && taken[next_free]) ++next_free;
        if (next_free >= count) break;
        const std::size_t i = next_free;
        TV3DArray outline{segments[i]};
        // Segments are pairs (2k, 2k+1), so i ^ 1 is the other end of segment i. Both ends are
        // marked taken together.
        taken[i] = taken[i ^ 1] = 1;
        TPoint3D q = segments[i ^ 1];
        const TPoint3D first = segments[i];
        // Extends the chain until it returns to its first point. Example: segments A-B, C-B, C-A
        // give the outline A, B, C, and q ends at A.
        while (Distance(q, first) > eps) {
            std::size_t j = 0;
            while (j < count && (taken[j] || Distance(segments[j], q) > eps)) ++j;
            // When no free end meets q, the outline stays open and is stored as it is.
            // InsideOutlines still closes it through the implied last edge.
            if (j >= count || Coincide(q, first, 1e-40)) break;
            outline.push_back(segments[j]);
            taken[j] = taken[j ^ 1] = 1;
            q = segments[j ^ 1];
        }
        outlines.push_back(std::move(outline));
    }
    return outlines;
}

PlaneOutlines ProjectToPlane(const TIntersecData& outlines, const TPoint3D& s, const TPoint3D& n) {
    const TPoint3D u = Normalize(n);
    const TPoint3D axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    PlaneOutlines r;
    const TPoint3D* h = nullptr;
    for (const TPoint3D& a : axes) {
        // A dot product of 0.5 or more puts the axis within 60° of n. Skipping such axes keeps u ×
        // h well away from zero length.
        if (DotProduct(u, a) >= 0.5) continue;
        if (Length(CrossProduct(u, a)) == 0) continue; // an axis opposite to n spans no plane
        h = &a;
        break;
    }
    // A direction that leans at least as much towards every axis (such as 1 1 1) has none
    // below 0,5: the axis closest to perpendicular to it then spans the plane. One of the
    // three always does, since the squares of a unit vector's components add up to 1.
    if (h == nullptr) {
        h = &axes[0];
        for (const TPoint3D& a : axes)
            if (std::abs(DotProduct(u, a)) < std::abs(DotProduct(u, *h))) h = &a;
    }
    // Example: n = (0,0,1) takes h = x, so e1 = z × x = (0,1,0) and e2 = e1 × z = (1,0,0). Plane
    // coordinates then equal world x and y.
    r.e1 = Normalize(CrossProduct(u, *h));
    r.e2 = Normalize(CrossProduct(r.e1, u));
    r.outlines.reserve(outlines.size());
    for (const TV3DArray& o : outlines) {
        TV3DArray flat;
        flat.reserve(o.size());
        for (const TPoint3D& p : o)
            flat.push_back({DotProduct(r.e2, p - s), DotProduct(r.e1, p - s), 0});
        r.outlines.push_back(std::move(flat));
    }
    return r;
}

bool InsideOutlines(const TIntersecData& outlines, double x, double y) {
    bool inside = false;
    for (const TV3DArray& o : outlines) {
        const std::size_t m = o.size();
        for (std::size_t j = 0; j < m; ++j) {
            const TPoint3D& a = o[j];
            const TPoint3D& b = o[j == 0 ? m - 1 : j - 1];
            // The half-open test y ∈ [low, high) counts a corner shared by two edges once.
            // Horizontal edges (a.Y == b.Y) never pass it, so the division below never has a zero
            // denominator.
            if ((a.Y <= y && y < b.Y) || (b.Y <= y && y < a.Y)) {
                const double xc = (b.X - a.X) * (y - a.Y) / (b.Y - a.Y) + a.X;
                // Each crossing to the right of the point flips one flag shared by all outlines,
                // so a hole inside an outline counts as outside again. Example: for the square 0 …
                // 4, the point (2,2) crosses only the edge at x = 4, so it is inside.
                if (xc > x) inside = !inside;
            }
        }
    }
    return inside;
}

bool OnOutlines(const TIntersecData& outlines, double x, double y, double eps) {
    for (const TV3DArray& o : outlines) {
        const std::size_t m = o.size();
        for (std::size_t j = 0; j < m; ++j) {
            const TPoint3D& a = o[j];
            const TPoint3D& b = o[(j + 1) % m];
            const double ex = b.X - a.X, ey = b.Y - a.Y;
            const double len2 = ex * ex + ey * ey;
            // Projects the point onto the edge and clamps the parameter, which measures the
            // distance to the segment rather than to its infinite line. A zero-length edge uses
            // its point a. Squared distances avoid a square root.
            double t = len2 > 0 ? ((x - a.X) * ex + (y - a.Y) * ey) / len2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            const double dx = a.X + t * ex - x, dy = a.Y + t * ey - y;
            if (dx * dx + dy * dy <= eps * eps) return true;
        }
    }
    return false;
}

int GenerateParticlesFromSTL(Workspace& ws, int m, int e, STLVoxelGrid& grid, double eps) {
    // Both indices are checked before anything is shown or built.
    if (m < 0 || static_cast<std::size_t>(m) >= ws.stls.size())
        throw InputError("there is no STL model [" + Text(m) + "]");
    if (e != -1 && (e < 0 || static_cast<std::size_t>(e) >= ws.ensembles.size()))
        throw InputError("there is no MNP ensemble [" + Text(e) + "]");
    CheckGeneratorSettings(ws.stls[static_cast<std::size_t>(m)]);

    ws.host.ShowProgress(true, kProgressTitle, "calc points");
    // The progress note is hidden on every exit, including a throw.
    const ScopeExit hide(
        [&host = ws.host] { host.ShowProgress(false, kProgressTitle, "update mnplist"); });

    // The particles and the grid are made before the ensemble is touched.
    const TSTLlist& model = ws.stls[static_cast<std::size_t>(m)];
    const std::int32_t cx = model._gen_cx, cy = model._gen_cy, cz = model._gen_cz;
    const double dx = model._gen_dx, dy = model._gen_dy, dz = model._gen_dz;
    // Built locally and moved into `grid` only at the end, so a failed or cancelled fill leaves
    // the caller's grid as it was.
    STLVoxelGrid made;
    made.dx = dx, made.dy = dy, made.dz = dz;
    // Sizes are in z, y, x order, each 2·half count + 1, so node index −c … c maps to 0 … 2c.
    made.voxels =
        TReal3DArray(2 * static_cast<std::size_t>(cz) + 1, 2 * static_cast<std::size_t>(cy) + 1,
                     2 * static_cast<std::size_t>(cx) + 1);
    // n is a unit vector, so plane j lies at the signed distance j·dz along it. Example: dz = 0.5
    // and j = −2 put the plane at −1 mm.
    const TPoint3D n = Normalize(model._gen_dir);
    TPoint1DArray points;
    // Plane after plane: the share of planes cut so far in the progress note, and the
    // cancel flag of the long runs (set by the note's "cancel"); a cancelled fill ends here,
    // before the ensemble is touched, and the flag is cleared for the next run.
    std::atomic<bool>& cancel = ws.data_run_state.cancel;
    // Clears the flag on every exit, so a stale cancel cannot stop the next fill.
    const ScopeExit clear([&cancel] { cancel = false; });
    const std::int32_t planes = 2 * cz + 1;
    for (std::int32_t j = -cz; j <= cz; ++j) {
        if (cancel.load()) throw InputError(kFillCancelled);
        ws.host.ShowProgress(true, kProgressTitle,
                             "calc points: " +
                                 FormatFloat("0.00", static_cast<double>(j + cz) /
                                                         static_cast<double>(planes) * 100) +
                                 " %");
        const TPoint3D s = n * (j * dz);
        const PlaneOutlines plane =
            ProjectToPlane(ChainSegments(CutMeshByPlane(model._STLData, s, n, eps), eps), s, n);
        // A plane without outlines has no inside nodes. Inverted, every node of that plane
        // qualifies, so the plane is still scanned.
        if (plane.outlines.empty() && !model._gen_invert) continue;
        for (std::int32_t a = -cx; a <= cx; ++a)
            for (std::int32_t b = -cy; b <= cy; ++b) {
                // Node coordinates are rounded to float precision before the tests and before the
                // particle is placed.
                const double x = static_cast<float>(a * dx);
                const double y = static_cast<float>(b * dy);
                const bool inside =
                    InsideOutlines(plane.outlines, x, y) && !OnOutlines(plane.outlines, x, y, eps);
                if (inside == model._gen_invert) continue;
                // The tube test works in node indices: a²/par1² + b²/par2² ≤ 1. With par1 = par2 =
                // 2, (2,0) gives 1 and is kept, while (2,1) gives 1.25 and is dropped. Any type
                // other than 0 or 1 takes no node.
                if (model._gen_type == 1) {
                    if (a * a / (model._gen_par1 * model._gen_par1) +
                            b * b / (model._gen_par2 * model._gen_par2) >
                        1)
                        continue;
                } else if (model._gen_type != 0) {
                    continue;
                }
                // x / dx and y / dy recover a and b up to float rounding, and RoundHalfEven snaps
                // them back. Adding the half count shifts the result into 0 … 2c, and the range
                // check guards the index.
                const std::int64_t vy = RoundHalfEven(y / dy) + cy;
                const std::int64_t vx = RoundHalfEven(x / dx) + cx;
                if (vy >= 0 && vy <= 2 * cy && vx >= 0 && vx <= 2 * cx)
                    made.voxels(static_cast<std::size_t>(j + cz), static_cast<std::size_t>(vy),
                                static_cast<std::size_t>(vx)) = 1;
                // The inverse of ProjectToPlane: plane origin s, x along e2 and y along e1.
                points.push_back(s + plane.e2 * x + plane.e1 * y);
            }
    }
    // A last check catches a cancel that arrived while the final plane was being cut.
    if (cancel.load()) throw InputError(kFillCancelled);
    CropToSetVoxels(made, !points.empty());
    ws.host.AddMessage(made.size_label);
    ws.host.AddMessage(made.range_label);
    if (points.empty()) {
        const std::int64_t nodes =
            (2 * std::int64_t{cx} + 1) * (2 * std::int64_t{cy} + 1) * (2 * std::int64_t{cz} + 1);
        ws.host.AddMessage("STL[" + Text(m) + "]" +
                           (model.filename.empty() ? "" : " " + model.filename) +
                           ": no particles, none of the " + Text(nodes) + " grid nodes lies " +
                           (model._gen_invert ? "outside" : "inside") + " the model" +
                           (model._gen_type != 0 ? " within the shape" : ""));
    }

    // The ensemble is created only now, after every check and the cancel point, so a failed fill
    // creates none.
    if (e == -1) e = add_mnp(ws, "STL[" + Text(m) + "]", false);
    ws.host.ShowProgress(true, kProgressTitle, "adjust correct scaling");
    // The previous particles and the grid their settings line built are discarded.
    SetEnsemblePoints(ws, e, points);
    TEnsemble& ens = ws.ensembles[static_cast<std::size_t>(e)];
    // The random pattern is cleared and one weight per particle is set, keeping the patterns in
    // step with the new point list.
    ens.randompattern.clear();
    const double scale = ws.stls[static_cast<std::size_t>(m)]._scale;
    ens._3DData.sx = ens._3DData.sy = ens._3DData.sz = scale;
    // Runs after the scale is set, so the composed matrices include the model's scale.
    ComposeEnsembleMatrices(ens);
    ens.weightpattern.assign(points.size(), 1.0);

    ws.host.ShowProgress(true, kProgressTitle, "update mnplist");
    ens.changed = true;
    // The caller's grid is replaced only once the ensemble has been written.
    grid = std::move(made);
    update_MNP(ws, e);
    return e;
}

TReal3DArray PrepareVoxelVolume(const STLVoxelGrid& grid, const VoxelBorders* borders,
                                bool invert) {
    VoxelBorders b;
    // A null `borders` means no layers in any direction.
    if (borders) b = *borders;
    const int layers[] = {b.x_min, b.x_max, b.y_min, b.y_max, b.z_min, b.z_max};
    for (const int l : layers)
        if (l < 0) throw InputError("border layers must be 0 or more (" + Text(l) + ")");
    const TReal3DArray& v = grid.voxels;
    const std::int64_t nx = static_cast<std::int64_t>(v.size3()) + b.x_min + b.x_max;
    const std::int64_t ny = static_cast<std::int64_t>(v.size2()) + b.y_min + b.y_max;
    const std::int64_t nz = static_cast<std::int64_t>(v.size1()) + b.z_min + b.z_max;
    // Each side and the partial product nx·ny are checked before the full product. With all of
    // them at most 2e7, nx·ny·nz stays below about 4e14 and cannot overflow 64 bits.
    if (nx > kMaxSTLGridNodes || ny > kMaxSTLGridNodes || nz > kMaxSTLGridNodes ||
        nx * ny > kMaxSTLGridNodes || nx * ny * nz > kMaxSTLGridNodes)
        throw InputError("the volume with its border layers is larger than " +
                         Text(kMaxSTLGridNodes) + " voxels");
    TReal3DArray out(static_cast<std::size_t>(nz), static_cast<std::size_t>(ny),
                     static_cast<std::size_t>(nx));
    // The grid is copied shifted by the leading layer counts, so the layers lie before and after
    // it on each axis.
    for (std::size_t z = 0; z < v.size1(); ++z)
        for (std::size_t y = 0; y < v.size2(); ++y)
            for (std::size_t x = 0; x < v.size3(); ++x)
                out(z + b.z_min, y + b.y_min, x + b.x_min) = v(z, y, x);
    // The inversion covers the border layers as well as the grid.
    if (invert)
        for (double& value : out.flat()) value = 1 - value;
    return out;
}

std::string SaveVoxelGrid(const STLVoxelGrid& grid, const VoxelBorders* borders, bool invert,
                          const std::string& file, const VoxelVolumeWriter& write) {
    // Returns before any validation, so bad border settings throw only when a grid exists.
    if (grid.voxels.empty()) return "";
    const TReal3DArray volume = PrepareVoxelVolume(grid, borders, invert);
    return write(file, volume, grid);
}

} // namespace orbweave
