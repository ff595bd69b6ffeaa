#pragma once

#include "portfolio/store_outcome.h"

#include <cstdint>
#include <string>
#include <vector>

// The portfolio's own durable writer, with the steps the license library's saves take: the bytes go
// to a hidden temp file beside the target (mode 0600, O_EXCL), which is synced, then renamed over
// the target (or, for a new file, linked to its name, which fails when the name is taken), and the
// folder is synced. A failure leaves the old file byte for byte and no temp file.

enum class WriteMode { Replace, CreateOnly };

StoreOutcome writeDurably(const std::string &path, const std::vector<uint8_t> &bytes, WriteMode mode);

// The whole file; NotFound when there is none.
StoreOutcome readWholeFile(const std::string &path, std::vector<uint8_t> &bytes);

// The system's words for errno, with the file's name first.
StoreOutcome systemFailure(const std::string &what, int error);
