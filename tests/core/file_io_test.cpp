#include "core/errors.h"
#include "core/file_io.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orbweave;
namespace fs = std::filesystem;

namespace {

class FileIoTest : public ::testing::Test {
protected:
    test::TempFolder dir{"file_io"};

    void SetUp() override { fs::create_directories(dir.path()); }

    static std::string Content(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Every entry below the folder, relative, sorted: what a write left behind.
    std::vector<std::string> Tree() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            names.push_back(e.path().lexically_relative(dir.path()).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static mode_t Mode(const std::string& path) {
        struct stat s {};
        EXPECT_EQ(::stat(path.c_str(), &s), 0) << path;
        return s.st_mode & 07777;
    }
};

// The message of the OrbError `write` raises, or a failure when it raises none.
template <class F> std::string ErrorOf(F&& write) {
    try {
        write();
    } catch (const OrbError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no error";
    return {};
}

// A write that the file system stops part-way (the file-size limit of the process) keeps
// the file that was there and leaves no temporary file, nor the folders made for it.
// A writer that truncates the target and writes into it fails here.
TEST_F(FileIoTest, WriteStoppedPartWayKeepsTheOldFile) {
    const std::string good = dir / "good.dbl";
    const std::string fresh = dir / "fresh/deeper/big.dbl";
    Put(good, "the old content");
    const std::string big(1 << 20, 'x');

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Beyond 64 KiB a write fails with EFBIG instead of killing the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 << 10, 64 << 10};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
        int status = 0;
        for (const std::string& path : {good, fresh}) {
            try {
                WriteFileAtomically(path, big);
                status |= 1; // no error
            } catch (const OrbError& e) {
                if (std::string(e.what()) != "cannot write file: " + path + " (File too large)")
                    status |= 2;
            } catch (...) {
                status |= 4;
            }
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the writer was killed";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error, 2: another message, 4: another error";
    EXPECT_EQ(Content(good), "the old content");
    EXPECT_EQ(Tree(), std::vector<std::string>{"good.dbl"});

    // Without the limit the same write replaces the file.
    WriteFileAtomically(good, big);
    EXPECT_EQ(Content(good), big);
    EXPECT_EQ(Tree(), std::vector<std::string>{"good.dbl"});
}

// A path that cannot be a file raises the error naming it and why, and changes nothing
// on disk: no temporary file, no folder made on the way.
TEST_F(FileIoTest, UnwritablePathsNameTheCauseAndLeaveNothing) {
    Put(dir / "plain", "x");
    fs::create_directories(dir.path() / "sub");
    fs::create_symlink("loop", dir.path() / "loop");
    struct Case {
        const char* what;
        std::string path;
        const char* cause;
    };
    const Case cases[] = {
        {"folder part is a file", dir / "plain/out.dbl", "Not a directory"},
        {"deeper below a file", dir / "plain/a/b/out.dbl", "Not a directory"},
        {"path is a folder", dir / "sub", "Is a directory"},
        {"path ends in a separator", dir / "new/", "Is a directory"},
        {"new folders, then a folder", dir / "new/more/.", "Is a directory"},
        {"link to itself", dir / "loop", "Too many levels of symbolic links"},
    };
    const std::vector<std::string> before = Tree();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ErrorOf([&] { WriteFileAtomically(c.path, "data"); }),
                  "cannot write file: " + c.path + " (" + c.cause + ")");
        EXPECT_EQ(ErrorOf([&] { WriteTextLines(c.path, {"a"}); }),
                  "cannot write file: " + c.path + " (" + c.cause + ")");
        EXPECT_EQ(Tree(), before);
    }
}

// A new file gets the permissions any new file gets (0666 less the umask), not the 0600
// of a private temporary file; an existing file keeps its own mode.
TEST_F(FileIoTest, PermissionsOfNewAndExistingFiles) {
    const mode_t saved = ::umask(0);
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{002}}) {
        ::umask(mask);
        const std::string path = dir / ("new" + std::to_string(mask));
        WriteFileAtomically(path, "n");
        EXPECT_EQ(Mode(path), 0666 & ~mask) << "umask " << mask;
    }
    ::umask(022);
    const std::string kept = dir / "kept";
    Put(kept, "old");
    for (const mode_t mode : {mode_t{0604}, mode_t{0640}, mode_t{0444}}) {
        ASSERT_EQ(::chmod(kept.c_str(), mode), 0);
        WriteFileAtomically(kept, "new");
        EXPECT_EQ(Mode(kept), mode);
        EXPECT_EQ(Content(kept), "new");
    }
    ::umask(saved);
}

