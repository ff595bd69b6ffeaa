#pragma once

#include <string>

// A step of a save or create, where a test makes the system call fail.
enum class SaveStep { CreateTemp, Write, FsyncFile, Rename, Link, FsyncFolder, Lock };

std::string stepName(SaveStep step);

// While alive, makes one step of every save fail: once (the first time the step is reached) or
// always. DiskFull (with step Write): the first write stores half its bytes, every later one fails
// with ENOSPC. Restores the real calls at the end.
class SaveFaults {
public:
    enum class Mode { Once, Always, DiskFull };

    SaveFaults(SaveStep step, Mode mode);
    ~SaveFaults();
    SaveFaults(const SaveFaults &) = delete;
    SaveFaults &operator=(const SaveFaults &) = delete;

    // How often the failing step was reached.
    int hits() const;
};
