// Answers the boxes and modal windows a call opens. Message boxes go through the program's
// message-box seam, so none is shown; other modal windows (file and update dialogs) are
// found from a timer that lives only while the call runs.
#pragma once

#include "fmcMessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

struct TSeenBox {
    bool Seen = false;
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    QMessageBox::StandardButton Default = QMessageBox::NoButton;
    Qt::TextFormat Format = Qt::AutoText;
    int Count = 0; // every box the call asked, the first recorded above
};

// The button a box returns when Button is not one of its own: the one Escape would press,
// as QMessageBox picks it.
inline QMessageBox::StandardButton PressedOn(const kesto::configurator::TMessageBoxRequest &Box,
                                             QMessageBox::StandardButton Button)
{
    if (Box.Buttons.testFlag(Button))
        return Button;
    if (Box.Escape != QMessageBox::NoButton)
        return Box.Escape;
    for (QMessageBox::StandardButton Escape : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok})
        if (Box.Buttons.testFlag(Escape))
            return Escape;
    return QMessageBox::NoButton;
}

// Runs Call; the message box it asks is recorded and answered with Button (a box without
// that button is escaped). Seen stays false when Call asks none.
inline TSeenBox AnswerMessageBox(const std::function<void()> &Call,
                                 QMessageBox::StandardButton Button = QMessageBox::Ok)
{
    TSeenBox Seen;
    const kesto::configurator::TMessageBoxAnswererScope Answerer([&](const kesto::configurator::TMessageBoxRequest &Box) {
        if (Seen.Count++ == 0)
            Seen = {true, Box.Title, Box.Text, Box.Icon, Box.Buttons, Box.Default, Box.Format, 1};
        return PressedOn(Box, Button);
    });
    Call();
    return Seen;
}

// Runs Call; the first modal window it opens is handed to Look, then closed (rejected when
// it is a dialog). Returns whether one was seen.
inline bool LookAtModalWindow(const std::function<void()> &Call, const std::function<void(QWidget *)> &Look)
{
    bool Seen = false;
    QTimer Poll;
    Poll.setInterval(10);
    QObject::connect(&Poll, &QTimer::timeout, &Poll, [&] {
        QWidget *Window = QApplication::activeModalWidget();
        if (!Window || Seen)
            return;
        Seen = true;
        Look(Window);
        if (auto *Dialog = qobject_cast<QDialog *>(Window))
            Dialog->reject();
        else
            Window->close();
    });
    Poll.start();
    Call();
    Poll.stop();
    return Seen;
}
