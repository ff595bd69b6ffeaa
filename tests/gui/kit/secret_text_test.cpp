#include "gui/kit/secret_text.h"

#include <QLineEdit>

#include "qt_printers.h"

#include <gtest/gtest.h>

namespace {

QString zeros(qsizetype count)
{
    return QString(count, QChar(0));
}

TEST(SecretText, AWipeReachesEveryCopyThatSharesTheCharacters)
{
    QString typed = QString::fromUtf8("Zebra-H\u00fcgel-42");
    const QString shared = typed; // as a dialog's field and its answer share them
    const qsizetype size = typed.size();
    wipeText(typed);
    EXPECT_TRUE(typed.isEmpty());
    EXPECT_EQ(shared, zeros(size));

    // A copy that was changed since has characters of its own, which the wipe leaves alone.
    QString original = QStringLiteral("kept apart").toUpper();
    QString changed = original;
    changed.append(u'!');
    wipeText(original);
    EXPECT_EQ(changed, "KEPT APART!");
}

TEST(SecretText, TextsWithoutCharactersOfTheirOwnAreOnlyEmptied)
{
    // A literal lies in read-only memory: writing to it would crash the program.
    const struct {
        const char *name;
        QString text;
    } cases[] = {{"literal", QStringLiteral("not typed")}, {"empty", QString("")}, {"null", QString()}};
    for (const auto &c : cases) {
        QString text = c.text;
        wipeText(text);
        EXPECT_TRUE(text.isEmpty()) << c.name;
    }
    EXPECT_EQ(QStringLiteral("not typed"), QString("not typed"));
}

TEST(SecretText, ALineEditIsEmptiedAndWhatItHeldWiped)
{
    QLineEdit edit;
    edit.setEchoMode(QLineEdit::Password);
    edit.setText(QString("pass") + "word"); // characters of its own, as typing makes them
    const QString held = edit.text();
    wipeLineEdit(&edit);
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_EQ(held, zeros(8));
}

} // namespace
