// The transport of one HID interface of a device: commands as feature reports with the
// send-and-wait protocol, chunked block transfers, and the 8-byte input reports.
#pragma once

#include "umcDeviceRecords.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <span>

namespace kesto {

namespace hid {
class HidDevice;
}

class TmcClock;
class TmcHIDProduct;

constexpr int SetFeatureAttempts = 101;
constexpr int GetFeatureAttempts = 51;
constexpr int FeatureRetryDelayMs = 500;
constexpr std::uint32_t BusyTimeoutMs = 5000;
// The most a block read takes in: far above the largest block a device holds (an action
// table of a few kilobytes), low enough that a device announcing more without end is cut off.
constexpr std::size_t MaxBlockReadSize = 0x10000;
// Answers in a row that carry no byte yet announce more: past this a block read stops, since
// a device that never delivers would otherwise hold its caller for ever.
constexpr int MaxEmptyBlockAnswers = 16;

class TmcHIDDevice {
public:
    // Created by its product, which attaches the interface and then calls AttachInput.
    TmcHIDDevice(TmcHIDProduct *AProduct, TmcClock &AClock);
    // Stops input delivery first, then leaves the product and frees the interface.
    ~TmcHIDDevice();
    TmcHIDDevice(const TmcHIDDevice &) = delete;
    TmcHIDDevice &operator=(const TmcHIDDevice &) = delete;

    void Attach(std::unique_ptr<hid::HidDevice> ADevice);
    void AttachInput();

    hid::HidDevice *JvDevice() const { return FJvDevice.get(); }
    TmcHIDProduct *Product() const { return FProduct; }
    std::uint16_t InputReportSize() const { return FInputReportSize; }
    std::uint16_t OutputReportSize() const { return FOutputReportSize; }
    std::uint16_t FeatureReportSize() const { return FFeatureReportSize; }
    std::uint32_t InstanceId() const;
    // "device 2E5A:7203 on /dev/hidraw3", for messages and logs.
    QString Name() const;

    // Sends one command; with AWaitResponse the record is replaced by the final answer.
    // Throws EHIDException.
    void DeviceSendFeature(TParamRec &ParamRec, bool AWaitResponse, const QString &AErrorMsg = QString());
    void SetFeatureReport(std::uint8_t ReportID, const TParamRec &Record);
    void GetFeatureReport(std::uint8_t ReportID, TParamRec &Record);

    // Chunked read into Buffer (at most its size is copied); returns the bytes placed.
    int ReadBlock(std::span<std::uint8_t> Buffer, std::uint8_t Command, std::uint32_t InitialSize);
    void WriteBlock(std::span<const std::uint8_t> Buffer, std::uint8_t Command);

    void ReadDevDetails(std::span<std::uint8_t, 256> Rec);
    void WriteDevDetails(std::span<const std::uint8_t, 256> Rec);

    // What a request to a device that has left the bus raises (ENODEV).
    [[noreturn]] static void RaiseGone(const char *Who);

    // Called on the reader thread with the bytes after the report id.
    void HandleInputData(std::uint8_t ReportID, std::span<const std::uint8_t> Data);

    // Expires when the transport is freed; lets input queued to another thread find out.
    std::weak_ptr<void> AliveToken() const { return FAlive; }

private:
    int payloadPerReport(const char *who) const;
    // One request, repeated half a second apart until it succeeds or may not be tried again.
    template <typename Request>
    void withRetries(int Attempts, const char *Who, Request &&request);
    [[noreturn]] void raiseRequestError(const char *who, int attempts) const;
    [[noreturn]] void raiseNoFeatureReport(const char *who) const;

    TmcHIDProduct *FProduct;
    TmcClock &FClock;
    std::unique_ptr<hid::HidDevice> FJvDevice;
    std::uint16_t FInputReportSize = 0;
    std::uint16_t FOutputReportSize = 0;
    std::uint16_t FFeatureReportSize = 0;
    std::shared_ptr<void> FAlive = std::make_shared<char>();
};

} // namespace kesto
