/*
 * Tests the progress window TfrmProgMsg and the wait-progress object from makeDefaultWaitProgress.
 * The checks cover the window's fixed size, control positions, flags and text updates, and how the
 * bar steps and wraps. They also check that the default progress shows, steps and closes the
 * window and reports errors in a modal message box.
 */
#include "umcProgressWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

using namespace kesto;

namespace {
// Only a visible window counts, so null after Close means the window was hidden.
TfrmProgMsg *shownWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *f = qobject_cast<TfrmProgMsg *>(w); f && f->isVisible())
            return f;
    }
    return nullptr;
}
} // namespace

TEST(ProgressWindow, LayoutAndTexts)
{
    TfrmProgMsg form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Progress..."));
    EXPECT_EQ(form.size(), QSize(181, 73));
    EXPECT_EQ(form.lblMessage->geometry(), QRect(8, 7, 165, 13));
    EXPECT_EQ(form.pbProgress->geometry(), QRect(8, 34, 165, 24));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    // Without a close button, the user cannot dismiss the window while work runs.
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    form.UpdateCaption(QStringLiteral("Waiting"));
    form.UpdateText(QStringLiteral("Restarting"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Waiting"));
    EXPECT_EQ(form.lblMessage->text(), QStringLiteral("Restarting"));
}

TEST(ProgressWindow, StepAdvancesByTenAndStartsOverWhenFull)
{
    TfrmProgMsg form;
    std::vector<int> seen;
    // Each step adds 10 up to 100; the 11th resets to 0 instead of 110, and the 12th gives 10.
    for (int i = 0; i < 12; ++i) {
        form.Step();
        seen.push_back(form.pbProgress->value());
    }
    EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 10}));
}

TEST(ProgressWindow, DefaultProgressShowsTheWindowAndTheMessageBox)
{
    auto progress = makeDefaultWaitProgress();
    progress->Show(QStringLiteral("Waiting"), QStringLiteral("Restoring Factory Defaults."));
    TfrmProgMsg *form = shownWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Waiting"));
    EXPECT_EQ(form->lblMessage->text(), QStringLiteral("Restoring Factory Defaults."));
    progress->Step();
    EXPECT_EQ(form->pbProgress->value(), 10);
    progress->Close();
    // Pending events run first, so a close that takes effect through the event loop is also seen.
    QCoreApplication::processEvents();
    EXPECT_EQ(shownWindow(), nullptr);

    QString boxText;
    QTimer closer;
    // ShowError blocks in a modal box. This repeating 10 ms timer fires inside that box's event
    // loop, records its text and clicks OK, so the call returns.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxText = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    closer.start(10);
    progress->ShowError(QStringLiteral("Could not restart device."));
    EXPECT_EQ(boxText, QStringLiteral("Could not restart device."));
}
