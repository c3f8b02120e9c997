// The ensemble list: adding, building, updating, placing and deleting particle ensembles,
// the particle distribution language, the display crosses and the actions of the MNP tab.
// Ensembles are addressed by their index in the workspace's list; deleting one moves every
// later one down by one.
//
// The distribution language (one line, words separated by blanks, keyword case-insensitive,
// numbers with the decimal comma, counts rounded to the nearest whole number):
//   CUBOID          #x #y #z dx dy dz [mean var]
//   RANDOMCUBOID    #x #y #z dx dy dz th [mean var]
//   ELLIPSOID       #x #y #z dx dy dz a b c [mean var]
//   HOLLOWELLIPSOID #x #y #z dx dy dz a b c a2 b2 c2 [mean var]
//   CONDUCTOR       c N [offset]  |  CONDUCTOR c N x mean var
//   CUSTOM          N fx fy fz  |  CUSTOM N x1 y1 z1 ... xN yN zN   (numbers or formulas)
//   3DV             file [mean var]
//   NII | GZ | IMG | HDR  file [volume [th]] [mean var]   (file = "file.nii", "file.nii.gz", …)
//   PAINT           (particles written by the conductor painter)
// Mean and variance are read only from a line of exactly the full length; every particle
// then gets the weight mean - var/2 + var·u with u uniform in [0, 1).
#pragma once

#include "core/arrays.h"
#include "core/line_list.h"
#include "core/placement.h"
#include "core/vector3d.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbweave {

struct Workspace;
struct TEnsemble;

// The hint of the settings line, one usage text per line.
inline constexpr std::array<std::string_view, 8> kMNPUsage = {
    "[6] Cuboid <#x> <#y> <#z> <dx> <dy> <dz> (<mean> <var>)",
    "[7] RandomCuboid <#x> <#y> <#z> <dx> <dy> <dz> <th> (<mean> <var>)",
    "[9] Ellipsoid <#x> <#y> <#z> <dx> <dy> <dz> <rx> <ry> <rz> (<mean> <var>)",
    "[12] HollowEllipsoid <#x> <#y> <#z> <dx> <dy> <dz> <rx> <ry> <rz> <rx2> <ry2> <rz2> "
    "(<mean> <var>)",
    "[1+3xN] Custom <#N> (<x1> <y1> <z1> ... <xn> <yn> <zn>) or (<x-formula> <y-formula> "
    "<z-formula>)",
    "[2+] Conductor <cindex> <N> (<offset>) (<mean> <var>)",
    "[1] 3dv <filename> (<mean> <var>)",
    "[1+] nii/gz <filename> (<4.dim(.)> <th(0)>) (<mean> <var>)",
};

// Captions of the grid loop orders (data_ordering 0 … 5), outermost axis first.
inline constexpr std::array<std::string_view, 6> kDataOrderingCaptions = {"XYZ", "XZY", "ZXY",
                                                                          "YXZ", "YZX", "ZYX"};

// Captions of the ensemble types (_type 0, 1).
inline constexpr std::array<std::string_view, 2> kEnsembleTypeCaptions = {"particle-ensemble",
                                                                          "spin-ensemble"};

// The settings line of the "add new" button.
inline constexpr std::string_view kMNPDefaultSettings = "CUBOID 1 1 1 1 1 1";

// The largest number of particles (for grids: of grid cells visited) one distribution line
// may ask for. A particle costs about 650 bytes once updated (its positions, a sample point
// with one unit field per conductor, and the model-state arrays with the default history
// length of 5), so 2e7 particles already take some 13 GB. Larger requests are refused with
// a message before anything is allocated, and the line fails like a malformed one.
inline constexpr std::int64_t kMaxEnsembleParticles = 20'000'000;

// Colours of the display crosses: used ensembles yellow, unused ones red.
inline constexpr std::uint32_t kCrossColourUsed = 0xFFFFFF00;
inline constexpr std::uint32_t kCrossColourUnused = 0xFFFF0000;
// Crosses per drawn batch: six vertices each, at most 65532 vertices (16-bit indices).
inline constexpr std::size_t kCrossesPerBatch = 10922;

// Appends an ensemble with the defaults of a new one and the distribution line `settings`,
// resets its model state and builds its particles (create_mnplist with `update`). Logs
// "add_mnp <index>". Returns the new index.
int add_mnp(Workspace& ws, const std::string& settings, bool update);

