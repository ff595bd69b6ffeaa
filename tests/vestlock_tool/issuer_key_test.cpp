// The issuer key commands: what key create refuses and why, in words about the key file.
#include "signing_fixture.h"

#include <vestlock.h>

#include <unistd.h>

namespace {

class IssuerKeyCommands : public ToolSigning {};

TEST_F(IssuerKeyCommands, CreateSaysWhyTheKeyFileCouldNotBeMade)
{
    write("plain", "");
    std::filesystem::create_directory(folder / "locked");
    std::filesystem::permissions(folder / "locked",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    struct Case {
        std::string name;
        std::string file;
        std::string why;
        bool asRootToo = true; // root may write where the permissions say no
    };
    const Case cases[] = {
        {"missing folder", path("absent/issuer.key"),
         "the issuer key file could not be created: the folder " + path("absent") +
             " does not exist; no file was made"},
        {"a file for a folder", path("plain/issuer.key"),
         "the issuer key file could not be created: " + path("plain") + " is not a folder; no file was made"},
        {"name taken", path("plain"), vl_errstr(VL_ERR_EXISTS)},
        {"name taken by a folder", path("locked"), vl_errstr(VL_ERR_EXISTS)},
        {"permission denied", path("locked/issuer.key"),
         "the issuer key file could not be created: permission denied in its folder; no file was made", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.asRootToo && geteuid() == 0)
            continue;
        const ProcessResult made = runProcess(tool, {"key", "create", c.file, "--kdf", "min", "--passphrase-stdin"},
                                              std::string(passphrase) + "\n");
        EXPECT_EQ(made.exitCode, 1);
        EXPECT_EQ(made.err, "vestlock: " + c.file + ": " + c.why + "\n");
        EXPECT_EQ(made.out, "");
        EXPECT_EQ(made.err.find("license"), std::string::npos);
        EXPECT_EQ(made.err.find("old version"), std::string::npos);
    }
    EXPECT_EQ(readBytes(path("plain")), "");
    EXPECT_TRUE(std::filesystem::is_empty(folder / "locked"));
}

} // namespace
