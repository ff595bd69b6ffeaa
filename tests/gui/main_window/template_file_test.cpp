#include "gui/kit/app_error.h"
#include "gui/main_window/template_file.h"

#include "support/scoped_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

const QByteArray kContent = "Character Fields\r\n\tCompany Name\r\n";

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A program folder and a runtime folder of the test's own.
class TemplateFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir("program"));
        ASSERT_TRUE(QDir(dir.path()).mkdir("runtime"));
    }

    QString program() const { return dir.path() + "/program/"; }
    QString privateTemplate() const { return dir.path() + "/runtime/quillmark/temp"; }

    // A program folder where "temp" cannot be written, even by root: a folder of that name.
    void blockProgramFolder() { ASSERT_TRUE(QDir(program()).mkdir("temp")); }

    QTemporaryDir dir;
    ScopedEnvironment xdg{"XDG_RUNTIME_DIR", (dir.path() + "/runtime").toLocal8Bit().constData()};
};

TEST_F(TemplateFileTest, WritableProgramFolderHoldsTheTemplate)
{
    TemplateFile temp(program());
    EXPECT_EQ(temp.path(), program() + "temp");
    EXPECT_FALSE(temp.switchesLayoutOn());

    temp.write(kContent);
    EXPECT_EQ(contentOf(program() + "temp"), kContent);
    EXPECT_TRUE(temp.switchesLayoutOn());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/runtime/quillmark"));

    temp.remove();
    EXPECT_FALSE(QFileInfo::exists(program() + "temp"));
}

TEST_F(TemplateFileTest, WriteReplacesALongerFileLeftByAnEarlierRun)
{
    QFile left(program() + "temp");
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write(QByteArray(5000, 'x'));
    left.close();

    TemplateFile temp(program());
    // A file left behind switches the layout on before this run writes anything.
    EXPECT_TRUE(temp.switchesLayoutOn());
    temp.write(kContent);
    EXPECT_EQ(contentOf(program() + "temp"), kContent);
}

TEST_F(TemplateFileTest, ProgramFolderThatCannotBeWrittenSendsTheTemplateToThePrivateFolder)
{
    blockProgramFolder();
    TemplateFile temp(program());
    temp.write(kContent);
    EXPECT_EQ(temp.path(), privateTemplate());
    EXPECT_EQ(contentOf(privateTemplate()), kContent);
    EXPECT_TRUE(temp.switchesLayoutOn());

    temp.remove();
    EXPECT_FALSE(QFileInfo::exists(privateTemplate()));
    EXPECT_TRUE(QFileInfo(program() + "temp").isDir()) << "the program folder's own entry is left alone";
}

TEST_F(TemplateFileTest, NeitherFolderWritableReportsThePrivateFileAndKeepsTheLayoutOff)
{
    blockProgramFolder();
    ASSERT_TRUE(QDir().mkpath(privateTemplate()));
    ASSERT_TRUE(QFile::setPermissions(dir.path() + "/runtime/quillmark",
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    TemplateFile temp(program());
    try {
        temp.write(kContent);
        ADD_FAILURE() << "written";
    } catch (const AppError &error) {
        EXPECT_EQ(error.message(), "Cannot create file \"" + privateTemplate() + "\". Is a directory");
    }
    // Something named "temp" stands in both places, yet nothing was written this run.
    EXPECT_FALSE(temp.switchesLayoutOn());
    EXPECT_EQ(temp.path(), program() + "temp");
}

TEST_F(TemplateFileTest, AnUnusablePrivateFolderIsReported)
{
    blockProgramFolder();
    QFile blocker(dir.path() + "/runtime/quillmark");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TemplateFile temp(program());
    EXPECT_THROW(temp.write(kContent), AppError);
    EXPECT_FALSE(temp.switchesLayoutOn());
}

// Two copies of the program started from one folder: whichever ends first, the other keeps its
// template until it ends too.
TEST_F(TemplateFileTest, TheLastCopyToEndDeletesTheTemplate)
{
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "private folder" : "program folder");
        if (blocked)
            blockProgramFolder();
        const QString expectedPath = blocked ? privateTemplate() : program() + "temp";
        TemplateFile first(program());
        TemplateFile second(program());
        first.write(kContent);
        second.write(kContent);
        ASSERT_EQ(second.path(), expectedPath);

        first.remove();
        EXPECT_EQ(contentOf(expectedPath), kContent);
        EXPECT_TRUE(second.switchesLayoutOn());

        // A third copy starting now shares the file as well.
        TemplateFile third(program());
        third.write(kContent);
        second.remove();
        EXPECT_EQ(contentOf(expectedPath), kContent);

        third.remove();
        EXPECT_FALSE(QFileInfo::exists(expectedPath));
    }
}

TEST_F(TemplateFileTest, ACopyThatEndsWithoutWritingDeletesAFileNobodyHolds)
{
    QFile left(program() + "temp");
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    TemplateFile temp(program());
    temp.remove();
    EXPECT_FALSE(QFileInfo::exists(program() + "temp"));
}

// An installed program's folder lies under /usr, where root could write: the template goes to the
// private folder all the same, from the first write on.
TEST_F(TemplateFileTest, ProgramFolderUnderUsrIsNeverWritten)
{
    const QString linkToUsr = dir.path() + "/usr-link";
    ASSERT_TRUE(QFile::link("/usr", linkToUsr));
    const QString systemTemplate = "/usr/lib/temp";
    ASSERT_FALSE(QFileInfo::exists(systemTemplate)) << "left by something else";

    TemplateFile temp(linkToUsr + "/lib/");
    EXPECT_EQ(temp.path(), privateTemplate());
    temp.write(kContent);
    const bool written = QFileInfo::exists(systemTemplate);
    if (written)
        QFile::remove(systemTemplate);
    EXPECT_FALSE(written);
    EXPECT_EQ(contentOf(privateTemplate()), kContent);
    EXPECT_TRUE(temp.switchesLayoutOn());

    // A copy starting after one that was killed sees its template and lays out before writing.
    TemplateFile next(linkToUsr + "/lib/");
    EXPECT_TRUE(next.switchesLayoutOn());
    temp.remove();
    EXPECT_FALSE(QFileInfo::exists(privateTemplate()));
}

} // namespace
