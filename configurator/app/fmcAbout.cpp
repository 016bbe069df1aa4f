/*
 * Shows a frameless, fixed-size about box drawn as a speech balloon with a tail at its lower left.
 * BalloonPath gives one outline that is used both for the window mask and for painting, so the
 * shape and the drawing agree. The two link labels show their addresses elided in the middle;
 * clicks on them are caught by eventFilter, which opens the stored URL through a replaceable
 * opener. ShowModal runs a local event loop that hideEvent quits, and CloseBox (a left click
 * elsewhere, Escape, Return or Enter) hides the box and emits closed.
 */
#include "fmcAbout.h"

#include "umcVersion.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace kesto::configurator {

namespace {

// Colours shared by the labels and by the title painted in paintEvent.
const QColor TextColour(0xf4, 0xf8, 0xff);
const QColor CaptionColour(0xb9, 0xd3, 0xf2);
const QColor LinkColour(0x9f, 0xe3, 0xff);

// Label defaults to QLabel. Links pass TAddressLabel so they get the same styling. Plain-text
// format keeps addresses and captions from being read as rich text.
template <class Label = QLabel>
Label *MakeLabel(const QString &name, const QString &text, const QColor &colour, int pixelSize, bool bold = false)
{
    auto *label = new Label;
    label->setText(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// A link's address, shortened in the middle when it is wider than the box; the whole
// address is the label's tooltip.
class TAddressLabel final : public QLabel {
public:
    void SetAddress(const QString &address)
    {
        m_address = address;
        setToolTip(address);
        Elide();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        Elide();
    }
    // A zero minimum width lets the layout narrow the label below its text width, so elision takes
    // over instead of the address widening the box.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

private:
    // Elides to the current width. It runs on every address change and resize, since either one
    // changes what fits.
    void Elide() { setText(fontMetrics().elidedText(m_address, Qt::ElideMiddle, width())); }

    QString m_address;
};

// A studio microphone: grilled capsule on a stem and a round foot, in translucent white.
void DrawMicrophone(QPainter &p, const QRectF &area)
{
    const qreal w = area.width();
    // The capsule takes 64% of the area's width, starting at 18%, and the top 45% of its height. A
    // corner radius of half its width makes both ends round.
    const QRectF head(area.left() + w * 0.18, area.top(), w * 0.64, area.height() * 0.45);
    p.setPen(QPen(QColor(255, 255, 255, 150), 2));
    p.setBrush(QColor(255, 255, 255, 45));
    p.drawRoundedRect(head, head.width() / 2, head.width() / 2);
    p.setPen(QPen(QColor(255, 255, 255, 80), 1.2));
    // Five grill lines at 1/6 to 5/6 of the head's height, inset 6 px from each side.
    for (int i = 1; i < 6; ++i) {
        const qreal y = head.top() + head.height() * i / 6.0;
        p.drawLine(QPointF(head.left() + 6, y), QPointF(head.right() - 6, y));
    }
    p.drawLine(QPointF(head.center().x(), head.top() + 6), QPointF(head.center().x(), head.bottom() - 6));

    // The holder's arc, the stem and the foot.
    p.setPen(QPen(QColor(255, 255, 255, 150), 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF arc(area.left() + w * 0.06, head.top() + head.height() * 0.35, w * 0.88, head.height() * 0.9);
    // Angles are in sixteenths of a degree: the arc starts at 180° (9 o'clock) and sweeps 180°
    // counter-clockwise through 6 o'clock, forming a cup under the head.
    p.drawArc(arc, 180 * 16, 180 * 16);
    const qreal stemTop = arc.bottom();
    const qreal footY = area.bottom() - 8;
    p.drawLine(QPointF(area.center().x(), stemTop), QPointF(area.center().x(), footY));
    p.setBrush(QColor(255, 255, 255, 60));
    // The foot is a 14 px ellipse centred near footY, 70% of the area's width.
    p.drawEllipse(QRectF(area.left() + w * 0.15, footY - 6, w * 0.7, 14));
}

} // namespace

TfmAbout::TfmAbout(QWidget *parent) : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("fmAbout"));
    setWindowTitle(QStringLiteral("About MyKestoMic"));
    setFixedSize(BoxWidth, BoxHeight);
    // The default opener ignores whether the desktop could open the address.
    FOpener = [](const QUrl &url) { QDesktopServices::openUrl(url); };

    auto *layout = new QVBoxLayout(this);
    // Room for the title painted above and the tail below; the microphone stands right of
    // the title and version, above the links.
    layout->setContentsMargins(34, 74, 24, TailHeight + 18);
    layout->setSpacing(2);

    auto *versionRow = new QHBoxLayout;
    versionRow->setSpacing(6);
    versionRow->addWidget(MakeLabel(QStringLiteral("lblVersionCaption"), QStringLiteral("version"), CaptionColour, 13));
    lblVersion = MakeLabel(QStringLiteral("lblVersion"), ProgramVersionText(), TextColour, 13, true);
    versionRow->addWidget(lblVersion);
    versionRow->addStretch(1);
    layout->addLayout(versionRow);
    layout->addSpacing(26);

    layout->addWidget(MakeLabel(QStringLiteral("lblProdPageCaption"), QStringLiteral("Product Web Page"), CaptionColour, 12));
    lblProdPage = MakeLabel<TAddressLabel>(QStringLiteral("lblProdPage"), QString(), LinkColour, 12);
    layout->addWidget(lblProdPage);
    layout->addSpacing(8);
    layout->addWidget(MakeLabel(QStringLiteral("lblForumCaption"), QStringLiteral("Product Support Forum"), CaptionColour, 12));
    lblForum = MakeLabel<TAddressLabel>(QStringLiteral("lblForum"), QString(), LinkColour, 12);
    layout->addWidget(lblForum);
    // Both links are underlined and get a hand cursor. The filter is installed so this box handles
    // their clicks.
    for (QLabel *link : {lblProdPage, lblForum}) {
        QFont font = link->font();
        font.setUnderline(true);
        link->setFont(font);
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }
    layout->addStretch(1);
    QLabel *notice = MakeLabel(QStringLiteral("lblCopyright"), QStringLiteral("\u00A9 2026 Vantrel Speech. All rights reserved."),
                               CaptionColour, 11);
    notice->setWordWrap(true);
    layout->addWidget(notice);

    // Only the balloon's pixels belong to the window; clicks and drawing outside it fall through.
    setMask(QRegion(BalloonPath(size()).toFillPolygon().toPolygon()));
}

// Delegates first, so both address labels exist before the setters fill them.
TfmAbout::TfmAbout(const QUrl &productPage, const QUrl &forum, QWidget *parent) : TfmAbout(parent)
{
    SetProductPage(productPage);
    SetForum(forum);
}

void TfmAbout::SetProductPage(const QUrl &address)
{
    FProductPage = address;
    // lblProdPage was made as a TAddressLabel in the constructor, which this cast relies on; the
    // same holds for lblForum below.
    static_cast<TAddressLabel *>(lblProdPage)->SetAddress(address.toDisplayString());
}

void TfmAbout::SetForum(const QUrl &address)
{
    FForum = address;
    static_cast<TAddressLabel *>(lblForum)->SetAddress(address.toDisplayString());
}

void TfmAbout::SetLinkOpener(TLinkOpener opener)
{
    FOpener = std::move(opener);
}

// FModalLoop lets hideEvent end the loop however the box is hidden. If show leaves the box
// invisible, the loop is skipped so the call returns. Modality is reset afterwards so the box can
// later be shown without blocking.
void TfmAbout::ShowModal()
{
    QEventLoop loop;
    FModalLoop = &loop;
    setWindowModality(Qt::ApplicationModal);
    show();
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    FModalLoop = nullptr;
    setWindowModality(Qt::NonModal);
}

QPainterPath TfmAbout::BalloonPath(const QSize &size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal bodyBottom = h - TailHeight;
    QPainterPath body;
    body.addRoundedRect(QRectF(0, 0, w, bodyBottom), CornerRadius, CornerRadius);

    // The tail leaves the straight part of the bottom edge and leans to its tip at the left.
    const qreal baseLeft = CornerRadius + 6;
    QPainterPath tail;
    tail.moveTo(baseLeft, bodyBottom - 1);
    tail.lineTo(TailIndent, h);
    tail.lineTo(baseLeft + TailWidth, bodyBottom - 1);
    tail.closeSubpath();
    // Merging the two shapes into one simplified outline keeps the border in paintEvent from
    // tracing the seam between them.
    return body.united(tail).simplified();
}

void TfmAbout::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath balloon = BalloonPath(size());

    QLinearGradient sky(0, 0, width() * 0.35, height());
    sky.setColorAt(0, QColor(0x2b, 0x6c, 0xc4));
    sky.setColorAt(0.55, QColor(0x16, 0x3f, 0x80));
    sky.setColorAt(1, QColor(0x0b, 0x22, 0x4a));
    p.fillPath(balloon, sky);

    // A soft light across the top, and the program's name.
    p.save();
    // The clip keeps the glow, whose centre lies 40 px above the top edge, inside the balloon.
    p.setClipPath(balloon);
    QRadialGradient glow(QPointF(width() * 0.3, -40), width() * 0.7);
    glow.setColorAt(0, QColor(255, 255, 255, 70));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(rect(), glow);
    p.restore();

    QFont title = font();
    title.setPixelSize(28);
    title.setBold(true);
    p.setFont(title);
    p.setPen(TextColour);
    // The title's rectangle stops 140 px short of the right edge, leaving room for the microphone
    // drawn at width - 92.
    p.drawText(QRectF(34, 24, width() - 140, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("MyKestoMic"));

    DrawMicrophone(p, QRectF(width() - 92, 16, 56, 96));

    // The border, a little inside so that the mask does not cut it.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x0a, 0x1a, 0x36), 2));
    // Shifting by 1 px and scaling to (size - 2) / size draws the 2 px pen just inside the mask.
    // At a width of 400 the scale is 398 / 400.
    p.translate(1, 1);
    p.scale((width() - 2.0) / width(), (height() - 2.0) / height());
    p.drawPath(balloon);
}

void TfmAbout::resizeEvent(QResizeEvent *event)
{
    // Recomputed from the new size so the mask keeps following the balloon.
    setMask(QRegion(BalloonPath(size()).toFillPolygon().toPolygon()));
    QWidget::resizeEvent(event);
}

void TfmAbout::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left release closes the box; releases on the links are consumed by eventFilter first.
    if (event->button() == Qt::LeftButton)
        CloseBox();
}

void TfmAbout::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        CloseBox();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TfmAbout::showEvent(QShowEvent *event)
{
    // Centred on its screen's available area each time it is shown.
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QWidget::showEvent(event);
}

void TfmAbout::hideEvent(QHideEvent *event)
{
    // Quits the modal loop whenever the box is hidden, not only through CloseBox.
    if (FModalLoop)
        FModalLoop->quit();
    QWidget::hideEvent(event);
}

bool TfmAbout::eventFilter(QObject *watched, QEvent *event)
{
    auto *label = qobject_cast<QLabel *>(watched);
    if (label && (label == lblProdPage || label == lblForum)) {
        // Presses and releases on a link are both consumed, so they never reach the box, where a
        // left release would close it.
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        if (event->type() == QEvent::MouseButtonRelease) {
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                OpenLink(label);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfmAbout::CloseBox()
{
    hide();
    // Hiding first quits any modal loop through hideEvent, and then closed is emitted.
    Q_EMIT closed();
}

void TfmAbout::OpenLink(const QLabel *label)
{
    const QUrl &url = label == lblProdPage ? FProductPage : FForum;
    // An empty or invalid address, or an unset opener, makes the click do nothing.
    if (!url.isEmpty() && url.isValid() && FOpener)
        FOpener(url);
}

} // namespace kesto::configurator
