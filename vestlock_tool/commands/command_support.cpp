/*
 * Builds the option specifications that command descriptors list, and holds the helpers commands
 * share for reporting problems and printing. flagOption and valueOption wrap a setter into
 * OptionSpec::take, which the parser calls with the option's value; secretSourceOptions builds
 * three options (standard input, descriptor, file) that exclude each other and record a
 * SecretSource plus the option's name in the Command through member pointers. fileProblem and
 * creationProblem turn library error codes into messages that start with the escaped file name,
 * and fail and print write to stderr and stdout and return an exit status. escapedName and
 * shownName make file names printable before they reach the terminal.
 */
#include "command_support.h"

#include "vestlock_tool/input_text.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

// The option gets an empty value name, which the parser treats as a flag: it refuses
// "--name=value" and passes an empty string, so the wrapper ignores its string argument and always
// reports no problem.
OptionSpec flagOption(std::string name, std::string shortName, std::string help, void (*set)(Command &))
{
    OptionSpec option;
    option.name = std::move(name);
    option.shortName = std::move(shortName);
    option.help = std::move(help);
    option.take = [set](Command &command, const std::string &) {
        set(command);
        return std::string();
    };
    return option;
}

// A non-empty value name makes the parser demand a value before take is called; an empty one makes
// the option a flag. The short name stays empty here.
OptionSpec valueOption(std::string name, std::string value, std::string help, Completion completes,
                       std::function<std::string(Command &, const std::string &)> take)
{
    OptionSpec option;
    option.name = std::move(name);
    option.value = std::move(value);
    option.help = std::move(help);
    option.completes = completes;
    option.take = std::move(take);
    return option;
}

// source and givenAs are member pointers into Command, so the same three options serve any secret;
// givenAs keeps the name of the option that filled source, so that a different one of the group
// can be refused later.
std::vector<OptionSpec> secretSourceOptions(const std::string &stem, const std::string &stdinHelp,
                                            SecretSource Command::*source, std::string Command::*givenAs)
{
    // One source only: a second would leave unclear which the secret came from.
    const auto choose = [source, givenAs](const std::string &option, SecretSource chosen) {
        // Filling chosen changes the lambda's own copy, which outlives the call, but each call
        // overwrites the field it fills before storing the whole SecretSource.
        return [=](Command &command, const std::string &value) mutable -> std::string {
            // Repeating one option passes and the last wins, e.g. "--password-fd 3 --password-fd
            // 4" keeps 4; a different option of the group gives, e.g., "--password-fd and
            // --password-file exclude each other".
            if (!(command.*givenAs).empty() && command.*givenAs != option)
                return command.*givenAs + " and " + option + " exclude each other";
            if (chosen.from == SecretSource::From::Fd) {
                int32_t fd = -1;
                // The message leaves the value out, since a caller who misread the option may have
                // typed the secret itself there.
                if (!parseDecimal(value, fd) || fd < 0)
                    return option + " takes a file descriptor number"; // the value may be a password
                chosen.fd = fd;
            } else if (chosen.from == SecretSource::From::File) {
                // An empty PATH is refused here as well, so a stored File source never has an
                // empty file name.
                if (value.empty())
                    return option + " needs a value";
                chosen.file = value;
            }
            command.*source = chosen;
            command.*givenAs = option;
            return {};
        };
    };
    // For the stem "password" these are --password-stdin, --password-fd and --password-file, the
    // names passwordDescription shows.
    const std::string stdinName = "--" + stem + "-stdin", fdName = "--" + stem + "-fd",
                      fileName = "--" + stem + "-file";
    // The stdin option has no value name, which makes it a flag.
    std::vector<OptionSpec> options{
        valueOption(stdinName, "",
                    stdinHelp.empty() ? "read the " + stem + " from the first line of standard input" : stdinHelp,
                    Completion::Nothing, choose(stdinName, {SecretSource::From::Stdin, -1, {}})),
        valueOption(fdName, "N", "read the " + stem + " from the first line of the open file descriptor N",
                    Completion::Nothing, choose(fdName, {SecretSource::From::Fd, -1, {}})),
        valueOption(fileName, "PATH", "read the " + stem + " from the first line of the file PATH", Completion::Files,
                    choose(fileName, {SecretSource::From::File, -1, {}})),
    };
    // The shared group makes usageOptions print the three adjacent options in one bracket pair,
    // e.g. "[--password-stdin | --password-fd N | --password-file PATH]".
    for (auto &option : options)
        option.group = stem;
    return options;
}

std::vector<OptionSpec> passwordOptions()
{
    // The empty stdinHelp selects the default text "read the password from the first line of
    // standard input".
    return secretSourceOptions("password", {}, &Command::password, &Command::passwordOption);
}

// The password options are appended after the given ones, so they come last in usage and help, in
// the order stdin, fd, file.
std::vector<OptionSpec> withPasswordOptions(std::vector<OptionSpec> options)
{
    for (auto &option : passwordOptions())
        options.push_back(std::move(option));
    return options;
}

OptionSpec kdfOption(const std::string &help)
{
    OptionSpec option =
        valueOption("--kdf", "STRENGTH", help, Completion::Words, [](Command &command, const std::string &value) {
            if (!parseKdf(value, command.kdfStrength))
                return "unknown KDF strength '" + value + "'";
            // kdfGiven lets a command tell a strength given on the command line from the default
            // already in kdfStrength.
            command.kdfGiven = true;
            return std::string();
        });
    // These words are only what bash and zsh completion offer; parseKdf alone decides which values
    // are accepted.
    option.words = {"min", "interactive", "moderate"};
    return option;
}

