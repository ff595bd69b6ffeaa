// Fuzz target for what reads untrusted bytes: the header parser and the payload decoders, of an
// unsigned and of a signed file. The formats are canonical, so whatever they accept must write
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

    vestlock::LicenseContents signedContents;
    if (vestlock::decodeFilePayload(vestlock::kSignedFormatVersion, data, size, signedContents) == VL_OK) {
        uint32_t version = 0;
        // Without a key, the signature read is written back as it is.
        const std::vector<uint8_t> written = vestlock::encodeFilePayload({}, signedContents, version);
        if (version != vestlock::kSignedFormatVersion || written.size() != size ||
            std::memcmp(written.data(), data, size) != 0)
            std::abort();
    }
    return 0;
}
