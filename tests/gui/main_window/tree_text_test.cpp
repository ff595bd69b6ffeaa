/*
 * Tests the tab-indented tree text format. writeTreeText turns (level, caption) nodes into lines
 * with one tab per level and a CR LF after each, and readTreeText parses such bytes back into
 * nodes, throwing AppError when a line goes too deep. The reader's table of cases compares both
 * the nodes left in the output vector and the message caught, so a failing case also checks which
 * nodes were kept before the throw. Round trips through the field catalogue and non-ASCII captions
 * check that reading inverts writing.
 */
#include "gui/main_window/tree_text.h"

#include "gui/kit/app_error.h"
#include "license_model/field_catalogue.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Nodes = std::vector<TreeTextNode>;

// An empty node list writes no bytes at all, not even a line end.
TEST(TreeTextWriter, OneTabPerLevelAndCrLfAfterEveryLine)
{
    EXPECT_EQ(writeTreeText({}), QByteArray());
    // Levels 0, 1, 2, 1, 0 give 0, 1, 2, 1 and 0 leading tabs, and every line, the last included,
    // ends in CR LF.
    const Nodes nodes{{0, "Root"}, {1, "Child"}, {2, "Grandchild"}, {1, "Second child"}, {0, "Next root"}};
    EXPECT_EQ(writeTreeText(nodes), QByteArray("Root\r\n\tChild\r\n\t\tGrandchild\r\n\tSecond child\r\nNext root\r\n"));
    // Captions leave in the local 8-bit encoding, blanks and all.
    EXPECT_EQ(writeTreeText({{1, QStringLiteral("Zoë - 5")}}), "\t" + QStringLiteral("Zoë - 5").toLocal8Bit() + "\r\n");
}

TEST(TreeTextReader, Cases)
{
    // nodes is what readTreeText has put into its vector by the time it returns or throws; error
    // stays nullopt when nothing is thrown.
    const struct {
        const char *name;
        QByteArray text;
        Nodes nodes;
        std::optional<QString> error;
    } cases[] = {
        {"empty file", "", {}, std::nullopt},
        {"CR LF", "A\r\n\tB\r\n\t\tC\r\nD\r\n", {{0, "A"}, {1, "B"}, {2, "C"}, {0, "D"}}, std::nullopt},
        {"LF", "A\n\tB\nC\n", {{0, "A"}, {1, "B"}, {0, "C"}}, std::nullopt},
        {"CR", "A\r\tB\rC\r", {{0, "A"}, {1, "B"}, {0, "C"}}, std::nullopt},
        {"mixed line ends, none after the last line",
         "A\r\n\tB\n\tC\rD",
         {{0, "A"}, {1, "B"}, {1, "C"}, {0, "D"}},
         std::nullopt},
        {"line break between CR and LF counts once", "A\r\n\r\nB\r\n", {{0, "A"}, {0, ""}, {0, "B"}}, std::nullopt},
        {"blanks count as levels", "A\n B\n \tC\n\t D\n", {{0, "A"}, {1, "B"}, {2, "C"}, {2, "D"}}, std::nullopt},
        {"first line is top level whatever its level", "\t\tA\n\tB\n", {{0, "A"}, {1, "B"}}, std::nullopt},
        {"shallower by two",
         "A\n\tB\n\t\tC\nD\n\tE\n",
         {{0, "A"}, {1, "B"}, {2, "C"}, {0, "D"}, {1, "E"}},
         std::nullopt},
        {"shallower by one then same",
         "A\n\tB\n\t\tC\n\tD\n\tE\n",
         {{0, "A"}, {1, "B"}, {2, "C"}, {1, "D"}, {1, "E"}},
         std::nullopt},
        {"caption keeps inner and trailing blanks", "A - 5 \n", {{0, "A - 5 "}}, std::nullopt},
        {"two levels deeper stops with the nodes so far",
         "A\n\tB\n\t\t\tC\n\tD\n",
         {{0, "A"}, {1, "B"}},
         QStringLiteral("Invalid level (3) for item \"C\"")},
        {"deeper is measured from the depth the first line got",
         "\t\tA\n\t\tB\n",
         {{0, "A"}},
         QStringLiteral("Invalid level (2) for item \"B\"")},
    };
    for (const auto &c : cases) {
        // A fresh vector for each case, so nodes read by one case cannot leak into the next case's
        // comparison.
        Nodes nodes;
        std::optional<QString> error;
        // Only AppError is caught; any other exception escapes and fails the whole test rather
        // than a single case.
        try {
            readTreeText(c.text, nodes);
        } catch (const AppError &e) {
            error = e.message();
        }
        EXPECT_EQ(nodes, c.nodes) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(TreeTextReader, ReadsBackWhatTheWriterWroteOfTheCatalogue)
{
    Nodes catalogue;
    // Catalogue captions are Latin-1 literals, so the round trip covers every level the catalogue
    // uses.
    for (const auto &row : fieldCatalogue())
        catalogue.push_back({row.level, QString::fromLatin1(row.caption)});
    Nodes read;
    readTreeText(writeTreeText(catalogue), read);
    EXPECT_EQ(read, catalogue);

    // Non-ASCII captions pass only where the local 8-bit encoding can hold ö, ß, ï and é, since
    // the writer emits toLocal8Bit bytes.
    const Nodes local{{0, QStringLiteral("Größe")}, {1, QStringLiteral("naïve café")}};
    Nodes readLocal;
    readTreeText(writeTreeText(local), readLocal);
    EXPECT_EQ(readLocal, local);
}

} // namespace
