// DoRestart starts the program again with its arguments once the running copy has ended and
// let go of its single-instance lock.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

namespace {

TEST(UpdateRestart, TheProgramStartsAgainWithItsArgumentsAndFindsTheLockFree)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QLocalServer server;
    const QString name = QStringLiteral("update-restart-") + QUuid::createUuid().toString(QUuid::Id128);
    ASSERT_TRUE(server.listen(name));

    QProcess first;
    first.start(QStringLiteral(KESTO_UPDATE_RESTART_PROBE), {name, folder.path()});
    ASSERT_TRUE(first.waitForFinished());
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    // The second copy reports in; the timer only keeps a broken restart from hanging the test.
    QByteArray report;
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&server, &QLocalServer::newConnection, &loop, [&] {
        QLocalSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, &loop, [&, socket] { report += socket->readAll(); });
        QObject::connect(socket, &QLocalSocket::disconnected, &loop, [&, socket] {
            report += socket->readAll();
            loop.quit();
        });
    });
    guard.start(60000);
    loop.exec();
    EXPECT_EQ(QString::fromUtf8(report), QStringLiteral("restarted with the lock: ") + name + QLatin1Char(' ') + folder.path());
}

} // namespace
