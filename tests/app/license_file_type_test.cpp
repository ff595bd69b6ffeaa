// The installed file type, read the way desktops read it (the shared MIME database, here through
// Qt's reader of it): a license file is known by its ".lf" name and, whatever its name, by its
// first bytes.
#include <vestlock.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kType = "application/x-vestlock-license";

TEST(LicenseFileType, KnownByNameAndByContent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString packages = dir.path() + "/share/mime/packages";
    ASSERT_TRUE(QDir().mkpath(packages));
    ASSERT_TRUE(QFile::copy(QUILLMARK_MIME_XML, packages + "/quillmark.xml"));
    // Only this data folder: the database must not depend on what the machine has installed.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/share"));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(dir.path() + "/share"));

    const QString license = dir.path() + "/customer.bin";
    ASSERT_EQ(vl_lfcreate(QFile::encodeName(license).constData(), "pw", VL_KDF_MIN), VL_OK);
    const QString named = dir.path() + "/named.lf";
    QFile text(named);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("");
    text.close();

    const QMimeDatabase db;
    EXPECT_EQ(db.mimeTypeForFile(license).name(), kType) << "by the magic bytes";
    EXPECT_EQ(db.mimeTypeForFile(named, QMimeDatabase::MatchExtension).name(), kType) << "by the name";
    EXPECT_NE(db.mimeTypeForData(QByteArray("VESTLOC")).name(), kType) << "seven bytes are not the magic";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
