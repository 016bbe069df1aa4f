/*
 * Draws a device's SVG picture scaled to fit the widget, with named hot-spot shapes over it, and
 * turns mouse, keyboard and focus input into hot-spot selection. Create looks up the hot-spot
 * table for a picture class, sets up the resources and the accessibility factory once, and builds
 * the frame. The constructor loads the drawing and pairs each table row with the shape of its SVG
 * element, in two parallel vectors. PictureTransform maps SVG units to widget coordinates for
 * painting, hit testing and tooltips alike. At most one hot spot is selected through SetSelected,
 * and HandleClick reports the chosen object through objectSelect while hot spots are enabled.
 */
#include "fmcProductFrame.h"

#include "fmcHotSpotShapes.h"
#include "fmcProductFrameAccessible.h"
#include "umcAppLog.h"
#include "umcConsts.h"
#include "umcHotSpots.h"

#include <QAccessible>
#include <QFile>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolTip>

// The pictures live in a static library: referencing its resource keeps the linker from
// dropping them. Q_INIT_RESOURCE must be used outside any namespace.
static void InitPictureResources()
{
    // Q_INIT_RESOURCE expands to a call into the library's resource initialiser, which is why it
    // cannot sit inside a namespace.
    Q_INIT_RESOURCE(pictures);
}

