// What the device manager shows while it waits for a device to leave or come back. The
// program installs the window version, the kit loads it from its widget module in a process
// with a QApplication; tools install their own; the default shows nothing.
#pragma once

#include <QString>
#include <memory>

namespace kesto {

class TmcWaitProgress {
public:
    virtual ~TmcWaitProgress() = default;
    virtual void Show(const QString &Caption, const QString &Text) { (void)Caption, (void)Text; }
    virtual void Step() {}
    virtual void Close() {}
    // A wait ran out of cycles.
    virtual void ShowError(const QString &Message) { (void)Message; }
    // The hourglass while a restart runs.
    virtual void SetBusyCursor(bool Busy) { (void)Busy; }
};

inline std::shared_ptr<TmcWaitProgress> SilentWaitProgress() { return std::make_shared<TmcWaitProgress>(); }

} // namespace kesto
