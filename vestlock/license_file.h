#pragma once

#include "durable_write.h"
#include "file_header.h"
#include "license_contents.h"
#include "license_key.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vestlock {

// Splits a path into its folder ("." when it has none) and its file name.
void splitPath(const std::string &path, std::string &folder, std::string &name);

// Reads a whole license file and tells which file it read. VL_OK, VL_ERR_OPEN, or for a file
// larger than any license file can be the code its header gives (VL_ERR_NOT_LICENSE...) and
// otherwise VL_ERR_DAMAGED. Without followLink, a symbolic link under path gives VL_ERR_OPEN.
int32_t readLicenseFile(const std::string &path, std::vector<uint8_t> &bytes, FileIdentity &identity,
                        bool followLink = true);

// Creates a license file holding contents in one durable save, with the key strength of a
// VL_KDF_* value. Like vl_lfcreate: never replaces a file and leaves nothing behind on failure.
// Test fixtures and benchmarks use it to make large files without one save per computer ID.
// VL_ERR_TOO_LONG or VL_ERR_ARGUMENT for a text that could not be stored (over 50 bytes, or
// holding a NUL), VL_ERR_TOO_MANY for a list beyond kMaxComputerIds.
int32_t writeLicenseFile(const std::string &path, const char *password, int32_t strength,
                         const LicenseContents &contents);

// What writeLicenseFile made, for a caller that goes on with the new file without deriving the
// key a second time.
struct WrittenLicense {
    FileHeader header;
    std::unique_ptr<LicenseKey> key;
    std::vector<uint8_t> bytes;
    FileIdentity identity;
};

// writeLicenseFile, handing back the header, key and bytes of the file on success.
int32_t writeLicenseFile(const std::string &path, const char *password, int32_t strength,
                         const LicenseContents &contents, WrittenLicense &written);

} // namespace vestlock
