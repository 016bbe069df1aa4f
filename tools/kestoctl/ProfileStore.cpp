/*
 * Maps profile names to files in one folder, where a file's name is the device prefix, then the
 * profile name, then .kpo. The constructor fixes the folder with a trailing slash and builds the
 * prefix. list scans the folder for files with that prefix, find searches list's result, and
 * pathFor builds a new file's path without touching the disk.
 */
#include "ProfileStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kestoctl {

namespace {
// Length of the prefix: two ids of four hex digits each.
constexpr int PrefixLength = 8;
const QLatin1String Extension(".kpo");
} // namespace

QString ProfileStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Vantrel Speech/MyKestoMic/Profiles/");
}

// Masking keeps each id to four digits, so vendor 0x1a2b with product 0xc gives the prefix
// "1A2B000C".
ProfileStore::ProfileStore(QString folder, int vendorId, int productId)
    : m_folder(std::move(folder))
    , m_prefix(QStringLiteral("%1%2").arg(vendorId & 0xFFFF, 4, 16, QLatin1Char('0')).arg(productId & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper())
{
    if (!m_folder.endsWith(QLatin1Char('/')))
        m_folder += QLatin1Char('/');
}

QList<StoredProfile> ProfileStore::list() const
{
    QList<StoredProfile> result;
    // The default filter matches without regard to case, as the profile files always have.
    const QDir dir(m_folder, m_prefix + QStringLiteral("*") + Extension, QDir::Unsorted, QDir::Files);
    for (const QString &file : dir.entryList()) {
        // "1A2B000CStudio.kpo" gives "Studio"; the prefix is cut by length, since the name filter
        // already required it.
        const QString name = file.chopped(Extension.size()).mid(PrefixLength);
        if (!name.isEmpty()) // no name: nothing could select it
            result.append({name, m_folder + file});
    }
    return result;
}

StoredProfile ProfileStore::find(const QString &name) const
{
    for (const StoredProfile &p : list())
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    return {};
}

QString ProfileStore::pathFor(const QString &name) const { return m_folder + m_prefix + name + Extension; }

QString ProfileStore::refusal(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("a profile name cannot be empty");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("\"%1\" cannot be a profile name").arg(name);
    if (name.contains(QLatin1Char('/')))
        return QStringLiteral("a profile name cannot contain \"/\": \"%1\"").arg(name);
    if (name.contains(QChar(u'\0')))
        return QStringLiteral("a profile name cannot contain a NUL character");
    return {};
}

} // namespace kestoctl
