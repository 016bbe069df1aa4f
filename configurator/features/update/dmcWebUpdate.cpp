/*
 * Owns a tray icon that is visible only while the update balloon is up. ShowBalloon records the
 * balloon in FLastBalloon, shows the icon, raises the message and starts a single-shot timer.
 * BalloonEnded, reached from that timer or from a click on the balloon, stops the timer and hides
 * the icon again.
 */
#include "dmcWebUpdate.h"

#include <QGuiApplication>
#include <QIcon>

namespace kesto::configurator {

TdmWebUpdate::TdmWebUpdate(QObject *Parent) : QObject(Parent)
{
    setObjectName(QStringLiteral("dmWebUpdate"));
    FTrayIcon = new QSystemTrayIcon(QGuiApplication::windowIcon(), this);
    FTrayIcon->setObjectName(QStringLiteral("TDMTrayIcon"));
    FHideTimer.setSingleShot(true);
    FHideTimer.setInterval(BalloonShownAtLeast);
    connect(&FHideTimer, &QTimer::timeout, this, &TdmWebUpdate::BalloonEnded);
    connect(FTrayIcon, &QSystemTrayIcon::messageClicked, this, [this] {
        BalloonEnded();
        Q_EMIT balloonClick();
    });
}

void TdmWebUpdate::ShowBalloon()
{
    FLastBalloon = {QLatin1String(BalloonTitle), QLatin1String(BalloonText), QSystemTrayIcon::Information, BalloonTimeout};
    // An icon without a picture is filled from the application's window icon, read again at this
    // point.
    if (FTrayIcon->icon().isNull())
        FTrayIcon->setIcon(QGuiApplication::windowIcon());
    FTrayIcon->show();
    FTrayIcon->showMessage(FLastBalloon.Title, FLastBalloon.Text, FLastBalloon.Icon, FLastBalloon.Timeout);
    // start() restarts a running timer, so a second balloon gets the full time again.
    FHideTimer.start();
}

void TdmWebUpdate::BalloonEnded()
{
    FHideTimer.stop();
    FTrayIcon->hide();
}

} // namespace kesto::configurator
