/*
 * Helpers for the install and package tests: run starts a child process with a given environment
 * and time limit and gathers its exit code and both output streams, tool looks a program up on
 * PATH, and readText reads a file as UTF-8. The help-text and man-page readers each cut out one
 * section of lines and pull option or command words from it, sharing optionWord, so that a test
 * can compare the sets from a program's --help, its roff page and the completion script's local
 * lists.
 */
#include "InstallBed.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace kesto::install {

QString Ran::show() const
{
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(exitCode).arg(out, err);
}

Ran run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(program, arguments);
    Ran r;
    // Not started within waitForStarted's default wait, or not ended within timeoutMs: the child
    // is killed and waited for, exitCode stays -1 and err begins with a note; a crash also leaves
    // exitCode at -1.
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("%1 did not start or end in time\n").arg(program);
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.exitCode = p.exitCode();
    }
    // Read after the end, so whatever a killed child wrote is still kept.
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err += QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString tool(const QString &name) { return QStandardPaths::findExecutable(name); }

QString readText(const QString &path)
{
    QFile f(path);
    // An unreadable file gives an empty string, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

namespace {

// The lines of a section of a help text: after the line "Heading:" up to the next empty line.
QStringList helpSection(const QString &help, const QString &heading)
{
    const QStringList lines = help.split(QLatin1Char('\n'));
    // indexOf needs a line equal to the whole heading; when none is, start is -1 and the loop
    // condition yields an empty section. A blank or whitespace-only line ends the section.
    const qsizetype start = lines.indexOf(heading);
    QStringList section;
    for (qsizetype i = start + 1; start >= 0 && i < lines.size() && !lines[i].trimmed().isEmpty(); ++i)
        section << lines[i];
    return section;
}

// The lines of a man page's section ".SH NAME" up to the next ".SH", with \- read as -.
QStringList manSection(const QString &roff, const QString &name)
{
    QStringList section;
    bool inside = false;
    for (QString line : roff.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String(".SH "))) {
            // Every .SH line starts or ends a section and is itself left out; sections of the same
            // name are all gathered.
            inside = line.mid(4).trimmed() == name;
            continue;
        }
        if (inside)
            section << line.replace(QLatin1String("\\-"), QLatin1String("-"));
    }
    return section;
}

// The tag lines (the line after each .TP) of a man page's section.
QStringList manTags(const QString &roff, const QString &name)
{
    const QStringList section = manSection(roff, name);
    QStringList tags;
    // i + 1 < size drops a .TP on the section's last line, which has no tag after it.
    for (qsizetype i = 0; i + 1 < section.size(); ++i)
        if (section[i] == QLatin1String(".TP"))
            tags << section[i + 1];
    return tags;
}

// An option starts the text or follows whitespace, a comma or a double quote, and is one or two
// dashes then a lowercase letter: "-v, --verbose" gives both, "--count N" only --count, and a dash
// inside a word such as "re-read" gives nothing.
const QRegularExpression optionWord(QStringLiteral("(?:^|[\\s,\"])(--?[a-z][a-z0-9-]*)"));

} // namespace

QSet<QString> helpOptions(const QString &help)
{
    QSet<QString> options;
    for (const QString &line : helpSection(help, QStringLiteral("Options:"))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(QLatin1Char('-')))
            continue; // a description's next line
        // The options end where the description starts, after two spaces.
        const QString tags = trimmed.section(QRegularExpression(QStringLiteral("\\s{2,}")), 0, 0);
        for (const QRegularExpressionMatch &m : optionWord.globalMatch(tags))
            options.insert(m.captured(1));
    }
    return options;
}

QSet<QString> helpCommands(const QString &help)
{
    QSet<QString> commands;
    // Exactly two spaces of indent: a more indented line has a space where the letter must be and
    // does not match.
    static const QRegularExpression entry(QStringLiteral("^  ([a-z][a-z-]*)"));
    for (const QString &line : helpSection(help, QStringLiteral("Commands:")))
        if (const QRegularExpressionMatch m = entry.match(line); m.hasMatch())
            commands.insert(m.captured(1));
    return commands;
}

QSet<QString> manOptions(const QString &roff)
{
    QSet<QString> options;
    for (const QString &tag : manTags(roff, QStringLiteral("OPTIONS")))
        for (const QRegularExpressionMatch &m : optionWord.globalMatch(tag.section(QLatin1Char(' '), 1)))
            options.insert(m.captured(1));
    return options;
}

QSet<QString> manCommands(const QString &roff)
{
    QSet<QString> commands;
    // ".B list", ".BI info \" dev\"", ".BI \"firmware list\" \" dev\"": the first word.
    static const QRegularExpression first(QStringLiteral("^\\.B[IR]? \"?([a-z][a-z-]*)"));
    for (const QString &tag : manTags(roff, QStringLiteral("COMMANDS")))
        if (const QRegularExpressionMatch m = first.match(tag); m.hasMatch())
            commands.insert(m.captured(1));
    return commands;
}

QSet<QString> scriptWords(const QString &script, const QString &name)
{
    // name goes into the pattern as it is and only the first such line counts; with none the
    // capture is empty and so is the set.
    const QRegularExpression line(QStringLiteral("local %1='([^']*)'").arg(name));
    const QRegularExpressionMatch m = line.match(script);
    QSet<QString> words;
    for (const QString &w : m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.insert(w);
    return words;
}

} // namespace kesto::install
