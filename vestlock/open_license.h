#pragma once

#include "file_header.h"
#include "license_contents.h"
#include "license_key.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vestlock {

// The writer's side of an open license file: its key, its contents and the version of the file on
// disk that this handle last read or wrote. Callers serialise access (the handle slot's mutex).
class OpenLicense {
public:
    // Reads, checks and decrypts the file. VL_OK or the code of the first failure.
    static int32_t open(const char *path, const char *password, std::unique_ptr<OpenLicense> &opened);

    LicenseContents &contents() { return contents_; }

    // Writes the current contents durably over the file; never throws. Refused with VL_ERR_CHANGED
    // when the file is no longer the version this handle knows, VL_ERR_NO_MEMORY when short of it.
    // On any failure the file on disk keeps its old bytes and the caller rolls its change of
    // contents() back.
    int32_t save();

private:
    OpenLicense() = default;

    std::string folder_;
    std::string name_;
    std::unique_ptr<LicenseKey> key_;
    FileHeader header_;
    std::vector<uint8_t> fileBytes_;
    LicenseContents contents_;
};

} // namespace vestlock
