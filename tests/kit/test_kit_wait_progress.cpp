// A console client's device waits: no window, and neither the kit's widget module nor a widget
// library comes into the process (the windowed side is in kit_window_tests).
#include "KitSimBed.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace kesto;
using namespace kesto::kdk;
using namespace kesto::kdk::test;

TEST(KitWaitProgress, ProcessWithoutQApplicationWaitsWithoutLoadingTheWidgetModule)
{
    // The module lies beside the kit, so only the kit's choice keeps it out.
    ASSERT_TRUE(QFileInfo::exists(progressModulePath())) << progressModulePath().toStdString();
    KitSimBed bed;
    bed.plug(0x7203);
    ComPtr<IkdManager> manager = bed.createManager(nullptr);

    ASSERT_TRUE(KitSimBed::restoreFactoryActions(manager));
    EXPECT_FALSE(isLoaded(progressModulePath()));
    EXPECT_FALSE(isLoaded(QStringLiteral("libQt6Widgets.so.6")));
    EXPECT_FALSE(isLoaded(QStringLiteral("libQt6Gui.so.6")));
}
