#include "core/file_io.h"

#include "core/errors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbweave {

namespace {

namespace fs = std::filesystem;

std::string Cause(int error) {
    return std::generic_category().message(error);
}

[[noreturn]] void CannotWrite(const std::string& path, const std::string& cause) {
    throw FileWriteError(path, cause);
}
[[noreturn]] void CannotWrite(const std::string& path, int error) {
    CannotWrite(path, Cause(error));
}

[[noreturn]] void CannotRead(const std::string& path, const std::string& cause) {
    throw OrbError("cannot read file: " + path + " (" + cause + ")");
}

// Writes everything or returns the errno of the failure.
int WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Position of the extension's dot in the file-name part, npos when it has none.
std::size_t ExtensionDot(const std::string& path) {
    const std::size_t sep = path.find_last_of("/\\");
    const std::size_t start = sep == std::string::npos ? 0 : sep + 1;
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos || dot <= start ? std::string::npos : dot;
}

// The file a write to `path` really replaces: a symbolic link is followed (to its end,
// as an ordinary open would), so the link stays and its target gets the new content.
fs::path ResolveLinks(const fs::path& path) {
    fs::path p = path;
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(p, ec); ++hops) {
        const fs::path link = fs::read_symlink(p, ec);
        if (ec) break;
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    return p;
}

// The missing folders of `folder`, created from the outermost one in. Returns the ones
// it made, outermost first, so that a failed write can take them away again; the errno
// of a folder that could not be made goes to `error`.
std::vector<fs::path> CreateFolders(const fs::path& folder, int& error) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec));
         p = p.parent_path()) {
        missing.insert(missing.begin(), p);
        if (p == p.parent_path()) break;
    }
    std::vector<fs::path> made;
    for (const fs::path& p : missing) {
        if (::mkdir(p.c_str(), 0777) == 0) {
            made.push_back(p);
        } else if (errno != EEXIST) {
            error = errno;
            break;
        }
    }
    return made;
}

// A new file beside `target` that no one else has: target's name (shortened when that is
// needed to stay within the name length limit) + ".tmp" + a suffix, created with O_EXCL
// and mode 0666, so that the umask and the folder's default ACL apply as to any new file.
int CreateTemporary(const fs::path& target, std::string& temp) {
    static std::atomic<unsigned> counter{0};
    std::string name = target.filename().string();
    constexpr std::size_t kSuffix = 4 + 12; // ".tmp" + 12 hex digits
    if (name.size() + kSuffix > NAME_MAX) name.resize(NAME_MAX - kSuffix);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto ticks = static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        const unsigned long long tag =
            (ticks ^ (static_cast<unsigned long long>(::getpid()) << 24) ^
             (static_cast<unsigned long long>(counter.fetch_add(1)) << 40)) &
            0xFFFFFFFFFFFFULL;
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".tmp%012llx", tag);
        temp = (target.parent_path() / (name + suffix)).string();
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Makes a finished rename durable: the folder's entry is flushed as well.
void SyncFolder(const fs::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The file a write to `path` replaces, after the checks every write makes first: a name
// that ends in a separator (or "." / "..") names a folder and is refused before any folder
// is created, and a circle of links is refused. Returns 0 or the errno of the refusal.
int WriteTarget(const std::string& path, fs::path& target) {
    if (path.empty()) return ENOENT;
    if (path.find('\0') != std::string::npos) return EINVAL;
    const fs::path given(path);
    const std::string last = given.filename().string();
    if (last.empty() || last == "." || last == "..") return EISDIR;
    target = ResolveLinks(given);
    std::error_code ec;
    if (fs::is_symlink(target, ec)) return ELOOP;
    return 0;
}

// What stands at `target` now: nothing (or a plain file) gives 0 with `existed` and `old`
// filled; a folder EISDIR; anything else (a device, a pipe) -1, which is not replaced by a
// plain file.
int ExistingTarget(const fs::path& target, bool& existed, struct stat& old) {
    existed = ::stat(target.c_str(), &old) == 0;
    if (existed && S_ISDIR(old.st_mode)) return EISDIR;
    if (existed && !S_ISREG(old.st_mode)) return -1;
    return 0;
}

constexpr const char* kNotRegular = "it is not a regular file";

// The distinct folders of the targets ("." for a name without folder).
std::vector<std::string> FoldersOf(const std::vector<std::string>& targets) {
    std::vector<std::string> folders;
    for (const std::string& t : targets) {
        const fs::path folder = fs::path(t).parent_path();
        folders.push_back(folder.empty() ? std::string(".") : folder.string());
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
}

// An exclusive lock of each folder (flock on the folder itself), taken in name order so
// that two writers never wait for each other in a circle; released when destroyed. A
// folder that cannot be locked (a file system without locks) is written unlocked.
class FolderLocks {
public:
    explicit FolderLocks(const std::vector<std::string>& folders) {
        for (const std::string& f : folders) {
            const int fd = ::open(f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) continue;
            int r;
            while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
            }
            if (r != 0) {
                ::close(fd);
                continue;
            }
            fds_.push_back(fd);
        }
    }
    ~FolderLocks() {
        for (int fd : fds_) ::close(fd); // closing releases the lock
    }
    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;

private:
    std::vector<int> fds_;
};

} // namespace

FileSet::~FileSet() {
    if (!committed_) Discard();
}

void FileSet::Discard() {
    for (const Entry& e : entries_) {
        if (!e.temp.empty()) ::unlink(e.temp.c_str());
        if (e.placed) ::unlink(e.target.c_str());
    }
    entries_.clear();
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
    made_.clear();
}

void FileSet::Fail(const std::string& path, int error) {
    const std::string named = path; // `path` may be an entry that Discard removes
    Discard();
    CannotWrite(named, error);
}

