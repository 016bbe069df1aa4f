// The rules of the online update check that need no window, network or settings file: when an
// announced version is worth a balloon, what a deferral stores, where the progress bar stands,
// and the control-file addresses.
#pragma once

#include "umcDateTime.h"
#include "umcUtils.h"

#include <QDate>
#include <QString>

#include <cstdint>

namespace kesto::configurator {

// Whether a version announced by the start-up check raises the balloon, given the stored
// deferral. Next week: at least one whole week (truncated) lies between Now and RefDate.
// Skipped version: RefDate is another day than the newest version's date. Otherwise due.
bool UpdateIsDue(TUpdateLaterOption Option, TDateTime RefDate, TDateTime Now, QDate NewVersionDate);

// What the dialog's choice stores: the option and its reference date (Today for next week,
// the offered version's date for a skipped one, date 0 for none).
struct TUpdateDeferral {
    TUpdateLaterOption Option = uloNone;
    TDateTime RefDate = 0;
};
TUpdateDeferral DeferralFor(TUpdateLaterOption Chosen, QDate Today, QDate NewVersionDate);

// The progress bar during a download of FileCount files, the file at FileIndex (from 0)
// having Pos of Size bytes: 100 steps per file.
struct TUpdateProgress {
    int Maximum = 0;
    int Position = 0;
};
TUpdateProgress FileProgress(qint64 Pos, qint64 Size, int FileIndex, int FileCount);

// How a firmware check asked for from the firmware window ended; it shows only an offer, so the
// window tells the other outcomes in its status bar.
enum class TFirmwareCheckOutcome { NotRun, Offered, NoneNewer, Failed, Cancelled };
// The status text for an outcome (empty for an offer: the dialog said it).
QString FirmwareCheckStatusText(TFirmwareCheckOutcome Outcome, int ErrorCode);

// Control files below the update base address.
QString ProgramControlURL(const QString &BaseURL);
// Vendor and product id as four upper-case hex digits each.
QString FirmwareControlURL(const QString &BaseURL, std::uint16_t VendorID, std::uint16_t ProductID);
QString FirmwareControlURL(const QString &BaseURL, const QString &VendorIDStr, const QString &ProductIDStr);

} // namespace kesto::configurator
