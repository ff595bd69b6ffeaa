/*
 * Turns the program's arguments into one CommandLine action and makes the texts the caller prints.
 * parse looks at the arguments in order, and the first help, version or refusal ends it at once,
 * so ["--bogus", "--help"] is refused while ["--help", "--bogus"] asks for help.
 */
#include "app/command_line.h"

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine line;
    bool options = true;
    for (const QString &argument : arguments) {
        if (options && argument == QStringLiteral("--")) {
            // After "--", every argument, even "--help" or "-x", is taken as the file.
            options = false;
        } else if (options && (argument == QStringLiteral("--help") || argument == QStringLiteral("-h"))) {
            return {Action::Help, {}, {}};
        } else if (options && argument == QStringLiteral("--version")) {
            return {Action::Version, {}, {}};
        } else if (options && argument.startsWith(QLatin1Char('-')) && argument != QStringLiteral("-")) {
            // A lone "-" is not an option, so it falls through and becomes the file.
            return {Action::Refused, {}, QStringLiteral("unknown option '%1'").arg(argument)};
        } else if (!line.file.isEmpty()) {
            // Checked before emptiness, so ["a", ""] is refused as a second file.
            return {Action::Refused, {}, QStringLiteral("one license file at a time, not also '%1'").arg(argument)};
        } else if (argument.isEmpty()) {
            return {Action::Refused, {}, QStringLiteral("the license file's name is empty")};
        } else {
            line.file = argument;
        }
    }
    // No arguments give Run with an empty file.
    return line;
}

QString CommandLine::usageText()
{
    return QStringLiteral("Usage: quillmark [FILE]\n"
                          "       quillmark --help | --version\n");
}

QString CommandLine::helpText()
{
    return usageText() + QStringLiteral("\n"
                                        "Shows and changes the values of vestlock license files.\n"
                                        "\n"
                                        "  FILE       a license file to open once the window is shown; the program\n"
                                        "             asks for its password first, as File > Open License File does\n"
                                        "  -h, --help show this text and exit\n"
                                        "  --version  show the program's version and exit\n");
}

QString CommandLine::versionText()
{
    return QStringLiteral("quillmark %1\n").arg(QStringLiteral(QUILLMARK_VERSION));
}
