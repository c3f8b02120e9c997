// orbweave-cli (or its MPI launcher) started as a process of its own, for what only a
// process shows: how it answers signals, the limits of the process, its environment.
#pragma once

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orbweave::test {

struct SpawnOptions {
    std::vector<std::string> env; // "NAME=VALUE" set in the child
    rlim_t file_limit = 0;        // > 0: files of at most that many bytes (SIGXFSZ ignored)
    std::string out, err;         // files for standard output and error ("": /dev/null)
    std::vector<int> ignored;     // signals the program is started to ignore (as nohup does)

    SpawnOptions& Out(const std::string& file) { return out = file, *this; }
    SpawnOptions& Err(const std::string& file) { return err = file, *this; }
    SpawnOptions& Env(const std::string& setting) { return env.push_back(setting), *this; }
    SpawnOptions& FileLimit(rlim_t bytes) { return file_limit = bytes, *this; }
    SpawnOptions& Ignore(int signal) { return ignored.push_back(signal), *this; }
};

// Starts `program` with `args` (args[0] is the program's name as it sees it). Returns the
// child's pid (-1 when it could not be started).
inline pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
                   const SpawnOptions& o = {}) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    auto into = [](const std::string& file, int fd) {
        const int f =
            ::open(file.empty() ? "/dev/null" : file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (f >= 0) ::dup2(f, fd);
    };
    into(o.out, 1);
    into(o.err, 2);
    for (const std::string& e : o.env) {
        const std::size_t eq = e.find('=');
        ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    // Signals the test process ignores or blocks are not passed on to the program.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    for (int signal : o.ignored) std::signal(signal, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (o.file_limit > 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{o.file_limit, o.file_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// orbweave-cli --quiet with `args`.
inline pid_t SpawnCli(const std::vector<std::string>& args, const SpawnOptions& o = {}) {
    std::vector<std::string> all{ORBWEAVE_CLI_PATH, "--quiet"};
    all.insert(all.end(), args.begin(), args.end());
    return Spawn(ORBWEAVE_CLI_PATH, all, o);
}

// Waits for the process to end: its exit status, or minus the signal that ended it.
inline int WaitFor(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Polls `ready` until it holds or `seconds` have passed; whether it held.
inline bool WaitUntil(const std::function<bool()>& ready, double seconds = 120) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace orbweave::test
