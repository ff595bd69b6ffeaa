/*
 * Exercises the kit's whole-file write and read calls and its program-folder helpers. Each fixture
 * test gets its own temporary folder. path() names files in it, and entries() lists everything
 * there, hidden files included. errorOf() turns a thrown AppError into its message, so a failure
 * compares as plain text: the path made absolute and quoted, then the system's reason. The last
 * two tests need no fixture.
 */
#include "gui/kit/app_error.h"
#include "gui/kit/program_folder.h"
#include "gui/kit/text_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "qt_printers.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class TextFileTest : public ::testing::Test {
protected:
    // Every other helper builds paths in this folder, so a test must stop here if the folder could
    // not be created.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A regular file standing where a folder is expected: refused even for root.
    QString fileUsedAsFolder()
    {
        const QString blocker = path("blocker");
        writeTextFile(blocker, "x");
        // The parent of the returned path is a regular file, so any attempt to open it fails with
        // the system's "Not a directory" reason.
        return blocker + "/out.txt";
    }

    QStringList entries() const
    {
        // Hidden entries are listed so that a dot-named temporary file left by a write would still
        // show; . and .. are dropped so an untouched folder lists only what the test made.
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Returns the AppError's message, or an empty string when the action throws nothing; any other
    // exception passes through and fails the test.
    static QString errorOf(const std::function<void()> &action)
    {
        try {
            action();
        } catch (const AppError &error) {
            return error.message();
        }
        return {};
    }

    QTemporaryDir m_dir;
};

TEST_F(TextFileTest, WritesAndReadsBytesUnchanged)
{
    // The explicit length keeps every byte after the embedded zero byte, where a plain C string
    // would end.
    const QByteArray bytes("Character Fields\r\n\tCompany Name\r\n\0\xff\xfe end", 41);
    writeTextFile(path("tree.txt"), bytes);
    EXPECT_EQ(readTextFile(path("tree.txt")), bytes);

    writeTextFile(path("empty.txt"), {});
    EXPECT_TRUE(QFileInfo::exists(path("empty.txt")));
    EXPECT_EQ(readTextFile(path("empty.txt")), QByteArray());
}

TEST_F(TextFileTest, ReplacesALongerFileAndLeavesNoTemporaryFiles)
{
    writeTextFile(path("temp"), QByteArray(5000, 'a'));
    // The second write leaves exactly the five new bytes and none of the first write's 5000, and
    // entries() shows no side file.
    writeTextFile(path("temp"), "short");
    EXPECT_EQ(readTextFile(path("temp")), "short");
    EXPECT_EQ(entries(), QStringList{"temp"});
}

TEST_F(TextFileTest, WriteFailuresNameTheFullPathAndTheSystemReason)
{
    const QString blocked = fileUsedAsFolder();
    const QString folder = path("folder");
    ASSERT_TRUE(QDir().mkdir(folder));
    struct {
        QString target;
        QString reason;
    } const cases[] = {
        {path("missing/out.txt"), "No such file or directory"},
        {blocked, "Not a directory"},
        {folder, "Is a directory"},
    };
    // The three targets fail for different reasons: the parent folder is missing, the parent is a
    // regular file, or the target itself is a folder.
    for (const auto &c : cases) {
        EXPECT_EQ(errorOf([&] { writeTextFile(c.target, "data"); }),
                  QStringLiteral("Cannot create file \"%1\". %2").arg(c.target, c.reason));
    }
    // Nothing was left behind: no partial file, no temporary file.
    EXPECT_EQ(entries(), (QStringList{"blocker", "folder"}));
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_EQ(readTextFile(path("blocker")), "x");
}

TEST_F(TextFileTest, ReadFailuresNameTheFullPathAndTheSystemReason)
{
    const QString blocked = fileUsedAsFolder();
    const QString folder = path("folder");
    ASSERT_TRUE(QDir().mkdir(folder));
    struct {
        QString target;
        QString reason;
    } const cases[] = {
        {path("temp"), "No such file or directory"},
        {blocked, "Not a directory"},
        {folder, "Is a directory"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(errorOf([&] { readTextFile(c.target); }),
                  QStringLiteral("Cannot open file \"%1\". %2").arg(c.target, c.reason));
    }
}

TEST_F(TextFileTest, ErrorsShowRelativeNamesAsFullPaths)
{
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    const QString base = QDir::currentPath();
    const QString writeError = errorOf([] { writeTextFile("missing/out.txt", "data"); });
    const QString readError = errorOf([] { readTextFile("nothing.txt"); });
    // The working folder is restored before the checks, so it is back before the fixture deletes
    // the temporary folder.
    QDir::setCurrent(previous);

    EXPECT_EQ(writeError,
              QStringLiteral("Cannot create file \"%1/missing/out.txt\". No such file or directory").arg(base));
    EXPECT_EQ(readError, QStringLiteral("Cannot open file \"%1/nothing.txt\". No such file or directory").arg(base));
}

TEST(ProgramFolder, IsTheExecutablesFolderWithATrailingSeparator)
{
    const QString folder = programFolder();
    ASSERT_TRUE(folder.endsWith(u'/'));
    EXPECT_FALSE(folder.endsWith(QStringLiteral("//")));
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_TRUE(QFileInfo(folder + executable).isExecutable()) << folder.toStdString();
}

TEST(ProgramFolder, SystemFoldersAreThoseUnderUsr)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString linkToUsr = dir.path() + "/usr-link";
    // The link's cases expect true, so a symbolic link into /usr counts by where it leads, not by
    // its text.
    ASSERT_TRUE(QFile::link("/usr", linkToUsr));
    const struct {
        QString folder;
        bool system;
    } cases[] = {
        {"/usr/lib/x86_64-linux-gnu/quillmark/", true},
        {"/usr/local/lib/quillmark/", true},
        {"/usr/", true},
        {"/usr/lib/no-such-folder/../quillmark/", true},
        {linkToUsr + "/lib/", true},
        {"/usrlocal/lib/quillmark/", false},
        {"/opt/quillmark/", false},
        {"/home/someone/.local/lib/quillmark/", false},
        {dir.path() + "/", false},
    };
    // Matching is by whole path component and after resolving "..": /usrlocal is outside /usr,
    // while a path through a folder that does not exist still counts once ".." removes that
    // folder.
    for (const auto &c : cases)
        EXPECT_EQ(isSystemFolder(c.folder), c.system) << c.folder.toStdString();
}

} // namespace
