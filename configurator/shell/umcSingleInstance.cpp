#include "umcSingleInstance.h"

#include <QDir>
#include <QStandardPaths>

namespace kesto {

QString DefaultInstanceFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

TSingleInstance::TSingleInstance(const QString &Folder)
    : Path(QDir(Folder).filePath(QLatin1String(SingleInstanceName) + QLatin1String(".lock"))),
      Lock(Path)
{
    // The program runs for days: only a dead owner makes the lock stale, never its age.
    Lock.setStaleLockTime(0);
    if (!Lock.tryLock(0))
        First = Lock.error() != QLockFile::LockFailedError;
}

} // namespace kesto
