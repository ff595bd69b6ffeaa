// The installed file type, read the way desktops read it (the shared MIME database, here through
// Qt's reader of it): a license file is known by its first bytes, whatever its name, and a text
// file is not taken for one because of its ".lf" name.
#include <vestlock.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kType = "application/x-vestlock-license";

TEST(LicenseFileType, KnownByContentNotByName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString packages = dir.path() + "/share/mime/packages";
    ASSERT_TRUE(QDir().mkpath(packages));
    ASSERT_TRUE(QFile::copy(QUILLMARK_MIME_XML, packages + "/quillmark.xml"));
    // Only this data folder: the database must not depend on what the machine has installed.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/share"));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(dir.path() + "/share"));

    const auto create = [&dir](const QString &name) {
        const QString path = dir.path() + "/" + name;
        EXPECT_EQ(vl_lfcreate(QFile::encodeName(path).constData(), "pw", VL_KDF_MIN), VL_OK);
        return path;
    };
    const auto write = [&dir](const QString &name, const QByteArray &bytes) {
        const QString path = dir.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };

    const QMimeDatabase db;
    EXPECT_EQ(db.mimeTypeForFile(create("customer.lf")).name(), kType);
    EXPECT_EQ(db.mimeTypeForFile(create("customer.bin")).name(), kType) << "by the magic bytes alone";
    EXPECT_NE(db.mimeTypeForFile(write("notes.lf", "shopping list\nmilk\n")).name(), kType) << "a text file";
    EXPECT_NE(db.mimeTypeForFile(write("empty.lf", "")).name(), kType);
    EXPECT_NE(db.mimeTypeForData(QByteArray("VESTLOC")).name(), kType) << "seven bytes are not the magic";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
