// What kestoctl prints: results on standard output, progress on standard error.
#pragma once

#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestoctl {

void out(const QString &text);
void outJson(const QJsonDocument &doc);
// One line "kestoctl: text" on standard error.
void progress(const QString &text);
// Columns padded to their widest cell, two spaces apart; the last column is not padded.
QString table(const QList<QStringList> &rows);

} // namespace kestoctl
