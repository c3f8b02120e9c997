// A full disk for a test: code run in a child process whose files cannot grow beyond a
// limit (the process's file-size limit, with SIGXFSZ ignored, so that a write beyond it
// fails with EFBIG, "File too large", as a write on a full disk fails with ENOSPC).
#pragma once

#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orbweave::test {

// Runs `body` in a child process limited to files of `bytes`; returns the child's exit
// status (body's result; 120 when the limit could not be set, 121 when body threw), or
// minus the number of the signal that ended it. The child uses no worker pool: a forked
// process has only the thread that forked.
inline int WithFileSizeLimit(rlim_t bytes, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return 119;
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(120);
        int status = 121;
        try {
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return 118;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

} // namespace orbweave::test
