// The example protected program against licenses signed with its key: it accepts a good one and
// records its use (also when two copies start together, and not at all where the file cannot be
// written), refuses each bad one with its one line, and prints this computer's code. And it
// builds from an install the way a vendor builds it, with the installed header and vestlock.pc.
#include "other_user.h"
#include "signing_fixture.h"

#include "vestlock/computer_code.h"
#include "vestlock/issuer_key.h"
#include "vestlock/license_contents.h"
#include "vestlock/license_signature.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

std::string textOf(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a shell command line whose output goes to folder; gives its exit status and output. With
// asOtherUser the command runs as a user who owns nothing here (needs root).
Outcome run(const TempFolder &folder, const std::string &command, bool asOtherUser = false)
{
    const std::string out = folder.file("out.txt"), err = folder.file("err.txt");
    const std::string line = command + " >'" + out + "' 2>'" + err + "'";
    int status;
    if (asOtherUser) {
        for (const std::string &file : {out, err}) {
            std::ofstream{file};
            EXPECT_EQ(::chown(file.c_str(), kOtherUser, kOtherUsersGroup), 0) << file;
        }
        status = runAsUser(kOtherUser, kOtherUsersGroup, {}, [&] { return std::system(line.c_str()); });
    } else {
        status = std::system(line.c_str());
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, textOf(out), textOf(err)};
}

// Starts the example on path as copies processes at once, each with output files of its own in
// folder, and waits for them all.
std::vector<Outcome> runTogether(const TempFolder &folder, const std::string &path, int copies)
{
    std::vector<pid_t> children;
    for (int copy = 0; copy < copies; ++copy) {
        const std::string out = folder.file("out" + std::to_string(copy) + ".txt");
        const std::string err = folder.file("err" + std::to_string(copy) + ".txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string program = EXAMPLE_PROGRAM, file = path;
        char *argv[] = {program.data(), file.data(), nullptr};
        pid_t child = 0;
        EXPECT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        children.push_back(child);
    }
    std::vector<Outcome> outcomes;
    for (int copy = 0; copy < copies; ++copy) {
        int status = 0;
        EXPECT_EQ(::waitpid(children[copy], &status, 0), children[copy]);
        outcomes.push_back({WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                            textOf(folder.file("out" + std::to_string(copy) + ".txt")),
                            textOf(folder.file("err" + std::to_string(copy) + ".txt"))});
    }
    return outcomes;
}

// A code of another computer whose machine identity maps onto the ID id: the same ID, another
// binding, as a search for an identity that hashes to a listed ID would find.
std::string anotherComputersCode(int32_t id)
{
    vestlock::ComputerCode code;
    code.id = id;
    code.binding.fill(0x5a);
    char text[VL_COMPUTER_CODE_SIZE] = "";
    vestlock::writeComputerCodeText(code, text);
    return text;
}

// Signs the license's values as vestlock 1.2 did, with the example's key: a signature that names
// no product, serial or signing time.
void signAsVestlock12(const std::string &path)
{
    std::shared_ptr<vestlock::IssuerKey> issuer;
    ASSERT_EQ(vestlock::IssuerKey::open(EXAMPLE_KEY, EXAMPLE_KEY_PASSPHRASE, issuer), VL_OK);
    resealChanged(path, EXAMPLE_PASSWORD, [&](vestlock::LicenseContents &contents) {
        vestlock::SignatureSection signature;
        signature.publicKey = issuer->publicKey();
        signature.usage = vestlock::UsageFields::standard();
        const std::vector<uint8_t> message = vestlock::signedMessage(signature, contents);
        signature.signature = issuer->sign(message.data(), message.size());
        contents.signature = signature;
    });
}

struct Date {
    int32_t month, day, year;
};

Date today()
{
    const std::time_t now = std::time(nullptr);
    const std::tm local = *std::localtime(&now);
    return {local.tm_mon + 1, local.tm_mday, local.tm_year + 1900};
}

class ExampleProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        const int32_t result = vl_machineid(EXAMPLE_APP_KEY, &thisComputer);
        if (result == VL_ERR_NO_MACHINE_ID)
            GTEST_SKIP() << "this system has no machine identity";
        ASSERT_EQ(result, VL_OK);
        key = std::make_unique<OpenKey>(EXAMPLE_KEY, EXAMPLE_KEY_PASSPHRASE);
    }

    // Stands for the example's own key in license(); key handles are negative.
    static constexpr int32_t kExampleKey = 1;

    // A license for the computers ids and codes, hard expiration date expires, signed with the key
    // signedBy (0: unsigned) for product. Made from a copy of from when given, whose signature's
    // serial it then keeps.
    std::string license(const std::string &name, std::vector<int32_t> ids, Date expires, int32_t signedBy = kExampleKey,
                        const char *product = EXAMPLE_PRODUCT, const std::vector<std::string> &codes = {},
                        const std::string &from = "")
    {
        const std::string path = folder.file(name);
        if (from.empty())
            EXPECT_EQ(vl_lfcreate(path.c_str(), EXAMPLE_PASSWORD, VL_KDF_MIN), VL_OK);
        else
            std::filesystem::copy_file(from, path);
        OpenHandle handle(path, EXAMPLE_PASSWORD);
        if (signedBy != 0) {
            EXPECT_EQ(vl_keyattach(handle, signedBy == kExampleKey ? int32_t{*key} : signedBy), VL_OK);
            EXPECT_EQ(vl_keyproduct(handle, product), VL_OK);
        }
        EXPECT_EQ(vl_begin(handle), VL_OK);
        EXPECT_EQ(vl_setvarchar(handle, 1, "ACME, Inc."), VL_OK);
        EXPECT_EQ(vl_setvardate(handle, 2, expires.month, expires.day, expires.year), VL_OK);
        for (int32_t id : ids)
            EXPECT_EQ(vl_copyadd(handle, VL_COPY_APPEND, id), VL_OK);
        for (const std::string &code : codes)
            EXPECT_EQ(vl_codeadd(handle, code.c_str()), VL_OK) << code;
        EXPECT_EQ(vl_commit(handle), VL_OK);
        return path;
    }

    // This computer's code, as the example prints it.
    std::string thisComputersCode() const
    {
        char code[VL_COMPUTER_CODE_SIZE] = "";
        EXPECT_EQ(vl_machinecode(EXAMPLE_APP_KEY, code), VL_OK);
        return code;
    }

    std::string serialOf(const std::string &path) const
    {
        OpenHandle handle(path, EXAMPLE_PASSWORD);
        char serial[VL_SERIAL_SIZE] = "";
        EXPECT_EQ(vl_signedissue(handle, serial, nullptr), VL_OK);
        return serial;
    }

    // The last use the license records ("Last Used Date"), or 0/0/0.
    Date lastUse(const std::string &path) const
    {
        OpenHandle handle(path, EXAMPLE_PASSWORD);
        Date used{};
        EXPECT_EQ(vl_getvardate(handle, 3, &used.month, &used.day, &used.year), VL_OK);
        return used;
    }

    Outcome runExample(const std::string &path, const std::string &program = EXAMPLE_PROGRAM)
    {
        return run(folder, "'" + program + "' '" + path + "'");
    }

    TempFolder folder;
    int32_t thisComputer = 0;
    std::unique_ptr<OpenKey> key;
};

