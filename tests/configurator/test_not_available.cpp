/*
 * Checks that ShowNotAvailable shows an information box with a fixed text and title and logs one
 * line naming the missing function, for two different names.
 */
#include "fmcNotAvailable.h"

#include "LogCapture.h"
#include "ModalAnswer.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace kesto::configurator;

TEST(NotAvailable, ShowsTheInformationBoxAndLogsWhatIsMissing)
{
    const QString Functions[] = {QStringLiteral("The voice-command editor"), QStringLiteral("The update check")};
    QWidget Parent;
    for (const QString &What : Functions) {
        // A fresh capture for each name, so Lines holds only that call's output.
        TLogCapture Log("kesto.app");
        const TSeenBox Box = AnswerMessageBox([&] { ShowNotAvailable(&Parent, What); });
        ASSERT_TRUE(Box.Seen) << What.toStdString();
        EXPECT_EQ(Box.Text, QStringLiteral("This function is not available yet."));
        EXPECT_EQ(Box.Title, QStringLiteral("MyKestoMic"));
        EXPECT_EQ(Box.Icon, QMessageBox::Information);
        EXPECT_EQ(Log.Lines, QStringList{What + QStringLiteral(" is not available in this build")});
    }
}
