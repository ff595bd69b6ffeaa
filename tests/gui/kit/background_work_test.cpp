// Steps run off the window's thread: the result comes back to the caller, the event loop turns
// meanwhile, the window says what is being done, and no input gets through until the step is done.
#include "gui/kit/background_work.h"
#include "support/paint_counter.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Each test gets a shown window holding one button that counts its clicks; it is set as the window
// that BackgroundWork blocks and writes its words into.
class BackgroundWorkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(335, 433);
        button = new QPushButton(QStringLiteral("Press"), &window);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.show();
        // The window must be on screen before any test starts, so that paints and clicks are
        // delivered to it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        BackgroundWork::setWindow(&window);
    }

    // The step hook and the window are set through static calls, so they are reset here; otherwise
    // they would carry into the next test.
    void TearDown() override
    {
        BackgroundWork::setBeforeEachStepForTests({});
        BackgroundWork::setWindow(nullptr);
    }

    // The words are read from the label named lblWork; an absent or hidden label counts as no
    // words.
    QString wordsShown() const
    {
        const auto *words = window.findChild<QLabel *>(QStringLiteral("lblWork"));
        return words && words->isVisible() ? words->text() : QString();
    }

    QWidget window;
    QPushButton *button = nullptr;
    int clicks = 0;
};

TEST_F(BackgroundWorkTest, GivesTheResultOfTheWorkDoneOnAnotherThread)
{
    // Set by the work itself, to show which thread ran it.
    QThread *worker = nullptr;
    const std::string result = BackgroundWork::run(QStringLiteral("Counting..."), [&] {
        worker = QThread::currentThread();
        return std::string("done");
    });
    EXPECT_EQ(result, "done");
    EXPECT_NE(worker, nullptr);
    EXPECT_NE(worker, QThread::currentThread());
    EXPECT_FALSE(BackgroundWork::isRunning());
    EXPECT_EQ(window.findChild<QWidget *>(QStringLiteral("workPanel")), nullptr) << "the words go with the work";

    // A result that can only be moved comes back as well.
    const auto moved = BackgroundWork::run(QStringLiteral("Making..."), [] { return std::make_unique<int>(7); });
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(*moved, 7);
}

TEST_F(BackgroundWorkTest, WhatTheWorkThrowsIsThrownToTheCaller)
{
    // The explicit int return type gives run a result type even though the lambda only throws.
    EXPECT_THROW(BackgroundWork::run(QStringLiteral("Failing..."), []() -> int { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_FALSE(BackgroundWork::isRunning());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1) << "input reaches the window again";
}

TEST_F(BackgroundWorkTest, WindowRepaintsAndSaysWhatItDoesButTakesNoInputWhileTheWorkRuns)
{
    // Each step now waits 600 ms first, so the ticker below, which acts at 300 ms, finds the work
    // still running. At 20 ms per tick that leaves room for about 30 ticks, well above the 5
    // required.
    BackgroundWork::setBeforeEachStepForTests([] { std::this_thread::sleep_for(600ms); });
    PaintCounter painted;
    window.installEventFilter(&painted);

    int ticks = 0;
    bool runningAtTick = false;
    QString words;
    int paintsBefore = 0;
    QElapsedTimer clock;
    QTimer ticker;
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        // Ticks before 300 ms are only counted. Once words have been captured, later ticks do
        // nothing more, so the user input below is sent once.
        if (clock.elapsed() < 300 || !words.isEmpty())
            return;
        runningAtTick = BackgroundWork::isRunning();
        words = wordsShown();
        // Paints are counted from this point, so paintsDuring counts only repaints that follow the
        // update below while the work runs.
        paintsBefore = painted.paints;
        window.update();
        // What a user might do meanwhile: a click, the key that presses the button, closing.
        QTest::mouseClick(button, Qt::LeftButton);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        window.close();
    });
    clock.start();
    ticker.start();
    BackgroundWork::run(QStringLiteral("Opening the license file..."), [] {});
    // Read right after run returns and before the ticker stops, so only paints during the work are
    // counted.
    const int paintsDuring = painted.paints - paintsBefore;
    ticker.stop();

    EXPECT_GT(ticks, 5) << "the event loop ran during the work";
    EXPECT_TRUE(runningAtTick);
    EXPECT_EQ(words, "Opening the license file...");
    EXPECT_GT(paintsDuring, 0) << "the window repainted during the work";
    EXPECT_EQ(clicks, 0) << "neither the click nor the key reached the button";
    EXPECT_TRUE(window.isVisible()) << "the close was refused";
    // Once run has returned, the words are gone.
    EXPECT_EQ(wordsShown(), QString());

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1) << "input reaches the window again";
}

// A zero-interval timer fires on each pass of the event loop, so it would see the words if they
// were shown at any moment of this instant step. The flag stays set once seen.
TEST_F(BackgroundWorkTest, AStepDoneAtOnceShowsNoWords)
{
    bool panelSeen = false;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] { panelSeen = panelSeen || !wordsShown().isEmpty(); });
    probe.start();
    BackgroundWork::run(QStringLiteral("Saving..."), [] {});
    probe.stop();
    EXPECT_FALSE(panelSeen);
}

} // namespace
