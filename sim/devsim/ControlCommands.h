// The control commands of kesto-devsim. Owns the list of devices (whose order gives the
// indices the commands name them by) and keeps the bridge's nodes in step with what a
// command does to the bus. Lives on the platform's thread.
#pragma once

#include "SimHidPlatform.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kesto::devsim {

class UmockdevBridge;

class ControlCommands {
public:
    ControlCommands(sim::SimHidPlatform &platform, UmockdevBridge &bridge, std::uint32_t returnMs);

    // Makes a device, plugs it in and gives it its nodes: its index, or -1 with the reason.
    int addDevice(const sim::SimDeviceConfig &config, QString *error);

    // One command line; its one-line answer. Never throws.
    QString execute(const QString &line);

    // Called by the quit command after its answer is made.
    void setQuitHandler(std::function<void()> handler) { m_onQuit = std::move(handler); }

    const std::vector<std::shared_ptr<sim::SimDevice>> &devices() const { return m_devices; }

private:
    QString run(const QStringList &words, const QString &line);
    QString list() const;
    QString button(const QString &command, const QStringList &words);
    QString input(const QStringList &words);
    QString plug(const QStringList &words, bool in);
    QString add(const QString &spec);
    QString state(const QStringList &words);
    QString fault(const QStringList &words);
    // nullptr with the reason in *error.
    std::shared_ptr<sim::SimDevice> device(const QString &token, int *index, QString *error) const;
    bool plugged(const sim::SimDevice &device) const;

    sim::SimHidPlatform &m_platform;
    UmockdevBridge &m_bridge;
    std::uint32_t m_returnMs;
    std::vector<std::shared_ptr<sim::SimDevice>> m_devices;
    std::function<void()> m_onQuit;
};

} // namespace kesto::devsim