namespace kesto::configurator {

namespace {

QString PicturePath(const QString &pictureClass)
{
    // For example, "TfmAldor" gives ":/pictures/TfmAldor.svg".
    return QStringLiteral(":/pictures/%1.svg").arg(pictureClass);
}

} // namespace

std::unique_ptr<TmcHIDProductFrame> TmcHIDProductFrame::Create(const QString &pictureClass)
{
    // An unknown class returns before any resources or the accessibility factory are touched.
    const TPictureHotSpots *picture = PictureHotSpots(pictureClass);
    if (!picture)
        return nullptr;
    // The static's initialiser runs InitPictureResources exactly once, however many frames are
    // created.
    static const bool resources = (InitPictureResources(), true);
    Q_UNUSED(resources);
    // Installed before the frame exists, so the frame's accessible interface comes from this
    // factory.
    InstallProductFrameAccessibility();
    return std::unique_ptr<TmcHIDProductFrame>(new TmcHIDProductFrame(*picture));
}

// FPicture is held by reference, so the hot-spot table must outlive the frame.
TmcHIDProductFrame::TmcHIDProductFrame(const TPictureHotSpots &picture, QWidget *parent)
    : QWidget(parent), FPicture(picture), FRenderer(std::make_unique<QSvgRenderer>())
{
    setObjectName(picture.PictureClass);
    setMouseTracking(true);
    // Focus stays off until SetHotspotsEnabled turns it on for a picture with hot spots.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    QFile file(PicturePath(picture.PictureClass));
    QByteArray svg;
    // If the file does not open, svg stays empty and the load below fails. The frame is still
    // built: the warning is logged, the shapes come out empty, and sizeHint falls back to 220×440.
    if (file.open(QIODevice::ReadOnly))
        svg = file.readAll();
    if (!FRenderer->load(svg))
        qCWarning(lcApp).noquote() << "picture" << file.fileName() << "cannot be shown";
    const QHash<QString, QPainterPath> shapes = ReadHotSpotShapes(svg);

    FHotSpots.reserve(picture.HotSpots.size());
    FShapes.reserve(picture.HotSpots.size());
    for (const THotSpotRow &row : picture.HotSpots) {
        FHotSpots.push_back(THotSpot{row.Name, row.ID, row.Hint});
        // A row whose element id is not in the drawing gets an empty path. An empty path is never
        // painted and never hit, but the hot spot still counts for tab order and accessibility.
        FShapes.push_back(shapes.value(row.ElementId));
    }
}

TmcHIDProductFrame::~TmcHIDProductFrame() = default;

QString TmcHIDProductFrame::PictureClass() const
{
    return FPicture.PictureClass;
}

int TmcHIDProductFrame::PictureWidth() const
{
    return FRenderer->defaultSize().width();
}

QSize TmcHIDProductFrame::sizeHint() const
{
    const QSize size = FRenderer->defaultSize();
    return size.isValid() ? size : QSize(220, 440);
}

bool TmcHIDProductFrame::HotspotsEnabled() const
{
    return FHotspotsEnabled;
}

void TmcHIDProductFrame::SetHotspotsEnabled(bool value)
{
    // Turning hot spots off drops the hover, any press in progress and the keyboard focus, so no
    // stale marks or half-finished click remain.
    FHotspotsEnabled = value;
    if (!value) {
        SetHovered(-1);
        FPressed = -1;
        if (hasFocus())
            clearFocus();
    }
    // Only a picture with something to pick is a stop in the window's tab order.
    setFocusPolicy(value && !FHotSpots.empty() ? Qt::StrongFocus : Qt::NoFocus);
    update();
}

THotSpot *TmcHIDProductFrame::GetHotSpot(int id)
{
    // A negative MaxButtonId means the ids have no upper limit.
    if (FPicture.MaxButtonId >= 0 && id > FPicture.MaxButtonId)
        return nullptr;
    const QString name = ButtonHotSpotName(id);
    // A linear search by name. The returned pointer stays valid because FHotSpots is filled only
    // in the constructor.
    for (THotSpot &h : FHotSpots)
        if (h.Name == name)
            return &h;
    return nullptr;
}

const std::vector<THotSpot> &TmcHIDProductFrame::HotSpots() const
{
    return FHotSpots;
}

void TmcHIDProductFrame::SimulateButtonClick(int btnNo)
{
    // Only button ids 0 to 63 are visited. Each one loses its down state, and each selected one is
    // deselected and reported. Called with -1, this only clears; with 3, it then selects button 3
    // and reports it.
    for (int index = 0; index < 64; ++index) {
        THotSpot *h = GetHotSpot(index);
        if (!h)
            continue;
        h->Down = false;
        if (h->Selected) {
            // The index within FHotSpots comes from the pointer difference, which is what
            // SetSelected expects.
            SetSelected(int(h - FHotSpots.data()), false);
            ObjectSelect(ot_Button, index, *h);
        }
    }
    if (btnNo >= 0) {
        if (THotSpot *h = GetHotSpot(btnNo)) {
            SetSelected(int(h - FHotSpots.data()), true);
            ObjectSelect(ot_Button, btnNo, *h);
        }
    }
}

void TmcHIDProductFrame::ClickHotSpot(int index)
{
    if (!FHotspotsEnabled || index < 0 || index >= int(FHotSpots.size()))
        return;
    // Toggles the spot. Selecting it deselects every other spot, while deselecting it leaves the
    // others as they are.
    SetSelected(index, !FHotSpots[size_t(index)].Selected);
    HandleClick(index);
}

void TmcHIDProductFrame::ClearSelection()
{
    FPressed = -1;
    for (int i = 0; i < int(FHotSpots.size()); ++i) {
        THotSpot &h = FHotSpots[size_t(i)];
        h.Down = false;
        if (h.Selected) {
            h.Selected = false;
            // Only assistive tools hear of the change here; objectSelect is not emitted.
            NotifyHotSpotChecked(this, i);
        }
    }
    update();
}

QTransform TmcHIDProductFrame::PictureTransform() const
{
    const QRectF box = FRenderer->viewBoxF();
    // An empty view box, such as after a failed load, gives the identity transform, and paintEvent
    // then draws no picture.
    if (box.isEmpty())
        return {};
    // Scales uniformly and centres the picture. For example, a 200×400 widget with a 100×100 view
    // box gives scale = min(2, 4) = 2, so the picture is 200×200 with dx = 0 and dy = (400 − 200)
    // / 2 = 100.
    const double scale = std::min(width() / box.width(), height() / box.height());
    const double dx = (width() - box.width() * scale) / 2;
    const double dy = (height() - box.height() * scale) / 2;
    // Maps an SVG point p to (p − box origin) × scale + (dx, dy).
    return QTransform::fromTranslate(dx, dy).scale(scale, scale).translate(-box.x(), -box.y());
}

QPainterPath TmcHIDProductFrame::HotSpotShape(int index) const
{
    if (index < 0 || index >= int(FShapes.size()))
        return {};
    return PictureTransform().map(FShapes[size_t(index)]);
}

int TmcHIDProductFrame::HotSpotAt(const QPointF &pos) const
{
    // The last shape drawn is on top, so it wins where shapes overlap.
    const QPointF p = PictureTransform().inverted().map(pos);
    for (int i = int(FShapes.size()) - 1; i >= 0; --i)
        if (FShapes[size_t(i)].contains(p))
            return i;
    return -1;
}

void TmcHIDProductFrame::SetHovered(int index)
{
    // Returning early here avoids a cursor reset and a repaint on every mouse move within the same
    // spot.
    if (index == FHovered)
        return;
    FHovered = index;
    setCursor(index >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void TmcHIDProductFrame::SetFocused(int index)
{
    if (index == FFocused)
        return;
    FFocused = index;
    update();
    // Assistive tools hear of the moved focus only while the widget itself holds keyboard focus.
    if (index >= 0 && hasFocus())
        NotifyHotSpotFocus(this, index);
}

void TmcHIDProductFrame::SetSelected(int index, bool value)
{
    for (int i = 0; i < int(FHotSpots.size()); ++i) {
        THotSpot &h = FHotSpots[size_t(i)];
        // When value is true, the spot at index is selected and every other spot is deselected.
        // When value is false, only the spot at index is cleared. For example, (2, false) leaves
        // spot 0 selected if it was. Each changed spot is reported to assistive tools.
        const bool now = (i == index) ? value : (value ? false : h.Selected);
        if (h.Selected != now) {
            h.Selected = now;
            NotifyHotSpotChecked(this, i);
        }
    }
    update();
}

void TmcHIDProductFrame::HandleClick(int index)
{
    const THotSpot &h = FHotSpots[size_t(index)];
    // When ClickSelection returns an object, its type and index are reported together with the
    // spot's hint and its new selected state.
    if (const auto selection = ClickSelection(FPicture, h.Name, h.ID, h.Selected))
        ObjectSelect(selection->ObjectType, selection->Index, h);
}

void TmcHIDProductFrame::ObjectSelect(int objectType, int index, const THotSpot &hotSpot)
{
    if (FHotspotsEnabled)
        Q_EMIT objectSelect(this, objectType, hotSpot.Hint, hotSpot.Selected, index);
}

void TmcHIDProductFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QTransform transform = PictureTransform();
    const QRectF box = FRenderer->viewBoxF();
    if (!box.isEmpty())
        FRenderer->render(&p, transform.mapRect(box));

    // Marks in two tones, so that they show on dark plastic and on coloured parts alike.
    const QColor accent = palette().color(QPalette::Highlight);
    for (int i = 0; i < int(FHotSpots.size()); ++i) {
        if (FShapes[size_t(i)].isEmpty())
            continue;
        const QPainterPath shape = transform.map(FShapes[size_t(i)]);
        // A selected spot gets a translucent accent fill with a thick accent outline, and then a
        // thin white line on top.
        if (FHotSpots[size_t(i)].Selected) {
            QColor fill = accent;
            fill.setAlpha(110);
            p.setBrush(fill);
            p.setPen(QPen(accent, 4));
            p.drawPath(shape);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::white, 1.5));
            p.drawPath(shape);
        } else if (i == FHovered) {
            p.setBrush(QColor(255, 255, 255, 70));
            p.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
            p.drawPath(shape);
        }
        // The focus ring is a white rectangle with a black dashed one drawn over it, 4 px outside
        // the shape's bounding box.
        if (i == FFocused && hasFocus()) {
            const QRectF ring = shape.boundingRect().adjusted(-4, -4, 4, 4);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::white, 1));
            p.drawRect(ring);
            p.setPen(QPen(Qt::black, 1, Qt::DashLine));
            p.drawRect(ring);
        }
    }
}

