/*
 * Runs a callable in a forked child under another user and groups, and hands its int32_t result
 * back to the parent through a pipe, with INT32_MIN for any failure.
 */
#include "other_user.h"

#include <cstdint>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

int32_t runAsUser(uid_t uid, gid_t gid, const std::vector<gid_t> &groups, const std::function<int32_t()> &call)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return INT32_MIN;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        int32_t result = INT32_MIN;
        // Groups and gid go before uid, because once uid drops root the process can no longer
        // change them.
        if (::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0)
            result = call();
        const bool sent = ::write(pipeFds[1], &result, sizeof result) == sizeof result;
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeFds[1]);
    int32_t result = INT32_MIN;
    if (child < 0 || ::read(pipeFds[0], &result, sizeof result) != sizeof result)
        result = INT32_MIN;
    ::close(pipeFds[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return result;
}
