#include "core/file_io.h"

#include "core/errors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbweave {

namespace {

namespace fs = std::filesystem;

std::string Cause(int error) {
    return std::generic_category().message(error);
}

[[noreturn]] void CannotWrite(const std::string& path, const std::string& cause) {
    throw OrbError("cannot write file: " + path + " (" + cause + ")");
}
[[noreturn]] void CannotWrite(const std::string& path, int error) {
    CannotWrite(path, Cause(error));
}

[[noreturn]] void CannotRead(const std::string& path, const std::string& cause) {
    throw OrbError("cannot read file: " + path + " (" + cause + ")");
}

// Writes everything or returns the errno of the failure.
int WriteAll(int fd, const std::string& bytes) {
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

void RemoveFolders(const std::vector<fs::path>& made) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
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

} // namespace

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
    if (path.empty()) CannotWrite(path, ENOENT);
    if (path.find('\0') != std::string::npos) CannotWrite(path, EINVAL);
    // A name that ends in a separator (or "." / "..") names a folder: refuse it before
    // any folder is created.
    const fs::path given(path);
    const std::string last = given.filename().string();
    if (last.empty() || last == "." || last == "..") CannotWrite(path, EISDIR);
    const fs::path target = ResolveLinks(given);
    std::error_code ec;
    if (fs::is_symlink(target, ec)) CannotWrite(path, ELOOP); // a circle of links

    int error = 0;
    const std::vector<fs::path> made = target.has_parent_path()
                                           ? CreateFolders(target.parent_path(), error)
                                           : std::vector<fs::path>{};
    struct stat old {};
    const bool existed = error == 0 && ::stat(target.c_str(), &old) == 0;
    if (existed && S_ISDIR(old.st_mode)) error = EISDIR;
    // A device or a pipe is not replaced by a plain file.
    if (existed && !S_ISDIR(old.st_mode) && !S_ISREG(old.st_mode))
        CannotWrite(path, "it is not a regular file");
    std::string temp;
    int fd = -1;
    if (error == 0) {
        // The temporary file lives in the target's folder so that the rename stays on one
        // file system and replaces the target in one step.
        fd = CreateTemporary(target, temp);
        if (fd < 0) error = errno;
    }
    if (fd >= 0) {
        error = WriteAll(fd, bytes);
        if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
        // An existing file keeps its mode, and its owner where we may give it away (else
        // it becomes ours, as the rename makes a new file); a new one has the mode the
        // open gave it.
        if (error == 0 && existed) {
            if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
                // Not permitted: the file stays ours.
            }
            if (::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
        }
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error == 0 && std::rename(temp.c_str(), target.c_str()) != 0) error = errno;
        if (error != 0) ::unlink(temp.c_str());
    }
    if (error != 0) {
        RemoveFolders(made);
        CannotWrite(path, error);
    }
    SyncFolder(target.parent_path());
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
