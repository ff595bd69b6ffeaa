// Computer codes: this computer's code and its text, read back as people type it and refused when
// mistyped; a license authorizing computers by code beside its ID list, the codes going with their
// IDs, covered by a signature; and vl_checkcomputer's every answer.
#include "save_faults.h"
#include "signing_fixture.h"

#include "vestlock/computer_code.h"
#include "vestlock/license_contents.h"
#include "vestlock/machine_id.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vestlock::ComputerCode;

// Thirty characters, inside the 16 to 64 that
// ArgumentsAndAMissingIdentityAreRefusedWithTheOutputsUntouched shows accepted.
const char *const kAppKey = "quillmark application key 7f3a";
const char *const kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// While alive, this computer's machine identity is the one given (32 hexadecimal digits).
class MachineIdentity {
public:
    // Writes hex, with no line end, to a file in its own temporary folder and points
    // vestlock::machineIdFile there; folder_ exists before the body runs and is removed only after
    // the destructor has pointed the library back at "/etc/machine-id".
    explicit MachineIdentity(const std::string &hex = "8f1c0e5a3b7d49e2a6c4f0b1d2e3f405")
    {
        const std::string path = folder_.file("machine-id");
        writeBytes(path, std::vector<uint8_t>(hex.begin(), hex.end()));
        vestlock::machineIdFile() = path;
    }
    ~MachineIdentity() { vestlock::machineIdFile() = "/etc/machine-id"; }
    MachineIdentity(const MachineIdentity &) = delete;
    MachineIdentity &operator=(const MachineIdentity &) = delete;

private:
    TempFolder folder_;
};

// The buffer holds VL_COMPUTER_CODE_SIZE - 1 characters and the terminating zero, as the first
// test's size check shows.
std::string textOf(const ComputerCode &code)
{
    char text[VL_COMPUTER_CODE_SIZE];
    vestlock::writeComputerCodeText(code, text);
    return text;
}

// Every binding byte is set to fill, so codes of one ID can still differ: codeOf(500, 1) and
// codeOf(500, 2) stand for two computers.
ComputerCode codeOf(int32_t id, uint8_t fill)
{
    ComputerCode code;
    code.id = id;
    code.binding.fill(fill);
    return code;
}

// A failing call fails the test and gives "", the buffer's starting text, since a refused call
// writes nothing.
std::string machineCode(const char *appKey = kAppKey)
{
    char code[VL_COMPUTER_CODE_SIZE] = "";
    EXPECT_EQ(vl_machinecode(appKey, code), VL_OK);
    return code;
}

int32_t machineId(const char *appKey = kAppKey)
{
    int32_t id = 0;
    EXPECT_EQ(vl_machineid(appKey, &id), VL_OK);
    return id;
}

// Only the status is kept; the ID read is dropped.
int32_t parsed(const std::string &text)
{
    int32_t id = 0;
    return vl_codeparse(text.c_str(), &id);
}

std::vector<std::string> codesOf(int32_t handle)
{
    // Positions run from 1 to count; a failing count leaves -1 and the loop reads nothing.
    int32_t count = -1;
    EXPECT_EQ(vl_codecount(handle, &count), VL_OK);
    std::vector<std::string> codes;
    for (int32_t position = 1; position <= count; ++position) {
        char code[VL_COMPUTER_CODE_SIZE] = "";
        EXPECT_EQ(vl_codeget(handle, position, code), VL_OK);
        codes.push_back(code);
    }
    return codes;
}

