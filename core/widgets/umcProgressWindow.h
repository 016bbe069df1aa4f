// The small window the device manager shows while it waits for a device, and the wait
// progress that uses it when the process has a QApplication.
#pragma once

#include "umcWaitProgress.h"

#include <QDialog>
#include <memory>

class QLabel;
class QProgressBar;

namespace kesto {

class TfrmProgMsg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmProgMsg(QWidget *parent = nullptr);

    void UpdateCaption(const QString &NewCaption);
    void UpdateText(const QString &NewMsg);
    // Advances the bar by one step, starting over when full (the waiting manager runs the
    // events that paint it).
    void Step();

    QLabel *lblMessage;
    QProgressBar *pbProgress;
};

// Shows TfrmProgMsg and the message box when a QApplication exists; silent otherwise.
std::unique_ptr<TmcWaitProgress> makeDefaultWaitProgress();

} // namespace kesto
