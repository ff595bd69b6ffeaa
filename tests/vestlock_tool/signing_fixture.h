#pragma once

// Issuer keys and signed licenses made with the built tool, for the tests of signing.
#include "tool_fixture.h"

#include <string>
#include <vector>

using Args = std::vector<std::string>;

inline constexpr const char *passphrase = "correct horse battery staple";

class ToolSigning : public ToolFolder {
protected:
    // Makes an issuer key file with the weakest derivation; its public key text.
    std::string makeKey(const std::string &name, const char *secret = passphrase) const
    {
        const ProcessResult made = runProcess(tool, {"key", "create", path(name), "--kdf", "min", "--passphrase-stdin"},
                                              secret + std::string("\n"));
        EXPECT_EQ(made.exitCode, 0) << made.err;
        EXPECT_EQ(lines(made.out).size(), 1u) << made.out;
        return lines(made.out).empty() ? std::string() : lines(made.out)[0];
    }

    // The password's line, then the passphrase's, then rest.
    static std::string both(const std::string &rest = "")
    {
        return std::string(password) + "\n" + passphrase + "\n" + rest;
    }

    static Args signedWith(Args args, const std::string &keyFile)
    {
        args.insert(args.end(), {"--sign", keyFile, "--passphrase-stdin"});
        return args;
    }

    ProcessResult verify(const std::string &file, const std::string &publicKey, Args extra = {}) const
    {
        Args args{"verify", file, "--public-key", publicKey};
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args);
    }

    void reseal(const std::string &file, const Args &change) const
    {
        Args args{file, password};
        args.insert(args.end(), change.begin(), change.end());
        const ProcessResult resealed = runProcess(RESEAL_LICENSE, args, "");
        ASSERT_EQ(resealed.exitCode, 0) << resealed.err;
    }

    // A new license NAME made and signed in one save by the key in keyFile (with its passphrase
    // secret), holding changes; its path.
    std::string signedLicense(const std::string &name, const std::string &keyFile = "issuer.key",
                              const char *secret = passphrase,
                              const std::string &changes = "{\"Company Name\": \"ACME\", \"ids\": [5]}",
                              Args extra = {}) const
    {
        const std::string file = path(name);
        Args args = signedWith({"apply", file, "--create", "--kdf", "min"}, path(keyFile));
        args.insert(args.end(), extra.begin(), extra.end());
        const ProcessResult made = run(args, std::string(password) + "\n" + secret + "\n" + changes);
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return file;
    }

    static std::string keyId(const std::string &publicKey) { return publicKey.substr(5, 9); }
};
