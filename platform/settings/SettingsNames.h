// Names in the per-user INI settings match without regard to case, as registry names do, and
// a name already in the file keeps its spelling. Shared by the program's settings and the
// automation run time's registration store, which keep their keys in the same way.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

namespace kesto {

// Prefer the exact spelling; else the first one equal without regard to case; else empty.
inline QString MatchSettingsName(const QStringList &names, const QString &wanted)
{
    if (names.contains(wanted))
        return wanted;
    for (const QString &name : names)
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return name;
    return {};
}

// Enters the groups of a key, one segment each. Without create, a missing segment fails; with
// it, a missing segment is entered under the given spelling and comes to exist on sync.
inline bool EnterSettingsGroups(QSettings &settings, const QStringList &segments, bool create)
{
    for (const QString &segment : segments) {
        const QString existing = MatchSettingsName(settings.childGroups(), segment);
        if (existing.isEmpty() && !create)
            return false;
        settings.beginGroup(existing.isEmpty() ? segment : existing);
    }
    return true;
}

} // namespace kesto
