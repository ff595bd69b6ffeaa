/*
 * Tests the main window's open, reload and fill commands against real license files, with every
 * dialog answer scripted in advance. Each tree node's caption is compared with its catalogue
 * caption plus the file's value. A fill walks the template file node by node and leaves
 * SelectedIndex at the last node it handled, and later commands rely on that index. The tests pin
 * how a missing, empty, malformed or over-long template changes that walk. Cancel answers fall
 * back to the default password setting and to the last confirmed file name.
 */
#include "main_form_fixture.h"

#include "license_model/field_catalogue.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <map>

namespace {

// The message a successful open, reload or fill ends with.
const QString kLoaded = "The License File loaded successfully!";

// Caption of a node after a fill of a file whose values are all empty or zero, apart from those in
// `values` (node index -> value text).
QString filledCaption(int index, const std::map<int, QString> &values = {})
{
    const auto &row = fieldCatalogue()[static_cast<size_t>(index)];
    const QString bare = QString::fromLatin1(row.caption);
    if (const auto it = values.find(index); it != values.end())
        return bare + " - " + it->second;
    switch (row.kind) {
    case FieldKind::Number:
        return bare + " - 0";
    case FieldKind::Date:
        return bare + (index == kTimeNodeIndex ? " - 0:0:0" : " - 0/0/0");
    default:
        return bare;
    }
}

TEST_F(ShownFormTest, OpenAsksForPasswordAndFileThenCaptionsEveryField)
{
    const QString path = createLicense("values.lf");
    const int32_t setup = rawOpen(path);
    ASSERT_EQ(vl_setvarchar(setup, 1, "Acme"), VL_OK);
    ASSERT_EQ(vl_setvarchar(setup, 21, "Alias"), VL_OK);
    ASSERT_EQ(vl_setvarchar(setup, 22, "never shown"), VL_OK);
    ASSERT_EQ(vl_setvarchar(setup, 33, "pw"), VL_OK);
    ASSERT_EQ(vl_setvarnum(setup, 29, -5), VL_OK);
    ASSERT_EQ(vl_copyadd(setup, 0, 11), VL_OK);
    ASSERT_EQ(vl_copyadd(setup, 0, 12), VL_OK);
    ASSERT_EQ(vl_setvardate(setup, 1, 12, 31, 2024), VL_OK);
    ASSERT_EQ(vl_setvardate(setup, 4, 12, 5, 9), VL_OK);
    vl_lfclose(setup);

    dialogs.answerInput(QString("tulipcab"));
    dialogs.confirmFile(path);
    form->mnuFileOpen->trigger();

    ASSERT_EQ(dialogs.inputRequests().size(), 1u);
    const InputRequest prompt = dialogs.inputRequests()[0];
    EXPECT_EQ(prompt.title, "Please enter the password needed to open the License File.");
    EXPECT_EQ(prompt.label, "Password");
    EXPECT_EQ(prompt.initialText, "tulipcab");
    // The prompt is masked, allows at most 255 characters and starts with the default password.
    EXPECT_EQ(prompt.maxLength, 255);
    EXPECT_TRUE(prompt.masked);
    EXPECT_EQ(form->OpenDialog.title, "Open License File");
    EXPECT_EQ(form->OpenDialog.filter, "License Files (*.lf;*ini) |*.lf;*.ini| All Files (*.*) | *.*");
    EXPECT_EQ(dialogs.messages(), QStringList{kLoaded});
    EXPECT_TRUE(dialogs.errors().isEmpty());
    EXPECT_TRUE(form->license().isOpen());

    // Node indexes differ from field numbers. Character 21 shows at node 22, character 33 at node
    // 32, and character 22 at no node. Number 29 shows at node 62, date 1 at node 64 and the time,
    // date 4, at node 67. The two added computer IDs show as a count of 2 at node 41.
    const std::map<int, QString> values{{1, "Acme"}, {22, "Alias"},      {32, "pw"},    {41, "2"},
                                        {62, "-5"},  {64, "12/31/2024"}, {67, "12:5:9"}};
    for (int i = 0; i < kCatalogueSize; ++i)
        EXPECT_EQ(caption(i), filledCaption(i, values)) << i;
    for (const auto *item : form->treeItems())
        EXPECT_FALSE(item->isExpanded());
    EXPECT_EQ(form->TreeView->currentItem(), nullptr);
    // The fill leaves no tree item current, and SelectedIndex at 72, the last catalogue node.
    EXPECT_EQ(form->SelectedIndex, 72);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ShownFormTest, RefusedOpenShowsTheSystemBoxAndKeepsTheTree)
{
    const QString path = createLicense("a.lf");
    openInForm(path);

    dialogs.answerInput(QString("wrong"));
    dialogs.confirmFile(path);
    form->mnuFileOpenClick();

    // Step 1 closed the file that was open, whatever the new open gives.
    EXPECT_FALSE(form->license().isOpen());
    // The prompt, the file dialog and then the system box. The refusal goes to that box, not to
    // the message list.
    ASSERT_EQ(dialogs.shown().size(), 3u);
    const auto &box = dialogs.shown()[2];
    EXPECT_EQ(box.kind, ScriptedDialogs::Shown::Kind::SystemMessage);
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.text, "Error # -11 occured.");
    EXPECT_TRUE(dialogs.messages().isEmpty());
    // The tree keeps the captions of the previous fill.
    EXPECT_EQ(caption(34), "Product Serial Number - 0") << "the last fill stays";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ShownFormTest, PasswordPromptAnswers)
{
    // Cancel gives the default password, which is a setting; OK gives the text, even an empty one.
    QSettings(QStringLiteral("Quillmark"), QStringLiteral("Quillmark")).setValue("DefaultPassword", "configured");
    const struct {
        const char *name;
        QString filePassword;
        std::optional<QString> answer;
    } cases[] = {
        {"cancel uses the default", "configured", std::nullopt},
        {"empty text is a password", "", QString("")},
        {"typed text", "typed", QString("typed")},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString path = createLicense(QString("p%1.lf").arg(n++), c.filePassword);
        dialogs.clear();
        dialogs.answerInput(c.answer);
        dialogs.confirmFile(path);
        form->mnuFileOpenClick();
        EXPECT_TRUE(form->license().isOpen()) << c.name;
        EXPECT_EQ(dialogs.messages(), QStringList{kLoaded}) << c.name;
        // Every case offers the setting as the prompt's initial text.
        EXPECT_EQ(dialogs.inputRequests().at(0).initialText, "configured") << c.name;
    }
    // Opening reads the setting and never writes it back.
    EXPECT_EQ(QSettings(QStringLiteral("Quillmark"), QStringLiteral("Quillmark")).value("DefaultPassword"),
              "configured");
}

