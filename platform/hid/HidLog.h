// The HID platform's log: warnings by default; info for nodes coming and going; debug with
// every report exchanged, as hex.
#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <cstdint>
#include <span>

Q_DECLARE_LOGGING_CATEGORY(lcKestoHid)

namespace kesto::hid {

// Bytes as "00 1f 2a ..."; a long run of trailing zeros is summed up rather than listed, so
// a 265-byte feature report stays one readable line.
QByteArray reportHex(std::span<const std::uint8_t> bytes);

} // namespace kesto::hid
