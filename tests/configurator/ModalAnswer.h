// Answers the modal box a call is about to open: polls for QApplication's active modal
// widget from the event loop the box runs, records it, and presses one of its buttons.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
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
};

// Runs Call; a message box it opens is recorded and answered with Button. The timer stops
// when Call returns, so a call that opens no box leaves Seen false.
inline TSeenBox AnswerMessageBox(const std::function<void()> &Call,
                                 QMessageBox::StandardButton Button = QMessageBox::Ok)
{
    TSeenBox Seen;
    QTimer Poll;
    Poll.setInterval(10);
    QObject::connect(&Poll, &QTimer::timeout, [&] {
        auto *Box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!Box || Seen.Seen)
            return;
        Seen = {true, Box->windowTitle(), Box->text(), Box->icon(), Box->standardButtons(),
                Box->defaultButton() ? Box->standardButton(Box->defaultButton()) : QMessageBox::NoButton, Box->textFormat()};
        if (QAbstractButton *Answer = Box->button(Button))
            Answer->click();
        else
            Box->reject();
    });
    Poll.start();
    Call();
    Poll.stop();
    return Seen;
}

// Runs Call; the first modal window it opens that is not a message box is handed to Look,
// then closed (rejected when it is a dialog). Returns whether one was seen.
inline bool LookAtModalWindow(const std::function<void()> &Call, const std::function<void(QWidget *)> &Look)
{
    bool Seen = false;
    QTimer Poll;
    Poll.setInterval(10);
    QObject::connect(&Poll, &QTimer::timeout, [&] {
        QWidget *Window = QApplication::activeModalWidget();
        if (!Window || Seen || qobject_cast<QMessageBox *>(Window))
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
