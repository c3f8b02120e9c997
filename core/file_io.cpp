#include "core/file_io.h"

#include "core/errors.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbweave {

namespace {

namespace fs = std::filesystem;

std::string Cause(int error) { return std::generic_category().message(error); }

[[noreturn]] void CannotWrite(const std::string& path, int error) {
    throw OrbError("cannot write file: " + path + " (" + Cause(error) + ")");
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

} // namespace

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
    if (path.empty()) CannotWrite(path, ENOENT);
    const fs::path target(path);
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    if (fs::is_directory(target, ec)) CannotWrite(path, EISDIR);
    // The temporary file lives in the target's folder so that the rename stays on one
    // file system and replaces the target in one step.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) CannotWrite(path, errno);
    int error = WriteAll(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
    // A new file gets the permissions an ordinary create would give it (mkstemp makes
    // 0600); an existing target keeps its own.
    if (error == 0) {
        struct stat old {};
        mode_t mode;
        if (::stat(path.c_str(), &old) == 0) {
            mode = old.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::fchmod(fd, mode);
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        CannotWrite(path, error);
    }
}

std::string ReadFileBytes(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) CannotRead(path, "it is a folder");
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) CannotRead(path, Cause(errno));
    std::string bytes;
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    const int error = errno;
    std::fclose(f);
    if (failed) CannotRead(path, Cause(error));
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
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string ReplaceFileExtension(const std::string& path, const std::string& extension) {
    const std::size_t dot = ExtensionDot(path);
    return (dot == std::string::npos ? path : path.substr(0, dot)) + extension;
}

std::string FileNameStem(const std::string& path) {
    const std::size_t sep = path.find_last_of("/\\");
    const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace orbweave
