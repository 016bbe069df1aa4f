#include "KestoctlFixture.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

namespace kesto::e2e {

namespace {
constexpr int RunTimeoutMs = 120000;
} // namespace

QString show(const Outcome &o)
{
    return QStringLiteral("exit %1\nstdout:\n%2stderr:\n%3").arg(o.exitCode).arg(o.out, o.err);
}

void expectNoSanitizerReport(const QString &err)
{
    EXPECT_FALSE(err.contains(QLatin1String("Sanitizer")) || err.contains(QLatin1String("runtime error:"))) << err.toStdString();
}

void Kestoctl::SetUp()
{
    ASSERT_TRUE(home.isValid());
    environment = QProcessEnvironment::systemEnvironment();
    // Never the user's own settings, registrations or profiles.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("TSAN_OPTIONS"), QStringLiteral("suppressions=" KESTOCTL_TSAN_SUPPRESSIONS));
}

Outcome Kestoctl::ctl(const QStringList &arguments, const QString &program)
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(program, arguments);
    Outcome o;
    if (!p.waitForStarted() || !p.waitForFinished(RunTimeoutMs)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "kestoctl " << arguments.join(QLatin1Char(' ')).toStdString() << " did not end";
    } else if (p.exitStatus() == QProcess::NormalExit) {
        o.exitCode = p.exitCode();
    }
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    expectNoSanitizerReport(o.err);
    return o;
}

QStringList KestoctlOnDevsim::devsimDevices() const
{
    return {QStringLiteral("--device"), QStringLiteral("0x7203"), QStringLiteral("--device"), QStringLiteral("0x7301,serial=PEDAL")};
}

void KestoctlOnDevsim::SetUp()
{
    Kestoctl::SetUp();
    const QString control = home.filePath(QStringLiteral("control"));
    devsim = std::make_unique<DevsimRun>(devsimDevices() + QStringList{QStringLiteral("--control"), control});
    // Without a command, kesto-devsim tells how to run a program in its test bed.
    static const QRegularExpression hint(QStringLiteral("LD_PRELOAD=(\\S+) UMOCKDEV_DIR=(\\S+) <program>"));
    QRegularExpressionMatch match;
    waitUntil([&] {
        devsim->process().waitForReadyRead(5);
        match = hint.match(devsim->standardError());
        return match.hasMatch() || devsim->process().state() == QProcess::NotRunning;
    });
    if (devsim->standardError().contains(QLatin1String("cannot load libumockdev-preload")))
        GTEST_SKIP() << "umockdev is not installed";
    ASSERT_TRUE(match.hasMatch()) << devsim->standardError().toStdString();
    ASSERT_TRUE(client.connectTo(control));

    QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    asan += QStringLiteral("%1verify_asan_link_order=0").arg(asan.isEmpty() ? QString() : QStringLiteral(":"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    // kesto-devsim's own, with what it inherited from this process.
    environment.insert(QStringLiteral("LD_PRELOAD"), match.captured(1));
    environment.insert(QStringLiteral("UMOCKDEV_DIR"), match.captured(2));
}

void KestoctlOnDevsim::TearDown()
{
    if (!devsim)
        return;
    if (devsim->process().state() == QProcess::Running) {
        EXPECT_EQ(client.send(QStringLiteral("quit")), QStringLiteral("ok quitting"));
        EXPECT_EQ(devsim->finish(), 0) << devsim->standardError().toStdString();
    }
}

QJsonObject KestoctlOnDevsim::state(const QString &device)
{
    return QJsonDocument::fromJson(client.send(QStringLiteral("state ") + device).toUtf8()).object();
}

} // namespace kesto::e2e
