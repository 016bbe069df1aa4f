/*
 * Keeps a list of device commands, each held by a unique pointer, and a database that loads the
 * list from one file, saves it back and tracks whether it changed. Copying a list copies every
 * command, so two lists never share items. A pointer from GetItem, Add, Append or FindByID stays
 * valid until that item is deleted or the list is cleared or assigned. LoadFromDisk records the
 * file's modification time, which ReloadIfNeeded compares. Saving goes through QSaveFile.
 */
#include "umcCommandDB.h"

#include "umcExceptions.h"
#include "umcUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace kesto::configurator {

void TDeviceCommand::Assign(const TDeviceCommand &source)
{
    CommandText = source.CommandText;
    CommandName = source.CommandName;
    Description = source.Description;
    CommandID = source.CommandID;
    CommandType = source.CommandType;
    CommandWindow = source.CommandWindow;
}

// Built through the assignment operator, so a copy is deep from the start.
TDeviceCommands::TDeviceCommands(const TDeviceCommands &other)
{
    *this = other;
}

TDeviceCommands &TDeviceCommands::operator=(const TDeviceCommands &other)
{
    // The new vector is filled before FItems is replaced, so a copy that throws leaves this list
    // as it was.
    if (this == &other)
        return *this;
    std::vector<std::unique_ptr<TDeviceCommand>> items;
    items.reserve(other.FItems.size());
    for (const auto &item : other.FItems)
        items.push_back(std::make_unique<TDeviceCommand>(*item));
    FItems = std::move(items);
    return *this;
}

int TDeviceCommands::Count() const
{
    return int(FItems.size());
}

// A bad index throws instead of returning null. The list keeps ownership of the returned item.
TDeviceCommand *TDeviceCommands::GetItem(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError::outOfBounds(index);
    return FItems[std::size_t(index)].get();
}

TDeviceCommand *TDeviceCommands::Add()
{
    FItems.push_back(std::make_unique<TDeviceCommand>());
    // The walk includes the new item's own 0, so the result is at least 1. Kept in 64 bits:
    // past the largest 32-bit identifier it wraps as a 32-bit sum would, without overflow.
    qint64 next = 0;
    // With existing ids 3 and 7, the new item's own 0 is passed over and it gets 8. An otherwise
    // empty list gives 1.
    for (const auto &item : FItems)
        if (item->CommandID >= next)
            next = qint64(item->CommandID) + 1;
    FItems.back()->CommandID = qint32(next);
    return FItems.back().get();
}

// The copy keeps command's own id, whereas Add picks a new one.
TDeviceCommand *TDeviceCommands::Append(const TDeviceCommand &command)
{
    FItems.push_back(std::make_unique<TDeviceCommand>(command));
    return FItems.back().get();
}

void TDeviceCommands::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw EListError::outOfBounds(index);
    // Erasing frees that command. Pointers to other items stay valid.
    FItems.erase(FItems.begin() + index);
}

void TDeviceCommands::Clear()
{
    FItems.clear();
}

// With several items sharing one id, the earliest is returned.
TDeviceCommand *TDeviceCommands::FindByID(qint32 commandId) const
{
    for (const auto &item : FItems)
        if (item->CommandID == commandId)
            return item.get();
    return nullptr;
}

// Compares addresses, not content, so only an item held by this list is found; otherwise the
// result is -1.
int TDeviceCommands::IndexOf(const TDeviceCommand *item) const
{
    const auto found = std::find_if(FItems.begin(), FItems.end(), [item](const auto &held) { return held.get() == item; });
    return found == FItems.end() ? -1 : int(found - FItems.begin());
}

// Equal only when both lists have the same length and the commands compare equal pair by pair, in
// order.
bool TDeviceCommands::operator==(const TDeviceCommands &other) const
{
    return std::equal(FItems.begin(), FItems.end(), other.FItems.begin(), other.FItems.end(),
                      [](const auto &a, const auto &b) { return *a == *b; });
}

QString CommandsFile()
{
    return CommandsFilePath();
}

TCommandDB::TCommandDB(QString fileName) : FFileName(std::move(fileName)) {}

QString TCommandDB::FileName() const
{
    return FFileName;
}

TDeviceCommands &TCommandDB::Commands()
{
    return FCommands;
}

const TDeviceCommands &TCommandDB::Commands() const
{
    return FCommands;
}

void TCommandDB::SetCommands(const TDeviceCommands &commands)
{
    FCommands = commands;
}

bool TCommandDB::Modified() const
{
    return FModified;
}

void TCommandDB::SetModified()
{
    FModified = true;
}

void TCommandDB::LoadFromDisk()
{
    const QFileInfo info(FFileName);
    // A missing file empties the list and clears Modified instead of failing. ReloadIfNeeded then
    // loads again on every call until the file appears.
    if (!info.exists()) {
        FCommands.Clear();
        FModified = false;
        return;
    }
    // The time is taken before the content: a change while reading makes the next reload see
    // a newer time rather than be missed.
    const QDateTime fileAge = info.fileTime(QFileDevice::FileModificationTime);
    QFile file(FFileName);
    // Open and read errors throw EFileError with the path and the system's reason.
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(FFileName, file.errorString()));
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EFileError(QStringLiteral("Cannot read file \"%1\". %2").arg(FFileName, file.errorString()));
    // Parse errors are rethrown with the file name in front. FModified and FLastFileAge then stay
    // as they were.
    try {
        ReadCommandDB(text, FCommands);
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("%1: %2").arg(FFileName, e.Message()));
    }
    // Only a complete load clears Modified and records the file's time.
    FModified = false;
    FLastFileAge = fileAge;
}

void TCommandDB::ReloadIfNeeded()
{
    const QFileInfo info(FFileName);
    // Any difference in time triggers a reload, an older time as well as a newer one.
    if (!info.exists() || info.fileTime(QFileDevice::FileModificationTime) != FLastFileAge)
        LoadFromDisk();
}

void TCommandDB::SaveToDisk()
{
    // QSaveFile writes to a temporary file and replaces FFileName only on commit, so a failure
    // leaves the old file in place.
    QSaveFile file(FFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(FFileName, file.errorString()));
    const QByteArray text = WriteCommandDB(FCommands);
    if (file.write(text) != text.size() || !file.commit())
        throw EFileError(QStringLiteral("Cannot write file \"%1\". %2").arg(FFileName, file.errorString()));
    // FLastFileAge is not updated here, so the next ReloadIfNeeded reads the file just saved.
    FModified = false;
}

} // namespace kesto::configurator
