// A windowed client's device waits: the progress window comes from the kit's widget module,
// and a missing module leaves the waits without a window and is logged.
#include "KitSimBed.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>

using namespace kesto;
using namespace kesto::kdk;
using namespace kesto::kdk::test;

namespace {

// The progress windows shown while it lives, as "caption: text". By object name: the window's
// class lives in the module, out of the test's reach.
class ShownProgressWindows : public QObject {
public:
    ShownProgressWindows() { qApp->installEventFilter(this); }
    QStringList Shown;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::Show && Watched->objectName() == QStringLiteral("frmProgMsg")) {
            auto *window = static_cast<QWidget *>(Watched);
            const auto *label = window->findChild<QLabel *>(QStringLiteral("lblMessage"));
            Shown << window->windowTitle() + QStringLiteral(": ") + (label ? label->text() : QString());
        }
        return false;
    }
};

bool anyProgressWindowVisible()
{
    for (const QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("frmProgMsg") && w->isVisible())
            return true;
    return false;
}

} // namespace

TEST(KitWindowProgress, QApplicationProcessShowsTheWindowFromTheWidgetModule)
{
    ShownProgressWindows windows;
    KitSimBed bed;
    bed.plug(0x7203);
    ComPtr<IkdManager> manager = bed.createManager(nullptr);

    ASSERT_TRUE(KitSimBed::restoreFactoryActions(manager));
    ASSERT_FALSE(windows.Shown.isEmpty());
    for (const QString &shown : windows.Shown)
        EXPECT_EQ(shown, QStringLiteral("Waiting: Restoring Factory Defaults."));
    EXPECT_TRUE(isLoaded(progressModulePath()));
    QCoreApplication::processEvents();
    EXPECT_FALSE(anyProgressWindowVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr); // the hourglass is gone again
}

TEST(KitWindowProgress, QApplicationProcessWithoutTheModuleWaitsWithoutAWindowAndLogsItOnce)
{
    QTemporaryDir noModule;
    ASSERT_TRUE(noModule.isValid());
    ShownProgressWindows windows;
    TLogCapture log("kesto.kit");
    KitSimBed bed;
    bed.plug(0x7203);
    ComPtr<IkdManager> manager = bed.createManager(MakeKitWaitProgress(noModule.path()));

    ASSERT_TRUE(KitSimBed::restoreFactoryActions(manager));
    EXPECT_TRUE(windows.Shown.isEmpty());
    const QStringList told = log.Lines.filter(QStringLiteral("no progress window"));
    ASSERT_EQ(told.size(), 1) << log.Lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(told.first().contains(QDir(noModule.path()).filePath(QString::fromLatin1(ProgressModuleFile))));
}
