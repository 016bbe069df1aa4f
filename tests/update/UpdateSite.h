// Control files for the update tests, built from the files they offer (size and SHA-256
// computed from the bodies), and published on a LocalHttpServer.
#pragma once

#include "LocalHttpServer.h"

#include <QByteArray>
#include <QCryptographicHash>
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

struct SiteControl {
    QString Version = QStringLiteral("1.2.0");
    QString Date = QStringLiteral("2027-01-10");
    QString Description = QStringLiteral("Better button handling");
    bool Restart = true;
    QList<SiteFile> Files;
};

inline QByteArray controlFileText(const SiteControl &control)
{
    QByteArray text = "[Update]\n";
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

// Serves the control file at controlPath and each file beside it under "files/".
inline QByteArray publish(LocalHttpServer &server, const QString &controlPath, const SiteControl &control)
{
    const QByteArray text = controlFileText(control);
    server.setFile(controlPath, text);
    const QString folder = controlPath.left(controlPath.lastIndexOf(QLatin1Char('/')) + 1);
    for (const SiteFile &file : control.Files)
        server.setFile(folder + QStringLiteral("files/") + file.Name, file.Body, file.PieceSize);
    return text;
}

} // namespace kesto::test
