// Reading STL triangle meshes, ASCII or binary, into a TSTLData record.
#pragma once

#include "core/stl_data.h"

#include <string>
#include <string_view>

namespace orbweave {

// Reads `file_name` into `mesh` (replacing its name, count, corners and normals; the
// vertex list is emptied). A file of exactly 84 + 50·n bytes, n the triangle count in its
// bytes 80 … 83, is read as binary; otherwise a file whose first five bytes are exactly
// "solid" is read as ASCII, any other as binary.
//
// Corners: the file's three corners A, B, C of a facet land in the slots (C, B, A), which
// reverses the winding, or with `keepWinding` in (B, C, A), the file's winding. Every corner
// gets the facet normal: the file's when it is not exactly (0, 0, 0), else a computed unit
// normal (ASCII: unit((B − C) × (A − B)); binary: unit((B − A) × (C − B)), with
// `keepWinding` unit((A − B) × (C − A)); a degenerate facet keeps the zero vector).
//
// ASCII: lines cut at blanks and tabs, upper-cased; the first line's second word is the
// name. Facets are groups of seven lines (facet normal, outer loop, three vertex lines,
// endloop, endfacet) whose keywords are not compared; blank lines are passed over. Reading
// ends at a line starting with ENDSOLID, or at the end of the file after a whole facet.
// Numbers are read with the decimal point, by this reader's own parser (the program's
// comma format and the process locale are not touched).
//
// Nothing is changed in `mesh` when reading fails:
//  - OrbError "cannot read file: …" for a missing or unreadable file;
//  - InputError naming the file and the line for an ASCII facet the reader cannot read
//    (a facet line with fewer than five words, a vertex line with fewer than four, a file
//    that ends inside a facet);
//  - ConversionError "STL file <name>: '<text>' is not a valid floating point value
//    (line N)" for an ASCII number that does not convert, or is not finite, and
//    "STL file <name>: '<text>' is out of the range of STL coordinates (line N)";
//  - InputError for a binary file shorter than its 84-byte head, one whose triangle count
//    needs more bytes than the file holds (checked before anything is allocated), or one
//    with a corner or normal that is not a finite number.
void ReadSTLFile(TSTLData& mesh, const std::string& file_name, bool keepWinding);

// The same for bytes already in memory (`what` names them in the messages).
void ReadSTLBytes(TSTLData& mesh, std::string_view bytes, bool keepWinding,
                  const std::string& what);

// A real written with the decimal point ("1.5", "-2e-3", "+4."), with the grammar of the
// program's own number reader otherwise. ConversionError for anything else and for values
// that are not finite.
double StrToFloatPoint(std::string_view text);

} // namespace orbweave
