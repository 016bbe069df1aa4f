// Update control files as the network delivers them, with their detached signature: any
// bytes are accepted or refused with a reason, never crash, and what is accepted holds to
// every rule (the purpose asked for, not expired, not older than the newest, the size caps,
// plain file names); what is refused leaves nothing behind.
//
// Input: one mode byte, then the control file. Mode bit 0 set: the file is signed here with
// this run's key, so that the checks behind the signature are reached; clear: the file ends
// at the first NUL and the bytes after it are the signature as served. Bits 1-2 choose what
// was asked for (the program, firmware 2E5A7217, firmware 2E5A7653), bit 3 a newest accepted
// issue time.
#include "umcWebUpdateControl.h"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace kesto;

namespace {

struct TKey {
    TKey()
    {
        Key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
        QByteArray raw(32, '\0');
        size_t length = 32;
        if (!Key || EVP_PKEY_get_raw_public_key(Key, reinterpret_cast<unsigned char *>(raw.data()), &length) != 1)
            std::abort();
        Public = QString::fromLatin1(raw.toBase64());
    }
    QByteArray Sign(const QByteArray &Data) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        QByteArray signature(64, '\0');
        size_t length = 64;
        if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, Key) != 1 ||
            EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                           reinterpret_cast<const unsigned char *>(Data.constData()), size_t(Data.size())) != 1)
            std::abort();
        return signature.toBase64();
    }
    EVP_PKEY *Key = nullptr;
    QString Public;
};

void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const TKey key;
    static const QUrl controlURL(QStringLiteral("https://updates.example/MyKestoMic/mkesm.inf"));
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QByteArray text = input;
    QByteArray signature;
    if (mode & 1) {
        signature = key.Sign(text);
    } else if (const qsizetype nul = input.indexOf('\0'); nul >= 0) {
        text = input.left(nul);
        signature = input.mid(nul + 1);
    }

    TWebUpdateControl parsed;
    QString error;
    const int parseCode = ParseWebUpdateControl(text, controlURL, parsed, error);
    if (parseCode != wueNone)
        Check(!error.isEmpty() && parsed.Files.empty() && parsed.Version.isEmpty());

    TWebUpdateExpectation expected;
    expected.PublicKey = key.Public;
    switch ((mode >> 1) & 3) {
    case 1: expected.Purpose = TWebUpdatePurpose::FirmwareOf(0x2E5A, 0x7217); break;
    case 2: expected.Purpose = TWebUpdatePurpose::FirmwareOf(0x2E5A, 0x7653); break;
    default: expected.Purpose = TWebUpdatePurpose::Program(); break;
    }
    expected.Now = QDateTime(QDate(2027, 2, 1), QTime(12, 0), Qt::UTC);
    if (mode & 8)
        expected.NewestAccepted = QDateTime(QDate(2027, 1, 10), QTime(9, 0), Qt::UTC);

    TWebUpdateControl control;
    error.clear();
    const int code = AcceptWebUpdateControl(text, signature, controlURL, expected, control, error);
    if (code != wueNone) {
        Check(!error.isEmpty());
        Check(control.Files.empty() && control.Version.isEmpty());
        return 0;
    }
    // Accepted: signed by the key, and within every rule.
    Check(mode & 1 || signature.size() > 0);
    Check(parseCode == wueNone);
    Check(control.For == expected.Purpose);
    Check(expected.Now < control.Expires);
    Check(!expected.NewestAccepted.isValid() || control.Issued >= expected.NewestAccepted);
    qint64 total = 0;
    for (const TWebUpdateFileItem &item : control.Files) {
        Check(item.Size >= 0 && item.Size <= MaxUpdateFileSize);
        total += item.Size;
        Check(IsPlainFileName(item.Name));
        Check(item.SHA256.size() == 32);
    }
    Check(total <= MaxUpdateTotalSize);
    return 0;
}
