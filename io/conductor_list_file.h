// Conductor list files (.cnl): the element path of one conductor as text, in the
// conductor's own coordinates. Line 1 holds the element count N, then every element
// gives two lines, its pos and its dir, each as "x y z" (decimal comma), 1 + 2N lines in
// all, CR LF line ends. Placement, current and display settings are not part of it.
#pragma once

#include "model/conductor.h"

#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

// Parses the lines of a conductor list file, appending each element once both of its
// lines were read, so that after a ConversionError (a point as decimal separator, a
// missing value or line) `elements` holds the elements read before it. A count that is
// not a whole number of at least 0 is a ConversionError as well. The error names the
// file and the line, counted from 1: "ring.cnl, line 3: '0.5' is not a valid floating
// point value" (without a file name: "line 3: …").
void ParseConductorList(const std::vector<std::string>& lines, TElement_Type& elements,
                        const std::string& file_name = {});

// Reads the file and appends its elements as ParseConductorList does, naming the file in
// its errors; a file that cannot be read throws OrbError naming it. The reader behind the
// "cnl" generator keyword.
void ReadConductorListFile(const std::string& file_name, TElement_Type& elements);

// Writes the elements of conductor `index` to `file_name` with its extension replaced by
// ".cnl" (folders are created) and returns the name written. Throws InputError for an
// index outside the list and OrbError naming the file when it cannot be written.
std::string SaveConductorList(const Workspace& ws, int index, const std::string& file_name);

// Reads a conductor list file into conductor `index`, or into a new conductor when index
// is -1, and returns the index. The conductor's generator line becomes "cnl " + the file
// name without folder and extension, in double quotes when it holds a blank
// (QuoteFileName: "my coil.cnl" gives `cnl "my coil"`); the elements are placed, their connectivity
// marks recomputed and the conductor and all sample sets marked changed (MarkChanged 5). A file
// that cannot be read throws OrbError naming it (no conductor is added). A line that does not
// convert throws ConversionError: an existing conductor is left as it was, a new one keeps the
// elements read before the error.
int LoadConductorList(Workspace& ws, const std::string& file_name, int index);

// The path with every blank removed from its file-name part; the folder part stays as
// written ("C:\my files\my coil.cnl" -> "C:\my files\mycoil.cnl"). Used by "save CNL".
std::string RemoveBlanksFromFileName(const std::string& path);

// Where the "cnl" generator keyword finds `name`: name + ".cnl" in the conductor-list
// folder, then in the project folder. Empty when it is in neither.
std::string FindConductorListFile(const Workspace& ws, const std::string& name);

// Why a "cnl" generator line built no elements when its file is found nowhere: "cannot
// find conductor list NAME.cnl (looked in <conductor-list folder> and <project folder>)".
// Empty for every other line and when the file is found.
std::string MissingConductorListText(const Workspace& ws, const std::string& line);

} // namespace orbweave
