// Argument checks shared by the data-set, plot, work-field and work-array commands
// (commands_data.h). Every check raises InputError "<command word>: <what>" before the
// command changes anything.
#pragma once

#include "scripting/script_runner.h"

#include "core/arrays.h"
#include "model/script_memory.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orbweave::script_cmd::data_args {

// The most values a data set, a work-array row or an image takes from one command (the
// sizes the data files store as 32-bit counts).
inline constexpr std::int64_t kMaxValues = 2147483647;

// The command word as the reference writes it ("combine_data").
std::string Word(const ScriptRun& run);
[[noreturn]] void Refuse(const ScriptRun& run, const std::string& what);

// The data set named by argument k; raises "error: cannot find Data [NAME]" when missing.
TSData& Existing(ScriptRun& run, std::size_t k);
// The data set named by argument k, made when missing. Call it after every check: making
// a data set moves the others, so references taken before are no longer valid.
TSData& Target(ScriptRun& run, std::size_t k);

// Refuses a data set whose real part is empty.
void NeedValues(const ScriptRun& run, const TSData& d);

// A whole-number argument within lo … hi (`what` names it in the refusal); the second
// form gives `fallback` when the argument is absent.
std::int64_t IntIn(ScriptRun& run, std::size_t k, std::int64_t lo, std::int64_t hi,
                   const std::string& what);
std::int64_t IntIn(ScriptRun& run, std::size_t k, std::int64_t lo, std::int64_t hi,
                   const std::string& what, std::int64_t fallback);
// A finite number.
double Finite(ScriptRun& run, std::size_t k, const std::string& what);
double Finite(ScriptRun& run, std::size_t k, const std::string& what, double fallback);

// The name of an output parameter (argument k, "&&" optional); refused when empty. The
// value is set with SetParamValue once every check has passed.
std::string OutName(const ScriptRun& run, std::size_t k);

// The kept system-function vectors (one per voxel); refused when none are kept.
const std::vector<TComplex1DArray>& KeptSF(const ScriptRun& run);

// A work field 0 … 4 (argument k).
TField& FieldArg(ScriptRun& run, std::size_t k);
TField& FieldArg(ScriptRun& run, std::size_t k, std::int64_t fallback);
// Refuses a work field that holds no pixels.
void NeedPixels(const ScriptRun& run, const TField& field);

// The extension of a file name upper-cased with the dot (".MPI", "" when none).
std::string FileExtension(const std::string& file);
// Refuses a file that is not there.
void NeedFile(const ScriptRun& run, const std::string& file);

// The image size of arguments kx and ky: 1 … 65535 each (pixel positions are 16-bit in
// the .2df header) and at most kMaxPixels pixels.
inline constexpr std::int64_t kMaxPixels = 100000000;
struct ImageSize {
    std::size_t sx, sy;
};
ImageSize ImageSizeArgs(ScriptRun& run, std::size_t kx, std::size_t ky);

// A field from image rows: sx, sy, the extremes and where they lie (the first of equal
// values) taken from the data.
TField FieldOf(TReal2DArray values);
// The extremes and their pixels after the values changed.
void RefreshFieldRange(TField& field);
// The field as grey ARGB pixels, row after row: min black … max white (all black when
// min = max).
std::vector<std::uint32_t> GreyPixels(const TField& field);
// Shows the field in the image preview window.
void ShowField(Workspace& ws, const TField& field, const std::string& title);

} // namespace orbweave::script_cmd::data_args