TEST(ComputerCode, ThisComputersCodeCarriesItsIdAndABindingOfItsOwn)
{
    MachineIdentity identity;
    const std::string code = machineCode();
    ASSERT_EQ(code.size(), VL_COMPUTER_CODE_SIZE - 1u);
    EXPECT_EQ(code.compare(0, 5, "VLC1-"), 0);
    // After "VLC1-" come groups of five symbols joined by dashes: (at - 5) % 6 is 5 at the dash
    // after each group, at 10 and 16 for the first two.
    for (size_t at = 5; at < code.size(); ++at) {
        if ((at - 5) % 6 == 5)
            EXPECT_EQ(code[at], '-') << at;
        else
            EXPECT_NE(std::strchr(kAlphabet, code[at]), nullptr) << at;
    }
    int32_t id = 0;
    ASSERT_EQ(vl_codeparse(code.c_str(), &id), VL_OK);
    EXPECT_EQ(id, machineId());
    EXPECT_EQ(machineCode(), code) << "the same on every call";

    // The binding is not the hash the ID is cut from: it shares nothing with it.
    ComputerCode read;
    ASSERT_TRUE(vestlock::parseComputerCodeText(code.c_str(), read));
    const unsigned char identityBytes[16] = {0x8f, 0x1c, 0x0e, 0x5a, 0x3b, 0x7d, 0x49, 0xe2,
                                             0xa6, 0xc4, 0xf0, 0xb1, 0xd2, 0xe3, 0xf4, 0x05};
    // libsodium's keyed generic hash (BLAKE2b) of the identity bytes with the application key as
    // key, 16 bytes long; the binding must differ from it in its first 4 bytes and as a whole.
    unsigned char idHash[16];
    crypto_generichash(idHash, sizeof idHash, identityBytes, sizeof identityBytes,
                       reinterpret_cast<const unsigned char *>(kAppKey), std::strlen(kAppKey));
    EXPECT_NE(std::memcmp(idHash, read.binding.data(), 4), 0);
    EXPECT_NE(std::memcmp(idHash, read.binding.data(), sizeof idHash), 0);

    // Another application key or another computer gives another code.
    EXPECT_NE(machineCode("another application's key"), code);
    {
        MachineIdentity other("0123456789abcdef0123456789abcdef");
        EXPECT_NE(machineCode(), code);
    }

    // Codes of any value read back as written.
    for (const ComputerCode &value :
         {codeOf(0, 0), codeOf(-1, 0xff), codeOf(INT32_MIN, 0x80), codeOf(INT32_MAX, 0x01), codeOf(123456789, 0x5a)}) {
        // The values cover both ends of int32_t, -1 and 0, with fills of all zeros, all ones, only
        // the top bit and mixed bits; each must read back equal through parseComputerCodeText and
        // vl_codeparse alike.
        ComputerCode back;
        ASSERT_TRUE(vestlock::parseComputerCodeText(textOf(value).c_str(), back)) << textOf(value);
        EXPECT_EQ(back, value) << textOf(value);
        ASSERT_EQ(vl_codeparse(textOf(value).c_str(), &id), VL_OK);
        EXPECT_EQ(id, value.id);
    }
}

TEST(ComputerCode, ArgumentsAndAMissingIdentityAreRefusedWithTheOutputsUntouched)
{
    // A marker that shows each refused call wrote nothing into the output.
    char code[VL_COMPUTER_CODE_SIZE] = "untouched";
    // Keys of 15 and 65 characters are refused while 16 and 64 are accepted, pinning the accepted
    // length to 16 through 64.
    const std::string shortKey(15, 'k'), longKey(65, 'k'), shortest(16, 'k'), longest(64, 'k');
    {
        MachineIdentity identity;
        EXPECT_EQ(vl_machinecode(nullptr, code), VL_ERR_ARGUMENT);
        EXPECT_EQ(vl_machinecode(kAppKey, nullptr), VL_ERR_ARGUMENT);
        EXPECT_EQ(vl_machinecode(shortKey.c_str(), code), VL_ERR_ARGUMENT);
        EXPECT_EQ(vl_machinecode(longKey.c_str(), code), VL_ERR_ARGUMENT);
        EXPECT_STREQ(code, "untouched");
        EXPECT_EQ(parsed(machineCode(shortest.c_str())), VL_OK);
        EXPECT_EQ(parsed(machineCode(longest.c_str())), VL_OK);
    }
    // Each text is refused as an identity: empty, not hex and with a line end, all zeros, one
    // digit short, and 32 characters that are not hex digits.
    for (const std::string &broken : {std::string(), std::string("uninitialized\n"), std::string(32, '0'),
                                      std::string(31, 'a'), std::string(32, 'g')}) {
        MachineIdentity identity(broken);
        EXPECT_EQ(vl_machinecode(kAppKey, code), VL_ERR_NO_MACHINE_ID) << broken;
        EXPECT_STREQ(code, "untouched");
    }
    // 77 shows a refused parse leaves the ID as it was; a missing output is an argument error, a
    // missing text a malformed code.
    int32_t id = 77;
    EXPECT_EQ(vl_codeparse(textOf(codeOf(1, 1)).c_str(), nullptr), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_codeparse(nullptr, &id), VL_ERR_MALFORMED_CODE);
    EXPECT_EQ(vl_codeparse("VLC1-", &id), VL_ERR_MALFORMED_CODE);
    EXPECT_EQ(id, 77);
}

