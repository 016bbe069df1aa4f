// Named profiles of a device in the Profiles folder: <vendor id><product id><name>.kpo,
// the ids as 4 upper-case hex digits each.
#pragma once

#include <QString>
#include <QStringList>

namespace kestoctl {

struct StoredProfile {
    QString name;
    QString path;
};

class ProfileStore {
public:
    // The user's Profiles folder below the data folder.
    static QString defaultFolder();

    ProfileStore(QString folder, int vendorId, int productId);

    QString prefix() const { return m_prefix; }
    QString folder() const { return m_folder; }

    // In the order the file system gives them.
    QList<StoredProfile> list() const;
    // Compared without regard to case; empty path when there is none.
    StoredProfile find(const QString &name) const;
    // The file of a new profile of that name.
    QString pathFor(const QString &name) const;

    // Why a name cannot be a profile name (it becomes part of a file path); empty when it can.
    static QString refusal(const QString &name);

private:
    QString m_folder;
    QString m_prefix;
};

} // namespace kestoctl
