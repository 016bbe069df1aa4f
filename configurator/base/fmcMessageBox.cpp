/*
 * Routes message boxes through one function that either builds and runs a modal QMessageBox from a
 * request or returns an installed answerer's button without showing anything. The answerer lives
 * in a function-local static that answerer scopes swap in and out in stack order, so the innermost
 * live scope answers.
 */
#include "fmcMessageBox.h"

#include <QApplication>

namespace kesto::configurator {

namespace {

// Boxes are asked on the GUI thread only.
TMessageBoxAnswerer &answerer()
{
    static TMessageBoxAnswerer Installed;
    return Installed;
}

} // namespace

QMessageBox::StandardButton ShowMessageBox(const TMessageBoxRequest &Request)
{
    // An empty std::function tests false, so with no scope alive the real box is shown.
    if (answerer())
        return answerer()(Request);
    QMessageBox Box(Request.Icon, Request.Title, Request.Text, Request.Buttons, Request.Parent);
    if (!Request.ObjectName.isEmpty())
        Box.setObjectName(Request.ObjectName);
    if (Request.Default != QMessageBox::NoButton)
        Box.setDefaultButton(Request.Default);
    if (Request.Escape != QMessageBox::NoButton)
        Box.setEscapeButton(Request.Escape);
    if (Request.Format != Qt::AutoText)
        Box.setTextFormat(Request.Format);
    return QMessageBox::StandardButton(Box.exec());
}

// std::exchange installs the new answerer and keeps the one it replaced for the destructor; with
// scope A then B, B's end restores A and A's end restores the empty default.
TMessageBoxAnswererScope::TMessageBoxAnswererScope(TMessageBoxAnswerer Answerer)
    : FOuter(std::exchange(answerer(), std::move(Answerer)))
{
}

TMessageBoxAnswererScope::~TMessageBoxAnswererScope() { answerer() = std::move(FOuter); }

QString ErrorBoxText(const QString &Message) { return QStringLiteral("MyKestoMic Error Message:") + Message; }

void ShowErrorBox(const QString &Message)
{
    // Messages carry file names and device texts: never markup.
    ShowMessageBox({.Parent = QApplication::activeWindow(),
                    .Icon = QMessageBox::Critical,
                    .Title = QStringLiteral("MyKestoMic"),
                    .Text = ErrorBoxText(Message),
                    .Format = Qt::PlainText,
                    .ObjectName = QStringLiteral("ErrorBox")});
}

} // namespace kesto::configurator