TEST(ComputerCode, TypingErrorsAreCaught)
{
    // A code whose text has every kind of symbol in it, and one of this computer.
    MachineIdentity identity;
    // Each code is changed in every way one slip could change it and every result must be refused,
    // so its text's checks catch any one substituted symbol and any swap of two different
    // neighbours.
    for (const std::string &code : {textOf(codeOf(0x1234abcd, 0x6b)), machineCode()}) {
        SCOPED_TRACE(code);
        ASSERT_EQ(parsed(code), VL_OK);
        std::vector<std::string> mistyped;
        // Dashes are not replaced; every other position, the prefix's included, takes each other
        // alphabet symbol and then each foreign character.
        for (size_t at = 0; at < code.size(); ++at) {
            if (code[at] == '-')
                continue;
            for (const char *typed = kAlphabet; *typed != '\0'; ++typed) {
                if (*typed == code[at] || (at == 3 && *typed == '1'))
                    continue;
                std::string text = code;
                text[at] = *typed;
                mistyped.push_back(text);
            }
            // Characters outside the alphabet: U in both cases, punctuation, the DEL control
            // character and a byte above 0x7F.
            for (char foreign : {'U', 'u', '_', '.', '*', '\x7f', '\xc3'}) {
                std::string text = code;
                text[at] = foreign;
                mistyped.push_back(text);
            }
        }
        // Neighbours swapped, across a dash too.
        std::string symbols;
        // The symbols after the prefix, dashes removed; the swapped and shortened texts are
        // written without dashes, which ReadsAsPeopleTypeIt shows are read as well.
        for (size_t at = 5; at < code.size(); ++at) {
            if (code[at] != '-')
                symbols += code[at];
        }
        for (size_t at = 0; at + 1 < symbols.size(); ++at) {
            // Swapping two equal symbols gives the same valid text back.
            if (symbols[at] == symbols[at + 1])
                continue;
            std::string swapped = symbols;
            std::swap(swapped[at], swapped[at + 1]);
            mistyped.push_back("VLC1-" + swapped);
        }
        // Cut short anywhere, a symbol left out or one too many.
        for (size_t length = 0; length < code.size(); ++length)
            mistyped.push_back(code.substr(0, length));
        for (size_t at = 0; at < symbols.size(); ++at)
            mistyped.push_back("VLC1-" + symbols.substr(0, at) + symbols.substr(at + 1));
        // One symbol too many, at the end and right after the prefix.
        mistyped.push_back(code + "0");
        mistyped.push_back("VLC1-0" + symbols);
        for (const std::string &text : mistyped)
            EXPECT_EQ(parsed(text), VL_ERR_MALFORMED_CODE) << text;
    }
}

