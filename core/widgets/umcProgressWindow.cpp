/*
 * Builds a fixed-size, always-on-top tool dialog with a caption, a centered message and a bar that
 * shows no text. It also provides a wait progress that drives this dialog only when the process
 * runs a QApplication. Show creates a fresh dialog each time and keeps it in a guarded pointer.
 * Step and Close act on it only while it still exists, and the dialog deletes itself when closed,
 * so a Step after Close does nothing. Without a QApplication every call does nothing.
 */
#include "umcProgressWindow.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>

namespace kesto {

namespace {
// With the 0..100 range, ten steps fill the bar; the eleventh would give 110, so the bar starts
// over at 0.
constexpr int StepSize = 10;
} // namespace

TfrmProgMsg::TfrmProgMsg(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmProgMsg"));
    setWindowTitle(QStringLiteral("Progress..."));
    setFixedSize(181, 73);

    auto *bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameStyle(QFrame::Box | QFrame::Raised);
    bevel->setGeometry(0, 0, 181, 73);

    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setAlignment(Qt::AlignCenter);
    lblMessage->setGeometry(8, 7, 165, 13);

    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setGeometry(8, 34, 165, 24);
    pbProgress->setRange(0, 100);
    pbProgress->setValue(0);
    pbProgress->setTextVisible(false);

    // Centers the dialog on the free area of the primary screen; with no screen the dialog stays
    // where Qt places it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmProgMsg::UpdateCaption(const QString &NewCaption) { setWindowTitle(NewCaption); }

void TfrmProgMsg::UpdateText(const QString &NewMsg) { lblMessage->setText(NewMsg); }

void TfrmProgMsg::Step()
{
    const int next = pbProgress->value() + StepSize;
    // Wraps to the minimum instead of clamping, so the bar keeps moving during a wait of unknown
    // length.
    pbProgress->setValue(next > pbProgress->maximum() ? pbProgress->minimum() : next);
}

namespace {

class WindowWaitProgress : public TmcWaitProgress {
public:
    void Show(const QString &Caption, const QString &Text) override
    {
        if (!hasWidgets())
            return;
        // Drops any dialog left from an earlier Show; the guarded pointer is already null if that
        // dialog closed and deleted itself.
        delete m_window;
        m_window = new TfrmProgMsg;
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        m_window->UpdateCaption(Caption);
        m_window->UpdateText(Text);
        m_window->show();
    }
    void Step() override
    {
        if (m_window)
            m_window->Step();
    }
    void Close() override
    {
        if (m_window)
            m_window->close();
    }
    void ShowError(const QString &Message) override
    {
        if (hasWidgets())
            QMessageBox::information(nullptr, QApplication::applicationName(), Message);
    }
    void SetBusyCursor(bool Busy) override
    {
        if (!hasWidgets())
            return;
        // Qt stacks override cursors, so each busy call needs a matching call with Busy false.
        if (Busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }
    ~WindowWaitProgress() override { delete m_window; }

private:
    // A bare QCoreApplication is not enough here, because widgets need a QApplication.
    static bool hasWidgets() { return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr; }
    QPointer<TfrmProgMsg> m_window;
};

} // namespace

std::unique_ptr<TmcWaitProgress> makeDefaultWaitProgress() { return std::make_unique<WindowWaitProgress>(); }

} // namespace kesto
