#pragma once

#include "license_model/license_session.h"

#include <QString>

#include <cstdint>

// Whether the open license file is signed, and by whom, told as the window shows it.
struct SignatureStatus {
    using State = SignatureState;
    State state = State::NoFile;
    QString keyId; // of the key that signed the file, when it is signed
    // What the signature names, in the tool's words, one line each: product, serial and signing
    // time (UTC); empty when the file is not signed.
    QString issue{};

    // The status line's text, short enough for the window's width.
    QString text() const;
    // What the status means for the license.
    QString explanation() const;
    // The status line's tooltip: the explanation and what the signature names.
    QString toolTip() const;
    // Why a change of an issuer field was refused (VL_ERR_ISSUER_FIELD) or cannot be signed.
    QString issuerFieldRefusal(bool keyChosen) const;
    // A change of an issuer field may be signed with the chosen key: never re-sign a license that
    // someone else signed or that was changed behind the key's back.
    bool maySign() const { return state == State::Signed; }
    bool isSigned() const { return state != State::NoFile && state != State::NotSigned; }
};

// The status of the license file open in license (none when it is closed) against the chosen issuer key's
// public key text (empty when no key is chosen).
SignatureStatus signatureStatus(const LicenseSession &license, const QString &publicKey);

// The tooltip of a usage field.
QString usageFieldNote();
