// The manual page quillmark(1) against the program: the options --help lists and the File menu's
// commands with their shortcuts, both ways, so neither grows or loses one unnoticed.
#include "app/command_line.h"
#include "gui/main_window/main_form.h"
#include "support/scripted_dialogs.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QSet<QString> &set, std::ostream *os)
{
    QStringList sorted(set.begin(), set.end());
    sorted.sort();
    *os << '{' << sorted.join(QStringLiteral(", ")).toStdString() << '}';
}

namespace {

// A line of the page as a reader sees it: a font request's arguments (quoted ones may hold blanks)
// joined as groff joins them, with blanks for .B and .I, without for the alternating .BR and its
// kind; and no escapes.
QString plain(const QString &line)
{
    QString text = line;
    static const QRegularExpression request(QStringLiteral("^\\.([A-Z]+)(?: |$)"));
    if (const auto match = request.match(line); match.hasMatch()) {
        static const QRegularExpression argument(QStringLiteral("\"([^\"]*)\"|(\\S+)"));
        QStringList arguments;
        for (auto a = argument.globalMatch(line, match.capturedEnd()); a.hasNext();) {
            const auto next = a.next();
            arguments << (next.capturedStart(1) >= 0 ? next.captured(1) : next.captured(2));
        }
        static const QStringList alternating = {"BI", "BR", "IB", "IR", "RB", "RI"};
        text = arguments.join(alternating.contains(match.captured(1)) ? QString() : QStringLiteral(" "));
    }
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    text.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]|\\\\&")));
    return text.trimmed();
}

// The tagged paragraphs' tags (the line after each .TP) of section name.
QStringList tags(const QString &name)
{
    QFile file(QStringLiteral(QUILLMARK_MANUAL_PAGE));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QStringList found;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(QStringLiteral(".SH ")))
            inSection = plain(lines[i]) == name;
        else if (inSection && lines[i] == QStringLiteral(".TP") && i + 1 < lines.size())
            found << plain(lines[i + 1]);
    }
    EXPECT_FALSE(found.isEmpty()) << "no section " << name.toStdString();
    return found;
}

QSet<QString> options(const QString &text)
{
    static const QRegularExpression option(QStringLiteral("(?:^|[\\s,|])(--?[a-z][a-z-]*)"));
    QSet<QString> found;
    for (auto match = option.globalMatch(text); match.hasNext();)
        found << match.next().captured(1);
    return found;
}

TEST(ManualPage, ListsTheOptionsOfTheHelpText)
{
    EXPECT_EQ(options(tags(QStringLiteral("OPTIONS")).join(QLatin1Char(' '))), options(CommandLine::helpText()));
}

TEST(ManualPage, ListsTheFileMenusCommandsWithTheirShortcuts)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ScriptedDialogs dialogs;
    TMainForm form(dialogs, folder.path() + QLatin1Char('/'));

    QSet<QString> menu;
    for (const QAction *action : form.mnuFile->actions()) {
        if (action->isSeparator())
            continue;
        QString entry = action->text().remove(QLatin1Char('&'));
        if (!action->shortcut().isEmpty())
            entry += QStringLiteral(" (%1)").arg(action->shortcut().toString(QKeySequence::PortableText));
        menu << entry;
    }
    const QStringList page = tags(QStringLiteral("FILE MENU"));
    EXPECT_EQ(QSet<QString>(page.begin(), page.end()), menu);
}

} // namespace