void FileSet::Add(const std::string& path, std::initializer_list<std::string_view> pieces,
                  bool last) {
    if (committed_)
        throw OrbError("internal error: " + path + " added to a set of files already written");
    fs::path target;
    if (const int error = WriteTarget(path, target)) Fail(path, error);

    int error = 0;
    if (target.has_parent_path())
        for (const fs::path& f : CreateFolders(target.parent_path(), error))
            made_.push_back(f.string());
    if (error != 0) Fail(path, error);
    bool existed = false;
    struct stat old {};
    error = ExistingTarget(target, existed, old);
    if (error < 0) {
        Discard();
        CannotWrite(path, kNotRegular);
    }
    if (error != 0) Fail(path, error);

    // The temporary file lives in the target's folder so that the rename stays on one file
    // system and replaces the target in one step.
    Entry entry{path, target.string(), {}, last, false};
    const int fd = CreateTemporary(target, entry.temp);
    if (fd < 0) Fail(path, errno);
    entries_.push_back(std::move(entry));
    for (std::string_view piece : pieces) {
        error = WriteAll(fd, piece);
        if (error != 0) break;
    }
    if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
    // An existing file keeps its mode, and its owner where we may give it away (else it
    // becomes ours, as the rename makes a new file); a new one has the mode the open gave it.
    if (error == 0 && existed) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not permitted: the file stays ours.
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) Fail(path, error);
}

void FileSet::Commit() {
    std::stable_partition(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.last; });
    std::vector<std::string> targets;
    for (const Entry& e : entries_) targets.push_back(e.target);
    const std::vector<std::string> folders = FoldersOf(targets);
    {
        // One file is replaced in one step anyway; a set is put in place under the lock.
        std::optional<FolderLocks> locks;
        if (entries_.size() > 1) locks.emplace(folders);
        for (Entry& e : entries_) {
            if (std::rename(e.temp.c_str(), e.target.c_str()) != 0) {
                const int error = errno;
                locks.reset();
                Fail(e.path, error);
            }
            e.temp.clear();
            e.placed = true;
        }
    }
    committed_ = true;
    for (const std::string& f : folders) SyncFolder(f);
}

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
    FileSet set;
    set.Add(path, bytes);
    set.Commit();
}

void CheckWritable(const std::string& path) {
    fs::path target;
    if (const int error = WriteTarget(path, target)) CannotWrite(path, error);
    bool existed = false;
    struct stat old {};
    const int error = ExistingTarget(target, existed, old);
    if (error < 0) CannotWrite(path, kNotRegular);
    if (error != 0) CannotWrite(path, error);
    std::string temp;
    const int fd = CreateTemporary(target, temp);
    if (fd < 0) CannotWrite(path, errno);
    ::close(fd);
    ::unlink(temp.c_str());
}

std::string ReadFileBytes(const std::string& path) {
    if (path.find('\0') != std::string::npos) CannotRead(path, Cause(EINVAL));
    // Opened without waiting, so that a pipe without a writer does not hang; anything but
    // a plain file (a folder, a device such as /dev/zero, a pipe) is refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) CannotRead(path, errno == EISDIR ? "it is a folder" : Cause(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        CannotRead(path, Cause(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        CannotRead(path, S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file");
    }
    std::string bytes;
    int error = 0;
    try {
        bytes.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            if (n == 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
    } catch (const std::exception&) {
        // bad_alloc or length_error: more than memory holds.
        error = ENOMEM;
    }
    ::close(fd);
    if (error != 0) CannotRead(path, Cause(error));
    return bytes;
}

void WriteTextLines(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    WriteFileAtomically(path, text);
}

std::vector<std::string> ReadTextLines(const std::string& path) {
    const std::string text = ReadFileBytes(path);
    std::vector<std::string> lines;
    try {
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(std::move(line));
            start = end + 1;
        }
    } catch (const std::exception&) {
        CannotRead(path, Cause(ENOMEM));
    }
    return lines;
}

std::string ReplaceFileExtension(const std::string& path, const std::string& extension) {
    const std::size_t dot = ExtensionDot(path);
    return (dot == std::string::npos ? path : path.substr(0, dot)) + extension;
}

std::string FileNameWithoutFolder(const std::string& path) {
    const std::size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string FileNameStem(const std::string& path) {
    const std::string name = FileNameWithoutFolder(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string FileNamePart(const std::string& name) {
    std::string out;
    for (char c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        out += keep ? c : '_';
    }
    return out.empty() ? std::string("_") : out;
}

std::string OutputFolder(const std::string& dir) {
    const std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(dir));
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    if (ec) throw OrbError("cannot create folder: " + p.string() + " (" + ec.message() + ")");
    std::string s = p.lexically_normal().string();
    if (s.empty() || s.back() != '/') s.push_back('/');
    return s;
}

std::string QuoteFileName(const std::string& name) {
    if (name.find(' ') == std::string::npos && (name.empty() || name[0] != '"')) return name;
    std::string quoted = "\"";
    for (char ch : name) {
        quoted += ch;
        if (ch == '"') quoted += '"';
    }
    return quoted + '"';
}

std::size_t ReadQuotedFileName(std::string_view text, std::size_t at, std::string& name) {
    at = text.find_first_not_of(' ', std::min(at, text.size()));
    if (at == std::string_view::npos) return std::string_view::npos;
    if (text[at] == '"') {
        std::string inside;
        for (std::size_t k = at + 1; k < text.size(); ++k) {
            if (text[k] != '"') {
                inside += text[k];
            } else if (k + 1 < text.size() && text[k + 1] == '"') {
                inside += '"';
                ++k;
            } else {
                name = std::move(inside);
                return k + 1;
            }
        }
    }
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    name = std::string(text.substr(at, end - at));
    return end;
}

} // namespace orbweave