TEST(ComputerCode, ReadsAsPeopleTypeIt)
{
    // Chosen so the text after the prefix holds both 0 and 1, as the two assertions check, so the
    // lookalike cases below change something.
    const ComputerCode value = codeOf(0x1234abcd, 0x08);
    const std::string code = textOf(value);
    ASSERT_NE(code.find_first_of("0", 5), std::string::npos);
    ASSERT_NE(code.find_first_of("1", 5), std::string::npos);
    std::string lower = code;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string plain = code;
    plain.erase(std::remove(plain.begin(), plain.end(), '-'), plain.end());
    std::string blanks = code;
    std::replace(blanks.begin(), blanks.end(), '-', ' ');
    // Replaces 0 and 1 only after the prefix, leaving the prefix's own 1; passing '0' as zero, as
    // the "L" case does, keeps zeros as they are.
    const auto lookalikes = [&](char zero, char one) {
        std::string text = code;
        for (size_t at = 5; at < text.size(); ++at) {
            if (text[at] == '0')
                text[at] = zero;
            else if (text[at] == '1')
                text[at] = one;
        }
        return text;
    };
    // Each text must read as the same value however it is typed: case, dashes, blanks, lookalike
    // letters and surrounding white space.
    const struct {
        const char *name;
        std::string text;
    } accepted[] = {
        {"as written", code},
        {"lower case", lower},
        {"no dashes", plain},
        {"blanks for dashes", blanks},
        {"dashes and blanks", "VLC1 - " + code.substr(5)},
        {"O and I", lookalikes('O', 'I')},
        {"o and l", lookalikes('o', 'l')},
        {"L", lookalikes('0', 'L')},
        {"prefix in lower case", "vlc1-" + code.substr(5)},
        {"prefix's digit as l", "VLCl-" + code.substr(5)},
        {"blanks around it", "  " + code + " \r\n"},
        {"a tab", "\t" + code},
    };
    for (const auto &a : accepted) {
        ComputerCode read;
        EXPECT_TRUE(vestlock::parseComputerCodeText(a.text.c_str(), read)) << a.name << ": " << a.text;
        EXPECT_EQ(read, value) << a.name;
    }
    // A wrong prefix, another separator at position 10 (the first dash) or no symbols at all must
    // be refused.
    const struct {
        const char *name;
        std::string text;
    } refused[] = {
        {"no prefix", code.substr(5)},
        {"prefix of another version", "VLC2-" + code.substr(5)},
        {"prefix of a key", "VLK1-" + code.substr(5)},
        {"other separators", std::string(code).replace(10, 1, "_")},
        {"empty", ""},
        {"blanks only", "   "},
    };
    for (const auto &r : refused)
        EXPECT_EQ(parsed(r.text), VL_ERR_MALFORMED_CODE) << r.name << ": " << r.text;
}

// ---- Codes in a license ------------------------------------------------------------------------

