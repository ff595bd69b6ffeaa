#pragma once

#include "command_line.h"

// Runs "vestlock issue": one new license file per row of the CSV table. Returns the exit status:
// 0 when every row was issued (or, with --dry-run, would be), 1 when any row or the input failed.
int runIssue(const Command &command);
