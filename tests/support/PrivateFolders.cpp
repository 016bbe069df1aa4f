#include "PrivateFolders.h"

#include <QDir>
#include <QFile>

namespace kesto::test {

namespace {

struct Variable {
    const char *name;
    QString (PrivateFolders::*folder)() const;
};
constexpr Variable Variables[] = {
    {"XDG_CONFIG_HOME", &PrivateFolders::config},
    {"XDG_DATA_HOME", &PrivateFolders::data},
    {"XDG_CACHE_HOME", &PrivateFolders::cache},
    {"XDG_RUNTIME_DIR", &PrivateFolders::runtime},
};

} // namespace

PrivateFolders::PrivateFolders()
{
    if (!m_root.isValid())
        return;
    for (const QString &dir : {config(), data(), cache(), runtime(), downloads()}) {
        if (!QDir().mkpath(dir))
            return;
    }
    // A runtime folder that others can enter is no private one to the program.
    if (!QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return;
    // The download folder (where the update leaves packages) comes from the user's folder list.
    QFile dirs(QDir(config()).filePath(QStringLiteral("user-dirs.dirs")));
    if (!dirs.open(QIODevice::WriteOnly))
        return;
    dirs.write("XDG_DOWNLOAD_DIR=\"" + QFile::encodeName(downloads()) + "\"\n");
    m_valid = dirs.flush();
}

void PrivateFolders::applyToProcess() const
{
    for (const Variable &v : Variables)
        qputenv(v.name, QFile::encodeName((this->*v.folder)()));
}

void PrivateFolders::addTo(QProcessEnvironment &environment) const
{
    for (const Variable &v : Variables)
        environment.insert(QLatin1String(v.name), (this->*v.folder)());
}

} // namespace kesto::test