void TmcHIDProductFrame::mouseMoveEvent(QMouseEvent *event)
{
    SetHovered(FHotspotsEnabled ? HotSpotAt(event->position()) : -1);
    QWidget::mouseMoveEvent(event);
}

void TmcHIDProductFrame::leaveEvent(QEvent *event)
{
    SetHovered(-1);
    QWidget::leaveEvent(event);
}

void TmcHIDProductFrame::mousePressEvent(QMouseEvent *event)
{
    // Only a left press on a hot spot, while hot spots are enabled, starts a press. Any other
    // press goes to the base class.
    const int index = FHotspotsEnabled && event->button() == Qt::LeftButton
                          ? HotSpotAt(event->position()) : -1;
    if (index < 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    FPressed = index;
    FHotSpots[size_t(index)].Down = true;
    // The selection toggles on the press itself. The object is reported only on release, and only
    // if the release is over the same spot.
    SetSelected(index, !FHotSpots[size_t(index)].Selected);
    // The focus policy is StrongFocus only when hot spots are enabled and the picture has at least
    // one.
    if (focusPolicy() != Qt::NoFocus) {
        setFocus(Qt::MouseFocusReason);
        SetFocused(index);
    }
    event->accept();
}

void TmcHIDProductFrame::mouseReleaseEvent(QMouseEvent *event)
{
    const int index = FPressed;
    // Cleared before any check, so every release ends the press.
    FPressed = -1;
    if (event->button() != Qt::LeftButton || index < 0) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    FHotSpots[size_t(index)].Down = false;
    update();
    // HandleClick runs only when the button is released over the spot that was pressed.
    if (FHotspotsEnabled && HotSpotAt(event->position()) == index)
        HandleClick(index);
    event->accept();
}

void TmcHIDProductFrame::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        // These keys act as a click on the focused spot. Otherwise they go to the base class.
        if (FHotspotsEnabled && FFocused >= 0) {
            ClickHotSpot(FFocused);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void TmcHIDProductFrame::focusInEvent(QFocusEvent *event)
{
    const int count = int(FHotSpots.size());
    // Backtab from the next widget lands on the last spot, and Tab lands on the first. Any other
    // reason keeps the previous focus if it is still in range, or else starts at the first spot.
    if (event->reason() == Qt::BacktabFocusReason)
        FFocused = count - 1;
    else if (event->reason() == Qt::TabFocusReason || FFocused < 0 || FFocused >= count)
        FFocused = count > 0 ? 0 : -1;
    // Qt announces the picture itself after this handler; the hot spot must come after that,
    // or assistive tools end on the picture instead of the part.
    QMetaObject::invokeMethod(this, [this] {
        // Checked again when the queued call runs, because the focus may have moved on in the
        // meantime.
        if (hasFocus() && FFocused >= 0)
            NotifyHotSpotFocus(this, FFocused);
    }, Qt::QueuedConnection);
    update();
    QWidget::focusInEvent(event);
}

void TmcHIDProductFrame::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

bool TmcHIDProductFrame::focusNextPrevChild(bool next)
{
    // Tab walks the hot spots first; past either end the window's tab order goes on.
    if (hasFocus() && FFocused >= 0) {
        // For example, with 3 spots and spot 2 focused, Tab computes 3, which is out of range, so
        // focus passes to the next widget.
        const int to = FFocused + (next ? 1 : -1);
        if (to >= 0 && to < int(FHotSpots.size())) {
            SetFocused(to);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

bool TmcHIDProductFrame::event(QEvent *event)
{
    // The tooltip is tied to the spot's bounding box, so it hides once the pointer leaves that
    // box.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = HotSpotAt(help->pos());
        if (index >= 0 && !FHotSpots[size_t(index)].Hint.isEmpty()) {
            const QRect area = HotSpotShape(index).boundingRect().toAlignedRect();
            QToolTip::showText(help->globalPos(), FHotSpots[size_t(index)].Hint, this, area);
        } else {
            QToolTip::hideText();
            // With no hint under the pointer, any tooltip is hidden and the event is marked as
            // ignored.
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace kesto::configurator
