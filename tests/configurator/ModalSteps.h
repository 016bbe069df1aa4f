// Drives a call through the modal windows it opens (message boxes go through the message-box
// seam instead): a timer that lives only while the call runs hands the active modal window to
// the next step until that step says it has done its part.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

using TModalStep = std::function<bool(QWidget *Window)>;

// Runs Call; returns how many steps were done before it returned.
inline size_t RunWithModalSteps(const std::function<void()> &Call, std::vector<TModalStep> Steps)
{
    size_t Done = 0;
    QTimer Poll;
    Poll.setInterval(10);
    QObject::connect(&Poll, &QTimer::timeout, &Poll, [&] {
        QWidget *Window = QApplication::activeModalWidget();
        if (Window && Done < Steps.size() && Steps[Done](Window))
            ++Done;
    });
    Poll.start();
    Call();
    Poll.stop();
    return Done;
}
