#include "command_support.h"

#include "vestlock_tool/signing_options.h"

namespace {

// The key's public text as a C string literal, to paste into a protected program's source or to
// give to its compiler with -D.
std::string cStringConstant(const std::string &text)
{
    std::string literal = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            literal += '\\';
        literal += c;
    }
    return literal + "\"";
}

int runKey(const Command &command)
{
    protectSecrets();
    SecretInput input(command.passphrase, "passphrase");
    SecretBuffer passphrase;
    if (command.action == Command::Action::KeyCreate) {
        if (const auto problem = readNewSecret(input, passphrase, "New issuer key passphrase: ", "passphrase");
            !problem.empty())
            return fail(problem);
        char publicKey[VL_PUBLIC_KEY_SIZE] = "";
        const int32_t code = vl_keycreate(command.file.c_str(), passphrase.c_str(), command.kdfStrength, publicKey);
        if (code != VL_OK)
            return fail(code == VL_ERR_EXISTS ? fileProblem(command.file, code)
                                              : escapedName(command.file) + ": the key file could not be created: " +
                                                    vl_errstr(code) + "; no file was made");
        return print(std::string(publicKey) + "\n");
    }

    // The public half lies sealed with the secret one: reading it takes the passphrase.
    if (const auto problem = readPassword(input, "Issuer key passphrase: ", passphrase); !problem.empty())
        return fail(problem);
    int32_t key = 0;
    if (const int32_t code = vl_keyopen(command.file.c_str(), passphrase.c_str(), &key); code != VL_OK)
        return fail(fileProblem(command.file, code));
    passphrase.clear();
    char text[VL_PUBLIC_KEY_SIZE] = "";
    const int32_t code = command.action == Command::Action::KeyId ? vl_keyid(key, text) : vl_keypublic(key, text);
    vl_keyclose(key);
    if (code != VL_OK)
        return fail(fileProblem(command.file, code));
    return print((command.publicKeyAsC ? cStringConstant(text) : std::string(text)) + "\n");
}

std::string takeArguments(Command &command, const std::vector<std::string> &arguments)
{
    if (arguments.empty())
        return "missing create, public or id";
    const std::string &verb = arguments[0];
    if (verb == "create")
        command.action = Command::Action::KeyCreate;
    else if (verb == "public")
        command.action = Command::Action::KeyPublic;
    else if (verb == "id")
        command.action = Command::Action::KeyId;
    else
        return "unknown key action '" + verb + "', expected create, public or id";
    if (arguments.size() < 2)
        return "missing KEYFILE";
    command.file = arguments[1];
    if (command.file.empty())
        return "empty KEYFILE";
    if (command.kdfGiven && command.action != Command::Action::KeyCreate)
        return "--kdf is for key create";
    if (command.publicKeyAsC && command.action != Command::Action::KeyPublic)
        return "--c is for key public";
    return unexpectedArgument(arguments, 2);
}

} // namespace

const CommandDescriptor &keyCommand()
{
    std::vector<OptionSpec> options{
        kdfOption("with create: key derivation strength: min (tests only), interactive (default), moderate"),
        flagOption("--c", "", "with public: print the public key as a C string constant",
                   [](Command &command) { command.publicKeyAsC = true; }),
    };
    for (auto &option : passphraseOptions())
        options.push_back(std::move(option));
    static const CommandDescriptor descriptor{
        "key",
        {"create KEYFILE", "public KEYFILE", "id KEYFILE"},
        "make an issuer key, or print its public key or ID",
        "An issuer key signs licenses, so that a protected program which holds the key's public half can\n"
        "tell a license the issuer made from one a customer changed. KEYFILE holds the secret half,\n"
        "sealed under a passphrase; keep it, and its passphrase, away from everything you ship.\n"
        "\n"
        "create makes KEYFILE (never replacing a file) with a new key pair, asks the passphrase twice on\n"
        "the terminal (once from another source; it must not be empty) and prints the public key text.\n"
        "public prints the public key text again, and id the key's ID (\"3F2A-91C0\"), which \"vestlock\n"
        "show\" names a signed license by. Both read the key file, so they ask its passphrase: the\n"
        "public half is sealed with the secret one. With --c the public key is printed as a C string\n"
        "constant, for instance for -DPRODUCT_PUBLIC_KEY=... when the program is built.\n",
        options,
        Completion::Files,
        takeArguments,
        runKey,
    };
    return descriptor;
}
