// Fuzz target for what reads untrusted bytes: the header parser and the payload decoders, of an
// unsigned file, a 1.2 signed file and a 1.3 file. The formats are canonical, so whatever they accept must write
// back to the very same bytes.
#include "vestlock/file_header.h"
#include "vestlock/license_signature.h"
#include "vestlock/payload_codec.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    vestlock::FileHeader header;
    if (vestlock::parseHeader(data, size, header) == VL_OK) {
        const auto written = header.bytes();
        if (!vestlock::kdfLimitsAccepted(header) || std::memcmp(written.data(), data, written.size()) != 0)
            std::abort();
    }

    vestlock::LicenseContents contents;
    if (vestlock::decodePayload(data, size, contents) == VL_OK) {
        const std::vector<uint8_t> written = vestlock::encodePayload(contents);
        if (written.size() != size || std::memcmp(written.data(), data, size) != 0)
            std::abort();
    }

    // A signed file of 1.2 and a file of 1.3 (signed, or holding computer codes). Without a key,
    // the signature read is written back as it is, in the format it was read from.
    for (const uint32_t version : {vestlock::kSignedFormatVersion, vestlock::kBindingFormatVersion}) {
        vestlock::LicenseContents read;
        if (vestlock::decodeFilePayload(version, data, size, read) != VL_OK)
            continue;
        uint32_t writtenVersion = 0;
        const std::vector<uint8_t> written = vestlock::encodeFilePayload({}, read, writtenVersion);
        if (writtenVersion != version || written.size() != size || std::memcmp(written.data(), data, size) != 0)
            std::abort();
    }
    return 0;
}