// Rebuilds the particles, weights and grid indices of ensemble `index` from its settings
// line. On success `changed` is set and, with `update`, update_MNP runs; a failing line
// (too few words, invalid conductor, wrong CUSTOM length, missing file, too many particles)
// returns without either. A word that is not a number throws ConversionError. The patterns
// are emptied first; particles of lines that give no weights (CUSTOM, PAINT, an unknown
// keyword) then carry weight 1 each. An index outside the list does nothing.
void create_mnplist(Workspace& ws, int index, bool update);

// The data file `name` of a distribution line ("3DV", the volume images): looked for in
// the volume folder, then in the project folder; a path given in full is taken as it is.
// Empty when there is no such file.
std::string FindDataFile(const Workspace& ws, const std::string& name);

// One update of ensemble `index`: a motion step and a path step when switched on, the
// placed positions when `changed`, the embedded sample set's fields and the sizes of the
// model-state arrays ([particle][_relax2], existing entries kept, new ones zero).
void update_MNP(Workspace& ws, int index);

// Remove one ensemble (an index outside the list does nothing) or all; both mark every
// conductor `modechanged`.
void delete_mnp(Workspace& ws, int index);
void clear_MNPList(Workspace& ws);

// Which placement value of `placement` set_position_mnp stores: 0 … 8 one of tx ty tz rx
// ry rz sx sy sz, -1 all nine; any other value none. The matrices are recomposed in every
// case, `changed` is set and update_MNP runs when `update` is set.
void set_position_mnp(Workspace& ws, int index, const T3DData2& placement, bool update = true,
                      int which = -1);

// Recomposes Viewmatrix (with translation) and Viewmatrix2 (without) from the placement.
void ComposeEnsembleMatrices(TEnsemble& e);

// The point at fraction f of conductor c's path length (strand ends count their own segment
// length, every other element the distance to the next element's start). Fractions beyond 1
// wrap around; negative ones are not wrapped. (0, 0, 0) for an invalid index or a conductor
// without elements.
TPoint3D point_on_conductorpath(Workspace& ws, int c, double f);

// The display crosses of every visible ensemble: per particle three segments through ppos,
// 0,5 mm to either side along x, y and z, yellow when the ensemble is used, else red. Split
// into batches of at most kCrossesPerBatch crosses, in ensemble and particle order.
std::vector<LineList> EnsembleCrosses(const Workspace& ws);

// --- Actions of the MNP tab ------------------------------------------------------------

// A list row: "[" index "] " name.
std::string EnsembleRow(const Workspace& ws, int index);
// The count label: "#" followed by the particle count.
std::string ParticleCountLabel(const Workspace& ws, int index);

// "add new": add_mnp(kMNPDefaultSettings, true); returns the new index.
int AddNewEnsemble(Workspace& ws);
// "accept": settings := text, then create_mnplist(index, true).
void AcceptEnsembleSettings(Workspace& ws, int index, const std::string& text);
// "del" / "del all": ask "Delete <count> MNP(s)?" / "Delete all MNPs?" (nothing is asked
// for an empty selection or list) and, when confirmed,
// delete (the selection from the highest index down). Return whether anything was deleted.
bool AskDeleteEnsembles(Workspace& ws, std::span<const int> indices);
bool AskDeleteAllEnsembles(Workspace& ws);
// "used": isUsed := state and rebuild, for each listed ensemble. "visible": isVisible only.
void SetEnsemblesUsed(Workspace& ws, std::span<const int> indices, bool used);
void SetEnsemblesVisible(Workspace& ws, std::span<const int> indices, bool visible);
void SetEnsembleAutoupdate(Workspace& ws, int index, bool autoupdate);
// "data ordering": data_ordering := ordering (0 … 5), then rebuild.
void SetEnsembleDataOrdering(Workspace& ws, int index, int ordering);
// "ensemble type": _type := type (0 particle, 1 spin).
void SetEnsembleType(Workspace& ws, int index, int type);
// "load 3dv/nii": settings := the file's extension without the dot, a blank and the file's
// name without folder and last extension ("brain.nii.gz" gives "gz brain.nii"), then the
// rebuild, with the progress notes "import 3dv/nii file" / "loading data", "create mnp list".
void LoadEnsembleFile(Workspace& ws, int index, const std::string& file_name);
// Sets the particles of ensemble `index` to `points` as their own (unplaced) positions,
// forgets the grid the previous settings line built (node indices, cube size) and marks
// the ensemble changed. InputError for an index outside the list.
void SetEnsemblePoints(Workspace& ws, int index, const TPoint1DArray& points);

} // namespace orbweave
