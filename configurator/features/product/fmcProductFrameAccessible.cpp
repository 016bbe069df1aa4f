/*
 * Exposes each hot spot of a product frame to assistive tools as a checkable child item with a
 * press action. A factory, installed once, gives every TmcHIDProductFrame a
 * TProductFrameAccessible. That interface creates one THotSpotAccessible per hot-spot index when
 * first asked, registers it, and keeps its id until the interface is destroyed. Each item reads
 * its name, hint, selection, press, hover and focus from the frame on every query, and holds the
 * frame by QPointer so it turns invalid once the frame is gone. The frame calls
 * NotifyHotSpotChecked and NotifyHotSpotFocus to report changes by child index.
 */
#include "fmcProductFrameAccessible.h"

#include "fmcProductFrame.h"

#include <QAccessibleWidget>
#include <QMetaObject>
#include <QPointer>
#include <QWindow>

#include <vector>

namespace kesto::configurator {

namespace {

class THotSpotAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    THotSpotAccessible(TmcHIDProductFrame *frame, int index) : FFrame(frame), FIndex(index) {}

    bool isValid() const override
    {
        // The item is invalid once the frame is destroyed, because the QPointer then reads null,
        // or when the index is past the current hot-spot count.
        return FFrame && FIndex < int(FFrame->HotSpots().size());
    }
    // A hot spot has no QObject of its own; tools address it by its registered id.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        return FFrame ? FFrame->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *parent() const override
    {
        // The parent is looked up through the installed factory, so it is the frame's
        // TProductFrameAccessible.
        return FFrame ? QAccessible::queryAccessibleInterface(FFrame.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const THotSpot &h = FFrame->HotSpots()[size_t(FIndex)];
        switch (t) {
        case QAccessible::Name: return h.Name;
        case QAccessible::Description: return h.Hint;
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = FFrame->HotSpotShape(FIndex).boundingRect().toAlignedRect();
        return QRect(FFrame->mapToGlobal(local.topLeft()), local.size());
    }
    // Reported as a checkbox because a click toggles the spot's selection.
    QAccessible::Role role() const override { return QAccessible::CheckBox; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const THotSpot &h = FFrame->HotSpots()[size_t(FIndex)];
        s.checkable = true;
        s.checked = h.Selected;
        s.pressed = h.Down;
        // The item is disabled when either hot spots are off or the widget itself is disabled.
        s.disabled = !FFrame->HotspotsEnabled() || !FFrame->isEnabled();
        s.invisible = !FFrame->isVisible();
        s.focusable = FFrame->focusPolicy() != Qt::NoFocus;
        s.focused = FFrame->hasFocus() && FFrame->FocusedHotSpot() == FIndex;
        s.hotTracked = FFrame->HoveredHotSpot() == FIndex;
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override
    {
        // Like a disabled control, a picture whose hot spots are off offers nothing to do.
        if (!isValid() || state().disabled)
            return {};
        return {pressAction()};
    }
    void doAction(const QString &actionName) override
    {
        if (actionName != pressAction() || !isValid())
            return;
        // Queued: the click may open a modal question, and the caller must get its answer first.
        QPointer<TmcHIDProductFrame> frame = FFrame;
        const int index = FIndex;
        // Both the context object and the lambda's own check skip the click if the frame is
        // destroyed before the queued call runs.
        QMetaObject::invokeMethod(
            frame.data(), [frame, index] { if (frame) frame->ClickHotSpot(index); }, Qt::QueuedConnection);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<TmcHIDProductFrame> FFrame;
    int FIndex;
};

class TProductFrameAccessible : public QAccessibleWidget {
public:
    explicit TProductFrameAccessible(TmcHIDProductFrame *frame)
        : QAccessibleWidget(frame, QAccessible::Client)
    {
    }
    ~TProductFrameAccessible() override
    {
        // An id of 0 marks a slot whose item was never made.
        for (QAccessible::Id id : FChildren)
            if (id)
                QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(Frame()->HotSpots().size()); }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Each item is made once and kept: assistive tools address it by its registered id.
        if (FChildren.size() < size_t(childCount()))
            FChildren.resize(size_t(childCount()), 0);
        QAccessible::Id &id = FChildren[size_t(index)];
        if (!id)
            id = QAccessible::registerAccessibleInterface(new THotSpotAccessible(Frame(), index));
        return QAccessible::accessibleInterface(id);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // A linear search, over made items only.
        for (size_t i = 0; i < FChildren.size(); ++i)
            if (FChildren[i] && QAccessible::accessibleInterface(FChildren[i]) == child)
                return int(i);
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Tools pass screen coordinates, which are mapped into the frame before hit testing.
        const int index = Frame()->HotSpotAt(Frame()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        // While the frame has focus, the focused hot spot is reported instead of the frame itself.
        if (Frame()->hasFocus() && Frame()->FocusedHotSpot() >= 0)
            return child(Frame()->FocusedHotSpot());
        return QAccessibleWidget::focusChild();
    }

private:
    TmcHIDProductFrame *Frame() const { return static_cast<TmcHIDProductFrame *>(widget()); }

    mutable std::vector<QAccessible::Id> FChildren;
};

QAccessibleInterface *FrameFactory(const QString &className, QObject *object)
{
    // The class name is compared first, and qobject_cast then confirms the object really is a
    // frame.
    if (className == QLatin1String(TmcHIDProductFrame::staticMetaObject.className()))
        if (auto *frame = qobject_cast<TmcHIDProductFrame *>(object))
            return new TProductFrameAccessible(frame);
    return nullptr;
}

} // namespace

void InstallProductFrameAccessibility()
{
    // The lambda runs once per process, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(FrameFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void NotifyHotSpotChecked(TmcHIDProductFrame *frame, int index)
{
    QAccessible::State changed;
    // The event names only the checked flag that changed, so tools read the new value back through
    // state().
    changed.checked = true;
    QAccessibleStateChangeEvent event(frame, changed);
    event.setChild(index);
    QAccessible::updateAccessibility(&event);
}

void NotifyHotSpotFocus(TmcHIDProductFrame *frame, int index)
{
    QAccessibleEvent event(frame, QAccessible::Focus);
    // The child index tells tools which hot spot inside the frame now has focus.
    event.setChild(index);
    QAccessible::updateAccessibility(&event);
}

} // namespace kesto::configurator
