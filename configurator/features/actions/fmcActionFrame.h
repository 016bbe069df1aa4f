// The common base of the action type editors: the frame in the action editor's lower panel
// that shows one action's fields and writes every edit into the action at once.
#pragma once

#include "umcExceptionHandler.h"
#include "umcKitClient.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;


namespace kesto::configurator {

class TfmHelp;

// Controls the editors share: a label naming its buddy (a screen reader reads the label as
// the control's name), and a drop-down list that cannot be typed into.
QLabel *BuddyLabel(const QString &Text, QWidget *Buddy, const QString &Name = QString());
QComboBox *DropDownList(const QString &Name, const QStringList &Items, QWidget *Parent);

class TmcActionFrame : public QWidget {
    Q_OBJECT
public:
    // FormName is the frame's object name and its help.dat section ("fmActionKeyboard");
    // Caption its window title ("Keyboard Action"), which the help panel's caption follows.
    TmcActionFrame(const QString &FormName, const QString &Caption, QWidget *Parent = nullptr);

    // Keeps both, then, while Loading(), fills the product's lists and shows the action's
    // values (Loading() ends also when that throws). Kit errors are thrown.
    void SetAction(const ProductPtr &Product, const ActionPtr &Action);
    IkdProduct *Product() const { return FProduct.Get(); }
    IkdAction *Action() const { return FAction.Get(); }
    bool Loading() const { return FLoading; }

    // The change handler every editable control is bound to: unless loading (or already
    // applying a change), writes the control into the action and reports modified only when
    // the action's AsString text changed. Kit errors are thrown.
    void EditorChanged(QObject *Sender);

    // Visibility and enabled states that follow the action; runs whenever the event loop
    // goes idle, and tests call it directly.
    virtual void UpdateActions() {}

    TfmHelp *HelpPanel() const { return FHelp; }

Q_SIGNALS:
    void modified(kesto::configurator::TmcActionFrame *Frame);

protected:
    // Writes Sender's value (or every control's, where the editor ignores Sender).
    virtual void ApplyToAction(QObject *Sender) { Q_UNUSED(Sender); }
    virtual void LoadFromAction() {}
    virtual void PrepareForProduct(IkdProduct *Product) { Q_UNUSED(Product); }

    // The area above the help panel where a frame puts its controls (it has no layout yet).
    QWidget *ControlArea() const { return FControls; }
    // A group box titled Title, filling the control area's width (the area gets a layout).
    QGroupBox *AddGroup(const QString &Title, const QString &Name);

    // One field of the action through the kit; kit errors are thrown.
    template <class T>
    T Field(HRESULT (IkdAction::*Getter)(T *), const char *Member) const
    {
        return KitValue(FAction.Get(), Getter, Member);
    }
    template <class T, class V>
    void SetField(HRESULT (IkdAction::*Setter)(T), V Value, const char *Member)
    {
        KitCheck((FAction.Get()->*Setter)(static_cast<T>(Value)), Member);
    }

    // Binds a control's change signal to EditorChanged(control); an exception goes to the
    // application's handler at the slot.
    template <class Sender, class Signal>
    void BindChange(Sender *Control, Signal Changed)
    {
        connect(Control, Changed, this, HandlingExceptions([this, Control] { EditorChanged(Control); }));
    }

private:
    ProductPtr FProduct;
    ActionPtr FAction;
    bool FLoading = false;
    bool FApplying = false;
    QWidget *FControls;
    TfmHelp *FHelp;
};

} // namespace kesto::configurator
