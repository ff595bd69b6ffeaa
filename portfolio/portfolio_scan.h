#pragma once

#include "portfolio/license_keyring.h"
#include "portfolio/portfolio_store.h"

#include <functional>
#include <string>
#include <vector>

// A look at every watched folder: each "*.lf" file found (symbolic links are not followed, and
// skipped, whether they point inside a watched folder or out of it), read through the license
// session with the known keys and passwords unless its stamp shows it unchanged, and recorded; the history
// gets "found" for a new file ("issued" for one made after its folder was watched: newFileEvent),
// "changed outside" for a file whose values changed, "removed" for a file gone. License files are only read, never
// written.

struct ScanCounts {
    int added = 0;     // new files, opened
    int changed = 0;   // files whose values changed
    int unchanged = 0; // skipped by their stamp, or read again to the same values
    int locked = 0;
    int unreadable = 0;
    int damaged = 0;
    int missing = 0;     // files gone since the last scan
    int derivations = 0; // key derivations made: files of an identity already known cost none
    // The renewals a run cut short left pending, settled by this scan: those the files show done
    // (recorded as renewed) and those they do not.
    std::vector<std::string> renewedEarlier;
    std::vector<std::string> notRenewedEarlier;
    bool stopped = false; // stopped when asked, before every file was looked at
};

struct ScanOptions {
    bool full = false; // read every file again, whatever its stamp
    // Called after each file with the number done and the number found, on the scan's thread (the
    // files are read on another).
    std::function<void(int done, int total)> progress;
    // Asked before each file: true stops the scan there. What it read so far is recorded; no file
    // is taken for missing, since not every file was looked for.
    std::function<bool()> stopRequested;
};

// Scans and records what it found in the portfolio, without saving it; a scan that fails records
// nothing.
StoreOutcome scanPortfolio(Portfolio &portfolio, const ScanOptions &options, ScanCounts &counts);

// The stamp of path without following a link; false when it cannot be read.
bool readStamp(const std::string &path, FileStamp &stamp);

// Reads one license file with the keyring (what opened it before first) into record, whose path
// is set: status, problem and signature; values receives what an opened file holds, for
// recordValues to put into record (record's own texts and IDs are left empty).
void readLicense(LicenseKeyring &keyring, int64_t preferred, LicenseRecord &record, LicenseValues &values);
