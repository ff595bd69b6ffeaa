// The manual page quillmark(1) against the program: the options --help lists, every menu's
// commands with their shortcuts, and the signature status line's texts, both ways, so neither
// grows or loses one unnoticed.
#include "app/command_line.h"
#include "gui/main_window/main_form.h"
#include "gui/main_window/signature_status.h"
#include "support/scripted_dialogs.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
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

// A menu's commands as the page names them: the caption without its accelerator mark, and the
// shortcut in brackets where there is one.
QSet<QString> commands(const QMenu &menu)
{
    QSet<QString> found;
    for (const QAction *action : menu.actions()) {
        if (action->isSeparator())
            continue;
        QString entry = action->text().remove(QLatin1Char('&'));
        if (!action->shortcut().isEmpty())
            entry += QStringLiteral(" (%1)").arg(action->shortcut().toString(QKeySequence::PortableText));
        found << entry;
    }
    return found;
}

// Each menu of the menu bar has a section of its own, "FILE MENU" for File, listing its commands:
// a menu or a command added to the window without a word in the page fails here.
TEST(ManualPage, ListsEveryMenusCommandsWithTheirShortcuts)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ScriptedDialogs dialogs;
    TMainForm form(dialogs, folder.path() + QLatin1Char('/'));

    int menus = 0;
    for (const QAction *entry : form.MainMenu1->actions()) {
        const QMenu *menu = entry->menu();
        if (menu == nullptr)
            continue;
        ++menus;
        const QString section = menu->title().remove(QLatin1Char('&')).toUpper() + QStringLiteral(" MENU");
        SCOPED_TRACE(section.toStdString());
        const QStringList page = tags(section);
        EXPECT_EQ(QSet<QString>(page.begin(), page.end()), commands(*menu));
    }
    EXPECT_GE(menus, 3) << "File, Tools and Help at least";
}

// The status line's texts, with a made-up key ID, are the tags of SIGNATURE STATUS.
TEST(ManualPage, ListsEverySignatureStatusTheWindowShows)
{
    using State = SignatureStatus::State;
    QSet<QString> shown;
    for (State state : {State::NotSigned, State::Signed, State::Unchecked, State::OtherKey, State::ChangedAfter}) {
        const QString text = SignatureStatus{state, QStringLiteral("ABCD-1234")}.text();
        EXPECT_FALSE(text.isEmpty()) << static_cast<int>(state);
        shown << text;
    }
    const QStringList page = tags(QStringLiteral("SIGNATURE STATUS"));
    EXPECT_EQ(QSet<QString>(page.begin(), page.end()), shown);
}

} // namespace
