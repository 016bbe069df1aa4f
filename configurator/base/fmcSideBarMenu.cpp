#include "fmcSideBarMenu.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStyle>

namespace kesto::configurator {

TSideBarMenu::TSideBarMenu(const QString &SideBarText, QWidget *Parent)
    : QMenu(Parent), FSideBarText(SideBarText)
{
    // The items are laid out inside the contents margins, so the band never covers them.
    setContentsMargins(BandWidth, 0, 0, 0);
}

QRect TSideBarMenu::SideBarRect() const
{
    const int Frame = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
    return QRect(Frame, Frame, BandWidth, height() - 2 * Frame);
}

void TSideBarMenu::paintEvent(QPaintEvent *Event)
{
    QMenu::paintEvent(Event);

    const QRect Band = SideBarRect();
    QPainter Painter(this);
    QLinearGradient Fill(Band.topLeft(), Band.bottomLeft());
    Fill.setColorAt(0, QColor(0x3f, 0x86, 0xd8));
    Fill.setColorAt(1, QColor(0x0d, 0x25, 0x47));
    Painter.fillRect(Band, Fill);

    QFont Font = font();
    Font.setBold(true);
    Painter.setFont(Font);
    Painter.setPen(Qt::white);
    // Turned a quarter to the left: the caption starts at the bottom and reads upwards.
    Painter.translate(Band.left(), Band.bottom());
    Painter.rotate(-90);
    const QRect Text(6, 0, Band.height() - 12, Band.width());
    Painter.drawText(Text, Qt::AlignLeft | Qt::AlignVCenter, FSideBarText);
}

} // namespace kesto::configurator
