// The update control file (INI; the format is told in umcWebUpdateClient.h): a strict
// parser that needs no network and no files, and the version comparison.
#pragma once

#include "umcWebUpdateClient.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QUrl>

#include <vector>

namespace kesto {

struct TWebUpdateControl {
    QString Version;
    QDate Date;
    QString Description;
    bool Restart = false;
    std::vector<TWebUpdateFileItem> Files; // URL resolved, TargetDir and LocalVersion empty
};

// Parses Text, resolving relative file URLs against ControlURL. Returns wueNone, or
// wueControlFile (a missing or malformed key, duplicate keys, text that is not UTF-8) or
// wueTarget (a target or file name that is not allowed), with the reason in Error.
int ParseWebUpdateControl(const QByteArray &Text, const QUrl &ControlURL, TWebUpdateControl &Control,
                          QString &Error);

// A file name without folders: not empty, no "/" or "\", not "." or "..".
bool IsPlainFileName(const QString &Name);

// Versions are dotted decimal numbers compared as numbers, trailing zeros ignored
// ("1.2" == "1.2.0" < "1.10"); text that is no version counts as 0.
int CompareVersions(const QString &A, const QString &B);

} // namespace kesto