TEST_F(ExampleProgram, AcceptsItsLicenseAndRecordsTheLastUse)
{
    const Date now = today();
    for (const Date expires : {Date{12, 31, 2099}, Date{0, 0, 0}, now}) {
        SCOPED_TRACE(std::to_string(expires.month) + "/" + std::to_string(expires.day));
        const std::string path = license("good.lf", {thisComputer + 1, thisComputer}, expires);
        const Outcome outcome = runExample(path);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "Licensed.\n");
        EXPECT_EQ(outcome.err, "");
        OpenHandle handle(path, EXAMPLE_PASSWORD);
        int32_t month = 0, day = 0, year = 0;
        ASSERT_EQ(vl_getvardate(handle, 3, &month, &day, &year), VL_OK);
        const Date after = today(); // the run may have passed midnight
        EXPECT_TRUE((month == now.month && day == now.day && year == now.year) ||
                    (month == after.month && day == after.day && year == after.year));
        ASSERT_EQ(vl_getvardate(handle, 4, &month, &day, &year), VL_OK);
        EXPECT_TRUE(month >= 0 && month < 24 && day >= 0 && day < 60 && year >= 0 && year < 61);
        EXPECT_EQ(vl_verify(handle, key->publicKey().c_str()), VL_OK);
        std::filesystem::remove(path);
    }
}

