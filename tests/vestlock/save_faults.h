#pragma once

#include <string>
#include <vector>

// A step of a save or create, where a test makes the system call fail.
enum class SaveStep { CreateTemp, Write, FsyncFile, Rename, Link, FsyncFolder, Lock };

std::string stepName(SaveStep step);

// From now on in this process, creates find no unnamed files (O_TMPFILE), as on a file system that
// has none, and take their named temp file instead: for writers in forked children, which end
// with the process.
void refuseUnnamedFilesForGood();

// While alive, makes steps of every save fail. Restores the real calls at the end.
class SaveFaults {
public:
    enum class Mode { Once, Always, DiskFull };

    // One step fails: once (the first time the step is reached) or always, with error (0 for EIO,
    // or ENOLCK for Lock). DiskFull (with step Write): the first write stores half its bytes, every
    // later one fails with ENOSPC.
    SaveFaults(SaveStep step, Mode mode, int error = 0);

    // The calls at the given positions fail with EIO, counting every step reached from 1 on
    // (a save's first step, the lock, is call 1). With none given, nothing fails and the trace
    // shows the steps.
    explicit SaveFaults(std::vector<int> failingCalls);

    ~SaveFaults();
    SaveFaults(const SaveFaults &) = delete;
    SaveFaults &operator=(const SaveFaults &) = delete;

    // From now on, creates find no unnamed files (O_TMPFILE) on the file system, as on one that
    // has none, and take their named temp file instead. Not a step of its own.
    void refuseUnnamedFiles();

    // How often the failing step was reached (first constructor).
    int hits() const;

    // Every step reached so far, in order, with "!" after those made to fail.
    std::string trace() const;
};
