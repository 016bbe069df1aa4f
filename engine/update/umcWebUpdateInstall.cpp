/*
 * Decides, on Linux, whether the program belongs to the package manager and whether its folder may
 * be written. It also builds the one shell command that installs the downloaded .deb files, with
 * each path quoted for a POSIX shell where needed.
 */
#include "umcWebUpdateInstall.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace kesto {

namespace {

// Quoted for a POSIX shell when it holds anything but plain path characters.
QString ShellWord(const QString &Text)
{
    // Text made only of these characters is returned as it is. Anything else is wrapped in single
    // quotes, with each quote written as '\''. Example: /tmp/a b.deb becomes '/tmp/a b.deb', and
    // it's becomes 'it'\''s'.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:=@%,-]+$"));
    if (plain.match(Text).hasMatch())
        return Text;
    QString quoted = Text;
    quoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

bool IsProgramSystemManaged(const QString &ProgramFile)
{
    // Symlinks are resolved, so a link is judged by its target. A missing file gives an empty path
    // and counts as not managed.
    const QString path = QFileInfo(ProgramFile).canonicalFilePath();
    if (path.isEmpty())
        return false;
    if (path.startsWith(QLatin1String("/usr/")))
        return true;
    QProcess query;
    query.setProcessChannelMode(QProcess::MergedChannels);
    query.start(QStringLiteral("dpkg-query"), {QStringLiteral("-S"), path});
    // If dpkg-query cannot start, for example on a system without dpkg, the program counts as not
    // managed. Only a normal exit with code 0 counts as owned.
    if (!query.waitForStarted() || !query.waitForFinished())
        return false;
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0;
}

bool CanReplaceProgramFiles(const QString &ProgramFolder, bool SystemManaged)
{
    const QFileInfo folder(ProgramFolder);
    return !SystemManaged && folder.isDir() && folder.isWritable();
}

QString PackageInstallCommand(const QStringList &Files)
{
    QStringList words;
    // Files other than .deb are skipped, whatever the case of the extension. A list with no .deb
    // gives an empty command, not a bare "sudo apt install".
    for (const QString &file : Files)
        if (file.endsWith(QLatin1String(".deb"), Qt::CaseInsensitive))
            words << ShellWord(file);
    if (words.isEmpty())
        return {};
    return QStringLiteral("sudo apt install ") + words.join(QLatin1Char(' '));
}

} // namespace kesto
