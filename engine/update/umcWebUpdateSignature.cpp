/*
 * Verifies an Ed25519 signature over a control file with OpenSSL. ReadPublicKey accepts a PEM
 * public key or the strict base64 of a raw 32-byte key, and refuses any key that is not Ed25519.
 * VerifyWebUpdateSignature decodes the 64-byte signature and checks it in one EVP_DigestVerify
 * call. The unique_ptr deleters free every OpenSSL object on each return path.
 */
#include "umcWebUpdateSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace kesto {

namespace {

struct TPKeyFree {
    void operator()(EVP_PKEY *Key) const { EVP_PKEY_free(Key); }
};
struct TMDCtxFree {
    void operator()(EVP_MD_CTX *Ctx) const { EVP_MD_CTX_free(Ctx); }
};
struct TBioFree {
    void operator()(BIO *Bio) const { BIO_free(Bio); }
};
using TPKey = std::unique_ptr<EVP_PKEY, TPKeyFree>;

// Surrounding white space is trimmed first, so a trailing newline is accepted. With
// AbortOnBase64DecodingErrors, any stray character inside makes Ok false instead of being skipped.
QByteArray StrictBase64(const QByteArray &Text, bool &Ok)
{
    const auto decoded = QByteArray::fromBase64Encoding(Text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    Ok = bool(decoded);
    return decoded.decoded;
}

TPKey ReadPublicKey(const QString &Text, QString &Error)
{
    const QByteArray key = Text.trimmed().toLatin1();
    TPKey pkey;
    // A PEM may hold any key type. Such a key gets through here and is refused by the type check
    // below.
    if (key.startsWith("-----BEGIN")) {
        std::unique_ptr<BIO, TBioFree> bio(BIO_new_mem_buf(key.constData(), int(key.size())));
        if (bio)
            pkey.reset(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    } else {
        bool ok = false;
        const QByteArray raw = StrictBase64(key, ok);
        // Only exactly 32 decoded bytes make a raw key. A 31- or 33-byte decode leaves pkey empty
        // and falls to the same error.
        if (ok && raw.size() == 32)
            pkey.reset(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                   reinterpret_cast<const unsigned char *>(raw.constData()),
                                                   size_t(raw.size())));
    }
    // Both branches end in this one check, so a failed parse and a key of the wrong type give the
    // same message.
    if (!pkey || EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519) {
        Error = QStringLiteral("the update public key is not an Ed25519 key");
        pkey.reset();
    }
    return pkey;
}

} // namespace

bool VerifyWebUpdateSignature(const QByteArray &Data, const QByteArray &SignatureText, const QString &PublicKey,
                              QString &Error)
{
    // On failure, Error already holds the reason set by ReadPublicKey.
    const TPKey pkey = ReadPublicKey(PublicKey, Error);
    if (!pkey)
        return false;
    bool ok = false;
    const QByteArray signature = StrictBase64(SignatureText, ok);
    // Ed25519 signatures are always 64 bytes, so any other length is refused before OpenSSL is
    // called.
    if (!ok || signature.size() != 64) {
        Error = QStringLiteral("the signature is not the base64 of 64 bytes");
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, TMDCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 hashes the message itself: no digest is named, and the data goes in one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                         size_t(signature.size()), reinterpret_cast<const unsigned char *>(Data.constData()),
                         size_t(Data.size())) != 1) {
        // A context that cannot be created or initialised is reported the same way as a mismatch.
        Error = QStringLiteral("the signature does not match the control file");
        return false;
    }
    return true;
}

} // namespace kesto
