// The example protected program against licenses signed with its key: it accepts a good one and
// records its use, and refuses each bad one with its one line. And it builds from an install the
// way a vendor builds it, with the installed header and vestlock.pc.
#include "signing_fixture.h"

#include "vestlock/license_contents.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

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

// Runs a shell command line whose output goes to folder; gives its exit status and output.
Outcome run(const TempFolder &folder, const std::string &command)
{
    const std::string out = folder.file("out.txt"), err = folder.file("err.txt");
    const int status = std::system((command + " >'" + out + "' 2>'" + err + "'").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, textOf(out), textOf(err)};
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

    // A license for the computers ids, hard expiration date expires, signed with the key signedBy
    // (0: unsigned).
    std::string license(const std::string &name, std::vector<int32_t> ids, Date expires, int32_t signedBy = kExampleKey)
    {
        const std::string path = folder.file(name);
        EXPECT_EQ(vl_lfcreate(path.c_str(), EXAMPLE_PASSWORD, VL_KDF_MIN), VL_OK);
        OpenHandle handle(path, EXAMPLE_PASSWORD);
        if (signedBy != 0) {
            EXPECT_EQ(vl_keyattach(handle, signedBy == kExampleKey ? int32_t{*key} : signedBy), VL_OK);
        }
        EXPECT_EQ(vl_begin(handle), VL_OK);
        EXPECT_EQ(vl_setvarchar(handle, 1, "ACME, Inc."), VL_OK);
        EXPECT_EQ(vl_setvardate(handle, 2, expires.month, expires.day, expires.year), VL_OK);
        for (int32_t id : ids)
            EXPECT_EQ(vl_copyadd(handle, VL_COPY_APPEND, id), VL_OK);
        EXPECT_EQ(vl_commit(handle), VL_OK);
        return path;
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
    const std::string command = "PKG_CONFIG_LIBDIR='" + libdir + "/pkgconfig' PKG_CONFIG_PATH= '" +
                                QUILLMARK_C_COMPILER + "' -std=c99 -Wall -Wextra -Werror '-DPRODUCT_PASSWORD=\"" +
                                EXAMPLE_PASSWORD + "\"' '-DPRODUCT_APP_KEY=\"" + EXAMPLE_APP_KEY +
                                "\"' '-DPRODUCT_PUBLIC_KEY=\"" + key->publicKey() + "\"' '" + EXAMPLE_SOURCE +
                                "' -o '" + program + "' $(PKG_CONFIG_LIBDIR='" + libdir +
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

} // namespace
