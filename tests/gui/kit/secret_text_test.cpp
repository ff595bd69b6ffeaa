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

TEST(SecretText, SecretBytesHoldTheConversionAndWipeTheTextAtOnce)
{
    const struct {
        const char *name;
        SecretBytes::Encoding encoding;
        QByteArray expected;
    } cases[] = {
        {"UTF-8", SecretBytes::Encoding::Utf8, QByteArray("Zebra-H\xc3\xbcgel-42")},
        {"local 8-bit", SecretBytes::Encoding::Local8Bit, QString::fromUtf8("Zebra-H\u00fcgel-42").toLocal8Bit()},
    };
    for (const auto &c : cases) {
        QString typed = QString::fromUtf8("Zebra-H\u00fcgel-42");
        const QString shared = typed;
        const SecretBytes bytes(typed, c.encoding);
        ASSERT_NE(bytes.data(), nullptr) << c.name;
        EXPECT_EQ(QByteArray(bytes.view().data(), static_cast<qsizetype>(bytes.view().size())), c.expected) << c.name;
        EXPECT_EQ(bytes.data()[bytes.view().size()], '\0') << c.name << ": ends as the library reads a C string";
        EXPECT_TRUE(typed.isEmpty()) << c.name;
        EXPECT_EQ(shared, zeros(14)) << c.name << ": wiped as soon as it is converted";
    }

    // Nothing typed: an empty C string, not a missing one.
    QString empty;
    const SecretBytes bytes(empty, SecretBytes::Encoding::Local8Bit);
    ASSERT_NE(bytes.data(), nullptr);
    EXPECT_TRUE(bytes.view().empty());
}

} // namespace