// With no earlier confirmed name, a cancelled file dialog opens nothing, and only two dialogs are
// shown.
TEST_F(ShownFormTest, CancelledFileDialogOpensTheFileConfirmedLastOrNothing)
{
    dialogs.answerInput(QString("tulipcab"));
    dialogs.cancelFile();
    form->mnuFileOpenClick();
    EXPECT_FALSE(form->license().isOpen());
    EXPECT_EQ(dialogs.shown().size(), 2u) << "only the prompt and the file dialog";

    // An earlier confirmed name is used again, though that open failed, with the new password.
    const QString path = createLicense("b.lf");
    dialogs.answerInput(QString("wrong"));
    dialogs.confirmFile(path);
    form->mnuFileOpenClick();
    ASSERT_FALSE(form->license().isOpen());
    dialogs.clear();
    dialogs.answerInput(QString("tulipcab"));
    dialogs.cancelFile();
    form->mnuFileOpenClick();
    EXPECT_TRUE(form->license().isOpen());
    EXPECT_EQ(dialogs.messages(), QStringList{kLoaded});
}

// Without an open file, reload shows the message and then runs the open command. Its prompt is the
// second dialog shown, and the scripted cancels end it.
TEST_F(ShownFormTest, ReloadFillsAgainOrAsksToOpenFirst)
{
    dialogs.answerInput(std::nullopt);
    dialogs.cancelFile();
    form->mnuFileReload->trigger();
    EXPECT_EQ(dialogs.messages(), QStringList{"Please open a License File first!"});
    ASSERT_EQ(dialogs.shown().size(), 3u);
    EXPECT_EQ(dialogs.shown()[1].kind, ScriptedDialogs::Shown::Kind::Input) << "then the open command";
    EXPECT_TRUE(dialogs.scriptUsedUp());

    const QString path = createLicense("c.lf");
    dialogs.clear();
    openInForm(path);
    form->mnuFileReloadClick();
    EXPECT_EQ(dialogs.messages(), QStringList{kLoaded});
    // Node 34 shows 0, and node 1 is bare because the new file has no company value.
    EXPECT_EQ(caption(34), "Product Serial Number - 0") << "captions start again from the template";
    EXPECT_EQ(caption(1), "Company Name");
}

