#include "main_form/new_license_command.h"

#include "license_library/license_library.h"
#include "license_model/license_values.h"
#include "main_form/issuer_key_session.h"
#include "main_form/new_password_request.h"
#include "main_form/signature_status.h"
#include "platform/busy_cursor.h"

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
    const auto fileName = askFileName(title);
    if (!fileName)
        return std::nullopt;
    NewPasswordRequest passwordRequest = newPasswordRequest(kPasswordTitle, *fileName, offerCopyIds, offerSamePassword);
    if (offerSigning && m_issuerKey && m_issuerKey->isChosen())
        passwordRequest.signKeyId = m_issuerKey->keyId();
    const auto answer = m_dialogs.askNewPassword(passwordRequest);
    if (!answer)
        return std::nullopt;
    return Request{*fileName, *answer};
}

// A file to be signed is not written before it is signed: its first save makes it, signed.
int32_t NewLicenseCommand::createOpen(const Request &request, int32_t &handle)
{
    const QByteArray fileName = QFile::encodeName(request.fileName);
    const QByteArray password = request.answer.password.toLocal8Bit();
    if (request.answer.sign)
        return vl_lfnew(fileName.constData(), password.constData(), request.answer.strength, &handle);
    return vl_lfcreateopen(fileName.constData(), password.constData(), request.answer.strength, &handle);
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
    return !request.answer.sign || m_issuerKey == nullptr || m_issuerKey->open();
}

// A file to be signed gets the issuer key before its first save, so no unsigned version is ever
// written. The handle is still unsaved then, so closing it leaves nothing behind.
bool NewLicenseCommand::attachKey(const Request &request, int32_t handle)
{
    if (!request.answer.sign || m_issuerKey == nullptr)
        return true;
    if (m_issuerKey->attachTo(handle))
        return true;
    vl_lfclose(handle);
    m_dialogs.showMessage(QStringLiteral("The License File \"%1\" was not created: it could not be signed.")
                              .arg(QDir::toNativeSeparators(request.fileName)));
    return false;
}

std::optional<NewLicenseCommand::Created> NewLicenseCommand::createBlank()
{
    const auto request = askNameAndPassword(QStringLiteral("New License File"), false, false, true);
    if (!request || !openKey(*request))
        return std::nullopt;

    int32_t handle = 0;
    int32_t result = VL_OK;
    {
        const BusyCursor busy;
        result = createOpen(*request, handle);
    }
    if (result != VL_OK) {
        refuse(request->fileName, result);
        return std::nullopt;
    }
    if (!attachKey(*request, handle))
        return std::nullopt;
    if (request->answer.sign) {
        // The first save: it makes the file, signed.
        result = vl_sign(handle);
        if (result != VL_OK && result != VL_ERR_NOT_DURABLE) {
            vl_lfclose(handle);
            refuse(request->fileName, result);
            return std::nullopt;
        }
    }
    return Created{handle, request->fileName};
}

std::optional<NewLicenseCommand::Created> NewLicenseCommand::createFrom(int32_t source)
{
    // The key signs a copy only of values it signed itself, or of an unsigned license: signing a
    // copy of one changed after signing, or signed by another issuer, would vouch for values the
    // key never saw.
    const SignatureStatus status = signatureStatus(source, m_issuerKey ? m_issuerKey->publicKey() : QString());
    const bool offerSigning = status.state == SignatureStatus::State::NotSigned || status.maySign();
    const auto request = askNameAndPassword(QStringLiteral("New License from This One"), true, true, offerSigning);
    if (!request || !openKey(*request))
        return std::nullopt;
    const QString &fileName = request->fileName;

    // Everything is read before anything is made, so a file that cannot be read yields no file.
    LicenseValues values;
    int32_t result = readLicenseValues(source, request->answer.copyIds, values);
    if (result != VL_OK) {
        m_dialogs.showMessage(
            QStringLiteral("The values of the open License File could not be read: %1.").arg(libraryReason(result)));
        return std::nullopt;
    }

    int32_t handle = 0;
    {
        const BusyCursor busy;
        if (request->answer.samePassword)
            result = vl_lfnewfrom(source, QFile::encodeName(fileName).constData(), &handle);
        else
            result = createOpen(*request, handle);
    }
    if (result == VL_OK && !attachKey(*request, handle))
        return std::nullopt;
    if (result == VL_OK) {
        const BusyCursor busy;
        result = writeLicenseValues(handle, values);
        if (result != VL_OK && result != VL_ERR_NOT_DURABLE) {
            vl_lfclose(handle);
            // Sharing the key or signing, the file comes into being with this one save, so a
            // failed one made none; otherwise the file was made a moment ago and holds no values.
            if (!request->answer.samePassword && !request->answer.sign)
                QFile::remove(fileName);
        }
    }
    if (result == VL_ERR_NOT_DURABLE) {
        // The values are in the file and the handle holds them; only their reaching the disk is unsure.
        m_dialogs.showMessage(QStringLiteral("The License File \"%1\" was created with the values. Note: %2.")
                                  .arg(QDir::toNativeSeparators(fileName), libraryReason(result)));
    } else if (result != VL_OK) {
        refuse(fileName, result);
        return std::nullopt;
    }
    return Created{handle, fileName};
}
