// Settings, data, cache and runtime folders of a test's own below one temporary folder, and
// a download folder named in the user's folder list, so that no test touches the user's.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace kesto::test {

class PrivateFolders {
public:
    PrivateFolders();
    PrivateFolders(const PrivateFolders &) = delete;
    PrivateFolders &operator=(const PrivateFolders &) = delete;

    // False when a folder or the folder list could not be made.
    bool isValid() const { return m_valid; }
    QString root() const { return m_root.path(); }
    QString filePath(const QString &name) const { return m_root.filePath(name); }
    QString config() const { return filePath(QStringLiteral("config")); }
    QString data() const { return filePath(QStringLiteral("data")); }
    QString cache() const { return filePath(QStringLiteral("cache")); }
    QString runtime() const { return filePath(QStringLiteral("runtime")); } // the owner's alone
    QString downloads() const { return filePath(QStringLiteral("Downloads")); }

    // Points this process's XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
    // XDG_RUNTIME_DIR at them.
    void applyToProcess() const;
    // The same for a child process.
    void addTo(QProcessEnvironment &environment) const;

private:
    QTemporaryDir m_root;
    bool m_valid = false;
};

} // namespace kesto::test
