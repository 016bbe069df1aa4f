// The command line of kesto-devsim, and the device specification it shares with the
// control channel's add command.
#pragma once

#include "SimDevice.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kesto::devsim {

// How long a device that restarts by itself stays away unless told otherwise: longer than
// one wait cycle of the device manager on the real clock (one second), so that a program
// sees the device leave before it comes back.
constexpr std::uint32_t DefaultReturnMs = 1500;

struct Options {
    std::vector<sim::SimDeviceConfig> devices; // in command-line order
    QString controlPath;                       // empty: standard input
    std::uint32_t returnMs = DefaultReturnMs;
    std::vector<std::string> command;          // empty: run until told to quit
    bool help = false;
    bool version = false;
};

// nullopt with the reason in *error. args excludes the program name.
std::optional<Options> parseOptions(const std::vector<std::string> &args, QString *error);

// "<productId>[,key=value...]" with the keys of SimDeviceConfig::fromJson.
std::optional<sim::SimDeviceConfig> parseDeviceSpec(const QString &spec, QString *error);

// A JSON file holding an array of objects as SimDeviceConfig::fromJson takes them.
std::optional<std::vector<sim::SimDeviceConfig>> loadDeviceFile(const QString &path, QString *error);

QString helpText();

} // namespace kesto::devsim
