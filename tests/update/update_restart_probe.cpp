// A stand-in for the program in the restart test: holds a lock file the way the program
// holds its single-instance lock (taken after the application object, so let go before it
// ends), asks the update component to restart it, and, run again, tells the test over a
// local socket whether it got the lock and with which arguments it was started.
//
// update_restart_probe <socket name> <folder>
#include "umcWebUpdateClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() != 2)
        return 2;
    const QDir folder(arguments.at(1));
    QLockFile lock(folder.filePath(QStringLiteral("instance.lock")));
    const bool first = lock.tryLock(0);

    const QString marker = folder.filePath(QStringLiteral("started"));
    if (QFile::exists(marker)) {
        QLocalSocket socket;
        socket.connectToServer(arguments.at(0));
        if (!socket.waitForConnected())
            return 3;
        const QString report = (first ? QStringLiteral("restarted with the lock: ") : QStringLiteral("lock still held: ")) +
                               arguments.join(QLatin1Char(' '));
        socket.write(report.toUtf8());
        socket.waitForBytesWritten();
        socket.disconnectFromServer();
        return 0;
    }
    if (!first)
        return 4;
    QFile(marker).open(QIODevice::WriteOnly);

    kesto::TmcWebUpdate update;
    update.OnAppRestart = [] { return true; };
    QTimer::singleShot(0, &app, [&update] { update.DoRestart(); });
    return app.exec();
}