// A name of the longest length a folder allows still writes: the temporary file beside it
// must not need a longer name.
TEST_F(FileIoTest, NameAtTheLengthLimitWrites) {
    const std::string name(255, 'n');
    WriteFileAtomically(dir / name, "first");
    WriteFileAtomically(dir / name, "second");
    EXPECT_EQ(Content(dir / name), "second");
    EXPECT_EQ(Tree(), std::vector<std::string>{name});
}

// Writing through a symbolic link replaces what it points to; the link stays.
TEST_F(FileIoTest, SymbolicLinkStaysALink) {
    fs::create_directories(dir.path() / "real");
    Put(dir / "real/data.dbl", "old");
    fs::create_symlink("real/data.dbl", dir.path() / "link.dbl");
    WriteFileAtomically(dir / "link.dbl", "new");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.dbl"));
    EXPECT_EQ(Content(dir / "real/data.dbl"), "new");
    EXPECT_EQ(Tree(), (std::vector<std::string>{"link.dbl", "real", "real/data.dbl"}));
}

// A set of files is written whole or not at all: a file that cannot be made, or one that
// cannot be put in place, takes the set's other files with it (also those already in
// place) and leaves no temporary file; the error names that file and the cause.
TEST_F(FileIoTest, FileSetsAreAllOrNothing) {
    Put(dir / "old.dbl", "old");
    fs::create_directories(dir.path() / "taken.mpi");
    const std::vector<std::string> before = Tree();
    {
        FileSet set;
        set.Add(dir / "old.dbl", "new");
        set.Add(dir / "new/deeper/more.int", "more");
        try {
            set.Add(dir / "taken.mpi", "x");
            ADD_FAILURE() << "a folder was taken for a file";
        } catch (const FileWriteError& e) {
            EXPECT_EQ(e.path(), dir / "taken.mpi");
            EXPECT_EQ(std::string(e.what()),
                      "cannot write file: " + (dir / "taken.mpi") + " (Is a directory)");
        }
    }
    EXPECT_EQ(Tree(), before) << "no temporary file, no folder made for the set";
    EXPECT_EQ(Content(dir / "old.dbl"), "old");

    // Put in place in the order added; the second target has become a folder meanwhile.
    {
        FileSet set;
        set.Add(dir / "a.dbl", "a");
        set.Add(dir / "b.mpi", "b");
        fs::create_directories(dir.path() / "b.mpi/inside");
        EXPECT_EQ(ErrorOf([&] { set.Commit(); }),
                  "cannot write file: " + (dir / "b.mpi") + " (Is a directory)");
    }
    EXPECT_FALSE(fs::exists(dir.path() / "a.dbl")) << "the file already in place goes with the set";
    fs::remove_all(dir.path() / "b.mpi");
    EXPECT_EQ(Tree(), before);

    // Not committed: nothing. Committed: every file.
    {
        FileSet set;
        set.Add(dir / "c.dbl", "c");
    }
    EXPECT_EQ(Tree(), before);
    FileSet set;
    set.Add(dir / "c.dbl", {"c", "", "d"});
    set.Add(dir / "old.dbl", "new");
    set.Commit();
    EXPECT_EQ(Content(dir / "c.dbl"), "cd");
    EXPECT_EQ(Content(dir / "old.dbl"), "new");
}

// Two writers of the same set into one folder at once: every write goes through, and the
// set found there (read under the folder lock the writers take) always comes from one
// writer, never its matrix with the other's text.
TEST_F(FileIoTest, ConcurrentSetsNeverMix) {
    constexpr int kRounds = 40;
    std::atomic<int> running{2};
    std::string errors[2];
    auto writer = [&](int id) {
        const std::string big(1 << 17, static_cast<char>('a' + id));
        try {
            for (int k = 0; k < kRounds; ++k) {
                FileSet set;
                set.Add(dir / "m.sm", big);
                set.Add(dir / "m.txt", std::string(1, static_cast<char>('a' + id)));
                set.Commit();
            }
        } catch (const std::exception& e) {
            errors[id] = e.what();
        }
        --running;
    };
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    std::thread a(writer, 0), b(writer, 1);
    int mixed = 0, seen = 0;
    for (bool last = false; !last;) {
        last = running == 0; // one more look after both have ended
        EXPECT_EQ(::flock(folder, LOCK_SH), 0);
        if (fs::exists(dir.path() / "m.txt")) {
            const std::string sm = Content(dir / "m.sm"), txt = Content(dir / "m.txt");
            ++seen;
            if (sm.size() != (1u << 17) || txt.size() != 1 ||
                sm.find_first_not_of(txt[0]) != std::string::npos)
                ++mixed;
        }
        ::flock(folder, LOCK_UN);
    }
    ::close(folder);
    a.join();
    b.join();
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    EXPECT_EQ(mixed, 0) << "of " << seen << " looks";
    EXPECT_EQ(Tree(), (std::vector<std::string>{"m.sm", "m.txt"})) << "no temporary file left";
}

