/*
 * Holds the mutable table of system calls a save goes through, which starts out as the real POSIX
 * calls. fsync fills both the file slot and the folder slot.
 */
#include "sys_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

namespace vestlock {

namespace {

// openat is variadic, so it cannot fill the fixed four-argument slot directly; this wrapper adapts
// it.
int realOpenat(int folder, const char *name, int flags, mode_t mode)
{
    return ::openat(folder, name, flags, mode);
}

const SysCalls kReal = {realOpenat, ::write, ::fsync, ::renameat, ::linkat, ::fsync, ::flock};
SysCalls current = kReal;

} // namespace

SysCalls &sysCalls()
{
    return current;
}

const SysCalls &realSysCalls()
{
    return kReal;
}

} // namespace vestlock
