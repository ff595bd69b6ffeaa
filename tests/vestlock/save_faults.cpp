/*
 * Fault injection for the library's saves and creates: SaveFaults replaces the shared system-call
 * table from sysCalls() with wrappers that forward to realSysCalls() unless the current step is
 * picked to fail. Except for writes in disk-full mode, each wrapper asks fails(), which counts
 * every step reached, appends it to a trace and decides either by step and mode (once or always)
 * or by the call's position among all steps. All settings live in file-level globals. Each
 * construction resets the counters and installs the wrappers, so a second live SaveFaults would
 * overwrite the first's settings; destruction puts the real calls back.
 */
#include "save_faults.h"

#include "vestlock/sys_calls.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>

using vestlock::realSysCalls;
using vestlock::sysCalls;

namespace {

// The step a step-based SaveFaults makes fail; it is not read when failing by position.
SaveStep failingStep;
bool failingByPosition; // failingPositions decide, and none may be given
bool failAlways;
bool diskIsFull;
bool noUnnamedFiles;
// errno to set on a forced failure; 0 lets fails() pick ENOLCK for Lock and EIO for every other
// step.
int failError;
// In Once and Always mode, how often the failing step was reached; in DiskFull mode, how many
// writes were made.
int stepHits;
std::vector<int> failingPositions;
// Position of the latest step among all steps reached since installation, counted from 1.
int callsReached;
std::string reached;

// True when this call of step must fail.
bool fails(SaveStep step)
{
    // Saves on several threads reach their steps at once.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    ++callsReached;
    // The trace reads as step names, each followed by "! " when made to fail or " " otherwise,
    // e.g. "Lock CreateTemp! ".
    reached += stepName(step);
    bool failing;
    if (failingByPosition) {
        failing = std::find(failingPositions.begin(), failingPositions.end(), callsReached) != failingPositions.end();
    } else {
        if (step == failingStep)
            ++stepHits;
        // In Once mode only the first hit fails: a second Write with stepHits at 2 goes through.
        failing = step == failingStep && (failAlways || stepHits == 1);
    }
    reached += failing ? "! " : " ";
    if (failing)
        errno = failError != 0 ? failError : step == SaveStep::Lock ? ENOLCK : EIO;
    return failing;
}

// Refuses an unnamed file (O_TMPFILE) as a file system without them does.
bool refusedAsUnnamed(int flags)
{
    // O_TMPFILE shares bits with O_DIRECTORY on Linux, so every one of its bits must be set; a
    // plain O_DIRECTORY open is not refused.
    if ((flags & O_TMPFILE) != O_TMPFILE)
        return false;
    errno = EOPNOTSUPP;
    return true;
}

int openatWithoutUnnamedFiles(int folder, const char *name, int flags, mode_t mode)
{
    return refusedAsUnnamed(flags) ? -1 : realSysCalls().openat(folder, name, flags, mode);
}

int faultyOpenat(int folder, const char *name, int flags, mode_t mode)
{
    // The refusal comes before fails(), so it is neither counted as a step nor written to the
    // trace.
    if (noUnnamedFiles && refusedAsUnnamed(flags))
        return -1;
    return fails(SaveStep::CreateTemp) ? -1 : realSysCalls().openat(folder, name, flags, mode);
}

ssize_t faultyWrite(int fd, const void *data, size_t size)
{
    if (diskIsFull) {
        // The first write of 2 bytes or more stores only half of them, e.g. 7 of 15; every write
        // after it, and any write under 2 bytes, fails with ENOSPC. These writes never go through
        // fails().
        if (++stepHits > 1 || size < 2) {
            errno = ENOSPC;
            return -1;
        }
        return realSysCalls().write(fd, data, size / 2);
    }
    return fails(SaveStep::Write) ? -1 : realSysCalls().write(fd, data, size);
}

int faultyFsyncFile(int fd)
{
    return fails(SaveStep::FsyncFile) ? -1 : realSysCalls().fsyncFile(fd);
}

int faultyRenameat(int folder, const char *from, int toFolder, const char *to)
{
    return fails(SaveStep::Rename) ? -1 : realSysCalls().renameat(folder, from, toFolder, to);
}

int faultyLinkat(int folder, const char *from, int toFolder, const char *to, int flags)
{
    return fails(SaveStep::Link) ? -1 : realSysCalls().linkat(folder, from, toFolder, to, flags);
}

int faultyFsyncFolder(int fd)
{
    return fails(SaveStep::FsyncFolder) ? -1 : realSysCalls().fsyncFolder(fd);
}

int faultyFlock(int fd, int operation)
{
    return fails(SaveStep::Lock) ? -1 : realSysCalls().flock(fd, operation);
}

void installFaultyCalls()
{
    stepHits = 0;
    noUnnamedFiles = false;
    callsReached = 0;
    reached.clear();
    // The entries are listed in the call table's own order; each forwards to the matching real
    // call unless made to fail.
    sysCalls() = {faultyOpenat, faultyWrite,       faultyFsyncFile, faultyRenameat,
                  faultyLinkat, faultyFsyncFolder, faultyFlock};
}

} // namespace

std::string stepName(SaveStep step)
{
    switch (step) {
    case SaveStep::CreateTemp:
        return "CreateTemp";
    case SaveStep::Write:
        return "Write";
    case SaveStep::FsyncFile:
        return "FsyncFile";
    case SaveStep::Rename:
        return "Rename";
    case SaveStep::Link:
        return "Link";
    case SaveStep::FsyncFolder:
        return "FsyncFolder";
    case SaveStep::Lock:
        return "Lock";
    }
    return "?";
}

SaveFaults::SaveFaults(SaveStep step, Mode mode, int error)
{
    failingStep = step;
    failAlways = mode != Mode::Once;
    diskIsFull = mode == Mode::DiskFull;
    failError = error;
    failingPositions.clear();
    failingByPosition = false;
    installFaultyCalls();
}

// failingStep and failAlways keep earlier values here; failingByPosition makes fails() ignore
// them.
SaveFaults::SaveFaults(std::vector<int> failingCalls)
{
    failingByPosition = true;
    diskIsFull = false;
    failError = 0;
    failingPositions = std::move(failingCalls);
    installFaultyCalls();
}

SaveFaults::~SaveFaults()
{
    // Assigns the whole real table, which also drops an openat set by refuseUnnamedFilesForGood.
    sysCalls() = realSysCalls();
    failingPositions.clear();
}

void refuseUnnamedFilesForGood()
{
    // Only openat is replaced, so the other calls stay whatever the table holds.
    sysCalls().openat = openatWithoutUnnamedFiles;
}

void SaveFaults::refuseUnnamedFiles()
{
    noUnnamedFiles = true;
}

int SaveFaults::hits() const
{
    return stepHits;
}

std::string SaveFaults::trace() const
{
    return reached;
}