// A failing ASSERT here returns from this helper only, not from the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST_F(ShownFormTest, FillRebuildsFromTheTemplateFile)
{
    const QString path = createLicense("e.lf");
    const int32_t setup = rawOpen(path);
    ASSERT_EQ(vl_setvarchar(setup, 1, "Acme"), VL_OK);
    vl_lfclose(setup);
    openInForm(path);

    // A missing template gives an error and no loaded message. An invalid level keeps the nodes
    // read before it, all unfilled, and shows no loaded message. Both \r\n and \n line ends work,
    // with tabs setting each node's level.
    const struct {
        const char *name;
        std::optional<QByteArray> text; // nullopt: no template file
        QStringList captions;
        QStringList messages;
        QString errorStart;
    } cases[] = {
        {"missing template", std::nullopt, {}, {}, "Cannot open file \"" + templatePath() + "\". "},
        {"empty template", QByteArray(), {}, {kLoaded}, {}},
        {"invalid level keeps the nodes so far, unfilled",
         QByteArray("Character Fields\r\n\tCompany Name\r\n\t\t\tOdd\r\n\tUser Name\r\n"),
         {"Character Fields", "Company Name"},
         {},
         "Invalid level (3) for item \"Odd\""},
        {"a shorter template fills what it has",
         QByteArray("Character Fields\n\tCompany Name\n\tUser Name\n"),
         {"Character Fields", "Company Name - Acme", "User Name"},
         {kLoaded},
         {}},
    };
    for (const auto &c : cases) {
        // Removed first, so the missing-template case finds no file.
        QFile::remove(templatePath());
        if (c.text)
            writeFile(templatePath(), *c.text);
        dialogs.clear();
        form->mnuFileReloadClick();
        QStringList captions;
        for (const auto *item : form->treeItems())
            captions << item->text(0);
        EXPECT_EQ(captions, c.captions) << c.name;
        EXPECT_EQ(dialogs.messages(), c.messages) << c.name;
        if (c.errorStart.isEmpty()) {
            EXPECT_TRUE(dialogs.errors().isEmpty()) << c.name;
        } else {
            ASSERT_EQ(dialogs.errors().size(), 1) << c.name;
            EXPECT_TRUE(dialogs.errors()[0].startsWith(c.errorStart)) << dialogs.errors()[0].toStdString();
        }
        EXPECT_TRUE(form->license().isOpen()) << c.name << ": the license file stays open";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.name;
    }
}

// Three extra top-level lines give 76 nodes. The fill stops with SelectedIndex at 73, one past the
// catalogue's last node, and shows no loaded message.
TEST_F(ShownFormTest, TemplateLongerThanTheCatalogueStopsTheFillAfterNode73)
{
    openInForm(createLicense("f.lf"));
    QFile shipped(templatePath());
    ASSERT_TRUE(shipped.open(QIODevice::Append));
    shipped.write("Extra 1\r\nExtra 2\r\nExtra 3\r\n");
    shipped.close();

    form->mnuFileReloadClick();
    EXPECT_EQ(form->treeItems().size(), 76u);
    EXPECT_EQ(form->SelectedIndex, 73);
    EXPECT_TRUE(dialogs.messages().isEmpty()) << "no closing message";
    EXPECT_EQ(caption(72), "User-Defined Field 5 - 0/0/0");

    // The index left above 72 stops the next fill before its first node.
    form->mnuFileReloadClick();
    // Node 34 is left bare because the second fill stopped before filling anything.
    EXPECT_EQ(caption(34), "Product Serial Number");
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(ShownFormTest, ReadSelectedRightAfterAFillShowsTheLastNode)
{
    const QString path = createLicense("g.lf");
    const int32_t setup = rawOpen(path);
    ASSERT_EQ(vl_setvardate(setup, 9, 3, 4, 2021), VL_OK);
    vl_lfclose(setup);
    openInForm(path);
    // Read uses SelectedIndex, which the fill left at 72, so it shows date field 9, with the field
    // number in brackets in the group title.
    form->btnRead->click();
    EXPECT_EQ(form->grpValues->title(), "Values: 3/4/2021 [9]");
    EXPECT_EQ(form->txtValue->text(), "3/4/2021");
}

} // namespace