// A target is checked before a long run: a folder that is missing, a file in the way of
// the folder, a folder at the target, and a writable place (which stays as it was).
TEST_F(FileIoTest, WritableTargetsAreCheckedWithoutATrace) {
    Put(dir / "plain", "x");
    fs::create_directories(dir.path() / "sub");
    const std::pair<std::string, const char*> refused[] = {
        {dir / "missing/x.mdf", "No such file or directory"},
        {dir / "plain/x.mdf", "Not a directory"},
        {dir / "sub", "Is a directory"},
        {dir / "new/", "Is a directory"},
    };
    const std::vector<std::string> before = Tree();
    for (const auto& [path, cause] : refused) {
        const std::string target = path; // a lambda may not capture a structured binding
        EXPECT_EQ(ErrorOf([&] { CheckWritable(target); }),
                  "cannot write file: " + path + " (" + cause + ")");
    }
    CheckWritable(dir / "x.mdf");
    CheckWritable(dir / "plain");
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(Content(dir / "plain"), "x");
}

// Only plain files are read: a folder, a pipe or a device is refused at once (a pipe
// without a writer would block, /dev/zero would never end).
TEST_F(FileIoTest, ReadRefusesWhatIsNotAPlainFile) {
    fs::create_directories(dir.path() / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const std::pair<std::string, const char*> cases[] = {
        {dir / "missing", "No such file or directory"},
        {dir / "folder", "it is a folder"},
        {dir / "folder/", "it is a folder"},
        {dir / "pipe", "it is not a regular file"},
        {"/dev/zero", "it is not a regular file"},
        {dir / "missing/below", "No such file or directory"},
    };
    for (const auto& [path, cause] : cases) {
        SCOPED_TRACE(path);
        const std::string expected = "cannot read file: " + path + " (" + cause + ")";
        const std::string file = path; // a lambda may not capture a structured binding
        EXPECT_EQ(ErrorOf([&] { ReadFileBytes(file); }), expected);
        EXPECT_EQ(ErrorOf([&] { ReadTextLines(file); }), expected);
    }
}

TEST_F(FileIoTest, TextLinesEndInCrLfAndReadEveryEnd) {
    WriteTextLines(dir / "t.txt", {"a", "", "b c"});
    EXPECT_EQ(Content(dir / "t.txt"), "a\r\n\r\nb c\r\n");
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"a\r\n\r\nb c\r\n", {"a", "", "b c"}},
        {"a\nb\r\nc", {"a", "b", "c"}},
        {"a\r\r\n", {"a\r"}}, // one CR belongs to the line end
        {"\r\n", {""}},
        {"", {}},
    };
    for (const auto& [text, lines] : cases) {
        Put(dir / "t.txt", text);
        EXPECT_EQ(ReadTextLines(dir / "t.txt"), lines) << text;
    }
}

// Names in settings lines: quoted when they hold a blank (or start with a quote), read
// back whole with the rest of the line after them; old bare names read as before.
TEST(FileNameWords, QuotedNamesReadBack) {
    const std::pair<std::string, std::string> cases[] = {
        {"ring", "ring"},
        {"my coil", "\"my coil\""},
        {" lead and trail ", "\" lead and trail \""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"odd", "\"\"\"odd\""},
        {"in\"side", "in\"side"},
    };
    for (const auto& [name, word] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(QuoteFileName(name), word);
        const std::string line = "cnl  " + word + " sz:90";
        std::string read;
        const std::size_t end = ReadQuotedFileName(line, 3, read);
        EXPECT_EQ(read, name);
        EXPECT_EQ(line.substr(end), " sz:90");
    }
    // Bare words, an unclosed quote, nothing left.
    std::string read;
    EXPECT_EQ(ReadQuotedFileName("cnl ring", 3, read), 8u);
    EXPECT_EQ(read, "ring");
    EXPECT_EQ(ReadQuotedFileName("cnl \"my coil", 3, read), 7u);
    EXPECT_EQ(read, "\"my");
    EXPECT_EQ(ReadQuotedFileName("cnl   ", 3, read), std::string::npos);
}

TEST(FileNames, ExtensionIsReplacedInTheNameOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/ring.cnl", "/a/b/ring.dbl"},
        {"/a.b/ring", "/a.b/ring.dbl"},
        {"C:\\d.v\\ring", "C:\\d.v\\ring.dbl"},
        {"x.tar.gz", "x.tar.dbl"},
        {".hidden", ".hidden.dbl"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(ReplaceFileExtension(in, ".dbl"), out) << in;
}

} // namespace
