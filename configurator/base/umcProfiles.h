// Profiles: the ".kpo" files in the Profiles folder, one complete action list of one device
// model each. File names, listing, names and list comparison, without widgets, so that the
// rules are tested without a display.
#pragma once

#include "umcKitClient.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kesto::configurator {

// The name of the profile made from the device's own actions; it cannot be deleted.
inline const QString DefaultProfileName = QStringLiteral("Default");
// The name of a profile made for actions that matched no profile: saving it asks a name.
inline const QString UnknownProfileName = QStringLiteral("Unknown");
inline const QString ProfileExtension = QStringLiteral(".kpo");

// Vendor id then product id, 4 upper-case hex digits each ("2E5A7203").
QString ProfilePrefix(std::uint16_t VendorID, std::uint16_t ProductID);
// Folder (with its delimiter) + Prefix + Name + ".kpo". Only valid names stay inside Folder.
QString ProfileFileName(const QString &Folder, const QString &Prefix, const QString &Name);
// The names of Prefix's profiles in Folder, in the order the file system lists them.
QStringList ListProfiles(const QString &Folder, const QString &Prefix);

// Not empty; a letter (any script) or "_" first, then letters, digits or "_".
bool IsValidProfileName(const QString &Name);
// Position of Name in Names compared without regard to case, or -1.
int IndexOfProfile(const QStringList &Names, const QString &Name);
// "Profile" followed by the smallest number from 1 up whose name is not listed.
QString ProposedProfileName(const QStringList &Names);
// "Unknown", else "Unknown" followed by the smallest number from 1 up, not listed.
QString FreeUnknownProfileName(const QStringList &Names);

// What a profile file holds: nothing there, not a profile (wrong signature, a size that does
// not add up, records cut short), or the raw action data after its header.
struct TProfileFileData {
    enum TState { Missing, Damaged, Readable } State = Missing;
    QByteArray Data;
};
TProfileFileData ReadProfileFile(const QString &FileName);
// The same judgement of a profile file's bytes (Missing is never the answer).
TProfileFileData ParseProfileFile(QByteArray All);
// What saving List as a profile file writes, byte for byte. Kit errors are thrown.
QByteArray ProfileFileBytesOf(IkdActions *List);
// Whether List can go to Product: no more records than it holds, no button it lacks (more
// is another model's list). An invalid product takes anything. Kit errors are thrown.
bool ActionsFitProduct(IkdActions *List, IkdProduct *Product);

// The bytes of a kit raw data variant (a byte array); empty for anything else.
QByteArray RawDataBytes(const VARIANT &Value);
// A fresh list holding Data (a raw data variant). Kit errors are thrown.
ActionsPtr ActionsFromRawData(TKitObjects &Kit, const VARIANT &Data);

// Two lists are the same when they have the same Count and, position by position, the same
// AsString text. Kit errors are thrown.
bool SameActionLists(IkdActions *A, IkdActions *B);

// The records a raw action table holds: its bytes up to the first record without an object
// (the closing block), which is where reading a table stops.
QByteArrayView ActionRecords(QByteArrayView Raw);

// Whether two tables' records (see ActionRecords) that are not pieces of a text are the same,
// in order. Reading a table makes one action of each of them, whose AsString text is the
// record itself, and joins only the pieces of a text: tables whose other records differ cannot
// read as the same list.
bool SameRecordsOutsideTexts(QByteArrayView A, QByteArrayView B);

// Matches one device's action table against profile files. A file whose records are the
// device's own bytes holds the same list (the same bytes read the same way); one whose records
// outside texts differ holds another list; only what is left is loaded and compared text by
// text. Same answer, far less work.
class TProfileMatcher {
public:
    // DeviceData is the device's raw action data; the device's list is made from it now.
    // Kit errors are thrown.
    TProfileMatcher(TKitObjects &Kit, const VARIANT &DeviceData);
    // Whether the profile file holds the same list; a missing or damaged file never does.
    bool Matches(const QString &FileName);
    // The device's list.
    const ActionsPtr &DeviceList() const { return FDevice; }

private:
    TKitObjects &FKit;
    ActionsPtr FDevice;
    QByteArray FRecords;
};

} // namespace kesto::configurator
