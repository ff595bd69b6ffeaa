// Runs on an offscreen screen of 1280 x 1024 pixels scaled by 2, which leaves 640 x 512 for the
// windows: the main window's designed place runs off it.
#include "gui/computer_list/auth_comps_form.h"
#include "gui/kit/dialog_widgets.h"
#include "gui/kit/error_reports.h"
#include "gui/kit/new_password_dialog.h"
#include "gui/main_window/main_form.h"
#include "support/scripted_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

// gtest uses this overload to print QRect values in failure output, for example "305,79 335x433";
// it is defined at global scope, QRect's namespace, so argument-dependent lookup finds it, which
// it would not do inside the anonymous namespace.
inline void PrintTo(const QRect &rect, std::ostream *os)
{
    *os << rect.x() << ',' << rect.y() << ' ' << rect.width() << 'x' << rect.height();
}

namespace {

class ScaledScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Settings go to the temporary folder, so window places saved by earlier runs cannot move
        // any window that is checked here.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path() + "/settings");
        // Every geometry below depends on this 640 x 512 area, so the test stops at once if the
        // screen configuration was not applied.
        ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 640, 512));
    }

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
};

TEST_F(ScaledScreenTest, MainWindowMovesOntoTheScreenAtItsDesignedSize)
{
    TMainForm form(dialogs, dir.path() + "/");
    form.setExitFunction([](int) {});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // The frame runs from x 305 to 305 + 335 - 1 = 639 and from y 79 to 79 + 433 - 1 = 511, so it
    // sits flush against the right and bottom edges of the screen.
    EXPECT_EQ(form.frameGeometry(), QRect(305, 79, 335, 433));
    // "Write Changes" is on the screen, where the designed layout puts it.
    const QRect write(form.btnWrite->mapToGlobal(QPoint(0, 0)), form.btnWrite->size());
    EXPECT_TRUE(QRect(0, 0, 640, 512).contains(write)) << write.x() << ',' << write.y();
    // The button's place inside the window is the designed one, so the window was moved, not laid
    // out again.
    EXPECT_EQ(form.btnWrite->geometry(), QRect(176, 56, 137, 25));
}

TEST_F(ScaledScreenTest, AuthorizedComputersWindowMovesOntoTheScreen)
{
    TAuthCompsForm form(dialogs);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // Moved left as far as it takes, and no further; its height fits, so its top stays.
    const QRect outer = form.frameGeometry();
    EXPECT_TRUE(QRect(0, 0, 640, 512).contains(outer)) << outer.x() << ',' << outer.y();
    // right() is x + width - 1, so 639 is the last column of a 640-pixel-wide screen.
    EXPECT_EQ(outer.right(), 639);
    // geometry() is the client area without the frame, so this top differs from the frame's.
    EXPECT_EQ(form.geometry().top(), 126);
    EXPECT_EQ(form.size(), QSize(316, 178));

    // Put back where the user moved it, it stays there when shown again.
    form.hide();
    // The move goes to a place well inside the screen, which showing the window again must keep.
    form.move(20, 30);
    form.show();
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(20, 30));
}

// A key file's path of 124 characters, as an issuer's folder of customers gives it.
QString longPath()
{
    const QString start = "/home/ann/Licenses/Customers/Northwind Traders Ltd/";
    const QString end = "/issuer.vlkey";
    QString middle;
    // Appends the 18-character chunk until the total reaches or passes 124, then truncate trims
    // the middle so that the total is exactly 124.
    while (start.size() + middle.size() + end.size() < 124)
        middle += "Site-licence-2027-";
    middle.truncate(124 - start.size() - end.size());
    return start + middle + end;
}

