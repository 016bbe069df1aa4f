// The voice-command database: named commands kept in the text file "commands.dat", looked up
// by identifier when a device asks for a voice command.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

namespace kesto::configurator {

enum TDeviceCommandType : int { ctHeardword = 0, ctKeystrokes = 1, ctScript = 2, ctString = 3 };

struct TDeviceCommand {
    QString CommandName;
    qint32 CommandID = 0;
    QString Description;
    QString CommandText;
    QString CommandWindow;
    TDeviceCommandType CommandType = ctHeardword;
    void Assign(const TDeviceCommand &source); // copies the six fields

    bool operator==(const TDeviceCommand &other) const = default;
};

// Owned items in file order; pointers stay valid until the item is deleted.
class TDeviceCommands {
public:
    TDeviceCommands() = default;
    TDeviceCommands(const TDeviceCommands &other);            // deep copy
    TDeviceCommands &operator=(const TDeviceCommands &other); // deep copy
    TDeviceCommands(TDeviceCommands &&) noexcept = default;
    TDeviceCommands &operator=(TDeviceCommands &&) noexcept = default;
    ~TDeviceCommands() = default;

    int Count() const;
    TDeviceCommand *GetItem(int index) const; // kesto::EListError outside the list
    TDeviceCommand *Add();                    // new item with the next identifier
    TDeviceCommand *Append(const TDeviceCommand &command); // a copy, identifier kept
    void Delete(int index);                   // frees the item
    void Clear();
    TDeviceCommand *FindByID(qint32 commandId) const; // first in order, or nullptr
    int IndexOf(const TDeviceCommand *item) const;    // -1 if not held

    // Same commands in the same order (by value).
    bool operator==(const TDeviceCommands &other) const;

private:
    std::vector<std::unique_ptr<TDeviceCommand>> FItems;
};

// The text form of the file: writer byte-exact; reader of the subset; throws
// kesto::Exception with a message naming the line on bad input.
QByteArray WriteCommandDB(const TDeviceCommands &commands);
void ReadCommandDB(QByteArrayView text, TDeviceCommands &into); // items read before an error stay

QString CommandsFile(); // AppDataFolder(false) + "/commands.dat"

class TCommandDB {
public:
    explicit TCommandDB(QString fileName = CommandsFile());
    QString FileName() const;
    TDeviceCommands &Commands();
    const TDeviceCommands &Commands() const;
    void SetCommands(const TDeviceCommands &commands);
    bool Modified() const;
    void SetModified();
    void LoadFromDisk();   // throws kesto::Exception on a read or parse error
    void ReloadIfNeeded(); // throws likewise
    void SaveToDisk();     // atomic (QSaveFile); throws kesto::Exception; Modified stays on failure

private:
    QString FFileName;
    TDeviceCommands FCommands;
    bool FModified = false;
    QDateTime FLastFileAge; // modification time of the file at the last load
};

} // namespace kesto::configurator
