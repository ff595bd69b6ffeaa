/*
 * Tests Tools > Export. Without an open file it only asks for one. With one, it writes each of the
 * 73 tree captions on its own line, tab-indented by depth, then an Authorized Computer IDs heading
 * with one indented line per ID, every line ending in CRLF. A cancelled answer, an empty answer or
 * an unwritable path writes nothing.
 */
#include "main_form_fixture.h"

#include <QAction>
#include <QDir>

namespace {

// Uses EXPECT rather than ASSERT, so a missing file yields empty bytes and the caller's own checks
// fail.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

TEST_F(ShownFormTest, ExportWithoutAnOpenFileOnlyAsksToOpenOne)
{
    form->mnuToolsExport->trigger();
    EXPECT_EQ(dialogs.messages(), QStringList{"Please open a License File first."});
    EXPECT_EQ(dialogs.shown().size(), 1u) << "no save dialog";
}

TEST_F(ShownFormTest, ExportWritesTheTreeAsItStandsAndTheComputerIds)
{
    const QString path = createLicense("a.lf");
    const int32_t setup = rawOpen(path);
    ASSERT_EQ(vl_setvarchar(setup, 1, "Acme"), VL_OK);
    ASSERT_EQ(vl_setvarnum(setup, 1, 42), VL_OK);
    // A negative ID and the largest 32-bit value check the number formatting at both ends.
    for (const int32_t id : {7, -3, 2147483647})
        ASSERT_EQ(vl_copyadd(setup, 0, id), VL_OK);
    vl_lfclose(setup);
    openInForm(path);

    const QString out = folder + "export.txt";
    dialogs.confirmFile(out);
    form->mnuToolsExportClick();

    EXPECT_EQ(form->SaveDialog.title, "Save Exported License File Data...");
    EXPECT_EQ(form->SaveDialog.filter, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*");
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_TRUE(dialogs.errors().isEmpty());

    const QByteArray bytes = fileBytes(out);
    QList<QByteArray> lines = bytes.split('\n');
    // The final newline leaves an empty last piece; 73 tree lines, the heading and three IDs
    // remain.
    ASSERT_EQ(lines.takeLast(), "");
    ASSERT_EQ(lines.size(), 73 + 4);
    for (int i = 0; i < 73; ++i) {
        const auto *item = form->treeItems()[static_cast<size_t>(i)];
        // Depth counts ancestors: a top node gets no tab, its child one and a grandchild two.
        const int depth = item->parent() ? (item->parent()->parent() ? 2 : 1) : 0;
        // Each line ends in \r before the \n split off above, so lines end in CRLF, and captions
        // are in the local 8-bit encoding.
        EXPECT_EQ(lines[i], QByteArray(depth, '\t') + item->text(0).toLocal8Bit() + "\r") << i;
    }
    EXPECT_EQ(lines[1], "\tCompany Name - Acme\r");
    EXPECT_EQ(lines[34], "\tProduct Serial Number - 42\r");
    EXPECT_EQ(lines[41], "\tNumber of Computer IDs Authorized - 3\r");
    EXPECT_EQ(lines[73], "Authorized Computer IDs\r");
    EXPECT_EQ(lines[74], "\t7\r");
    EXPECT_EQ(lines[75], "\t-3\r");
    EXPECT_EQ(lines[76], "\t2147483647\r");
    // The export also leaves the form's number value at the ID count and its last result at
    // success.
    EXPECT_EQ(form->NumberValue, 3);
    EXPECT_EQ(form->LastResult, VL_OK);

    // Read back as tree text, the export is one more group under the tree's own.
    std::vector<TreeTextNode> nodes;
    readTreeText(bytes, nodes);
    // The 73 tree nodes plus the heading and its three IDs make 77.
    EXPECT_EQ(nodes.size(), 77u);
}

TEST_F(ShownFormTest, ExportOfAFileWithoutIdsEndsWithTheBareHeading)
{
    openInForm(createLicense("b.lf"));
    const QString out = folder + "export.txt";
    dialogs.confirmFile(out);
    form->mnuToolsExportClick();
    EXPECT_TRUE(fileBytes(out).endsWith("\tUser-Defined Field 5 - 0/0/0\r\nAuthorized Computer IDs\r\n"));
}

TEST_F(ShownFormTest, ExportWritesNothingWhenCancelledUnnamedOrUnwritable)
{
    openInForm(createLicense("c.lf"));
    const QString unwritable = folder + "no such folder/export.txt";
    const struct {
        const char *name;
        std::optional<QString> answer; // nullopt: cancelled
        QString errorStart;
    } cases[] = {
        {"cancelled", std::nullopt, {}},
        {"empty name", QString(), {}},
        {"folder missing", unwritable, "Cannot create file \"" + unwritable + "\". "},
    };
    for (const auto &c : cases) {
        dialogs.clear();
        if (c.answer)
            dialogs.confirmFile(*c.answer);
        else
            dialogs.cancelFile();
        form->mnuToolsExportClick();
        if (c.errorStart.isEmpty()) {
            EXPECT_TRUE(dialogs.errors().isEmpty()) << c.name;
        } else {
            ASSERT_EQ(dialogs.errors().size(), 1) << c.name;
            EXPECT_TRUE(dialogs.errors()[0].startsWith(c.errorStart)) << dialogs.errors()[0].toStdString();
        }
        EXPECT_TRUE(dialogs.messages().isEmpty()) << c.name;
    }
    QStringList files = QDir(folder).entryList(QDir::Files);
    files.removeAll("c.lf");
    // Apart from the license, and a file named temp if one exists, the folder must hold no file,
    // so no case wrote an export.
    files.removeAll("temp");
    EXPECT_TRUE(files.isEmpty()) << files.join(", ").toStdString();
}

} // namespace
