#include "command_support.h"

#include "license_model/license_session.h"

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

struct KeyOptions {
    enum class Verb { Create, Public, Id };
    Verb verb = Verb::Create;
    std::string file;
    SecretChoice passphrase;
    KdfChoice kdf;
    bool asC = false; // public: as a C string constant
};

int runKey(const KeyOptions &command)
{
    protectSecrets();
    SecretInput input(command.passphrase.source, "passphrase");
    SecretBuffer passphrase;
    if (command.verb == KeyOptions::Verb::Create) {
        if (const auto problem = readNewSecret(input, passphrase, "New issuer key passphrase: ", "passphrase");
            !problem.empty())
            return fail(problem);
        std::string publicKey;
        const LicenseOutcome made =
            IssuerKey::create(command.file, passphrase.c_str(), command.kdf.strength, publicKey);
        if (!made.ok())
            return fail(keyCreationProblem(command.file, made.code));
        return print(publicKey + "\n");
    }

    // The public half lies sealed with the secret one: reading it takes the passphrase.
    if (const auto problem = readPassword(input, "Issuer key passphrase: ", passphrase); !problem.empty())
        return fail(problem);
    IssuerKey key;
    const LicenseOutcome opened = key.open(command.file, passphrase.c_str());
    passphrase.clear();
    if (!opened.ok())
        return fail(fileProblem(command.file, opened.code));
    const std::string &text = command.verb == KeyOptions::Verb::Id ? key.id() : key.publicKey();
    return print((command.asC ? cStringConstant(text) : text) + "\n");
}

std::string takeArguments(KeyOptions &command, const std::vector<std::string> &arguments)
{
    if (arguments.empty())
        return "missing create, public or id";
    const std::string &verb = arguments[0];
    if (verb == "create")
        command.verb = KeyOptions::Verb::Create;
    else if (verb == "public")
        command.verb = KeyOptions::Verb::Public;
    else if (verb == "id")
        command.verb = KeyOptions::Verb::Id;
    else
        return "unknown key action '" + verb + "', expected create, public or id";
    if (auto problem = takeFileArgument(arguments, 1, "KEYFILE", command.file); !problem.empty())
        return problem;
    if (command.kdf.given && command.verb != KeyOptions::Verb::Create)
        return "--kdf is for key create";
    if (command.asC && command.verb != KeyOptions::Verb::Public)
        return "--c is for key public";
    return unexpectedArgument(arguments, 2);
}

} // namespace

const CommandDescriptor &keyCommand()
{
    auto kdf = on(&KeyOptions::kdf,
                  kdfOption("with create: key derivation strength: min (tests only), interactive (default), moderate"));
    kdf.definition.form = "create";
    auto asC = on(&KeyOptions::asC, flagOption("--c", "", "with public: print the public key as a C string constant"));
    asC.definition.form = "public";
    static const CommandDescriptor descriptor = describeCommand<KeyOptions>(
        {"key",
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
         Completion::Files},
        std::vector{kdf, asC} + on(&KeyOptions::passphrase, passphraseOptions()), takeArguments, runKey);
    return descriptor;
}
