// Project files (.orb5): the whole scene as plain text, one item per line, CR LF line
// ends. The global settings, every conductor, slice, field-arrow array, particle ensemble
// and STL model, and the names of the three script files, in a fixed order.
//
// The format is positional: the reader takes the lines in their order and never compares
// the keys in front of the values ("SR=1000000"); they are there for people. Every
// revision of the format raised its version number and added lines, and the reader knows
// from which version on each line exists, so the files of every version from 2 on stay
// readable. The writer always writes the newest version, kProjectFormatVersion.
//
// Line kinds: the version line "Version: 5.24"; from version 9 the banner "** Orbweave **"
// and a comment line; section headers ("[conductorlist]"); count lines holding only a
// whole number, the number of entries that follow; value lines "key=value", where the
// value is what stands between the first "=" and the next one. Reals use the decimal
// comma in the general format (15 significant digits, "1E-6"), booleans "True"/"False"
// (the window flags "-1"/"0"), colours the ARGB value as an unsigned decimal.
#pragma once

#include "core/version.h"

#include <cstddef>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

// The format version the writer writes and the newest one the reader accepts: the middle
// number of the program's version.
inline constexpr int kProjectFormatVersion = kFormatVersion;
// The version written instead when an ensemble relaxes by the Fokker–Planck equation (its
// ensembles carry the lines relaxFP_model … relaxFP_degree after ismoving_path_index); the
// newest version the reader accepts.
inline constexpr int kProjectRelaxationVersion = 25;
inline constexpr int kProjectNewestVersion = kProjectRelaxationVersion;

// The notices of a load.
inline constexpr const char* kProjectTooNew = "use newer software version!";
inline constexpr const char* kMsatAdjusted = "MSat has been adjusted";

// Writes the whole scene of `ws` to `file_name` with its extension replaced by ".orb5"
// (missing folders are created) and returns the name written. The file is written under a
// temporary name and renamed over the target, so a failed save (a folder that cannot be
// written, a full disk) throws OrbError "cannot write file: NAME (CAUSE)" and leaves
// neither a partial file nor a damaged old one. After writing, the project folder becomes
// the file's folder.
//
// The files of the three script slots (ws.scripting.editors[k].file_name) are written
// without folder and with the extension ".orbs", and only while
// ws.project_file.save_scripting is on; a slot without a file, or every slot with the
// switch off, gives an empty value.
std::string SaveProject(Workspace& ws, const std::string& file_name);
// The lines SaveProject writes (without their CR LF ends), made in memory.
std::vector<std::string> ProjectFileLines(const Workspace& ws);

// A part of a project that the load could not make as the file describes it, while the
// load went on without it: a conductor whose generator line built no elements (a line the
// generator refused, a shape it does not know, a "cnl" file found nowhere), a particle
// ensemble whose distribution line made no particles (a .3dv or volume file found
// nowhere, a distribution refused as too large), an STL model that was not found or not
// read. The scene then simulates without that part.
struct ProjectProblem {
    std::string file;     // the project file
    std::size_t line = 0; // the line of the entry's generator, distribution or file name
    std::string record;   // "conductor [1] drive_x", "ensemble [0] MNP0", "STL model [2]"
    std::string cause;
};
// "<file>, line <line>, <record>: <cause>".
std::string ProblemText(const ProjectProblem& problem);

// Reads a project file into the scene, appending to its lists (the "Load" action empties
// them first). Sets the project folder to the file's folder (before anything else), shows
// the progress note "opening ORB5 file" with the part being read ("global settings",
// "conductorlist [1]", …; not while a script runs) and hides it when the whole file was
// read.
//
// Returns false, having read nothing, for a file of a version above
// kProjectNewestVersion, after the notice "use newer software version!". Returns true
// once the whole file was read; the file name then becomes ws.project_file.last_file.
//
// What the file holds is applied through the scene's own operations, entry by entry: a
// conductor is made from its generator line, gets its current waveform and its placement;
// a slice gets its size, placement and sample grid; an array and an ensemble are made from
// their settings lines, the ensemble placed, reset and updated. An ensemble's Msat below 1
// becomes 480000 with the notice "MSat has been adjusted". An STL model is loaded from
// its file (searched as written, in ProjectFolder, in the volume folder) and gets the stored
// placement and generator values; a model whose file is not found is skipped with the
// message "[-1] cannot find STL-file [NAME]!", one that cannot be read with
// "[-1] cannot read STL-file [NAME]: <reason>", and loading goes on. The names of the
// script files are loaded into the script slots 1 … 3 (LoadScriptToSlot: the lines of
// the file, searched as named, in ProjectFolder, in the script folder); an empty name
// loads nothing, and a file found nowhere ("cannot find scripting-file [NAME]!") or not
// read leaves its slot as it was while loading goes on.
//
// Problems. Parts of the scene that did not come out as the file describes them (see
// ProjectProblem) are found once the whole file was read (a "Combine" line may name
// conductors that follow it). With `problems` they are appended there for the caller to
// judge (the command line refuses to simulate an incomplete scene); without, each is told
// to the host as a message (ProblemText), after what the engine itself said about it.
//
// Errors. A file that cannot be read throws OrbError naming it. Everything else that goes
// wrong ends the load with the engine's error of that kind, its text preceded by the file
// and the line, counted from 1, it is about ("/p/a.orb5, line 7: '0.001' is not a valid
// floating point value"): a value that does not convert (ConversionError; also a line
// missing at the end of a truncated file, a value line without "=", a section header that
// is not one, a negative count, a version line without a version of 2 or more), a value
// outside what its field holds (InputError, e.g. "plottype must be 0 … 6"), a scene
// operation's own error (a generator line it refuses, "formula not valid", a slice or a
// model state too large for the machine's memory). Everything read before the error stays
// in the scene, and the progress note keeps showing the part that was being read. Counts
// are never used to reserve memory: a count larger than the entries present ends at the
// first missing line.
//
// Progress and cancel. Each entry shows its part ("conductorlist [1]") under the title
// "opening ORB5 file: <p> %" (the share of the file's lines read). Before each entry, and before
// the script slots, the load stops once ws.data_run_state.cancel is set (the progress note's
// "cancel"): InputError "opening ORB5 file cancelled" with what was read so far in the scene
// (LoadProjectReplacingScene puts the previous scene back and adds ": the scene is as before"). The
// flag is cleared when a load ends.
bool LoadProject(Workspace& ws, const std::string& file_name,
                 std::vector<ProjectProblem>* problems = nullptr);

// "Load" (the window's button, a script's Load_project): empties the scene (conductors,
// slices, particle ensembles, field-arrow arrays and STL models, in this order) and reads
// `file` into it (LoadProject). Returns what LoadProject returns; its errors pass through
// with the scene holding what was read, except a cancelled load: the scene (every value
// the project lines carry) and the folders are then put back as they were before.
bool LoadProjectReplacingScene(Workspace& ws, const std::string& file,
                               std::vector<ProjectProblem>* problems = nullptr);

} // namespace orbweave
