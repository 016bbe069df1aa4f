/*
 * Maps backslash-separated key paths onto nested QSettings groups in one INI file, under a fixed
 * Software/Classes prefix. Each call opens its own QSettings on the file. splitKey turns the path
 * into group segments, EnterSettingsGroups walks into them, and MatchSettingsName finds the
 * spelling already stored for a value or subkey name; an empty result means there is none. Writers
 * first copy their arguments, require atomic sync, and report failure through the settings status
 * after sync.
 */
#include "Registry.h"

#include "SettingsNames.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

namespace kesto::automation {

namespace {

const QStringList &classesRoot()
{
    static const QStringList root{QStringLiteral("Software"), QStringLiteral("Classes")};
    return root;
}

// The segments below the root; empty on a malformed path. A '/' would be taken by QSettings
// as a group separator.
bool splitKey(const QString &keyPath, QStringList &segments)
{
    // The result always starts with the root segments, so a caller can detect an empty key path
    // when the size equals the root's.
    segments = classesRoot();
    // Empty parts are dropped, so doubled, leading or trailing backslashes add no segment.
    const QStringList parts = keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part.contains(QLatin1Char('/')))
            return false;
        segments.append(part);
    }
    return true;
}

// QSettings keeps what it is given in a process-wide cache. A QStringLiteral of a server
// points into that server's image, which is gone once the server is unloaded: store copies.
QString owned(const QString &text) { return text.isEmpty() ? QString() : QString(text.constData(), text.size()); }

// An empty name addresses the key's default value, which is stored under "@".
QString storedValueName(const QString &valueName)
{
    return valueName.isEmpty() ? QString::fromUtf16(kRegDefaultValueName) : valueName;
}

} // namespace

QString RegistryFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Vantrel Speech/registry.conf");
}

HRESULT RegSetStringValue(const QString &keyPathIn, const QString &valueNameIn, const QString &valueIn)
{
    const QString keyPath = owned(keyPathIn);
    const QString valueName = owned(valueNameIn);
    const QString value = owned(valueIn);
    QStringList segments;
    if (!splitKey(keyPath, segments) || valueName.contains(QLatin1Char('/')))
        return E_FAIL;
    const QString path = RegistryFilePath();
    // The file's directory is created before writing, so the first write to a new file has
    // somewhere to go.
    QDir().mkpath(QFileInfo(path).path());
    QSettings settings(path, QSettings::IniFormat);
    settings.setAtomicSyncRequired(true);
    EnterSettingsGroups(settings, segments, true);
    const QString name = storedValueName(valueName);
    const QString existing = MatchSettingsName(settings.childKeys(), name);
    // When a name already matches, the stored spelling is reused, so writing over an existing
    // value with different letter case keeps a single entry.
    settings.setValue(existing.isEmpty() ? name : existing, value);
    settings.sync();
    return settings.status() == QSettings::NoError ? S_OK : E_FAIL;
}

std::optional<QString> RegGetStringValue(const QString &keyPath, const QString &valueName)
{
    QStringList segments;
    if (!splitKey(keyPath, segments))
        return std::nullopt;
    QSettings settings(RegistryFilePath(), QSettings::IniFormat);
    if (!EnterSettingsGroups(settings, segments, false))
        return std::nullopt;
    const QString existing = MatchSettingsName(settings.childKeys(), storedValueName(valueName));
    if (existing.isEmpty())
        return std::nullopt;
    return settings.value(existing).toString();
}

bool RegKeyExists(const QString &keyPath)
{
    QStringList segments;
    if (!splitKey(keyPath, segments))
        return false;
    QSettings settings(RegistryFilePath(), QSettings::IniFormat);
    return EnterSettingsGroups(settings, segments, false);
}

HRESULT RegDeleteKeyTree(const QString &keyPathIn)
{
    const QString keyPath = owned(keyPathIn);
    QStringList segments;
    // A path with no segments of its own would delete the whole classes root, so it is refused.
    if (!splitKey(keyPath, segments) || segments.size() == classesRoot().size())
        return E_FAIL;
    QSettings settings(RegistryFilePath(), QSettings::IniFormat);
    settings.setAtomicSyncRequired(true);
    // The last segment is the group to remove, looked up among its parent's child groups. A
    // missing parent or a missing child both give S_FALSE.
    const QString last = segments.takeLast();
    if (!EnterSettingsGroups(settings, segments, false))
        return S_FALSE;
    const QString existing = MatchSettingsName(settings.childGroups(), last);
    if (existing.isEmpty())
        return S_FALSE;
    settings.remove(existing);
    settings.sync();
    return settings.status() == QSettings::NoError ? S_OK : E_FAIL;
}

} // namespace kesto::automation
