// Every key derivation of the window runs off its thread: while one runs, the window repaints, says
// what it is doing and takes no other command; afterwards the command ends as it always did.
#include "main_form_fixture.h"

#include "gui/kit/background_work.h"
#include "support/paint_counter.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Shared by key creation and the choose-a-key script, so the chosen key opens.
const QString kKeyPassphrase = "issuer passphrase";

// Makes every background step sleep 500 ms first, long enough for the 20 ms ticker to look at the
// window mid-step.
void slowEveryStep()
{
    BackgroundWork::setBeforeEachStepForTests([] { std::this_thread::sleep_for(500ms); });
}

// The window while a slowed step runs, as a tick of the event loop found it.
struct SeenDuringStep {
    // Counts ticks over the whole command; more than ten shows the event loop kept turning while
    // it ran.
    int ticks = 0;
    QString words;           // what the window said it was doing
    int paints = 0;          // of the window, after it was asked to repaint
    size_t dialogsTried = 0; // dialogs shown by the commands given meanwhile
    // True when the selection, the current item and SelectedIndex all stayed as they were.
    bool treeUntouched = false;
    bool closed = false; // the window went away on a close request
};

class BackgroundStepsTest : public ShownFormTest {
protected:
    void SetUp() override
    {
        ShownFormTest::SetUp();
        form->show();
        // The window is exposed before paints are counted.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->installEventFilter(&painted);
        slowEveryStep();
    }

    void TearDown() override
    {
        // Clearing the hook keeps later tests at normal speed.
        BackgroundWork::setBeforeEachStepForTests({});
        ShownFormTest::TearDown();
    }

    // Runs command with every step slowed; a tick well into the first step looks at the window and
    // gives it what a user might: Ctrl+O, a click on a field, Down in the tree, File > Quit's
    // shortcut and a close request.
    SeenDuringStep runSlowed(const std::function<void()> &command)
    {
        // A fresh record per run; its fields stay at their defaults if the probe never fires.
        SeenDuringStep seen;
        bool looked = false;
        QElapsedTimer clock;
        QTimer ticker;
        ticker.setInterval(20);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            ++seen.ticks;
            // The probe looks only once, only after 250 ms (half of the first step's sleep), and
            // only while a step is running.
            if (looked || clock.elapsed() < 250 || !BackgroundWork::isRunning())
                return;
            looked = true;
            const auto *words = form->findChild<QLabel *>("lblWork");
            // Empty when the status label is missing or hidden.
            seen.words = words && words->isVisible() ? words->text() : QString();
            const int paintsBefore = painted.paints;
            form->update();
            // The 50 ms wait lets the update be painted, so the counter's difference counts
            // repaints made mid-step.
            QTest::qWait(50);
            seen.paints = painted.paints - paintsBefore;

            const size_t shownBefore = dialogs.shown().size();
            // Expanding first gives tree item 2 an on-screen rectangle to click.
            form->TreeView->expandAll();
            const QList<QTreeWidgetItem *> selectedBefore = form->TreeView->selectedItems();
            const QTreeWidgetItem *currentBefore = form->TreeView->currentItem();
            const int32_t indexBefore = form->SelectedIndex;
            QTest::keyClick(form->TreeView, Qt::Key_O, Qt::ControlModifier);
            QWidget *viewport = form->TreeView->viewport();
            const QRect field = form->TreeView->visualItemRect(form->treeItems().at(2));
            QTest::mouseClick(viewport, Qt::LeftButton, {}, field.center());
            QTest::keyClick(form->TreeView, Qt::Key_Down);
            QTest::keyClick(form->TreeView, Qt::Key_Q, Qt::ControlModifier);
            form->close();
            seen.dialogsTried = dialogs.shown().size() - shownBefore;
            // Compared with the values taken just before the input was sent.
            seen.treeUntouched = form->TreeView->selectedItems() == selectedBefore &&
                                 form->TreeView->currentItem() == currentBefore && form->SelectedIndex == indexBefore;
            // Any recorded exit status means the close request or the quit shortcut got through.
            seen.closed = !exitStatuses.empty();
        });
        clock.start();
        ticker.start();
        // The command runs on this thread and returns when done; the ticks happen inside it.
        command();
        ticker.stop();
        return seen;
    }

    QString createKey(const QString &name)
    {
        char publicKey[VL_PUBLIC_KEY_SIZE] = {};
        EXPECT_EQ(vl_keycreate2(QFile::encodeName(folder + name).constData(), kKeyPassphrase.toUtf8().constData(),
                                VL_KDF_MIN, nullptr, publicKey),
                  VL_OK);
        // Returns the public key text written by the library.
        return QString::fromLatin1(publicKey);
    }

    PaintCounter painted;
};

