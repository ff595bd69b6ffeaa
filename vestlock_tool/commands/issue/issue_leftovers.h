#pragma once

#include <string>
#include <string_view>
#include <vector>

// The process id in the name of an issuing draft (".NAME.PID-RANDOM.issuing") or of the library's
// temp file of one ("..NAME.PID-RANDOM.issuing.HEX.tmp"); 0 when the name is neither.
long issuingDraftOwner(std::string_view name);

// Removes the drafts, and their temp files, that a killed "vestlock issue" of an older version
// (which made each license under a draft name first) left in folder: those whose process no longer
// runs on this machine. A draft of a running issue is left alone. Returns the names removed.
std::vector<std::string> removeIssuingLeftovers(const std::string &folder);
