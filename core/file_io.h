// Files as bytes: the one way the engine writes a file (to a temporary file beside the
// target, then renamed over it, so a failed write never leaves a truncated file nor
// destroys the one that was there), reading whole files, little-endian values, text
// lines with CR LF ends, and the file-name helpers. Every error is an OrbError that
// names the file and the cause.
#pragma once

#include "core/errors.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace orbweave {

// The error of every writer here: "cannot write file: PATH (CAUSE)", with the path kept,
// so that a writer of several files knows which one failed.
class FileWriteError : public OrbError {
public:
    FileWriteError(const std::string& path, const std::string& cause)
        : OrbError("cannot write file: " + path + " (" + cause + ")"), path_(path) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Writes `bytes` to `path`, creating missing folders: the bytes go to a temporary file in
// the target's folder, which is flushed to disk and renamed over the target. On any
// failure the temporary file and the folders made for it are removed, an existing target
// keeps its old content, and FileWriteError "cannot write file: PATH (CAUSE)" is raised.
// A path that is a folder, or ends in a separator, fails before anything is made. A new
// file gets the permissions of any new file (0666 less the umask); an existing one keeps
// its mode. A symbolic link stays a link: the file it points to gets the new content.
void WriteFileAtomically(const std::string& path, const std::string& bytes);

// Several files written as one set (a data file and the descriptor that names it, the
// files of one system matrix). Add writes each file in full, as WriteFileAtomically does,
// to a temporary file of a name no other writer uses beside its target; Commit then puts
// every file in place, in the order added (those added as `last` after the others),
// while it holds a lock on the target folders that every other set writer takes as well,
// so two writers of the same set into one folder leave the whole set of one of them,
// never a mix. A failure raises FileWriteError for the file concerned; the set then
// leaves nothing: its temporary files, the files it had already put in place (the set is
// all or nothing) and the folders made for it are removed. A set destroyed before Commit
// (an error elsewhere, a stopped run) removes its temporary files and those folders.
class FileSet {
public:
    FileSet() = default;
    ~FileSet();
    FileSet(const FileSet&) = delete;
    FileSet& operator=(const FileSet&) = delete;

    // The file `path` made of `pieces`, one after another (so that a large block in memory
    // is written from where it is, not copied into one string first). With `last` it is
    // put in place after every file added without (a descriptor after the data file it
    // names, whichever of the two was written first).
    void Add(const std::string& path, std::initializer_list<std::string_view> pieces,
             bool last = false);
    void Add(const std::string& path, std::string_view bytes, bool last = false) {
        Add(path, {bytes}, last);
    }
    // Puts the files in place.
    void Commit();

private:
    struct Entry {
        std::string path;   // as given (named in messages)
        std::string target; // the file replaced: a symbolic link followed to its end
        std::string temp;   // the temporary file beside it
        bool last = false;  // put in place after the others
        bool placed = false;
    };
    [[noreturn]] void Fail(const std::string& path, int error);
    void Discard();
    std::vector<Entry> entries_;
    std::vector<std::string> made_; // folders made for the set, outermost first
    bool committed_ = false;
};

// Checks now, before a long run, that a file can be written at `path`: its folder exists
// and takes a new file, and `path` is no folder. Makes and removes a temporary file there
// and nothing else (missing folders are not made). OrbError "cannot write file: PATH
// (CAUSE)" otherwise.
void CheckWritable(const std::string& path);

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
// A name made safe as part of a file name: letters, digits, '-', '_' and '.' stay, every
// other character becomes '_' ("_" for an empty name).
std::string FileNamePart(const std::string& name);

// The folder `dir` made (with its missing parents) when it does not exist: absolute,
// normal, ending with '/'. OrbError "cannot create folder: PATH (CAUSE)" otherwise.
std::string OutputFolder(const std::string& dir);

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
