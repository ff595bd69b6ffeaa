// Failures the real library gives only on a full disk, a lost race or a folder that cannot be
// synced: this suite links its own vl_lfcreateopen, vl_commit and vl_lfrekey ahead of the library's.
#include "main_form_fixture.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>

#include <dlfcn.h>

namespace {

// A field left at VL_OK passes the call through to the library. Any other error is returned
// instead of the call, except VL_ERR_NOT_DURABLE, which runs the real call first. The object is
// global, so every test shares it.
struct Failures {
    int32_t createOpen = VL_OK; // VL_OK: the library's own call
    int32_t commit = VL_OK;
    int32_t rekey = VL_OK;
} failures;

// RTLD_NEXT finds the next definition of name after this object in the lookup order. That is the
// library's own function, which the wrappers below shadow.
template <typename Function> Function libraryCall(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

// An armed error returns before the library runs, so no file is made and *handle is not set.
extern "C" int32_t vl_lfcreateopen(const char *file, const char *password, int32_t strength, int32_t *handle)
{
    if (failures.createOpen != VL_OK)
        return failures.createOpen;
    return libraryCall<decltype(&vl_lfcreateopen)>("vl_lfcreateopen")(file, password, strength, handle);
}

extern "C" int32_t vl_commit(int32_t handle)
{
    // The commit really runs, and only its success is turned into VL_ERR_NOT_DURABLE. A real
    // failure comes back unchanged.
    if (failures.commit == VL_ERR_NOT_DURABLE) {
        // Saved, but the folder could not be synced.
        const int32_t result = libraryCall<decltype(&vl_commit)>("vl_commit")(handle);
        return result == VL_OK ? VL_ERR_NOT_DURABLE : result;
    }
    if (failures.commit != VL_OK) {
        // As the library leaves a failed commit: nothing written, the changes dropped.
        vl_rollback(handle);
        return failures.commit;
    }
    return libraryCall<decltype(&vl_commit)>("vl_commit")(handle);
}

// Same pattern as vl_commit. Any other armed error returns without calling the library, so the
// file keeps its old password.
extern "C" int32_t vl_lfrekey(int32_t handle, const char *password, int32_t strength)
{
    if (failures.rekey == VL_ERR_NOT_DURABLE) {
        const int32_t result = libraryCall<decltype(&vl_lfrekey)>("vl_lfrekey")(handle, password, strength);
        return result == VL_OK ? VL_ERR_NOT_DURABLE : result;
    }
    if (failures.rekey != VL_OK)
        return failures.rekey;
    return libraryCall<decltype(&vl_lfrekey)>("vl_lfrekey")(handle, password, strength);
}

namespace {

class LibraryFailureTest : public ShownFormTest {
protected:
    // Reset before the base SetUp, so the form is built against the real library. Reset again in
    // TearDown, so no armed failure reaches another test.
    void SetUp() override
    {
        failures = {};
        ShownFormTest::SetUp();
    }
    void TearDown() override
    {
        failures = {};
        ShownFormTest::TearDown();
    }
};

// Each case arms one failure and runs either New or New from This One. The single message joins
// the target name with the reason, including the library's error number. Afterwards no target file
// exists, and the open file and its caption are unchanged.
TEST_F(LibraryFailureTest, NewThatTheLibraryRefusesLeavesNoFileAndTheOpenOneOpen)
{
    const QString source = createLicense("source.lf");
    const int32_t setup = rawOpen(source);
    ASSERT_EQ(vl_setvarchar(setup, 1, "Acme"), VL_OK);
    vl_lfclose(setup);
    openInForm(source);
    const std::string openFile = form->license().file();

    const struct {
        const char *name;
        Failures failures;
        bool fromThisOne;
        const char *reason;
    } cases[] = {
        {"create fails",
         {VL_ERR_WRITE, VL_OK, VL_OK},
         false,
         "the license file could not be saved; the old version is kept (error -15)"},
        {"copy's commit fails",
         {VL_OK, VL_ERR_CHANGED, VL_OK},
         true,
         "the license file changed on disk since it was read; not saved (error -16)"},
        {"copy's create fails", {VL_ERR_NO_MEMORY, VL_OK, VL_OK}, true, "out of memory (error -14)"},
    };
    for (const auto &c : cases) {
        // Stays armed for the whole case. The next iteration overwrites it, and TearDown clears
        // it.
        failures = c.failures;
        dialogs.clear();
        const QString target = folder + "new.lf";
        dialogs.confirmFile(target);
        dialogs.answerNewPassword(NewPasswordAnswer{"pw", VL_KDF_MIN, true});
        if (c.fromThisOne)
            form->mnuFileNewFromThisClick();
        else
            form->mnuFileNewClick();
        EXPECT_EQ(dialogs.messages(),
                  QStringList{QString("The License File \"%1\" was not created: %2.").arg(target, c.reason)})
            << c.name;
        EXPECT_FALSE(QFile::exists(target)) << c.name << ": nothing half-made is left";
        EXPECT_EQ(form->license().file(), openFile) << c.name;
        EXPECT_EQ(caption(1), "Company Name - Acme") << c.name;
    }
}

TEST_F(LibraryFailureTest, FailedWriteIsReportedAndLeavesTheCaption)
{
    openInForm(createLicense("a.lf"));
    // The armed commit rolls the change back, so the read-back after the error message leaves the
    // caption bare and the value field empty.
    failures.commit = VL_ERR_WRITE;
    form->SelectedIndex = 1;
    form->txtValue->setText("New");
    form->btnWrite->click();
    // The write's report; the read-back then shows what the file still holds.
    EXPECT_EQ(dialogs.messages(), QStringList{"Error #-15 occured."});
    EXPECT_EQ(caption(1), "Company Name");
    EXPECT_EQ(form->txtValue->text(), "");
}

TEST_F(LibraryFailureTest, ChangePasswordThatTheLibraryRefusesSaysWhyAndKeepsTheOldPassword)
{
    const QString path = createLicense("a.lf", "old pw");
    openInForm(path, "old pw");
    // The armed lock error skips the real rekey. The message gives the reason, and the open at the
    // end proves the old password still works.
    failures.rekey = VL_ERR_LOCK;
    dialogs.answerNewPassword(NewPasswordAnswer{"new pw", VL_KDF_MIN, false});
    form->mnuFileChangePasswordClick();
    EXPECT_EQ(dialogs.messages(),
              QStringList{"The password was not changed: the license file is locked by another save "
                          "(error -20). The License File still opens with its old password."});
    vl_lfclose(rawOpen(path, "old pw"));
}

// Not durable: the change is in the file, only its reaching the disk is unconfirmed. The window
// says so and goes on as after a success.
TEST_F(LibraryFailureTest, ChangesThatAreNotConfirmedDurableAreKeptAndSaidSo)
{
    const QString path = createLicense("a.lf", "old pw");
    const int32_t setup = rawOpen(path, "old pw");
    ASSERT_EQ(vl_setvarchar(setup, 1, "Acme"), VL_OK);
    vl_lfclose(setup);
    openInForm(path, "old pw");

    // The rekey really happens. The window reports success with the durability note, and opening
    // with the new password confirms the file changed.
    failures.rekey = VL_ERR_NOT_DURABLE;
    dialogs.answerNewPassword(NewPasswordAnswer{"new pw", VL_KDF_MIN, false});
    form->mnuFileChangePasswordClick();
    EXPECT_EQ(dialogs.messages(),
              QStringList{"The password was changed. Note: the license file was saved, but the system could not "
                          "confirm it reached the disk (error -27). Until the License File is saved again, a crash "
                          "may bring back the old password."});
    vl_lfclose(rawOpen(path, "new pw"));

    // Now the copy's commit is not confirmed. The copy is still created with the values and
    // opened, so two messages appear and the caption shows the copied value.
    failures.commit = VL_ERR_NOT_DURABLE;
    dialogs.clear();
    const QString copy = folder + "copy.lf";
    dialogs.confirmFile(copy);
    dialogs.answerNewPassword(NewPasswordAnswer{"copy pw", VL_KDF_MIN, false});
    form->mnuFileNewFromThisClick();
    EXPECT_EQ(dialogs.messages(),
              (QStringList{"The License File \"" + copy +
                               "\" was created with the values. Note: the license file was saved, but the system "
                               "could not confirm it reached the disk (error -27).",
                           "The License File loaded successfully!"}));
    EXPECT_EQ(caption(1), "Company Name - Acme") << "the new file is open";
}

// A signed copy that fails leaves the open file without the issuer key it signed with: once another
// key is chosen, the first one must sign nothing more.
TEST_F(LibraryFailureTest, AfterAFailedSignedCopyTheOpenFileSignsWithNoKeyButTheChosenOne)
{
    const QByteArray passphrase = "issuer passphrase";
    const QByteArray ownKeyFile = QFile::encodeName(folder + "own.vlkey");
    char ownKey[VL_PUBLIC_KEY_SIZE] = {};
    ASSERT_EQ(vl_keycreate(ownKeyFile.constData(), passphrase.constData(), VL_KDF_MIN, ownKey), VL_OK);
    ASSERT_EQ(vl_keycreate(QFile::encodeName(folder + "other.vlkey").constData(), passphrase.constData(), VL_KDF_MIN,
                           nullptr),
              VL_OK);
    const QString path = createLicense("signed.lf");
    {
        const int32_t handle = rawOpen(path);
        int32_t key = 0;
        ASSERT_EQ(vl_keyopen(ownKeyFile.constData(), passphrase.constData(), &key), VL_OK);
        ASSERT_EQ(vl_keyattach(handle, key), VL_OK);
        ASSERT_EQ(vl_sign(handle), VL_OK);
        vl_keyclose(key);
        vl_lfclose(handle);
    }
    // The choice, the file and the passphrase are all queued before the issuer-key menu runs,
    // since the command asks for them while it runs.
    const auto chooseKey = [&](const QString &name) {
        dialogs.answerChoice(1);
        dialogs.confirmFile(folder + name);
        dialogs.answerInput(QString::fromUtf8(passphrase));
        form->mnuToolsIssuerKey->trigger();
    };
    // Number 1 is an issuer's field, so the write needs the chosen key. It signs with that key.
    const auto writeSerialNumber = [&](const QString &value) {
        form->SelectedIndex = 34; // number 1, an issuer's field
        form->txtValue->setText(value);
        form->btnWriteClick();
    };
    openInForm(path);
    chooseKey("own.vlkey");
    writeSerialNumber("1");

    // The signed copy fails at its commit, after the own key was attached for it. The copy file
    // must not exist afterwards.
    failures.commit = VL_ERR_WRITE;
    dialogs.confirmFile(folder + "copy.lf");
    dialogs.answerNewPassword(NewPasswordAnswer{.password = "copy pw", .strength = VL_KDF_MIN, .sign = true});
    form->mnuFileNewFromThisClick();
    // Cleared so the key choice and the write that follow use the real library.
    failures = {};
    ASSERT_FALSE(QFile::exists(folder + "copy.lf"));

    chooseKey("other.vlkey");
    dialogs.clear();
    writeSerialNumber("2");
    // After the other key is chosen, the write of 2 is refused with one message. The file still
    // holds 1 and still verifies against the own public key.
    EXPECT_EQ(dialogs.messages().size(), 1) << "refused: the file is signed with another key than the chosen one";
    const int32_t handle = rawOpen(path);
    int32_t serialNumber = 0;
    EXPECT_EQ(vl_getvarnum(handle, 1, &serialNumber), VL_OK);
    EXPECT_EQ(serialNumber, 1);
    EXPECT_EQ(vl_verify(handle, ownKey), VL_OK);
    vl_lfclose(handle);
    // Checks that every scripted answer was taken.
    EXPECT_TRUE(dialogs.scriptUsedUp());
}

} // namespace
