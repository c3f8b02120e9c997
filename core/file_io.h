// Files as bytes: the one way the engine writes a file (to a temporary file beside the
// target, then renamed over it, so a failed write never leaves a truncated file nor
// destroys the one that was there), reading whole files, little-endian values, text
// lines with CR LF ends, and the file-name helpers. Every error is an OrbError that
// names the file and the cause.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace orbweave {

// Writes `bytes` to `path`, creating missing folders: the bytes go to a temporary file in
// the target's folder, which is flushed to disk and renamed over the target. On any
// failure the temporary file and the folders made for it are removed, an existing target
// keeps its old content, and OrbError "cannot write file: PATH (CAUSE)" is raised. A path
// that is a folder, or ends in a separator, fails before anything is made. A new file
// gets the permissions of any new file (0666 less the umask); an existing one keeps its
// mode. A symbolic link stays a link: the file it points to gets the new content.
void WriteFileAtomically(const std::string& path, const std::string& bytes);

// The whole content of a file. OrbError "cannot read file: PATH (CAUSE)" when it does not
// exist, cannot be read or does not fit in memory, and when it is not a plain file
// ("it is a folder", "it is not a regular file": a device or a pipe is never read, so
// that a name such as /dev/zero cannot make a reader hang or fill the memory).
std::string ReadFileBytes(const std::string& path);

// Writes the lines, each ended by CR LF, atomically as above.
void WriteTextLines(const std::string& path, const std::vector<std::string>& lines);
// Reads the lines of a text file; CR LF, LF and a last line without an end are all
// accepted.
std::vector<std::string> ReadTextLines(const std::string& path);

// The path with its extension (from the last dot of the file-name part) replaced by
// `extension` (".dbl"), or appended when it has none.
std::string ReplaceFileExtension(const std::string& path, const std::string& extension);
// The file name without its folder ("/a/b/ring.cnl" -> "ring.cnl").
std::string FileNameWithoutFolder(const std::string& path);
// The file name without folder and extension ("/a/b/ring.cnl" -> "ring").
std::string FileNameStem(const std::string& path);

// A file name as one word of a settings line ("cnl NAME"): a name that holds a blank or
// starts with a double quote is put in double quotes, with every double quote inside
// doubled ("my coil" -> "\"my coil\""); any other name stays as it is, so the lines
// written before names were quoted read the same.
std::string QuoteFileName(const std::string& name);
// Reads a file name written by QuoteFileName from `text`, blanks before it skipped: a
// quoted name up to its closing quote, else the characters up to the next blank (an
// opening quote that is never closed is such a character). Returns the position just
// after the name, or npos when only blanks are left.
std::size_t ReadQuotedFileName(std::string_view text, std::size_t at, std::string& name);

// Little-endian encoding of 2-, 4- and 8-byte values, independent of the host's byte order.
template <class T>
using UnsignedOfSize =
    std::conditional_t<sizeof(T) == 8, std::uint64_t,
                       std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint16_t>>;

template <class T> void PutLittleEndian(std::string& out, T value) {
    static_assert(std::is_trivially_copyable_v<T> &&
                  (sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8));
    if constexpr (std::endian::native == std::endian::little) {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        out.append(bytes, sizeof(T));
    } else {
        auto bits = std::bit_cast<UnsignedOfSize<T>>(value);
        for (std::size_t k = 0; k < sizeof(T); ++k) {
            out.push_back(static_cast<char>(bits & 0xFF));
            bits = static_cast<UnsignedOfSize<T>>(bits >> 8);
        }
    }
}

// The value at byte `at` of `in`; the caller has checked that sizeof(T) bytes are there.
template <class T> T GetLittleEndian(const std::string& in, std::size_t at) {
    if constexpr (std::endian::native == std::endian::little) {
        T value;
        std::memcpy(&value, in.data() + at, sizeof(T));
        return value;
    } else {
        UnsignedOfSize<T> bits = 0;
        for (std::size_t k = sizeof(T); k-- > 0;)
            bits = static_cast<UnsignedOfSize<T>>((bits << 8) |
                                                  static_cast<unsigned char>(in[at + k]));
        return std::bit_cast<T>(bits);
    }
}

} // namespace orbweave