TEST_F(ExampleProgram, RefusesEachBadLicenseWithItsReason)
{
    TempFolder otherKeys;
    createKey(otherKeys.file("other.key"));
    OpenKey otherKey(otherKeys.file("other.key"));
    const Date future{12, 31, 2099};
    const std::string changed = license("changed.lf", {thisComputer}, {1, 1, 2020});
    resealChanged(changed, EXAMPLE_PASSWORD, [](vestlock::LicenseContents &c) { c.dates[1] = {12, 31, 2099}; });
    const std::string added = license("added.lf", {thisComputer + 1}, future);
    resealChanged(added, EXAMPLE_PASSWORD, [&](vestlock::LicenseContents &c) { c.ids.push_back(thisComputer); });
    const std::string earlier = license("earlier.lf", {thisComputer}, future, 0);
    signAsVestlock12(earlier);
    ASSERT_EQ(verifyFile(earlier, key->publicKey(), EXAMPLE_PASSWORD), VL_OK) << "the key's, unchanged";
    const struct {
        const char *name;
        std::string path;
        std::string line;
        int status;
    } cases[] = {
        {"changed after signing", changed, "License refused: changed after signing.\n", 1},
        {"computer added after signing", added, "License refused: changed after signing.\n", 1},
        {"another computer's", license("other.lf", {thisComputer + 1}, future),
         "License refused: not this computer (ID " + std::to_string(thisComputer) + ").\n", 1},
        {"expired", license("expired.lf", {thisComputer}, {1, 1, 2020}), "License refused: expired on 1/1/2020.\n", 1},
        {"unsigned", license("unsigned.lf", {thisComputer}, future, 0), "License refused: not signed.\n", 1},
        {"signed by another key", license("foreign.lf", {thisComputer}, future, otherKey),
         "License refused: signed by someone else.\n", 1},
        {"signed for another product", license("product.lf", {thisComputer}, future, kExampleKey, "Other Writer"),
         "License refused: signed for another product.\n", 1},
        {"signed by vestlock 1.2", earlier, "License refused: signed by vestlock 1.2, for no product.\n", 1},
        {"revoked serial",
         license("revoked.lf", {thisComputer}, future, kExampleKey, EXAMPLE_PRODUCT, {}, EXAMPLE_REVOKED_LICENSE),
         "License refused: its serial " + serialOf(EXAMPLE_REVOKED_LICENSE) + " is revoked.\n", 1},
        {"this computer's ID with another computer's code",
         license("othercode.lf", {}, future, kExampleKey, EXAMPLE_PRODUCT, {anotherComputersCode(thisComputer)}),
         "License refused: not this computer (its ID is listed with another computer's code).\n", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> before = readBytes(c.path);
        const Outcome outcome = runExample(c.path);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.line);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(readBytes(c.path), before) << "a refused license is left as it was";
    }
    EXPECT_NE(serialOf(folder.file("revoked.lf")), serialOf(folder.file("product.lf")))
        << "only the revoked license's serial is refused";
    const Outcome missing = runExample(folder.file("missing.lf"));
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "The license file " + folder.file("missing.lf") +
                               " cannot be read: the file cannot be opened or read.\n");
}

TEST_F(ExampleProgram, BuildsFromAnInstallWithPkgConfig)
{
    const TempFolder prefix;
    for (const char *component : {"library", "development"}) {
        const Outcome installed =
            run(folder, std::string("'") + QUILLMARK_CMAKE + "' --install '" + QUILLMARK_BUILD_DIR + "' --prefix '" +
                            prefix.path() + "' --component " + component);
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    }
    const std::string libdir = prefix.path() + "/" + QUILLMARK_LIBDIR;
    ASSERT_TRUE(std::filesystem::exists(prefix.path() + "/include/vestlock.h"));
    ASSERT_TRUE(std::filesystem::exists(libdir + "/pkgconfig/vestlock.pc"));
    const std::string program = folder.file("protected_program");
    // Only the installed vestlock.pc, and the header from the install, not from the source tree.
    const std::string command =
        "PKG_CONFIG_LIBDIR='" + libdir + "/pkgconfig' PKG_CONFIG_PATH= '" + QUILLMARK_C_COMPILER +
        "' -std=c99 -Wall -Wextra -Werror '-DPRODUCT_PASSWORD=\"" + EXAMPLE_PASSWORD + "\"' '-DPRODUCT_NAME=\"" +
        EXAMPLE_PRODUCT + "\"' '-DPRODUCT_APP_KEY=\"" + EXAMPLE_APP_KEY + "\"' '-DPRODUCT_PUBLIC_KEY=\"" +
        key->publicKey() + "\"' '" + EXAMPLE_SOURCE + "' -o '" + program + "' $(PKG_CONFIG_LIBDIR='" + libdir +
        "/pkgconfig' pkg-config --cflags --libs vestlock) -Wl,-rpath,'" + libdir + "'";
    const Outcome compiled = run(folder, command);
    ASSERT_EQ(compiled.status, 0) << command << "\n" << compiled.out << compiled.err;

    const std::string good = license("good.lf", {thisComputer}, {12, 31, 2099});
    const Outcome accepted = run(folder, "ASAN_OPTIONS=verify_asan_link_order=0 '" + program + "' '" + good + "'");
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_EQ(accepted.out, "Licensed.\n");
    const Outcome refused = run(folder, "ASAN_OPTIONS=verify_asan_link_order=0 '" + program + "' '" +
                                            license("unsigned.lf", {thisComputer}, {12, 31, 2099}, 0) + "'");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "License refused: not signed.\n");
}

