/*
 * Draws a row of dots in which one lit dot moves one place on each timer tick, and the two dots
 * behind it fade as a trail. Start resets the frame and runs the timer. Stop halts the timer and
 * repaints every dot dim.
 */
#include "fmcUpdateAnimation.h"

#include <QPainter>

namespace kesto::configurator {

namespace {
constexpr int DotCount = 9;
constexpr int FrameMilliseconds = 90;
} // namespace

TUpdateAnimation::TUpdateAnimation(QWidget *Parent) : QWidget(Parent)
{
    FTimer.setInterval(FrameMilliseconds);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        FFrame = (FFrame + 1) % DotCount;
        update();
    });
}

void TUpdateAnimation::Start()
{
    FFrame = 0;
    FTimer.start();
    update();
}

void TUpdateAnimation::Stop()
{
    FTimer.stop();
    update();
}

void TUpdateAnimation::paintEvent(QPaintEvent *)
{
    QPainter Painter(this);
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setPen(Qt::NoPen);
    // Radius is the smaller of half the height and a third of one dot's slot, so all dots fit with
    // gaps. For the dialog's 361x14 strip this is min(7, 13.4) = 7, and Step is (361 - 14) / 8 =
    // 43.375.
    const qreal Radius = qMin(height() / 2.0, width() / (DotCount * 3.0));
    const qreal Step = (width() - 2 * Radius) / (DotCount - 1);
    for (int i = 0; i < DotCount; ++i) {
        // The lit dot and the two behind it fade like a trail.
        const int Behind = (FFrame - i + DotCount) % DotCount;
        QColor Colour(0x2f, 0x7f, 0xc1);
        // When the timer is not running, every dot gets the same faint alpha.
        Colour.setAlphaF(!Active() ? 0.25 : Behind == 0 ? 1.0 : Behind == 1 ? 0.6 : Behind == 2 ? 0.4 : 0.2);
        Painter.setBrush(Colour);
        Painter.drawEllipse(QPointF(Radius + i * Step, height() / 2.0), Radius, Radius);
    }
}

} // namespace kesto::configurator
