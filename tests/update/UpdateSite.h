// Control files for the update tests, built from the files they offer (size and SHA-256
// computed from the bodies), signed with a key made for this test run, and published on a
// LocalHttpServer with their signature beside them.
#pragma once

#include "Ed25519TestKey.h"
#include "LocalHttpServer.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QList>
#include <QString>

namespace kesto::test {

struct SiteFile {
    QString Name;
    QString Target = QStringLiteral("data"); // program|data|firmware
    QByteArray Body = {};
    QString Version = QStringLiteral("1.2.0");
    int PieceSize = 0;   // served in pieces of this size (0: at once)
    QString URL = {};    // empty: "files/<Name>" relative to the control file
};

// "2027-01-10T09:00:00Z": the form of Issued and Expires.
inline QString isoUtc(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate);
}

// The update site's key: made once per test program, never stored.
inline const Ed25519TestKey &siteKey()
{
    static const Ed25519TestKey key;
    return key;
}

struct SiteControl {
    QString For = QStringLiteral("program"); // program|firmware
    QString VID = {};                        // firmware: four hex digits each
    QString PID = {};
    QString Issued = isoUtc(QDateTime::currentDateTimeUtc().addSecs(-3600));
    QString Expires = isoUtc(QDateTime::currentDateTimeUtc().addDays(30));
    QString Version = QStringLiteral("1.2.0");
    QString Date = QStringLiteral("2027-01-10");
    QString Description = QStringLiteral("Better button handling");
    bool Restart = true;
    QList<SiteFile> Files;
};

inline QByteArray controlFileText(const SiteControl &control)
{
    QByteArray text = "[Update]\n";
    text += "For=" + control.For.toUtf8() + "\n";
    if (!control.VID.isEmpty())
        text += "VID=" + control.VID.toUtf8() + "\n";
    if (!control.PID.isEmpty())
        text += "PID=" + control.PID.toUtf8() + "\n";
    text += "Issued=" + control.Issued.toUtf8() + "\n";
    text += "Expires=" + control.Expires.toUtf8() + "\n";
    text += "Version=" + control.Version.toUtf8() + "\n";
    text += "Date=" + control.Date.toUtf8() + "\n";
    text += "Description=" + control.Description.toUtf8() + "\n";
    text += QByteArray("Restart=") + (control.Restart ? "true" : "false") + "\n";
    text += "Files=" + QByteArray::number(control.Files.size()) + "\n";
    for (int i = 0; i < control.Files.size(); ++i) {
        const SiteFile &file = control.Files.at(i);
        text += "\n[File" + QByteArray::number(i + 1) + "]\n";
        text += "URL=" + (file.URL.isEmpty() ? "files/" + file.Name.toUtf8() : file.URL.toUtf8()) + "\n";
        text += "Target=" + file.Target.toUtf8() + "\n";
        text += "Name=" + file.Name.toUtf8() + "\n";
        text += "Size=" + QByteArray::number(file.Body.size()) + "\n";
        text += "SHA256=" + QCryptographicHash::hash(file.Body, QCryptographicHash::Sha256).toHex() + "\n";
        text += "Version=" + file.Version.toUtf8() + "\n";
    }
    return text;
}

// A firmware control file for one device.
inline SiteControl firmwareControl(const QString &vid, const QString &pid)
{
    SiteControl control;
    control.For = QStringLiteral("firmware");
    control.VID = vid;
    control.PID = pid;
    return control;
}

// Serves text at controlPath and its signature by siteKey() at controlPath + ".sig".
inline void serveSigned(LocalHttpServer &server, const QString &controlPath, const QByteArray &text)
{
    server.setFile(controlPath, text);
    server.setFile(controlPath + QStringLiteral(".sig"), siteKey().signatureBase64(text) + "\n");
}

// Serves the control file at controlPath, signed, and each file beside it under "files/".
inline QByteArray publish(LocalHttpServer &server, const QString &controlPath, const SiteControl &control)
{
    const QByteArray text = controlFileText(control);
    serveSigned(server, controlPath, text);
    const QString folder = controlPath.left(controlPath.lastIndexOf(QLatin1Char('/')) + 1);
    for (const SiteFile &file : control.Files)
        server.setFile(folder + QStringLiteral("files/") + file.Name, file.Body, file.PieceSize);
    return text;
}

} // namespace kesto::test