OptionSpec jsonOption(const std::string &help)
{
    return flagOption("--json", "", help, [](Command &command) { command.json = true; });
}

OptionSpec quietOption(const std::string &help)
{
    return flagOption("--quiet", "-q", help, [](Command &command) { command.quiet = true; });
}

// Writes the single line "vestlock: MESSAGE" to stderr and returns status unchanged, so callers
// can write "return fail(...)".
int fail(const std::string &message, int status)
{
    std::fprintf(stderr, "vestlock: %s\n", message.c_str());
    return status;
}

// For VL_ERR_OPEN the library's general text is replaced by a cause found by probing the path: a
// failing stat gives errno's text, a folder or non-regular file is named as such, and otherwise a
// real open is tried for its errno. If that open succeeds, the general text stays and the
// descriptor is closed at once.
std::string fileProblem(const std::string &file, int32_t code)
{
    std::string why = vl_errstr(code);
    if (code == VL_ERR_OPEN) {
        struct stat info;
        if (stat(file.c_str(), &info) != 0) {
            // errno is read right after the failing call, before any other call can overwrite it.
            why = fileErrorText(errno);
        } else if (S_ISDIR(info.st_mode)) {
            why = "it is a folder, not a file";
        } else if (!S_ISREG(info.st_mode)) {
            // Not opened to find out more: opening a named pipe would wait for a writer.
            why = "it is not a regular file";
        } else if (const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC); fd < 0) {
            why = fileErrorText(errno);
        } else {
            close(fd);
        }
    }
    // Without this, whoever holds the key would not learn how to make the change.
    if (code == VL_ERR_ISSUER_FIELD)
        why += "; sign the change with --sign KEYFILE";
    // Both codes get the same hint, appended after the library's own text.
    if (code == VL_ERR_CHANGED_AFTER_SIGNING || code == VL_ERR_OTHER_KEY)
        why += "; nothing stored: the key signs no values it did not sign itself (see vestlock verify)";
    // The name is escaped so control characters in a file name cannot act on the terminal.
    return escapedName(file) + ": " + why;
}

// Write, disk, permission and read-only failures get a sentence ending "no file was made";
// VL_ERR_EXISTS keeps the library's own text, and every other code falls back to fileProblem,
// including its probing for VL_ERR_OPEN.
std::string creationProblem(const std::string &file, int32_t code)
{
    std::string why;
    switch (code) {
    case VL_ERR_WRITE:
        why = "it could not be written";
        break;
    case VL_ERR_DISK_FULL:
        why = "the disk is full";
        break;
    case VL_ERR_PERMISSION:
        why = "permission denied in its folder";
        break;
    case VL_ERR_READ_ONLY_FS:
        why = "it is on a read-only file system";
        break;
    case VL_ERR_EXISTS:
        return escapedName(file) + ": " + vl_errstr(code);
    default:
        return fileProblem(file, code);
    }
    return escapedName(file) + ": the license file could not be created: " + why + "; no file was made";
}

int print(const std::string &text, int failStatus)
{
    // Both the write and the flush are checked, so output lost at the end, for instance to a
    // closed pipe, is reported; success returns 0.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return fail("the output could not be written", failStatus);
    return 0;
}

// Bytes below 0x20 and 0x7f become "\xNN", e.g. a newline shows as "\x0a"; bytes from 0x80 up pass
// through so UTF-8 names stay readable. The five-byte buffer holds the four characters and the
// terminating null.
std::string escapedName(const std::string &name)
{
    std::string shown;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string shownName(const std::string &name)
{
    // Escaped names longer than 80 bytes keep 36 bytes at each end around "...": a 100-byte ASCII
    // name gives head 36 and tail 64, so 36 + 3 + 36 = 75 bytes.
    constexpr std::size_t longest = 80, kept = 36;
    const std::string shown = escapedName(name);
    if (shown.size() <= longest)
        return shown;
    // Cut on character boundaries: a UTF-8 continuation byte never starts or ends a kept part.
    std::size_t head = kept, tail = shown.size() - kept;
    // Stepping head back past continuation bytes drops a cut multi-byte character whole; tail
    // steps forward so the kept end starts on a lead byte.
    while (head > 0 && (static_cast<unsigned char>(shown[head]) & 0xc0) == 0x80)
        --head;
    while (tail < shown.size() && (static_cast<unsigned char>(shown[tail]) & 0xc0) == 0x80)
        ++tail;
    return shown.substr(0, head) + "..." + shown.substr(tail);
}

void protectSecrets()
{
    // A process that is not dumpable gets no core dump from the kernel, so passwords in its memory
    // are not written out that way.
    prctl(PR_SET_DUMPABLE, 0);
}

// Names the first extra argument, e.g. expected 1 with {"a", "b"} gives "unexpected argument 'b'";
// an empty string means no problem.
std::string unexpectedArgument(const std::vector<std::string> &arguments, std::size_t expected)
{
    if (arguments.size() > expected)
        return "unexpected argument '" + arguments[expected] + "'";
    return {};
}

// The first argument is stored before its emptiness is checked; further arguments are not looked
// at here.
std::string takeFile(Command &command, const std::vector<std::string> &arguments)
{
    if (arguments.empty())
        return "missing FILE";
    command.file = arguments[0];
    if (command.file.empty())
        return "empty FILE";
    return {};
}
