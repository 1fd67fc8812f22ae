// A full disk for one call: the call runs in a child process whose files cannot grow beyond a
// given size, so that its writes past that size fail (EFBIG) as they would on a full disk.
#pragma once

#include <csignal>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// fn's answer, or nothing when the child did not end normally.
inline std::optional<bool> KxRunWithFileSizeLimit(rlim_t limitBytes, const std::function<bool()>& fn)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        // Past the limit a write then fails instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{limitBytes, limitBytes};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(3);
        ::_exit(fn() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return std::nullopt;
    return WEXITSTATUS(status) == 0;
}
