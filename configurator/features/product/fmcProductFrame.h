// The device picture with clickable parts. One class serves every picture form: the picture
// class name picks the SVG drawing and the hot-spot table (umcHotSpots.h).
#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QSvgRenderer;

namespace kesto::configurator {

struct TPictureHotSpots;

struct THotSpot {            // one named shape on the picture
    QString Name;            // exact name from the hot-spot table ("button1", "usb0", ...)
    int ID = 0;
    QString Hint;            // exact hint; shown as tooltip and accessible description
    bool Selected = false;
    bool Down = false;
};

class TmcHIDProductFrame : public QWidget {
    Q_OBJECT
public:
    // The picture form of a PictureTable class name ("TfmAldor"); nullptr for an unknown one.
    static std::unique_ptr<TmcHIDProductFrame> Create(const QString &pictureClass);
    ~TmcHIDProductFrame() override;

    QString PictureClass() const;
    int PictureWidth() const;                 // width the product window gives its picture panel
    bool HotspotsEnabled() const;
    void SetHotspotsEnabled(bool value);
    THotSpot *GetHotSpot(int id);             // "button"+(id+1) by exact name, or nullptr
    const std::vector<THotSpot> &HotSpots() const;
    void SimulateButtonClick(int btnNo);
    // Selects/deselects hot spot `index` (in HotSpots()) as a click would, handlers included.
    void ClickHotSpot(int index);
    // Nothing selected or held down, without events: the picture's next product starts with no
    // object chosen.
    void ClearSelection();

    // Where hot spot `index` lies in widget coordinates (empty for a bad index or no shape).
    QPainterPath HotSpotShape(int index) const;
    // The hot spot under `pos` (widget coordinates), or -1.
    int HotSpotAt(const QPointF &pos) const;
    int HoveredHotSpot() const { return FHovered; }
    int FocusedHotSpot() const { return FFocused; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // FOnObjectSelect; fired only while hot spots are enabled.
    void objectSelect(kesto::configurator::TmcHIDProductFrame *sender, int objectType,
                      const QString &hint, bool selected, int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent *event) override;

private:
    TmcHIDProductFrame(const TPictureHotSpots &picture, QWidget *parent = nullptr);

    QTransform PictureTransform() const;      // SVG user units -> widget coordinates
    void SetHovered(int index);
    void SetFocused(int index);
    void SetSelected(int index, bool value);  // the others are deselected without events
    void HandleClick(int index);              // the picture's click handler
    void ObjectSelect(int objectType, int index, const THotSpot &hotSpot);

    const TPictureHotSpots &FPicture;
    std::unique_ptr<QSvgRenderer> FRenderer;
    std::vector<THotSpot> FHotSpots;
    std::vector<QPainterPath> FShapes;        // in SVG user units, parallel to FHotSpots
    bool FHotspotsEnabled = false;
    int FHovered = -1;
    int FFocused = -1;
    int FPressed = -1;
};

} // namespace kesto::configurator
