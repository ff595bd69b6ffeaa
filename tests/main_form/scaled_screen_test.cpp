// Runs on an offscreen screen of 1280 x 1024 pixels scaled by 2, which leaves 640 x 512 for the
// windows: the main window's designed place runs off it.
#include "auth_comps_form/auth_comps_form.h"
#include "platform/error_reports.h"
#include "main_form/main_form.h"
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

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
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path() + "/settings");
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

    EXPECT_EQ(form.frameGeometry(), QRect(305, 79, 335, 433));
    // "Write Changes" is on the screen, where the designed layout puts it.
    const QRect write(form.btnWrite->mapToGlobal(QPoint(0, 0)), form.btnWrite->size());
    EXPECT_TRUE(QRect(0, 0, 640, 512).contains(write)) << write.x() << ',' << write.y();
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
    EXPECT_EQ(outer.right(), 639);
    EXPECT_EQ(form.geometry().top(), 126);
    EXPECT_EQ(form.size(), QSize(316, 178));

    // Put back where the user moved it, it stays there when shown again.
    form.hide();
    form.move(20, 30);
    form.show();
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(20, 30));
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
