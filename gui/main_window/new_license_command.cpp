#include "gui/main_window/new_license_command.h"

#include "gui/kit/background_work.h"
#include "gui/kit/busy_cursor.h"
#include "gui/kit/error_reports.h"
#include "gui/kit/secret_text.h"
#include "gui/main_window/issuer_key_session.h"
#include "gui/main_window/new_password_request.h"
#include "gui/main_window/signature_status.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kPasswordTitle = QStringLiteral("Password of the New License File");

// A name typed without an extension gets the license file's own.
QString withLicenseExtension(const QString &name)
{
    return QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".lf") : name;
}

} // namespace

NewLicenseCommand::NewLicenseCommand(Dialogs &dialogs, const QString &fileFilter) : m_dialogs(dialogs)
{
    m_saveDialog.filter = fileFilter;
}

std::optional<QString> NewLicenseCommand::askFileName(const QString &title)
{
    m_saveDialog.title = title;
    if (!m_dialogs.executeSave(m_saveDialog) || m_saveDialog.fileName.isEmpty())
        return std::nullopt;
    const QString fileName = withLicenseExtension(m_saveDialog.fileName);
    // The library refuses it as well; saying so now spares typing a password for nothing.
    if (QFileInfo::exists(fileName)) {
        refuse(fileName, VL_ERR_EXISTS);
        return std::nullopt;
    }
    return fileName;
}

std::optional<NewLicenseCommand::Request> NewLicenseCommand::askNameAndPassword(const QString &title, bool offerCopyIds,
                                                                                bool offerSamePassword,
                                                                                bool offerSigning)
{
    // A key whose file is gone is told of before anything is typed, and not offered.
    const bool signable = offerSigning && m_issuerKey && m_issuerKey->isChosen() && m_issuerKey->keyFileFound();
    const auto fileName = askFileName(title);
    if (!fileName)
        return std::nullopt;
    NewPasswordRequest passwordRequest = newPasswordRequest(kPasswordTitle, *fileName, offerCopyIds, offerSamePassword);
    if (signable)
        passwordRequest.signKeyId = m_issuerKey->keyId();
    const auto answer = m_dialogs.askNewPassword(passwordRequest);
    if (!answer)
        return std::nullopt;
    return Request{*fileName, *answer, signable};
}

// A protected program that checks signatures refuses an unsigned copy of a signed license, so one
// is made only when the issuer says so, or signed after all when the key can sign it.
bool NewLicenseCommand::confirmUnsigned(Request &request, const SignatureStatus &source)
{
    QString text = QStringLiteral("The open License File is signed, and the copy \"%1\" is to be made without a "
                                  "signature. A protected program that checks signatures refuses an unsigned License "
                                  "File: the customer's program will not run with this copy.")
                       .arg(QDir::toNativeSeparators(request.fileName));
    std::vector<QString> choices{QStringLiteral("Make It &Unsigned")};
    if (request.signingOffered)
        choices.insert(choices.begin(), QStringLiteral("&Sign the Copy"));
    else if (m_issuerKey == nullptr || !m_issuerKey->isChosen())
        text += QStringLiteral("\n\nTo sign it, choose the issuer key under Tools > Issuer Key... first.");
    else if (source.state == SignatureStatus::State::OtherKey)
        text += QStringLiteral("\n\nThe chosen issuer key does not sign it: the open file is signed with another key "
                               "(%1).")
                    .arg(source.keyId);
    else if (source.state == SignatureStatus::State::ChangedAfter)
        text += QStringLiteral("\n\nThe chosen issuer key does not sign it: the open file was changed after signing.");
    const auto choice = m_dialogs.askChoice({QStringLiteral("Unsigned Copy"), text, choices});
    if (!choice) {
        givenUp(request.fileName);
        return false;
    }
    request.answer.sign = request.signingOffered && *choice == 0;
    return true;
}

void NewLicenseCommand::givenUp(const QString &fileName)
{
    m_dialogs.showMessage(
        QStringLiteral("The License File \"%1\" was not created.").arg(QDir::toNativeSeparators(fileName)));
}

// A file to be signed is not written before it is signed: its first save makes it, signed.
LicenseOutcome NewLicenseCommand::createOpen(Request &request, LicenseSession &license)
{
    const std::string fileName = QFile::encodeName(request.fileName).toStdString();
    const SecretBytes password(request.answer.password, SecretBytes::Encoding::Local8Bit);
    if (!password.data())
        return {VL_ERR_NO_MEMORY};
    const int32_t strength = request.answer.strength;
    const bool sign = request.answer.sign;
    return BackgroundWork::run(QStringLiteral("Creating the license file..."), [&] {
        return sign ? license.createUnsaved(fileName, password.view(), strength)
                    : license.createOpen(fileName, password.view(), strength);
    });
}

