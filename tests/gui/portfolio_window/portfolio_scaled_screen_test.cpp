// The portfolio window on an offscreen screen of 1280 x 1024 pixels scaled by 2 (640 x 512 for
// the windows): it fits, with its commands on the screen.
#include "portfolio_window_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>

namespace {

using PortfolioScaledScreen = PortfolioWindowTest;

TEST_F(PortfolioScaledScreen, TheWindowFitsTheScreenWithEveryCommandOnIt)
{
    // The offscreen screen that main configures is 1280 x 1024 and is halved by the scale factor
    // of 2, so it should offer 640 x 512 logical pixels; on any other size every check below would
    // measure the wrong screen.
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 640, 512));
    makeLicense("acme.lf", {{"Company Name", "ACME, Inc."}});
    makePortfolio();
    auto form = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QRect screen(0, 0, 640, 512);
    EXPECT_TRUE(screen.contains(form->frameGeometry()))
        << form->frameGeometry().width() << 'x' << form->frameGeometry().height();
    for (QPushButton *command : form->findChildren<QPushButton *>()) {
        // A hidden button takes no room, so only the buttons shown within the window are checked.
        if (!command->isVisibleTo(form.get()))
            continue;
        // The button's rectangle is moved to global coordinates so that it can be compared with
        // the screen's rectangle.
        const QRect placed(command->mapToGlobal(QPoint(0, 0)), command->size());
        EXPECT_TRUE(screen.contains(placed)) << command->objectName().toStdString();
        // The caption is not cut.
        EXPECT_GE(command->width(), command->sizeHint().width()) << command->objectName().toStdString();
    }
}

// A six-digit match count makes the caption of the choice of all licenses long, and the dialog
// must still fit.
TEST(PortfolioScaledDialogs, TheRenewDialogFitsTheScreen)
{
    RenewRequest request;
    request.selected = 3;
    request.matched = 100000;
    request.signKeyId = "ABCD-1234";
    RenewDialog dialog(request);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(QRect(0, 0, 640, 512).contains(dialog.frameGeometry()))
        << dialog.frameGeometry().width() << 'x' << dialog.frameGeometry().height();
}

} // namespace

int main(int argc, char **argv)
{
    // Both variables are set before QApplication is built, because the platform plugin and the
    // scale factor are read when it starts.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" QUILLMARK_SCREEN_CONFIG);
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillmark");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
