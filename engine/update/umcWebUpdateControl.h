// The update control file (INI; the format is told in umcWebUpdateClient.h): a strict
// parser that needs no network and no files, and the version comparison.
#pragma once

#include "umcWebUpdateClient.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <vector>

namespace kesto {

struct TWebUpdateControl {
    TWebUpdatePurpose For;
    QDateTime Issued;  // UTC
    QDateTime Expires; // UTC
    QString Version;
    QDate Date;
    QString Description;
    bool Restart = false;
    std::vector<TWebUpdateFileItem> Files; // URL resolved, TargetDir and LocalVersion empty
};

// Parses Text, resolving relative file URLs against ControlURL. Returns wueNone, or
// wueControlFile (a missing or malformed key, duplicate keys, text that is not UTF-8),
// wueTarget (a target or file name that is not allowed) or wueTooLarge (sizes over the caps),
// with the reason in Error. Says nothing about whether the file may be trusted.
int ParseWebUpdateControl(const QByteArray &Text, const QUrl &ControlURL, TWebUpdateControl &Control,
                          QString &Error);

// What a served control file is checked against before anything in it is used.
struct TWebUpdateExpectation {
    QString PublicKey;          // PEM or base64 of the raw key; empty: wueNoKey
    TWebUpdatePurpose Purpose;  // what was asked for
    QDateTime Now;              // UTC
    QDateTime NewestAccepted;   // invalid: none accepted yet
};

// The whole check of a control file and its detached signature: the signature first (the
// text is not parsed unsigned), then the parse, the purpose, the expiry and the issue date.
// Returns wueNone with Control filled, or wueNoKey, wueSignature, the parser's codes,
// wueWrongProduct, wueExpired or wueReplayed, with the reason in Error.
int AcceptWebUpdateControl(const QByteArray &Text, const QByteArray &Signature, const QUrl &ControlURL,
                           const TWebUpdateExpectation &Expected, TWebUpdateControl &Control, QString &Error);

// A file name without folders: not empty, no "/" or "\", not "." or "..".
bool IsPlainFileName(const QString &Name);

// Versions are dotted decimal numbers compared as numbers, trailing zeros ignored
// ("1.2" == "1.2.0" < "1.10"); text that is no version counts as 0.
int CompareVersions(const QString &A, const QString &B);

} // namespace kesto
