/*
 * Turns a license's signature check into the window's words. text gives the short status line,
 * explanation the longer meaning, and toolTip adds the signed names to the explanation.
 * signatureStatus builds the struct from the license session, and issuerFieldRefusal words why an
 * issuer field was not written.
 */
#include "gui/main_window/signature_status.h"

QString SignatureStatus::text() const
{
    switch (state) {
    case State::NoFile:
        return {};
    case State::NotSigned:
        return QStringLiteral("Not signed");
    case State::Signed:
        // keyId is the signer the check reported; only Signed, Unchecked and OtherKey show it.
        return QStringLiteral("Signed by issuer key %1").arg(keyId);
    case State::Unchecked:
        return QStringLiteral("Signed by issuer key %1 (not checked)").arg(keyId);
    case State::OtherKey:
        return QStringLiteral("Signed by another key (%1)").arg(keyId);
    case State::ChangedAfter:
        return QStringLiteral("Changed after signing");
    }
    // Reached only for a value outside the enumerators, since every named state returns inside the
    // switch.
    return {};
}

QString SignatureStatus::explanation() const
{
    switch (state) {
    case State::NoFile:
        return {};
    case State::NotSigned:
        return QStringLiteral("This License File carries no signature: anyone who knows its password can change "
                              "any value, and a protected program that checks signatures refuses it.");
    case State::Signed:
        return QStringLiteral("This License File is signed with your issuer key and nothing but the fields the "
                              "protected program updates were changed since. A program built with this key's public "
                              "key accepts it.");
    case State::Unchecked:
        return QStringLiteral("This License File is signed, but no issuer key is chosen to check the signature "
                              "with. Choose one under Tools > Issuer Key...");
    case State::OtherKey:
        return QStringLiteral("This License File is signed with another issuer key than the one chosen under "
                              "Tools > Issuer Key... A program built with your key's public key refuses it.");
    case State::ChangedAfter:
        return QStringLiteral("A value only the issuer may change was changed after this License File was signed, "
                              "without the issuer key. A protected program refuses it.");
    }
    return {};
}

QString SignatureStatus::toolTip() const
{
    // A blank line sets the names apart, and they are left out when empty, so an unsigned file's
    // tooltip is the explanation alone.
    return issue.isEmpty() ? explanation() : explanation() + QStringLiteral("\n\n") + issue;
}

QString SignatureStatus::issuerFieldRefusal(bool keyChosen) const
{
    const QString signedFile =
        QStringLiteral("This field was not written: the License File is signed, and without the issuer key only the "
                       "fields the protected program updates may change.");
    // Without a chosen key the state is not looked at: the advice is to choose one, whatever the
    // signature.
    if (!keyChosen)
        return signedFile + QStringLiteral(" Choose the issuer key under Tools > Issuer Key... to change it.");
    switch (state) {
    case State::OtherKey:
        return signedFile +
               QStringLiteral(" It is signed with another issuer key (%1) than the one chosen.").arg(keyId);
    case State::ChangedAfter:
        // The key is at hand: what stops it is the value changed behind its back.
        return QStringLiteral("This field was not written: a value only the issuer may change was changed after the "
                              "License File was signed, so the window does not sign it again; make a new license "
                              "instead.");
    // Signed, Unchecked, NotSigned and NoFile all land here: a key is chosen, so what is lacking
    // is its passphrase.
    default:
        return signedFile + QStringLiteral(" The issuer key's passphrase is needed to sign the change.");
    }
}

SignatureStatus signatureStatus(const LicenseSession &license, const QString &publicKey)
{
    // A remembered public key that the library refuses checks nothing: the file shows as not checked.
    const SignatureCheck check = license.checkSignature(publicKey.toLatin1().toStdString());
    SignatureReport report;
    // A signature whose names cannot be read still has its status; the tooltip then tells less.
    const QString issue = check.state != SignatureState::NoFile && license.signature(report).ok()
                              ? QString::fromLocal8Bit(signedIssueLines(report)).trimmed()
                              : QString();
    // The signer text is kept whatever the state; text and explanation decide whether it is shown.
    return {check.state, QString::fromStdString(check.signer), issue};
}

QString usageFieldNote()
{
    // One fixed text serves every usage field.
    return QStringLiteral("The protected program updates this field as it runs. It is not signed: changing it "
                          "keeps the signature valid.");
}
