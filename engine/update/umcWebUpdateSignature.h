// The detached Ed25519 signature of an update control file.
#pragma once

#include <QByteArray>
#include <QString>

namespace kesto {

// True when SignatureText (base64 of a 64-byte Ed25519 signature, surrounding white space
// allowed) signs Data under PublicKey (PEM "PUBLIC KEY", or base64 of the raw 32-byte key).
// A key or signature that does not decode is false, with the reason in Error.
bool VerifyWebUpdateSignature(const QByteArray &Data, const QByteArray &SignatureText, const QString &PublicKey,
                              QString &Error);

} // namespace kesto
