#pragma once

#include "gui/kit/error_reports.h"
#include "gui/main_window/main_form.h"
#include "support/license_fixture.h"
#include "support/scripted_dialogs.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// A main window over a temporary program folder, with scripted dialogs, an exit that only records
// its status, and license files made on the spot with the cheapest key derivation.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + "/";
        // Settings of this user stay out of the tests.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path() + "/settings");
        form = std::make_unique<TMainForm>(dialogs, folder);
        form->setExitFunction([this](int status) { exitStatuses.push_back(status); });
    }

    void TearDown() override { form.reset(); }

    QString createLicense(const QString &name, const QString &password = "tulipcab")
    {
        const QString path = folder + name;
        EXPECT_EQ(vl_lfcreate(QFile::encodeName(path).constData(), password.toLocal8Bit().constData(), VL_KDF_MIN),
                  VL_OK);
        return path;
    }

public:
    // A handle of its own on a license file, for setting up and checking values beside the window.
    static int32_t rawOpen(const QString &path, const QString &password = "tulipcab")
    {
        int32_t handle = 0;
        EXPECT_EQ(vl_lfopen(QFile::encodeName(path).constData(), 0, 1, password.toLocal8Bit().constData(), &handle),
                  VL_OK);
        return handle;
    }

protected:
    // Opens a license file through the window's open command and forgets what it showed.
    void openInForm(const QString &path, const QString &password = "tulipcab")
    {
        dialogs.answerInput(password);
        dialogs.confirmFile(path);
        form->mnuFileOpenClick();
        ASSERT_TRUE(form->license().isOpen());
        ASSERT_EQ(dialogs.messages(), QStringList{"The License File loaded successfully!"});
        dialogs.clear();
    }

    QString caption(int index) const { return form->treeItems().at(static_cast<size_t>(index))->text(0); }

    QString templatePath() const { return folder + "temp"; }

    QTemporaryDir dir;
    QString folder;
    ScriptedDialogs dialogs;
    std::unique_ptr<TMainForm> form;
    std::vector<int> exitStatuses;
};

// The window as the program starts it: shown once, so the template file exists.
class ShownFormTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        form->Show();
        ASSERT_TRUE(QFile::exists(templatePath()));
    }
};
