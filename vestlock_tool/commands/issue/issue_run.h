#pragma once

#include "vestlock_tool/option_parser.h"
#include "vestlock_tool/signing_options.h"

#include <string>

// What "vestlock issue" is asked to do.
struct IssueOptions {
    std::string dataFile; // the CSV table
    std::string outFolder;
    std::string templateFile; // JSON changes under every row; may be empty
    std::string nameColumn = "file";
    std::string passwordColumn; // empty: one password for all files
    int jobs = 0;               // 0: the number of cores
    KdfChoice kdf;
    bool dryRun = false;
    bool json = false;
    bool quiet = false;
    SecretChoice password;
    SigningOptions signing;
};

// Runs "vestlock issue": one new license file per row of the CSV table. Returns the exit status:
// 0 when every row was issued (or, with --dry-run, would be), 1 when any row or the input failed.
int runIssue(const IssueOptions &command);
