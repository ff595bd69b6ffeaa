/*
 * Implements the key command. takeArguments turns the first argument into a verb and refuses any
 * option that belongs to another verb. runKey then either creates a key file sealed under a newly
 * chosen passphrase and prints its public text, or reads the file's public half and prints the
 * public key or the ID, optionally as a C string literal. The passphrase is held in a SecretBuffer
 * and cleared right after the library call that uses it.
 */
#include "command_support.h"

#include "license_model/license_session.h"
#include "license_model/utf8_text.h"

namespace {

// The key's public text as a C string literal, to paste into a protected program's source or to
// give to its compiler with -D.
std::string cStringConstant(const std::string &text)
{
    // Only double quotes and backslashes are escaped, so the text a"b\c becomes "a\"b\\c". Any
    // other byte, a newline included, is copied unchanged.
    std::string literal = "\"";
    for (const char c : text) {
        // The backslash goes in before the character it escapes.
        if (c == '"' || c == '\\')
            literal += '\\';
        literal += c;
    }
    return literal + "\"";
}

// One struct serves all three verbs. takeArguments rejects --kdf, --product and --c when they are
// given to a verb that does not use them.
struct KeyOptions {
    enum class Verb { Create, Public, Id };
    Verb verb = Verb::Create;
    std::string file;
    // Where the passphrase is read from; create and the fallback in runKey both read it through a
    // SecretInput built on this source.
    SecretChoice passphrase;
    KdfChoice kdf;
    std::string product; // create: the key file's default product; empty: none
    bool asC = false;    // public: as a C string constant
};

// The library's own rule, told before the key derivation (and on the terminal before the passphrase
// is typed again): a short passphrase falls to a guess.
std::string passphraseProblem(const SecretBuffer &passphrase)
{
    // An empty result means the passphrase is accepted. Any other result is the library's own
    // message for a weak passphrase, which createKey's caller reports as the failure.
    return characterCount(passphrase.view()) < VL_KEY_PASSPHRASE_MIN ? libraryWords(VL_ERR_WEAK_PASSPHRASE)
                                                                     : std::string();
}

int createKey(const KeyOptions &command)
{
    SecretInput input(command.passphrase.source, "passphrase");
    SecretBuffer passphrase;
    // A non-empty problem ends the command before IssuerKey::create runs, so no file is made.
    if (const auto problem =
            readNewSecret(input, passphrase, "New issuer key passphrase: ", "passphrase", {}, passphraseProblem);
        !problem.empty())
        return fail(problem);
    std::string publicKey;
    const LicenseOutcome made =
        IssuerKey::create(command.file, passphrase.c_str(), command.kdf.strength, publicKey, command.product);
    // Cleared straight after create, whether or not it succeeded, before anything is printed or
    // reported.
    passphrase.clear();
    if (made.ok())
        return print(publicKey + "\n");
    // A KDF parameter error under --kdf min gets its own message saying that min is for tests and
    // that no file was made; every other error goes through keyCreationProblem.
    if (made.code == VL_ERR_KDF_PARAMS && command.kdf.strength == VL_KDF_MIN)
        return fail(escapedName(command.file) + ": the issuer key file could not be created: " + made.reason() +
                    " (--kdf min is for test suites only: a key that weak falls to a guess in seconds); no file was "
                    "made");
    return fail(keyCreationProblem(command.file, made.code));
}

int runKey(const KeyOptions &command)
{
    // Runs before any secret is read, for every verb.
    protectSecrets();
    if (command.verb == KeyOptions::Verb::Create)
        return createKey(command);

    // A key file of vestlock 1.3 keeps its public half readable; one of 1.2 seals it with the
    // secret half, so reading it there takes the passphrase.
    std::string publicKey, id, product;
    const LicenseOutcome read = IssuerKey::readPublic(command.file, publicKey, id, product);
    if (read.code == VL_ERR_EARLIER_VERSION) {
        SecretInput input(command.passphrase.source, "passphrase");
        SecretBuffer passphrase;
        if (const auto problem = readPassword(input, "Issuer key passphrase: ", passphrase); !problem.empty())
            return fail(problem);
        IssuerKey key;
        // Opening the whole key with the passphrase yields the public key and ID. product is not
        // filled here, and it is not printed by any verb.
        const LicenseOutcome opened = key.open(command.file, passphrase.c_str());
        passphrase.clear();
        if (!opened.ok())
            return fail(fileProblem(command.file, opened.code));
        publicKey = key.publicKey();
        id = key.id();
    } else if (!read.ok()) {
        return fail(fileProblem(command.file, read.code));
    }
    // Id prints the ID and Public prints the public key. takeArguments allows --c only with
    // Public, so the ID is never turned into a C literal.
    const std::string &text = command.verb == KeyOptions::Verb::Id ? id : publicKey;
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
    // KEYFILE is taken from the second argument; the option checks come only after the verb is
    // known.
    if (auto problem = takeFileArgument(arguments, 1, "KEYFILE", command.file); !problem.empty())
        return problem;
    if (command.kdf.given && command.verb != KeyOptions::Verb::Create)
        return "--kdf is for key create";
    if (command.asC && command.verb != KeyOptions::Verb::Public)
        return "--c is for key public";
    if (!command.product.empty() && command.verb != KeyOptions::Verb::Create)
        return "--product is for key create";
    // Refuses anything after KEYFILE.
    return unexpectedArgument(arguments, 2);
}

} // namespace

// The descriptor is a function-local static: it is built once, on the first call, and every later
// call returns that same object.
const CommandDescriptor &keyCommand()
{
    auto kdf = on(&KeyOptions::kdf, keyKdfOption("with create: key derivation strength: interactive (default), "
                                                 "moderate (256 MiB) or sensitive (1 GiB); a key file is opened "
                                                 "a few times a day, so the strongest it can afford is best"));
    // Marks the option as belonging to the create form, matching the check in takeArguments.
    kdf.definition.form = "create";
    auto product =
        on(&KeyOptions::product, productOption("with create: the product the key's signatures name unless a command's "
                                               "--product names another"));
    product.definition.form = "create";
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
         "the terminal (once from another source; at least 10 characters) and prints the public key text.\n"
         "With --product the key file names the product its signatures are for, unless a command signing\n"
         "with it names another (--product there) or the license's signature by the key names its own.\n"
         "public prints the public key text again, and id the key's ID (\"3F2A-91C0\"), which \"vestlock\n"
         "show\" names a signed license by. Both read the public half the key file keeps beside the sealed\n"
         "secret one and ask nothing; only for a key file made by vestlock 1.2, which seals both halves\n"
         "together, do they ask its passphrase. With --c the public key is printed as a C string\n"
         "constant, for instance for -DPRODUCT_PUBLIC_KEY=... when the program is built.\n",
         Completion::Files},
        std::vector{kdf, product, asC} + on(&KeyOptions::passphrase, passphraseOptions()), takeArguments, runKey);
    return descriptor;
}
