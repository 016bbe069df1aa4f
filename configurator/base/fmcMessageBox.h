// Every message box of the program is asked through here. Tests install an answerer that
// receives what the box would show and returns the button pressed, so no box is shown.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

namespace kesto::configurator {

struct TMessageBoxRequest {
    QWidget *Parent = nullptr;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QString Title = {};
    QString Text = {};
    QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
    // NoButton leaves the choice to Qt when the box is shown.
    QMessageBox::StandardButton Default = QMessageBox::NoButton;
    QMessageBox::StandardButton Escape = QMessageBox::NoButton;
    Qt::TextFormat Format = Qt::AutoText;
    QString ObjectName = {};
};

using TMessageBoxAnswerer = std::function<QMessageBox::StandardButton(const TMessageBoxRequest &)>;

// Shows the box modally and returns the button pressed, as QMessageBox::exec does; with an
// answerer installed, returns its answer instead.
QMessageBox::StandardButton ShowMessageBox(const TMessageBoxRequest &Request);

// While it lives, boxes go to Answerer instead of the screen. Scopes nest: the outer
// answerer comes back when an inner scope ends.
class TMessageBoxAnswererScope {
public:
    explicit TMessageBoxAnswererScope(TMessageBoxAnswerer Answerer);
    ~TMessageBoxAnswererScope();
    TMessageBoxAnswererScope(const TMessageBoxAnswererScope &) = delete;
    TMessageBoxAnswererScope &operator=(const TMessageBoxAnswererScope &) = delete;

private:
    TMessageBoxAnswerer FOuter;
};

// The application-wide error box: the message after "MyKestoMic Error Message:", never
// read as markup, over the active window.
QString ErrorBoxText(const QString &Message);
void ShowErrorBox(const QString &Message);

} // namespace kesto::configurator
