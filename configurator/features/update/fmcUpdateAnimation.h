// The picture that moves while the update downloads: dots running from the computer towards
// the globe.
#pragma once

#include <QTimer>
#include <QWidget>

namespace kesto::configurator {

class TUpdateAnimation : public QWidget {
    Q_OBJECT
public:
    explicit TUpdateAnimation(QWidget *Parent = nullptr);

    void Start();
    void Stop();
    bool Active() const { return FTimer.isActive(); }

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    QTimer FTimer;
    int FFrame = 0;
};

} // namespace kesto::configurator
