#include "kdkWaitProgress.h"

#include "kdkErrors.h"
#include "kdkProgressModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace kesto::kdk {

namespace {

// By class name, so that the kit itself needs no widget headers or libraries.
bool HasWidgetApplication()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && app->inherits("QApplication");
}

std::unique_ptr<TmcWaitProgress> LoadWindowProgress(const QString &ModuleFolder)
{
    const QString path = QDir(ModuleFolder).filePath(QString::fromLatin1(ProgressModuleFile));
    // Never closed: the window's classes stay registered with Qt for the life of the process.
    void *module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        qCWarning(lcKestoKit, "the device waits show no progress window: %s", ::dlerror());
        return {};
    }
    auto create = reinterpret_cast<CreateWindowProgressFn>(::dlsym(module, CreateWindowProgressName));
    if (!create) {
        qCWarning(lcKestoKit, "the device waits show no progress window: %s lacks %s", qUtf8Printable(path),
                  CreateWindowProgressName);
        return {};
    }
    return std::unique_ptr<TmcWaitProgress>(create());
}

// Loads the window only when it would be shown, so that a process that never gets a
// QApplication never loads the module.
class TkdWaitProgress final : public TmcWaitProgress {
public:
    explicit TkdWaitProgress(QString ModuleFolder) : FModuleFolder(std::move(ModuleFolder)) {}

    void Show(const QString &Caption, const QString &Text) override
    {
        if (TmcWaitProgress *window = Window())
            window->Show(Caption, Text);
    }
    void Step() override
    {
        if (FWindow)
            FWindow->Step();
    }
    void Close() override
    {
        if (FWindow)
            FWindow->Close();
    }
    void ShowError(const QString &Message) override
    {
        if (TmcWaitProgress *window = Window())
            window->ShowError(Message);
    }
    void SetBusyCursor(bool Busy) override
    {
        if (TmcWaitProgress *window = Busy ? Window() : FWindow.get())
            window->SetBusyCursor(Busy);
    }

private:
    TmcWaitProgress *Window()
    {
        // One attempt per manager once a QApplication exists, so a missing module is told once.
        if (!FWindow && !FTried && HasWidgetApplication()) {
            FTried = true;
            FWindow = LoadWindowProgress(FModuleFolder);
        }
        return FWindow.get();
    }

    const QString FModuleFolder;
    bool FTried = false;
    std::unique_ptr<TmcWaitProgress> FWindow;
};

} // namespace

std::shared_ptr<TmcWaitProgress> MakeKitWaitProgress(const QString &ModuleFolder)
{
    return std::make_shared<TkdWaitProgress>(ModuleFolder);
}

QString KitFolder()
{
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void *>(&KitFolder), &info) || !info.dli_fname)
        return {};
    const QString file = QFile::decodeName(info.dli_fname);
    // A program started through PATH is named without a folder.
    if (!file.contains(QLatin1Char('/')))
        return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    return QFileInfo(file).absolutePath();
}

} // namespace kesto::kdk
