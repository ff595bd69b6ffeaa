#pragma once

#include <sys/types.h>

namespace vestlock {

// The system calls a save makes, behind one table so that tests can make any step fail (once, or
// always, or with a short write) and check that the old file survives. Production code never
// changes the table.
struct SysCalls {
    int (*openat)(int folder, const char *name, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void *data, size_t size);
    int (*fsyncFile)(int fd);
    int (*renameat)(int folder, const char *from, int toFolder, const char *to);
    int (*linkat)(int folder, const char *from, int toFolder, const char *to, int flags);
    int (*fsyncFolder)(int fd);
    int (*flock)(int fd, int operation);
};

// The table in use; starts with the real calls.
SysCalls &sysCalls();

// The real calls, for tests that restore the table.
const SysCalls &realSysCalls();

} // namespace vestlock
