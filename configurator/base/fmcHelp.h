// The help panel the configuration windows place inside themselves: a group box captioned
// "<window caption> Help" with the window's short help text from help.dat (or built in)
// and a small help picture at its lower left.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QGroupBox;
class QLabel;

namespace kesto::configurator {

class TfmHelp : public QWidget {
    Q_OBJECT
public:
    // A help panel for Form, whose help.dat section is FormName ("fmProductProps"):
    // - it is made a child of Container (Form when null) and added to the container's layout,
    //   filling it (a container without a layout gets a vertical one without margins);
    // - the group box reads Form's windowTitle + " Help" and follows later title changes;
    // - help.dat is read from HelpFolder (DefaultFolder() unless given).
    // The container owns the panel; the returned pointer is for callers that want to keep it.
    static TfmHelp *PlugIn(QWidget *Form, const QString &FormName, QWidget *Container = nullptr,
                           const QString &HelpFolder = DefaultFolder());
    // The same with a fixed caption ("<Caption> Help") instead of Form's title.
    static TfmHelp *PlugIn(QWidget *Form, const QString &FormName, const QString &FormCaption);

    TfmHelp(QWidget *Form, const QString &FormName, const QString &HelpFolder = DefaultFolder(),
            QWidget *Parent = nullptr);

    // Where help.dat ships: the program's folder, or the installed data folder when the
    // program's folder has none.
    static QString DefaultFolder();

    QWidget *OwnerForm() const { return FOwnerForm; }
    QString FormName() const { return FFormName; }
    // Sets the caption from Caption ("%s Help") and stops following the owner's title.
    void SetCaption(const QString &Caption);
    // Loads the text again (help.dat may have been edited).
    void LoadText();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    QPointer<QWidget> FOwnerForm;
    QString FFormName;
    QString FHelpFolder;
    bool FFollowTitle = true;
    QGroupBox *gbHelp = nullptr;
    QLabel *lbHelp = nullptr;
};

} // namespace kesto::configurator
