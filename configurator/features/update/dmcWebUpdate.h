// The notification-area icon of the update check, shown only while it announces a new
// version with a balloon; the program's own tray icon never shows one.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

namespace kesto::configurator {

// The balloon as the icon was last asked to show it.
struct TBalloon {
    QString Title;
    QString Text;
    QSystemTrayIcon::MessageIcon Icon = QSystemTrayIcon::NoIcon;
    int Timeout = 0;
};

class TdmWebUpdate : public QObject {
    Q_OBJECT
public:
    static constexpr char BalloonTitle[] = "MyKesto Software Update";
    static constexpr char BalloonText[] = "A new version of MyKesto Software is available online.\r\nClick here to update";
    // As the check passes it to the desktop. Desktops apply a display time of their own to
    // such a short value; the icon goes away after the shortest of those (below).
    static constexpr int BalloonTimeout = 30;
    // Qt tells a click on the balloon but not its end: the icon is hidden on the click, or
    // after the ten seconds a balloon stays up at least on the desktops that bound the time.
    static constexpr int BalloonShownAtLeast = 10000;

    explicit TdmWebUpdate(QObject *Parent = nullptr);

    QSystemTrayIcon *TDMTrayIcon() const { return FTrayIcon; }
    // Makes the icon visible and raises the update balloon on it.
    void ShowBalloon();
    const TBalloon &LastBalloon() const { return FLastBalloon; }

Q_SIGNALS:
    // The user clicked the balloon (the icon is hidden by then).
    void balloonClick();

private:
    void BalloonEnded();

    QSystemTrayIcon *FTrayIcon = nullptr;
    QTimer FHideTimer;
    TBalloon FLastBalloon;
};

} // namespace kesto::configurator
