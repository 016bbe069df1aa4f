// The control file's detached Ed25519 signature: checked when a key is set, refused when
// missing or wrong.
#include "Ed25519TestKey.h"
#include "LocalHttpServer.h"
#include "UpdateSite.h"
#include "umcWebUpdateClient.h"
#include "umcWebUpdateSignature.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace kesto;
using namespace kesto::test;

namespace {

// A short control-file text that the tests below sign and verify.
const QByteArray kData = "[Update]\nVersion=1.2.0\n";

// The key is accepted as raw base64, as PEM, and wrapped in spaces and a newline. The signature is
// accepted with a trailing newline.
TEST(UpdateSignature, VerifiesWithEitherKeyForm)
{
    const Ed25519TestKey key;
    ASSERT_TRUE(key.isValid());
    const QByteArray signature = key.signatureBase64(kData);
    for (const QString &publicKey : {key.publicKeyBase64(), key.publicKeyPem(), QLatin1Char(' ') + key.publicKeyBase64() + QLatin1Char('\n')}) {
        QString error;
        EXPECT_TRUE(VerifyWebUpdateSignature(kData, signature, publicKey, error)) << error.toStdString();
        EXPECT_TRUE(VerifyWebUpdateSignature(kData, signature + "\n", publicKey, error)) << "a signature file ends in a newline";
    }
}

TEST(UpdateSignature, RefusesWhatDoesNotMatchOrDecode)
{
    const Ed25519TestKey key;
    const Ed25519TestKey other;
    const QByteArray good = key.signatureBase64(kData);
    // The good signature is decoded, the lowest bit of byte 10 is flipped, and it is encoded
    // again. The result is still valid base64 of the right length, so only the cryptographic check
    // can catch it.
    QByteArray flipped = QByteArray::fromBase64(good);
    flipped[10] = char(flipped[10] ^ 1);

    // Every case must fail and leave an error text. The key of 31 bytes is one short of the 32
    // bytes an Ed25519 public key has. The last case is well-formed PEM framing around a body that
    // holds no key.
    struct Case {
        const char *what;
        QByteArray data;
        QByteArray signature;
        QString publicKey;
    };
    const Case cases[] = {
        {"data changed by one byte", kData + " ", good, key.publicKeyBase64()},
        {"signed by another key", kData, other.signatureBase64(kData), key.publicKeyBase64()},
        {"a signature bit flipped", kData, flipped.toBase64(), key.publicKeyBase64()},
        {"signature not base64", kData, "not*base64!", key.publicKeyBase64()},
        {"signature too short", kData, QByteArray(32, 'x').toBase64(), key.publicKeyBase64()},
        {"empty signature", kData, QByteArray(), key.publicKeyBase64()},
        {"key not base64", kData, good, QStringLiteral("???")},
        {"key of 31 bytes", kData, good, QString::fromLatin1(QByteArray(31, 'k').toBase64())},
        {"PEM that is no key", kData, good,
         QStringLiteral("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n")},
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_FALSE(VerifyWebUpdateSignature(c.data, c.signature, c.publicKey, error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

// A P-256 EC key in valid PEM decodes but must be refused, with Ed25519 named in the error. The
// unique_ptrs free the OpenSSL objects. BIO_get_mem_data points into the BIO's memory without a
// terminating zero, so the explicit size is passed.
TEST(UpdateSignature, RefusesAKeyOfAnotherKind)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"),
                                                           &EVP_PKEY_free);
    ASSERT_TRUE(ec);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    ASSERT_EQ(PEM_write_bio_PUBKEY(bio.get(), ec.get()), 1);
    char *pem = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &pem);
    QString error;
    EXPECT_FALSE(VerifyWebUpdateSignature(kData, QByteArray(64, 's').toBase64(), QString::fromLatin1(pem, size), error));
    EXPECT_TRUE(error.contains(QStringLiteral("Ed25519"))) << error.toStdString();
}

// The signing recipe of doc/online-update.md, with the openssl command: its signature and both forms
// of its public key are what the update takes.
TEST(UpdateSignature, TheOpensslCommandLineRecipeSignsWhatIsVerified)
{
    // The test is skipped, not failed, where no openssl program can be found.
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "no openssl command";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Runs openssl in the temporary folder with input on stdin. Closing the write channel stops it
    // waiting for more input. A failure is reported with its stderr, but the test continues.
    const auto run = [&](const QStringList &arguments, const QByteArray &input = {}) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(openssl, arguments);
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished()) << arguments.join(u' ').toStdString();
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    };
    // CRLF line ends are used so the check further down can show they are covered by the
    // signature.
    const QByteArray control = "[Update]\r\nVersion=1.2.0\r\n";
    QFile file(dir.filePath(QStringLiteral("mkesm.inf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(control);
    file.close();

    run({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"), QStringLiteral("-out"),
         QStringLiteral("update-key.pem")});
    const QString pem = QString::fromLatin1(run({QStringLiteral("pkey"), QStringLiteral("-in"),
                                                 QStringLiteral("update-key.pem"), QStringLiteral("-pubout")}));
    // The DER public key ends in the 32 raw key bytes. right(32) takes them as the raw form, which
    // is then base64-encoded.
    const QByteArray der = run({QStringLiteral("pkey"), QStringLiteral("-in"), QStringLiteral("update-key.pem"),
                                QStringLiteral("-pubout"), QStringLiteral("-outform"), QStringLiteral("DER")});
    const QString raw = QString::fromLatin1(der.right(32).toBase64());
    // pkeyutl -rawin signs the file's bytes as they are, with no separate digest step. The raw
    // signature is base64-encoded here.
    const QByteArray signature =
        run({QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"), QStringLiteral("-inkey"),
             QStringLiteral("update-key.pem"), QStringLiteral("-in"), QStringLiteral("mkesm.inf")})
            .toBase64();

    for (const QString &publicKey : {pem, raw}) {
        QString error;
        EXPECT_TRUE(VerifyWebUpdateSignature(control, signature, publicKey, error)) << error.toStdString();
        // The same text with LF ends must fail, so line ends are not normalised before the check.
        EXPECT_FALSE(VerifyWebUpdateSignature(QByteArray(control).replace("\r\n", "\n"), signature, publicKey, error))
            << "line ends are signed too";
    }
}

class SignedControlFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(key.isValid());
        SiteControl control;
        control.Files = {{QStringLiteral("help.dat"), QStringLiteral("data"), "help"}};
        text = publish(server, QStringLiteral("/mkesm.inf"), control);
        update.SetURL(server.url(QStringLiteral("/mkesm.inf")));
        update.SetCurVersionInfo(QStringLiteral("1.0.0.0"));
    }

    LocalHttpServer server;
    Ed25519TestKey key;
    QByteArray text;
    TmcWebUpdate update;
};

// Both key forms are checked on one component. Two requests for the .sig path show the signature
// is fetched on each StartConnection.
TEST_F(SignedControlFile, AGoodSignatureIsAccepted)
{
    server.setFile(QStringLiteral("/mkesm.inf.sig"), key.signatureBase64(text) + "\n");
    for (const QString &publicKey : {key.publicKeyBase64(), key.publicKeyPem()}) {
        update.SetPublicKey(publicKey);
        EXPECT_EQ(update.StartConnection(), 0);
        EXPECT_TRUE(update.NewVersionAvailable());
    }
    EXPECT_EQ(server.requests().count(QStringLiteral("/mkesm.inf.sig")), 2);
}

// The same component runs every case, and each lambda changes only the .sig route before the next
// StartConnection. Each refusal must therefore also leave the file list and new version empty,
// with LastError set to wueSignature.
TEST_F(SignedControlFile, WithAKeySetAnUnsignedOrBadlySignedFileIsRefused)
{
    const Ed25519TestKey other;
    struct Case {
        const char *what;
        std::function<void()> serveSignature;
    };
    const Case cases[] = {
        {"no signature file", [&] { server.remove(QStringLiteral("/mkesm.inf.sig")); }},
        {"signature by another key", [&] { server.setFile(QStringLiteral("/mkesm.inf.sig"), other.signatureBase64(text)); }},
        {"signature of other bytes", [&] { server.setFile(QStringLiteral("/mkesm.inf.sig"), key.signatureBase64(text + "\n")); }},
        {"signature file is garbage", [&] { server.setFile(QStringLiteral("/mkesm.inf.sig"), "<html>404</html>"); }},
        {"server fails on the signature", [&] { server.setStatus(QStringLiteral("/mkesm.inf.sig"), 500); }},
    };
    update.SetPublicKey(key.publicKeyBase64());
    for (const Case &c : cases) {
        c.serveSignature();
        EXPECT_EQ(update.StartConnection(), wueSignature) << c.what;
        EXPECT_EQ(update.LastError(), wueSignature) << c.what;
        EXPECT_FALSE(update.NewVersionAvailable()) << c.what;
        EXPECT_TRUE(update.FileList().empty()) << c.what;
        EXPECT_TRUE(update.NewVersionInfo().isEmpty()) << c.what;
    }
}

// Key text that cannot be read refuses the file even though a correct signature is served.
TEST_F(SignedControlFile, AnUnreadableKeyRefusesEveryControlFile)
{
    server.setFile(QStringLiteral("/mkesm.inf.sig"), key.signatureBase64(text));
    update.SetPublicKey(QStringLiteral("not a key"));
    EXPECT_EQ(update.StartConnection(), wueSignature);
}

// With both the built-in and the set key empty, the check stops at wueNoKey before any request,
// including the one for the control file.
TEST_F(SignedControlFile, WithoutAKeyNothingIsAskedFor)
{
    update.SetBuiltInPublicKey(QString());
    update.SetPublicKey(QString());
    EXPECT_EQ(update.StartConnection(), wueNoKey);
    EXPECT_EQ(server.requests(), QStringList{});
}

} // namespace
