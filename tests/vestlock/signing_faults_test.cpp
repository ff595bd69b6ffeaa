// Signed saves that fail at any one or two of their steps: the file holds the old version or the
// new one, and either verifies; no failure leaves a broken signature behind.
#include "save_faults.h"
#include "signing_fixture.h"

#include <gtest/gtest.h>

namespace {

struct SignedSave {
    const char *name;
    bool keyed;      // the handle has the issuer key attached
    bool fromSigned; // the file is signed before the save
    int32_t (*run)(int32_t handle);
    const char *passwordAfter;
};

const SignedSave kSaves[] = {
    {"keyed setvarnum", true, true, [](int32_t h) { return vl_setvarnum(h, 1, 22); }, "tulipcab"},
    {"keyed commit", true, true,
     [](int32_t h) {
         EXPECT_EQ(vl_begin(h), VL_OK);
         EXPECT_EQ(vl_setvarchar(h, 3, "changed"), VL_OK);
         EXPECT_EQ(vl_copyadd(h, VL_COPY_APPEND, 7), VL_OK);
         return vl_commit(h);
     },
     "tulipcab"},
    {"keyed rekey", true, true, [](int32_t h) { return vl_lfrekey(h, "new password", VL_KDF_MIN); }, "new password"},
    {"first signing", true, false, [](int32_t h) { return vl_sign(h); }, "tulipcab"},
    {"keyless usage field", false, true, [](int32_t h) { return vl_setvardate(h, 3, 1, 2, 2031); }, "tulipcab"},
};

TEST(SignedSaveFaults, AnyOneOrTwoFailingStepsLeaveAVerifyingFile)
{
    // Steps: 1 the lock, 2-6 the replacement (6: the folder sync after the rename), 7-11 putting the
    // old file back. Each fails alone, and the put-back steps also after a failed folder sync.
    std::vector<std::vector<int>> failures;
    for (int step = 1; step <= 11; ++step)
        failures.push_back({step});
    for (int step = 7; step <= 11; ++step)
        failures.push_back({6, step});
    TempFolder keys;
    const std::string publicKey = createKey(keys.file("issuer.key"));
    OpenKey key(keys.file("issuer.key"));
    int newVersions = 0;
    int oldVersions = 0;
    for (const SignedSave &save : kSaves) {
        for (const std::vector<int> &failing : failures) {
            TempFolder folder;
            const std::string path = createLicense(folder);
            OpenHandle handle(path);
            ASSERT_EQ(vl_copyadd(handle, VL_COPY_APPEND, 5), VL_OK);
            if (save.fromSigned) {
                ASSERT_EQ(vl_keyattach(handle, key), VL_OK);
                ASSERT_EQ(vl_sign(handle), VL_OK);
                if (!save.keyed) {
                    ASSERT_EQ(vl_keydetach(handle), VL_OK);
                }
            } else {
                ASSERT_EQ(vl_keyattach(handle, key), VL_OK);
            }
            const std::vector<uint8_t> old = readBytes(path);
            int32_t result;
            std::string trace;
            {
                SaveFaults faults(failing);
                result = save.run(handle);
                trace = faults.trace();
            }
            SCOPED_TRACE(std::string(save.name) + ": " + trace + "-> " + std::to_string(result));
            const bool saved = result == VL_OK || result == VL_ERR_NOT_DURABLE;
            if (saved) {
                ++newVersions;
                EXPECT_EQ(verifyFile(path, publicKey, save.passwordAfter), VL_OK);
            } else {
                ++oldVersions;
                EXPECT_EQ(readBytes(path), old);
                EXPECT_EQ(verifyFile(path, publicKey), save.fromSigned ? VL_OK : VL_ERR_NOT_SIGNED);
            }
            // The handle's view agrees, and it saves again.
            EXPECT_EQ(vl_verify(handle, publicKey.c_str()), VL_OK);
            EXPECT_EQ(vl_setvarnum(handle, 4, 99), VL_OK);
            EXPECT_EQ(verifyFile(path, publicKey, saved ? save.passwordAfter : "tulipcab"), VL_OK);
        }
    }
    EXPECT_GT(newVersions, 0);
    EXPECT_GT(oldVersions, 0);
}

} // namespace
