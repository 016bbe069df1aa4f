// A fresh Ed25519 key pair for a test: the public key in both forms the settings take, and
// detached signatures in the form the update site serves ("<control URL>.sig").
#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace kesto::test {

class Ed25519TestKey {
public:
    Ed25519TestKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}

    bool isValid() const { return m_key != nullptr; }

    // Base64 of the raw 32-byte public key.
    QString publicKeyBase64() const
    {
        QByteArray raw(32, '\0');
        size_t length = size_t(raw.size());
        if (EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char *>(raw.data()), &length) != 1)
            return {};
        raw.resize(qsizetype(length));
        return QString::fromLatin1(raw.toBase64());
    }

    // "-----BEGIN PUBLIC KEY-----" ...
    QString publicKeyPem() const
    {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
        if (!bio || PEM_write_bio_PUBKEY(bio.get(), m_key.get()) != 1)
            return {};
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        return QString::fromLatin1(data, qsizetype(size));
    }

    // Base64 of the 64-byte signature over data.
    QByteArray signatureBase64(const QByteArray &data) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        QByteArray signature(64, '\0');
        size_t length = size_t(signature.size());
        if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get()) != 1 ||
            EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                           reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) != 1)
            return {};
        signature.resize(qsizetype(length));
        return signature.toBase64();
    }

private:
    struct Free {
        void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, Free> m_key;
};

} // namespace kesto::test
