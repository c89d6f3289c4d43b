#pragma once
// Writes that fail part-way, as on a full disk: a file-size limit carried by a
// child process, so the test process itself keeps none.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace tallomer::testing {

// Runs `body` in a child whose files cannot grow past `bytes`; the child's exit
// code is what `body` returns, and -1 stands for a child that did not exit.
inline int exit_code_with_file_size_limit(const std::function<int()>& body, rlim_t bytes = 4)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { bytes, bytes };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}
