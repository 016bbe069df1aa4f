// A popup menu with a narrow vertical band along its left edge that carries a caption,
// read from bottom to top. The items keep their usual look to the right of the band.
#pragma once

#include <QMenu>
#include <QString>

namespace kesto::configurator {

class TSideBarMenu : public QMenu {
    Q_OBJECT
public:
    static constexpr int BandWidth = 22;

    explicit TSideBarMenu(const QString &SideBarText, QWidget *Parent = nullptr);

    QString SideBarText() const { return FSideBarText; }
    // Where the band is drawn, in the menu's coordinates.
    QRect SideBarRect() const;

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    QString FSideBarText;
};

} // namespace kesto::configurator
