#pragma once

#include <QString>
#include <QStringList>

// What the program's arguments ask for: `quillmark [FILE]`, `--help`, `--version`.
struct CommandLine {
    enum class Action {
        Run,     // start the window, and open file once it is shown unless file is empty
        Help,    // print helpText() to standard output, exit 0
        Version, // print versionText() to standard output, exit 0
        Refused, // print problem and usageText() to standard error, exit 2
    };

    Action action = Action::Run;
    QString file;
    QString problem;

    // arguments without the program's own name. "--" ends the options, so a file may start with '-'.
    static CommandLine parse(const QStringList &arguments);

    static QString helpText();
    static QString versionText();
    static QString usageText();
};