void NewLicenseCommand::refuse(const QString &fileName, int32_t result)
{
    m_dialogs.showMessage(QStringLiteral("The License File \"%1\" was not created: %2.")
                              .arg(QDir::toNativeSeparators(fileName), libraryReason(result)));
}

// The key of a file to be signed is opened before the file is made: a key that cannot be had
// leaves nothing made.
bool NewLicenseCommand::openKey(const Request &request)
{
    if (!request.answer.sign || m_issuerKey == nullptr || m_issuerKey->open())
        return true;
    givenUp(request.fileName);
    return false;
}

// A file to be signed is still unsaved here, so giving it up leaves nothing behind.
bool NewLicenseCommand::signerFor(const Request &request, LicenseSession &license, const Signer *&signer)
{
    signer = nullptr;
    if (!request.answer.sign || m_issuerKey == nullptr)
        return true;
    if ((signer = m_issuerKey->signer()) != nullptr)
        return true;
    license.close();
    m_dialogs.showMessage(QStringLiteral("The License File \"%1\" was not created: it could not be signed.")
                              .arg(QDir::toNativeSeparators(request.fileName)));
    return false;
}

std::optional<NewLicenseCommand::Created> NewLicenseCommand::createBlank()
{
    auto request = askNameAndPassword(QStringLiteral("New License File"), false, false, true);
    if (!request || !openKey(*request))
        return std::nullopt;

    LicenseSession license;
    int32_t result = createOpen(*request, license).code;
    if (result != VL_OK) {
        refuse(request->fileName, result);
        return std::nullopt;
    }
    const Signer *signer = nullptr;
    if (!signerFor(*request, license, signer))
        return std::nullopt;
    if (signer != nullptr) {
        // The first save: it makes the file, signed.
        result = license.sign(*signer).code;
        if (result != VL_OK && result != VL_ERR_NOT_DURABLE) {
            license.close();
            refuse(request->fileName, result);
            return std::nullopt;
        }
    }
    return Created{std::move(license), request->fileName, signer != nullptr};
}

std::optional<NewLicenseCommand::Created> NewLicenseCommand::createFrom(const LicenseSession &source)
{
    // The key signs a copy only of values it signed itself, or of an unsigned license: signing a
    // copy of one changed after signing, or signed by another issuer, would vouch for values the
    // key never saw.
    const SignatureStatus status = signatureStatus(source, m_issuerKey ? m_issuerKey->publicKey() : QString());
    const bool offerSigning = status.state == SignatureStatus::State::NotSigned || status.maySign();
    auto request = askNameAndPassword(QStringLiteral("New License from This One"), true, true, offerSigning);
    if (!request)
        return std::nullopt;
    if (status.isSigned() && !request->answer.sign && !confirmUnsigned(*request, status))
        return std::nullopt;
    if (!openKey(*request))
        return std::nullopt;
    const QString &fileName = request->fileName;

    // Everything is read before anything is made, so a file that cannot be read yields no file.
    LicenseValues values;
    int32_t result = source.values(values, request->answer.copyIds).code;
    if (result != VL_OK) {
        m_dialogs.showMessage(
            QStringLiteral("The values of the open License File could not be read: %1.").arg(libraryReason(result)));
        return std::nullopt;
    }

    LicenseSession license;
    {
        const BusyCursor busy;
        if (request->answer.samePassword)
            result = license.createFrom(source, QFile::encodeName(fileName).toStdString()).code;
        else
            result = createOpen(*request, license).code;
    }
    const Signer *signer = nullptr;
    if (result == VL_OK && !signerFor(*request, license, signer))
        return std::nullopt;
    if (result == VL_OK) {
        const BusyCursor busy;
        result = license.apply(changesWriting(values), signer).firstFailure;
        if (result != VL_OK && result != VL_ERR_NOT_DURABLE) {
            license.close();
            // Sharing the key or signing, the file comes into being with this one save, so a
            // failed one made none; otherwise the file was made a moment ago and holds no values.
            if (!request->answer.samePassword && !request->answer.sign)
                QFile::remove(fileName);
        }
    }
    if (result == VL_ERR_NOT_DURABLE) {
        // The values are in the file and the session holds them; only their reaching the disk is unsure.
        m_dialogs.showMessage(QStringLiteral("The License File \"%1\" was created with the values. Note: %2.")
                                  .arg(QDir::toNativeSeparators(fileName), libraryReason(result)));
    } else if (result != VL_OK) {
        refuse(fileName, result);
        return std::nullopt;
    }
    return Created{std::move(license), fileName, signer != nullptr};
}