TEST_F(ExampleProgram, AcceptsThisComputerByItsCode)
{
    const std::string code = thisComputersCode();
    const std::string path = license("coded.lf", {}, {12, 31, 2099}, kExampleKey, EXAMPLE_PRODUCT,
                                     {anotherComputersCode(thisComputer + 1), code});
    const Outcome outcome = runExample(path);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "Licensed.\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(verifyFile(path, key->publicKey(), EXAMPLE_PASSWORD), VL_OK);
}

TEST_F(ExampleProgram, PrintsThisComputersCode)
{
    const Outcome outcome = run(folder, std::string("'") + EXAMPLE_PROGRAM + "' --computer-code");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    ASSERT_FALSE(outcome.out.empty());
    EXPECT_EQ(outcome.out.back(), '\n');
    const std::string code = outcome.out.substr(0, outcome.out.size() - 1);
    int32_t id = 0;
    EXPECT_EQ(vl_codeparse(code.c_str(), &id), VL_OK) << code;
    EXPECT_EQ(id, thisComputer);
    EXPECT_EQ(code, thisComputersCode());
}

// Copies started together meet at the save of their last use: the one that saves second reads the
// other's version and records again, so both are licensed.
TEST_F(ExampleProgram, TwoCopiesStartedTogetherAreBothLicensed)
{
    const std::string path = license("shared.lf", {thisComputer}, {12, 31, 2099});
    for (int round = 1; round <= 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const Outcome &copy : runTogether(folder, path, 2)) {
            EXPECT_EQ(copy.status, 0) << copy.err;
            EXPECT_EQ(copy.out, "Licensed.\n");
            EXPECT_EQ(copy.err, "");
        }
        if (HasFailure())
            break;
    }
    EXPECT_NE(lastUse(path).year, 0);
    EXPECT_EQ(verifyFile(path, key->publicKey(), EXAMPLE_PASSWORD), VL_OK);
}

// A user who may not write the license, or its folder, is licensed all the same; the program says
// that it did not record the use, and the file is left as it was. Root writes whatever the
// permission bits say, so as root the program runs as another user, who owns the file.
TEST_F(ExampleProgram, LicensedWithoutRecordingWhereTheUserMayNotWrite)
{
    const bool root = ::geteuid() == 0;
    const struct {
        const char *name;
        mode_t folderMode;
        mode_t fileMode;
        int32_t reason;
    } cases[] = {
        {"file 0400", 0755, 0400, VL_ERR_WRITE_PROTECTED},
        {"file 0444", 0755, 0444, VL_ERR_WRITE_PROTECTED},
        {"folder 0555", 0555, 0600, VL_ERR_PERMISSION},
    };
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const std::string licenses = folder.file("licenses");
    std::filesystem::create_directory(licenses);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = license("licenses/protected.lf", {thisComputer}, {12, 31, 2099});
        if (root) {
            ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUsersGroup), 0);
            ASSERT_EQ(::chown(licenses.c_str(), kOtherUser, kOtherUsersGroup), 0);
        }
        ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(licenses.c_str(), c.folderMode), 0);
        const std::vector<uint8_t> before = readBytes(path);
        const Outcome outcome = run(folder, "'" + std::string(EXAMPLE_PROGRAM) + "' '" + path + "'", root);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "Licensed.\n");
        EXPECT_EQ(outcome.err, std::string("The last use is not recorded: ") + vl_errstr(c.reason) + ".\n");
        EXPECT_EQ(readBytes(path), before);
        ASSERT_EQ(::chmod(licenses.c_str(), 0755), 0);
        std::filesystem::remove(path);
    }
}

// The same on a read-only file system: the folder bound read-only in a mount namespace of the
// program's own (an unprivileged user namespace where root is not at hand).
TEST_F(ExampleProgram, LicensedWithoutRecordingOnAReadOnlyFileSystem)
{
    const std::string licenses = folder.file("licenses");
    std::filesystem::create_directory(licenses);
    const std::string readOnly = "unshare --map-root-user --mount sh -c 'mount --bind -o ro \"$0\" \"$0\" && "
                                 "exec \"$@\"' '" +
                                 licenses + "' ";
    const Outcome probe = run(folder, readOnly + "true");
    if (probe.status != 0)
        GTEST_SKIP() << "no mount namespace to bind a folder read-only in: " << probe.err;
    const std::string path = license("licenses/protected.lf", {thisComputer}, {12, 31, 2099});
    const std::vector<uint8_t> before = readBytes(path);
    const Outcome outcome = run(folder, readOnly + "'" + EXAMPLE_PROGRAM + "' '" + path + "'");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "Licensed.\n");
    EXPECT_EQ(outcome.err, std::string("The last use is not recorded: ") + vl_errstr(VL_ERR_READ_ONLY_FS) + ".\n");
    EXPECT_EQ(readBytes(path), before);
}

} // namespace
