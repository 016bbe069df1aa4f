// Keeps a second copy of the program out: the first copy holds a lock file in the user's
// runtime folder for as long as it runs. A lock left by a copy that died is taken over.
#pragma once

#include <QLockFile>
#include <QString>

namespace kesto {

// The name the lock is known by; the lock file's name is derived from it.
inline constexpr char SingleInstanceName[] = "MyKestoMic Application";

// What a second copy shows before it ends.
inline constexpr char AlreadyActiveText[] = "MyKestoMic is Already Active!";

// The folder the lock lives in unless told otherwise: the user's private runtime folder;
// empty when there is none, and then there is no lock.
QString DefaultInstanceFolder();

// Holds the lock from construction to destruction when it is the first copy.
class TSingleInstance {
public:
    explicit TSingleInstance(const QString &Folder = DefaultInstanceFolder());
    TSingleInstance(const TSingleInstance &) = delete;
    TSingleInstance &operator=(const TSingleInstance &) = delete;

    // False only when another living copy holds the lock. A lock that cannot be made for
    // any other reason (no folder, no rights) does not keep the program from starting.
    // An empty Folder makes no lock at all.
    bool IsFirst() const { return First; }

    QString LockFilePath() const { return Path; }

private:
    QString Path;
    QLockFile Lock;
    bool First = true;
};

} // namespace kesto
