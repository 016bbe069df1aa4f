/*
 * Checks through the registry whether each of the kit's ProgIDs leads to a CLSID whose in-process
 * server is an existing file given by an absolute path. When one does not, it loads the kit file
 * given, calls its self-registration, and turns each stage of that call into a TKitRegistration
 * value with a log line. It also tells an installed program from a build tree by its data folder.
 */
#include "umcKitRegistration.h"

#include "ComSupport.h"
#include "Registry.h"
#include "kdkClient.h"
#include "kdk_TLB.h"
#include "umcAppLog.h"
#include "umcWebLinks.h"

#include <QDir>
#include <QFileInfo>

namespace kesto::configurator {

using namespace kesto::automation;

namespace {

// The classes KitRegistered requires, all of them.
constexpr const char16_t *KitProgIds[] = {kdk::ProgID_kdManager, kdk::ProgID_kdActions};

// Follows the ProgID's Clsid value to that CLSID's InprocServer32 value. A missing value, a
// relative path, or a path that names no file all count as unregistered, so a registration left by
// a removed kit is made again.
bool classRegistered(const QString &ProgId)
{
    const std::optional<QString> Clsid = RegGetStringValue(ProgId + QStringLiteral("\\Clsid"), QString());
    if (!Clsid)
        return false;
    const std::optional<QString> Server = RegGetStringValue(QStringLiteral("CLSID\\%1\\InprocServer32").arg(*Clsid), QString());
    return Server && QFileInfo(*Server).isAbsolute() && QFileInfo(*Server).isFile();
}

} // namespace

bool KitRegistered()
{
    for (const char16_t *ProgId : KitProgIds)
        if (!classRegistered(QString::fromUtf16(ProgId)))
            return false;
    return true;
}

// The file is looked at only when the registration is incomplete. A kit that will not load, a file
// without the entry point, and an entry point that fails are each logged differently, but all
// three give Failed.
TKitRegistration RegisterKitWhenMissing(const QString &KitPath)
{
    if (KitRegistered())
        return TKitRegistration::Kept;
    const QFileInfo Kit(KitPath);
    if (!Kit.isFile()) {
        qCWarning(lcApp).noquote() << "the device kit is not registered and not at" << KitPath;
        return TKitRegistration::NoKit;
    }
    // Kept loaded: the program activates the same file from beside itself right after.
    const kdk::client::TServerRegistration Call = kdk::client::CallServerRegistration(Kit.absoluteFilePath(), false);
    using Stage = kdk::client::TServerRegistration::TStage;
    if (Call.Stage == Stage::NotLoaded) {
        qCWarning(lcApp).noquote() << "the device kit" << KitPath << "cannot be loaded to register it:" << Call.LoadError;
        return TKitRegistration::Failed;
    }
    if (Call.Stage == Stage::NoEntry) {
        qCWarning(lcApp).noquote() << KitPath << "exports no DllRegisterServer: not the device kit";
        return TKitRegistration::Failed;
    }
    if (FAILED(Call.Result)) {
        qCWarning(lcApp).noquote() << QStringLiteral("registering the device kit %1 failed: 0x%2").arg(KitPath).arg(unsigned(Call.Result), 8, 16, QLatin1Char('0'));
        return TKitRegistration::Failed;
    }
    qCInfo(lcApp).noquote() << "the device kit" << Kit.absoluteFilePath() << "registered for the user in" << RegistryFilePath();
    return TKitRegistration::Registered;
}

// Requires a folder, not a file, at InstalledDataFolder below ProgramFolder.
bool IsInstalledProgram(const QString &ProgramFolder)
{
    return QFileInfo(QDir(ProgramFolder).filePath(QLatin1String(InstalledDataFolder))).isDir();
}

} // namespace kesto::configurator