TEST(LicenseCodes, AddingAuthorizesByCodeBesideTheIdList)
{
    TempFolder folder;
    const std::string path = createLicense(folder);
    OpenHandle handle(path);
    const std::string first = textOf(codeOf(500, 1));
    const std::string sameId = textOf(codeOf(500, 2));
    const std::string listedBefore = textOf(codeOf(600, 3));
    // ID 600 goes in first so the ID the first code appends, 500, shows up after it.
    ASSERT_EQ(vl_copyadd(handle, VL_COPY_APPEND, 600), VL_OK);

    ASSERT_EQ(vl_codeadd(handle, first.c_str()), VL_OK);
    EXPECT_EQ(readIds(handle), (std::vector<int32_t>{600, 500}));
    // Holding codes makes the file format 3; AnIdLeavingTheListTakesItsCodes shows it back at 1
    // once unsigned and without codes.
    EXPECT_EQ(formatVersion(path), 3u);
    // Held already, however typed: nothing changes, nothing is saved.
    std::string typedAgain = first;
    std::transform(typedAgain.begin(), typedAgain.end(), typedAgain.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // Comparing bytes shows no save happened, not only that the content is the same.
    const std::vector<uint8_t> before = readBytes(path);
    ASSERT_EQ(vl_codeadd(handle, typedAgain.c_str()), VL_OK);
    EXPECT_EQ(readBytes(path), before);
    // A second computer of the same ID, and one of an ID listed already: no ID appended.
    ASSERT_EQ(vl_codeadd(handle, sameId.c_str()), VL_OK);
    ASSERT_EQ(vl_codeadd(handle, listedBefore.c_str()), VL_OK);
    EXPECT_EQ(readIds(handle), (std::vector<int32_t>{600, 500}));
    // The computer count is the ID list's length, 2, while three codes are held, kept in the order
    // they were added.
    EXPECT_EQ(readNum(handle, VL_NUM_COMPUTER_COUNT), 2);
    const std::vector<std::string> expected = {first, sameId, listedBefore};
    EXPECT_EQ(codesOf(handle), expected);
    // A fresh handle reads the codes from the saved file.
    EXPECT_EQ(codesOf(OpenHandle(path)), expected);

    // Refusals change nothing and leave the outputs alone.
    EXPECT_EQ(vl_codeadd(handle, "VLC1-0000"), VL_ERR_MALFORMED_CODE);
    // "VLC1-0000" above is too short to be a code; a null text, too, is a malformed code rather
    // than a bad argument.
    EXPECT_EQ(vl_codeadd(handle, nullptr), VL_ERR_MALFORMED_CODE);
    EXPECT_EQ(vl_codeadd(12345, first.c_str()), VL_ERR_HANDLE);
    char code[VL_COMPUTER_CODE_SIZE] = "untouched";
    int32_t count = -1;
    // Positions are 1 to 3 here, so 0 and 4 are refused.
    EXPECT_EQ(vl_codeget(handle, 0, code), VL_ERR_POSITION);
    EXPECT_EQ(vl_codeget(handle, 4, code), VL_ERR_POSITION);
    EXPECT_EQ(vl_codeget(handle, 1, nullptr), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_codeget(12345, 1, code), VL_ERR_HANDLE);
    EXPECT_EQ(vl_codecount(handle, nullptr), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_codecount(12345, &count), VL_ERR_HANDLE);
    EXPECT_STREQ(code, "untouched");
    EXPECT_EQ(count, -1);
    EXPECT_EQ(codesOf(handle), expected);

    // Pending inside a transaction; a rollback drops it, a commit saves it.
    const std::string pending = textOf(codeOf(700, 4));
    // Until the commit a fresh handle still reads the saved codes; the rollback also leaves ID 700
    // unlisted, while the commit appends it.
    ASSERT_EQ(vl_begin(handle), VL_OK);
    ASSERT_EQ(vl_codeadd(handle, pending.c_str()), VL_OK);
    EXPECT_EQ(codesOf(handle).size(), 4u);
    EXPECT_EQ(codesOf(OpenHandle(path)), expected);
    ASSERT_EQ(vl_rollback(handle), VL_OK);
    EXPECT_EQ(codesOf(handle), expected);
    EXPECT_EQ(readIds(handle), (std::vector<int32_t>{600, 500}));
    ASSERT_EQ(vl_begin(handle), VL_OK);
    ASSERT_EQ(vl_codeadd(handle, pending.c_str()), VL_OK);
    ASSERT_EQ(vl_commit(handle), VL_OK);
    EXPECT_EQ(codesOf(OpenHandle(path)).back(), pending);
    EXPECT_EQ(readIds(OpenHandle(path)), (std::vector<int32_t>{600, 500, 700}));

    // A failed save keeps the old list and codes, in the handle and the file.
    const std::vector<uint8_t> saved = readBytes(path);
    const std::vector<std::string> savedCodes = codesOf(handle);
    {
        // Every save fails at its rename step while faults lives; afterwards the handle still
        // holds three codes and three IDs.
        SaveFaults faults(SaveStep::Rename, SaveFaults::Mode::Always);
        EXPECT_NE(vl_codeadd(handle, textOf(codeOf(800, 5)).c_str()), VL_OK);
    }
    EXPECT_EQ(readBytes(path), saved);
    EXPECT_EQ(codesOf(handle), savedCodes);
    EXPECT_EQ(readNum(handle, VL_NUM_COMPUTER_COUNT), 3);

    // A new license made from the handle starts empty, codes included.
    int32_t made = 0;
    // vl_lfnewfrom puts a handle of its own into made, which the test closes itself.
    ASSERT_EQ(vl_lfnewfrom(handle, folder.file("new.lf").c_str(), &made), VL_OK);
    EXPECT_TRUE(codesOf(made).empty());
    vl_lfclose(made);
}

TEST(LicenseCodes, AnIdLeavingTheListTakesItsCodes)
{
    TempFolder folder;
    const std::string path = createLicense(folder);
    OpenHandle handle(path);
    const std::string x1 = textOf(codeOf(1, 1)), x2 = textOf(codeOf(1, 2)), y = textOf(codeOf(2, 3));
    // Builds IDs {1, 2, 1} with codes x1 and x2 of ID 1 and y of ID 2.
    ASSERT_EQ(vl_copyadd(handle, VL_COPY_APPEND, 1), VL_OK);
    ASSERT_EQ(vl_codeadd(handle, x1.c_str()), VL_OK);
    ASSERT_EQ(vl_codeadd(handle, y.c_str()), VL_OK);
    ASSERT_EQ(vl_copyadd(handle, VL_COPY_APPEND, 1), VL_OK);
    ASSERT_EQ(vl_codeadd(handle, x2.c_str()), VL_OK);
    ASSERT_EQ(readIds(handle), (std::vector<int32_t>{1, 2, 1}));

    // Only the last occurrence of an ID takes its codes; a failed save or a rollback brings them
    // back.
    ASSERT_EQ(vl_copydelete(handle, 1), VL_OK);
    // From {1, 2, 1} that deletion left {2, 1}: ID 1 is still listed, so x1 and x2 stay.
    EXPECT_EQ(codesOf(handle), (std::vector<std::string>{x1, y, x2}));
    {
        SaveFaults faults(SaveStep::Rename, SaveFaults::Mode::Always);
        EXPECT_NE(vl_copydelete(handle, 1), VL_OK);
    }
    EXPECT_EQ(codesOf(handle), (std::vector<std::string>{x1, y, x2}));
    EXPECT_EQ(readIds(handle), (std::vector<int32_t>{2, 1}));
    // Inside a transaction, deleting ID 2 drops y at once; the rollback returns it.
    ASSERT_EQ(vl_begin(handle), VL_OK);
    ASSERT_EQ(vl_copydelete(handle, 2), VL_OK);
    EXPECT_EQ(codesOf(handle), (std::vector<std::string>{x1, x2}));
    ASSERT_EQ(vl_rollback(handle), VL_OK);
    EXPECT_EQ(codesOf(handle), (std::vector<std::string>{x1, y, x2}));

    // {2, 1, 1}: the first deletion leaves one ID 1 and every code; the second leaves {2}, taking
    // x1 and x2, and is saved.
    ASSERT_EQ(vl_copyadd(handle, VL_COPY_APPEND, 1), VL_OK);
    ASSERT_EQ(vl_copydelete(handle, 1), VL_OK);
    EXPECT_EQ(codesOf(handle), (std::vector<std::string>{x1, y, x2}));
    ASSERT_EQ(vl_copydelete(handle, 1), VL_OK);
    EXPECT_EQ(codesOf(handle), (std::vector<std::string>{y}));
    EXPECT_EQ(codesOf(OpenHandle(path)), (std::vector<std::string>{y}));

    // A replaced list keeps the codes of the IDs it still lists, even the same list.
    ASSERT_EQ(vl_codeadd(handle, x1.c_str()), VL_OK);
    // Re-adding x1 listed ID 1 again, giving {2, 1} with codes y and x1; {3, 2, 3} keeps ID 2 and
    // so y, {3} keeps neither.
    const int32_t same[] = {2, 1}, withoutOne[] = {3, 2, 3}, withoutBoth[] = {3};
    ASSERT_EQ(vl_copyreplace(handle, same, 2), VL_OK);
    EXPECT_EQ(codesOf(handle), (std::vector<std::string>{y, x1}));
    {
        SaveFaults faults(SaveStep::Rename, SaveFaults::Mode::Always);
        EXPECT_NE(vl_copyreplace(handle, withoutBoth, 1), VL_OK);
    }
    EXPECT_EQ(codesOf(handle), (std::vector<std::string>{y, x1}));
    ASSERT_EQ(vl_copyreplace(handle, withoutOne, 3), VL_OK);
    EXPECT_EQ(codesOf(handle), (std::vector<std::string>{y}));
    ASSERT_EQ(vl_copyreplace(handle, withoutBoth, 1), VL_OK);
    EXPECT_TRUE(codesOf(handle).empty());
    EXPECT_EQ(formatVersion(path), 1u) << "unsigned and without codes: the first format again";
    EXPECT_TRUE(codesOf(OpenHandle(path)).empty());
}

TEST(LicenseCodes, ASignatureCoversTheCodes)
{
    TempFolder folder;
    const std::string publicKey = createKey(folder.file("issuer.key"));
    OpenKey key(folder.file("issuer.key"));
    const std::string path = createLicense(folder);
    const std::string held = textOf(codeOf(9, 9));
    {
        // This handle has the key attached, so the code it adds is signed in the same save and the
        // file verifies.
        OpenHandle issuer(path);
        ASSERT_EQ(vl_keyattach(issuer, key), VL_OK);
        ASSERT_EQ(vl_codeadd(issuer, held.c_str()), VL_OK);
    }
    EXPECT_EQ(verifyFile(path, publicKey), VL_OK);
    OpenHandle handle(path);
    // Without the key any new code is refused, whether its ID is listed (9) or not (10), inside a
    // transaction too.
    EXPECT_EQ(vl_codeadd(handle, textOf(codeOf(9, 10)).c_str()), VL_ERR_ISSUER_FIELD);
    ASSERT_EQ(vl_begin(handle), VL_OK);
    EXPECT_EQ(vl_codeadd(handle, textOf(codeOf(10, 10)).c_str()), VL_ERR_ISSUER_FIELD);
    EXPECT_EQ(vl_codeadd(handle, held.c_str()), VL_OK) << "a code held already is no change";
    ASSERT_EQ(vl_commit(handle), VL_OK);
    EXPECT_EQ(codesOf(handle), std::vector<std::string>{held});
    EXPECT_EQ(readIds(handle), std::vector<int32_t>{9});
    // The commit left the signature valid, both on the handle and on the file.
    EXPECT_EQ(vl_verify(handle, publicKey.c_str()), VL_OK);
    EXPECT_EQ(verifyFile(path, publicKey), VL_OK);
    const std::vector<uint8_t> before = readBytes(path);
    EXPECT_EQ(vl_codeadd(handle, held.c_str()), VL_OK);
    EXPECT_EQ(readBytes(path), before);
}

TEST(LicenseCodes, CheckComputerGivesEveryAnswer)
{
    MachineIdentity identity;
    // This computer's ID and code under kAppKey; othersOfOurId shares the ID with another binding,
    // ofAnotherId shares neither.
    const int32_t here = machineId();
    const std::string ours = machineCode();
    const std::string othersOfOurId = textOf(codeOf(here, 0x77));
    const std::string ofAnotherId = textOf(codeOf(here + 1, 0x77));
    TempFolder folder;
    // plain is the answer with flags 0, codeRequired the one with VL_CHECK_CODE_REQUIRED. Adding a
    // code lists its ID, so "listed by its code" lists this computer's ID through ours. A code of
    // our ID with another binding answers VL_ERR_OTHER_COMPUTER in both modes unless ours is held
    // too; with our ID listed but no code for it, only the code-required check refuses.
    const struct {
        const char *name;
        std::vector<int32_t> ids;
        std::vector<std::string> codes;
        int32_t plain;
        int32_t codeRequired;
    } cases[] = {
        {"not listed", {here + 1}, {}, VL_ERR_NOT_FOUND, VL_ERR_NOT_FOUND},
        {"not listed, another's code", {}, {ofAnotherId}, VL_ERR_NOT_FOUND, VL_ERR_NOT_FOUND},
        {"listed without a code", {here}, {}, VL_OK, VL_ERR_NO_COMPUTER_CODE},
        {"listed, codes of other IDs only", {here}, {ofAnotherId}, VL_OK, VL_ERR_NO_COMPUTER_CODE},
        {"listed by its code", {}, {ours}, VL_OK, VL_OK},
        {"listed with another computer's code", {}, {othersOfOurId}, VL_ERR_OTHER_COMPUTER, VL_ERR_OTHER_COMPUTER},
        {"listed with both", {}, {othersOfOurId, ours}, VL_OK, VL_OK},
        {"listed, then another's code added", {here}, {othersOfOurId}, VL_ERR_OTHER_COMPUTER, VL_ERR_OTHER_COMPUTER},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file, named by its position: 0.lf, 1.lf and on.
        const std::string path = createLicense(folder, std::to_string(index++) + ".lf");
        OpenHandle handle(path);
        for (int32_t id : c.ids)
            ASSERT_EQ(vl_copyadd(handle, VL_COPY_APPEND, id), VL_OK);
        for (const std::string &code : c.codes)
            ASSERT_EQ(vl_codeadd(handle, code.c_str()), VL_OK);
        const std::vector<uint8_t> before = readBytes(path);
        EXPECT_EQ(vl_checkcomputer(handle, kAppKey, 0), c.plain);
        EXPECT_EQ(vl_checkcomputer(handle, kAppKey, VL_CHECK_CODE_REQUIRED), c.codeRequired);
        // A fresh handle answers the same from the saved file, and the byte comparison shows that
        // checking saves nothing.
        EXPECT_EQ(vl_checkcomputer(OpenHandle(path), kAppKey, VL_CHECK_CODE_REQUIRED), c.codeRequired);
        EXPECT_EQ(readBytes(path), before);
    }

    // What the handle reads now, pending changes included.
    const std::string path = createLicense(folder, "pending.lf");
    OpenHandle handle(path);
    ASSERT_EQ(vl_begin(handle), VL_OK);
    ASSERT_EQ(vl_codeadd(handle, ours.c_str()), VL_OK);
    // The check reads the pending code; after the rollback the ID is unlisted again.
    EXPECT_EQ(vl_checkcomputer(handle, kAppKey, VL_CHECK_CODE_REQUIRED), VL_OK);
    ASSERT_EQ(vl_rollback(handle), VL_OK);
    EXPECT_EQ(vl_checkcomputer(handle, kAppKey, 0), VL_ERR_NOT_FOUND);

    // Another application's key sees another ID; arguments and a missing identity.
    ASSERT_EQ(vl_codeadd(handle, ours.c_str()), VL_OK);
    // Saved at once outside a transaction, so the checks below run with our code listed.
    EXPECT_EQ(vl_checkcomputer(handle, "another application's key", 0), VL_ERR_NOT_FOUND);
    // Flags of 2 and -1 are refused; "short" is under the 16 characters a key needs.
    EXPECT_EQ(vl_checkcomputer(handle, kAppKey, 2), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_checkcomputer(handle, kAppKey, -1), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_checkcomputer(handle, nullptr, 0), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_checkcomputer(handle, "short", 0), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_checkcomputer(12345, kAppKey, 0), VL_ERR_HANDLE);
    {
        MachineIdentity missing("");
        EXPECT_EQ(vl_checkcomputer(handle, kAppKey, 0), VL_ERR_NO_MACHINE_ID);
    }
    {
        // Another identity has another ID, which is not listed.
        MachineIdentity another("0123456789abcdef0123456789abcdef");
        EXPECT_EQ(vl_checkcomputer(handle, kAppKey, 0), VL_ERR_NOT_FOUND);
    }
}

} // namespace
