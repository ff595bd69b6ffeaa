#include "main_form_fixture.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

namespace {

// A refused open keeps its box and text, and says beneath which file and why: a missing file, a
// folder, a wrong password and a damaged file no longer look alike.
TEST_F(ShownFormTest, RefusedOpenSaysWhichFileAndWhyUnderTheNumber)
{
    const QString good = createLicense("good.lf");
    const QString damaged = createLicense("damaged.lf");
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Cut inside its header.
    ASSERT_TRUE(file.resize(20));
    file.close();
    ASSERT_TRUE(QDir(folder).mkdir("folder.lf"));

    const struct {
        const char *name;
        QString path;
        QString password;
        int32_t code;
        QString why;
    } cases[] = {
        {"missing file", folder + "missing.lf", "tulipcab", VL_ERR_OPEN, "the file does not exist"},
        {"folder", folder + "folder.lf", "tulipcab", VL_ERR_OPEN, "it is a folder, not a file"},
        {"wrong password", good, "wrong", VL_ERR_PASSWORD, "wrong password, or the file was altered"},
        {"damaged file", damaged, "tulipcab", VL_ERR_DAMAGED, "the license file is truncated or damaged"},
    };
    for (const auto &c : cases) {
        dialogs.clear();
        dialogs.answerInput(c.password);
        dialogs.confirmFile(c.path);
        form->mnuFileOpenClick();
        ASSERT_EQ(dialogs.systemMessages().size(), 1) << c.name;
        const auto &box = dialogs.shown().back();
        EXPECT_EQ(box.title, "Error") << c.name;
        EXPECT_EQ(box.text, openErrorReport(c.code)) << c.name;
        EXPECT_EQ(box.reason, QString("\"%1\" was not opened: %2.").arg(QDir::toNativeSeparators(c.path), c.why))
            << c.name;
    }
}

TEST_F(ShownFormTest, RefusedWriteSaysTheLibrarysReasonUnderTheNumber)
{
    openInForm(createLicense("a.lf"));
    // Node 41 holds number variable 8, the count of computer IDs, which the library keeps itself.
    form->SelectedIndex = 41;
    form->txtValue->setText("5");
    form->btnWrite->click();

    ASSERT_FALSE(dialogs.shown().empty());
    const auto &report = dialogs.shown().front();
    EXPECT_EQ(report.text, errorReport(VL_ERR_READ_ONLY));
    EXPECT_EQ(report.reason, "Number variable 8 is the count of computer IDs and cannot be set.");
}

} // namespace
