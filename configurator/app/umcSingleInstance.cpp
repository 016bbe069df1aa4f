#include "umcSingleInstance.h"

#include "umcAppLog.h"
#include "umcUtils.h"

#include <QDir>

namespace kesto {

QString DefaultInstanceFolder()
{
    return PrivateRuntimeFolder();
}

TSingleInstance::TSingleInstance(const QString &Folder)
    : Path(Folder.isEmpty() ? QString() : QDir(Folder).filePath(QLatin1String(SingleInstanceName) + QLatin1String(".lock"))),
      Lock(Path)
{
    // A lock in the current or a shared folder could be taken by anyone, or held by a
    // second copy started elsewhere: better no lock than a false one.
    if (Path.isEmpty()) {
        qCWarning(lcApp, "no private runtime folder (XDG_RUNTIME_DIR): starting without the single-instance lock");
        return;
    }
    // The program runs for days: only a dead owner makes the lock stale, never its age.
    Lock.setStaleLockTime(0);
    if (!Lock.tryLock(0))
        First = Lock.error() != QLockFile::LockFailedError;
}

} // namespace kesto