TEST_F(ScaledScreenTest, EveryDialogFitsTheScreenWithALongPathInIt)
{
    const QString path = longPath();
    ASSERT_EQ(path.size(), 124);
    const QString named = QString("\"%1\"").arg(path);
    // Each entry builds one dialog and hands back sole ownership, so the loop can show it and
    // destroy it before making the next.
    const struct {
        const char *name;
        std::function<std::unique_ptr<QWidget>()> make;
    } dialogs[] = {
        {"passphrase prompt of a key file",
         [&] {
             return makeInputDialog({"Issuer Key Passphrase", "Passphrase of " + named, {}, 255, true}, nullptr);
         }},
        {"passphrase prompt of the chosen key",
         [&] {
             return makeInputDialog(
                 {"Issuer Key Passphrase", "Passphrase of the issuer key 0862-827D (" + path + ")", {}, 255, true},
                 nullptr);
         }},
        {"question with a field",
         [&] {
             ChoiceField product{"&Product:", "Quillmark", 50};
             const ChoiceRequest request{
                 "Issuer Key",
                 "Changes of signed License Files are signed with the issuer key 0862-827D, kept in " + named + ".",
                 {"Create a &New Key...", "C&hoose a Key File...", "&Set the Product"},
                 &product};
             return std::move(makeChoiceBox(request, nullptr).box);
         }},
        {"message naming a file",
         [&] {
             return makeMessageBox(QMessageBox::NoIcon,
                                   "The issuer key " + named + " was not chosen: the file does not exist.", nullptr);
         }},
        {"error report with the file in its reason",
         [&] {
             auto box = makeMessageBox(QMessageBox::NoIcon, openErrorReport(VL_ERR_OPEN), nullptr);
             box->setInformativeText(openRefusalReason(path, VL_ERR_OPEN));
             return box;
         }},
        {"system message of a refused open",
         [&] {
             // The box comes back as a raw pointer, which the unique_ptr takes over.
             return std::unique_ptr<QWidget>(
                 makeSystemMessageBox("Error", openErrorReport(VL_ERR_OPEN), openRefusalReason(path, VL_ERR_OPEN)));
         }},
        {"new password",
         [&] {
             NewPasswordRequest request;
             request.title = "New License File";
             request.fileName = path;
             request.strengths = {{"Interactive", 1}, {"Moderate", 2}};
             request.offerCopyIds = request.offerSamePassword = true;
             request.signKeyId = "0862-827D";
             return std::make_unique<NewPasswordDialog>(request, nullptr);
         }},
        {"open file",
         [&] {
             return makeFileDialog({"Open License File", "License Files|*.lf", path}, QFileDialog::AcceptOpen, nullptr);
         }},
        {"save file",
         [&] {
             return makeFileDialog({"Save", "Text Files|*.txt", path}, QFileDialog::AcceptSave, nullptr);
         }},
    };
    const QRect screen(0, 0, 640, 512);
    for (const auto &d : dialogs) {
        const std::unique_ptr<QWidget> dialog = d.make();
        // Keeps Qt from deleting the dialog on close, which would free it a second time when the
        // unique_ptr goes out of scope.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get())) << d.name;
        EXPECT_TRUE(screen.contains(dialog->frameGeometry()))
            << d.name << ": " << dialog->frameGeometry().width() << 'x' << dialog->frameGeometry().height();
        // Each visible button is also checked in global coordinates, so a button pushed past the
        // bottom or the right edge of the screen fails.
        for (const QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
            if (!button->isVisible())
                continue;
            const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
            EXPECT_TRUE(screen.contains(onScreen)) << d.name << ": " << button->text().toStdString();
        }
    }
}

// The shortened path stays whole where a screen reader and the pointer find it.
TEST_F(ScaledScreenTest, AnElidedPathIsWholeInTheTooltipAndTheAccessibleDescription)
{
    const QString label = QString("Passphrase of \"%1\"").arg(longPath());
    const auto dialog = makeInputDialog({"Issuer Key Passphrase", label, {}, 255, true}, nullptr);
    const QLabel *shown = dialog->findChild<QLabel *>();
    ASSERT_NE(shown, nullptr);
    // The long path does not fit, so the text shown differs from the label, while its start and
    // end stay visible around the cut.
    EXPECT_NE(shown->text(), label);
    EXPECT_TRUE(shown->text().startsWith("Passphrase of \"/home/ann/")) << shown->text().toStdString();
    EXPECT_TRUE(shown->text().endsWith("/issuer.vlkey\"")) << shown->text().toStdString();
    EXPECT_EQ(shown->toolTip(), label);
    EXPECT_EQ(shown->accessibleDescription(), label);

    // A short path is shown whole and needs no tooltip.
    const auto plain = makeInputDialog({"Issuer Key Passphrase", "Passphrase of \"/k.vlkey\"", {}, 255, true}, nullptr);
    EXPECT_EQ(plain->findChild<QLabel *>()->text(), "Passphrase of \"/k.vlkey\"");
    EXPECT_TRUE(plain->findChild<QLabel *>()->toolTip().isEmpty());
}

} // namespace

int main(int argc, char **argv)
{
    // The screen is set up before the application starts, as a display's would be.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" QUILLMARK_SCREEN_CONFIG);
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillmark");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
