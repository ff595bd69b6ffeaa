/*
 * Tests privateFolder(). It should make or reuse a folder named quillmark under XDG_RUNTIME_DIR
 * with mode 0700 and return its path with a trailing slash. When that variable is unset, empty or
 * relative, it should fall back to TMPDIR/quillmark-<euid>. It should throw AppError naming the
 * folder and a reason when whatever stands at that place is not a private folder or cannot be
 * made. Each test gets a fresh temporary runtime folder from the fixture, with XDG_RUNTIME_DIR
 * pointed at it while the fixture lives.
 */
#include "gui/kit/app_error.h"
#include "gui/kit/private_folder.h"

#include "support/scoped_environment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include "qt_printers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat so that a symbolic link is reported as the link itself rather than its target. The
// mask with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits, so a folder that only its owner may use gives 0700. A failed lstat is an EXPECT, not an
// ASSERT, so the function still returns; the zeroed info then gives 0.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

class PrivateFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(runtime.isValid()); }

    QString folder() const { return runtime.path() + "/quillmark"; }

    QTemporaryDir runtime;
    // Declared after runtime so that runtime is constructed first and its path exists when this
    // member reads it.
    ScopedEnvironment xdg{"XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData()};
};

TEST_F(PrivateFolderTest, MadeUnderTheRuntimeFolderForThisUserAlone)
{
    EXPECT_EQ(privateFolder(), folder() + "/");
    EXPECT_EQ(modeOf(folder()), 0700u);
    // A second call takes the folder as it is.
    EXPECT_EQ(privateFolder(), folder() + "/");
}

TEST_F(PrivateFolderTest, WithoutAnAbsoluteRuntimeFolderTheTemporaryFolderServes)
{
    QTemporaryDir temp;
    ScopedEnvironment tmpdir("TMPDIR", temp.path().toLocal8Bit().constData());
    const QString expected = temp.path() + "/quillmark-" + QString::number(::geteuid()) + "/";
    // A null pointer leaves the variable unset, as the trace label shows. All three values must be
    // treated alike, and each iteration scopes its own override.
    for (const char *runtimeValue : {static_cast<const char *>(nullptr), "", "relative/run"}) {
        ScopedEnvironment unset("XDG_RUNTIME_DIR", runtimeValue);
        EXPECT_EQ(privateFolder(), expected) << (runtimeValue ? runtimeValue : "(unset)");
    }
    // chopped(1) drops the trailing slash so that lstat looks at the folder itself.
    EXPECT_EQ(modeOf(expected.chopped(1)), 0700u);
}

// Something already standing at the folder's place that others could have prepared or can enter.
TEST_F(PrivateFolderTest, RefusesWhatIsNotAPrivateFolder)
{
    const struct {
        const char *name;
        std::function<void(const QString &)> prepare;
        const char *reason;
    } cases[] = {
        {"open to others", [](const QString &path) { ::mkdir(QFile::encodeName(path).constData(), 0755); },
         "Other users may enter it"},
        {"a file", [](const QString &path) { QFile(path).open(QIODevice::WriteOnly); }, "It is not a folder"},
        {"a link to a private folder",
         [this](const QString &path) {
             // The link's target is made private with 0700, so the only ground for refusal is that
             // the path is a link.
             QDir(runtime.path()).mkdir("elsewhere");
             ::chmod(QFile::encodeName(runtime.path() + "/elsewhere").constData(), 0700);
             QFile::link(runtime.path() + "/elsewhere", path);
         },
         "It is not a folder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left: a folder through removeRecursively, a file or link
        // through remove. Each prepare then starts on an empty place.
        QDir(folder()).removeRecursively();
        QFile::remove(folder());
        c.prepare(folder());
        try {
            privateFolder();
            ADD_FAILURE() << "accepted";
        } catch (const AppError &error) {
            EXPECT_EQ(error.message(), "Cannot use folder \"" + folder() + "\". " + c.reason);
        }
    }
}

TEST_F(PrivateFolderTest, AFolderThatCannotBeMadeIsReportedWithTheSystemsReason)
{
    // A file in the runtime folder's place: refused even for root.
    QFile blocker(runtime.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // XDG_RUNTIME_DIR now names a regular file, so creating quillmark beneath it fails, and the
    // system's text for that failure ends the message.
    ScopedEnvironment broken("XDG_RUNTIME_DIR", (runtime.path() + "/blocker").toLocal8Bit().constData());
    try {
        privateFolder();
        ADD_FAILURE() << "accepted";
    } catch (const AppError &error) {
        EXPECT_EQ(error.message(), "Cannot use folder \"" + runtime.path() + "/blocker/quillmark\". Not a directory");
    }
}

} // namespace