TEST_F(BackgroundStepsTest, EveryKeyDerivationLeavesTheWindowPaintingAndClosedToInput)
{
    // The key file is created once and serves the choose-a-key case.
    const QString license = createLicense("customer.lf");
    createKey("issuer.vlkey");
    const struct {
        const char *command;
        bool withOpenFile;
        std::function<void()> script;
        std::function<void()> run;
        QString words;
        QString message; // the message the command ends with
    } cases[] = {
        {"File > Open License File", false,
         [&] {
             dialogs.answerInput("tulipcab");
             dialogs.confirmFile(license);
         },
         [&] { form->mnuFileOpenClick(); }, "Opening the license file...", "The License File loaded successfully!"},
        {"File > New License File", false,
         [&] {
             dialogs.confirmFile(folder + "blank");
             dialogs.answerNewPassword(NewPasswordAnswer{"new password", VL_KDF_MIN});
         },
         [&] { form->mnuFileNewClick(); }, "Creating the license file...", "The License File loaded successfully!"},
        {"File > New License from This One", true,
         [&] {
             dialogs.confirmFile(folder + "copy");
             dialogs.answerNewPassword(NewPasswordAnswer{"new password", VL_KDF_MIN});
         },
         [&] { form->mnuFileNewFromThisClick(); }, "Creating the license file...",
         "The License File loaded successfully!"},
        {"Tools > Issuer Key, Choose a Key File", true,
         [&] {
             dialogs.answerChoice(1);
             dialogs.confirmFile(folder + "issuer.vlkey");
             dialogs.answerInput(kKeyPassphrase);
         },
         [&] { form->mnuToolsIssuerKeyClick(); }, "Opening the issuer key...", "is now chosen."},
        {"Tools > Issuer Key, Create a New Key", true,
         [&] {
             dialogs.answerChoice(0);
             dialogs.confirmFile(folder + "new issuer");
             dialogs.answerNewPassword(NewPasswordAnswer{kKeyPassphrase, VL_KDF_MIN});
         },
         [&] { form->mnuToolsIssuerKeyClick(); }, "Creating the issuer key...", "is now chosen."},
        {"Write Changes", true,
         [&] {
             // Node 1 is the node whose caption the last check reads.
             form->SelectedIndex = 1;
             form->txtValue->setText("ACME");
         },
         [&] { form->btnWriteClick(); }, "Saving the license file...", ""},
        // Last: the file opens with another password from then on.
        {"File > Change Password", true,
         [&] {
             dialogs.answerNewPassword(NewPasswordAnswer{"new password", VL_KDF_MIN});
         },
         [&] { form->mnuFileChangePasswordClick(); }, "Changing the password...",
         "The password was changed. The License File now opens only with the new password."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        // Each case starts with no open file and without the files the create commands make, so no
        // case sees another's leftovers.
        form->license().close();
        QFile::remove(folder + "blank.lf");
        QFile::remove(folder + "copy.lf");
        QFile::remove(folder + "new issuer.vlkey");
        if (c.withOpenFile) {
            // The file is opened with steps at full speed, then slowing is turned back on for the
            // command itself.
            BackgroundWork::setBeforeEachStepForTests({});
            openInForm(license);
            slowEveryStep();
        }
        // Answers are queued before the command runs, since its dialogs come up while it runs.
        c.script();

        const SeenDuringStep seen = runSlowed(c.run);

        EXPECT_GT(seen.ticks, 10) << "the event loop ran during the step";
        EXPECT_EQ(seen.words, c.words);
        EXPECT_GT(seen.paints, 0) << "the window repainted";
        EXPECT_EQ(seen.dialogsTried, 0u) << "no other command ran";
        EXPECT_TRUE(seen.treeUntouched) << "neither the click nor the key reached the tree";
        EXPECT_FALSE(seen.closed);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->findChild<QLabel *>("lblWork"), nullptr) << "the words go when the step is done";
        // The command ended as it does without a worker.
        EXPECT_TRUE(dialogs.scriptUsedUp());
        // Write Changes ends without a message; every other command ends with exactly one message
        // containing the expected words.
        if (c.message.isEmpty())
            EXPECT_EQ(dialogs.messages(), QStringList{});
        else
            EXPECT_TRUE(dialogs.messages().size() == 1 && dialogs.messages()[0].contains(c.message))
                << dialogs.messages().join('|').toStdString();
        // Every command, the create commands included, leaves a license open.
        EXPECT_TRUE(form->license().isOpen());
        EXPECT_TRUE(exitStatuses.empty());
        dialogs.clear();
    }
    // Write Changes set node 1 to ACME earlier in the loop; its caption shows the write took
    // effect.
    EXPECT_EQ(caption(1), "Company Name - ACME") << "the write went through";
}

} // namespace
