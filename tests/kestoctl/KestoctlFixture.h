// kestoctl run as a child process with its own data and settings folders, alone or in the
// test bed of a kesto-devsim whose control channel the test drives.
#pragma once

#include "DevsimHarness.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kesto::e2e {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// For failure messages: the status and both outputs.
QString show(const Outcome &o);
void expectNoSanitizerReport(const QString &err);

class Kestoctl : public ::testing::Test {
protected:
    void SetUp() override;

    QString dataFolder() const { return home.filePath(QStringLiteral("data/Vantrel Speech/MyKestoMic")); }
    QString profilesFolder() const { return dataFolder() + QStringLiteral("/Profiles"); }

    Outcome ctl(const QStringList &arguments, const QString &program = QStringLiteral(KESTOCTL_PATH));
    // The same with standard error on a terminal (a pseudo-terminal, which ends its lines
    // in CR LF) and standard output on a pipe.
    Outcome ctlOnTerminal(const QStringList &arguments);

    QTemporaryDir home;
    QProcessEnvironment environment;
};

// kestoctl runs in kesto-devsim's test bed, with the devices devsimDevices() names.
class KestoctlOnDevsim : public Kestoctl {
protected:
    void SetUp() override;
    void TearDown() override;

    // kesto-devsim's --device arguments (default: 0x7203, serial SIM00001, and 0x7301,
    // serial PEDAL).
    virtual QStringList devsimDevices() const;

    QJsonObject state(const QString &device);
    int actionCount(const QString &device) { return state(device)[QStringLiteral("actionCount")].toInt(-1); }

    std::unique_ptr<DevsimRun> devsim;
    ControlClient client;
};

} // namespace kesto::e2e
