// A HID interface whose answers a test scripts request by request: for checking the exact
// reports the transport sends and how it reacts to each answer.
#pragma once

#include "HidPlatform.h"
#include "umcDeviceRecords.h"

#include <cstring>
#include <deque>
#include <functional>
#include <vector>

namespace kesto::test {

class ScriptedHidDevice : public hid::HidDevice {
public:
    hid::HidDeviceInfo deviceInfo;
    int featureLength = MaxFeatureReportSize;
    int inputLength = 0;
    // Every report handed to setFeature / getFeature, id byte included.
    std::vector<std::vector<std::uint8_t>> setReports;
    int getRequests = 0;
    // Failures still to come, and the error they leave.
    int failSets = 0;
    int failGets = 0;
    int errorCode = 0;
    QString errorText;
    bool gone = false;
    // Answers to the coming get-feature requests; when empty the last set record comes back done.
    std::deque<TParamRec> answers;
    // Computes an answer from the last record sent, when set.
    std::function<TParamRec(const TParamRec &)> responder;
    InputHandler handler;

    const hid::HidDeviceInfo &info() const override { return deviceInfo; }
    int inputReportLength() const override { return inputLength; }
    int outputReportLength() const override { return 0; }
    int featureReportLength() const override { return featureLength; }

    bool setFeature(std::span<const std::uint8_t> report) override
    {
        setReports.emplace_back(report.begin(), report.end());
        if (failSets > 0) {
            --failSets;
            return false;
        }
        return !gone;
    }

    bool getFeature(std::span<std::uint8_t> report) override
    {
        ++getRequests;
        if (failGets > 0) {
            --failGets;
            return false;
        }
        if (gone)
            return false;
        TParamRec answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        } else {
            answer = lastSent();
            if (responder)
                answer = responder(answer);
        }
        const TParamRecImage image = encodeParamRec(answer);
        std::memcpy(report.data() + 1, image.data(), std::min<std::size_t>(report.size() - 1, image.size()));
        return true;
    }

    int lastErrorCode() const override { return errorCode; }
    QString lastErrorText() const override { return errorText; }
    bool isGone() const override { return gone; }
    void setInputHandler(InputHandler h) override { handler = std::move(h); }

    // The record carried by a set-feature report, padded with the bytes that did not travel.
    static TParamRec recordOf(const std::vector<std::uint8_t> &report)
    {
        TParamRecImage image{};
        std::memcpy(image.data(), report.data() + 1, std::min<std::size_t>(report.size() - 1, image.size()));
        return decodeParamRec(image);
    }
    TParamRec lastSent() const { return setReports.empty() ? TParamRec{} : recordOf(setReports.back()); }
};

} // namespace kesto::test
