/*
 * Builds the mouse action's editor: a button list and three movement spin boxes in one row of a
 * group box, each control bound to change notification. Loading copies the action's button and X,
 * Y and Z fields into the controls. A change writes back only the field of the widget that sent
 * it.
 */
#include "fmcActionMouse.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>

namespace kesto::configurator {

namespace {

// The movement values are unsigned bytes in the record: a larger number would be stored cut
// to its low 8 bits and read back as another value.
QSpinBox *movementEdit(const QString &Name, QWidget *Parent)
{
    auto *edit = new QSpinBox(Parent);
    edit->setObjectName(Name);
    // setValue clamps to this range, so a loaded value outside 0–255 shows as the nearest end.
    edit->setRange(0, 255);
    return edit;
}

} // namespace

TfmActionMouse::TfmActionMouse(QWidget *Parent)
    : TmcActionFrame(QStringLiteral("fmActionMouse"), QStringLiteral("Mouse Action"), Parent)
{
    QGroupBox *group = AddGroup(QStringLiteral("&Mouse Action"), QStringLiteral("gbMouse"));
    // The list index is the stored button number: None 0, Left 1, Center 2, Right 3. Loading and
    // applying both use the index directly.
    cbButton = DropDownList(QStringLiteral("cbButton"),
                            {QStringLiteral("None"), QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")},
                            group);
    seX = movementEdit(QStringLiteral("seX"), group);
    seY = movementEdit(QStringLiteral("seY"), group);
    seZ = movementEdit(QStringLiteral("seZ"), group);

    auto *grid = new QGridLayout(group);
    grid->addWidget(BuddyLabel(QStringLiteral("&Button:"), cbButton), 0, 0);
    grid->addWidget(cbButton, 0, 1);
    // Label and edit pairs start at column 2: X takes columns 2–3, Y 4–5 and Z 6–7. The stretch
    // therefore lands on column 8 and keeps the controls packed to the left.
    int column = 2;
    for (auto [text, edit] : {std::pair{"X:", seX}, std::pair{"Y:", seY}, std::pair{"Z:", seZ}}) {
        grid->addWidget(BuddyLabel(QString::fromLatin1(text), edit), 0, column++, Qt::AlignRight);
        grid->addWidget(edit, 0, column++);
    }
    grid->setColumnStretch(column, 1);

    BindChange(cbButton, &QComboBox::currentIndexChanged);
    for (QSpinBox *edit : {seX, seY, seZ})
        BindChange(edit, &QSpinBox::valueChanged);
}

void TfmActionMouse::ApplyToAction(QObject *Sender)
{
    // The index check skips the write while the list has no current entry (index -1), such as
    // after loading a button value the list has no entry for.
    if (Sender == cbButton && cbButton->currentIndex() >= 0)
        SetField(&IkdAction::put_MouseButton, cbButton->currentIndex(), "MouseButton");
    else if (Sender == seX)
        SetField(&IkdAction::put_MouseX, seX->value(), "MouseX");
    else if (Sender == seY)
        SetField(&IkdAction::put_MouseY, seY->value(), "MouseY");
    else if (Sender == seZ)
        SetField(&IkdAction::put_MouseZ, seZ->value(), "MouseZ");
}

void TfmActionMouse::LoadFromAction()
{
    cbButton->setCurrentIndex(Field(&IkdAction::get_MouseButton, "MouseButton"));
    seX->setValue(Field(&IkdAction::get_MouseX, "MouseX"));
    seY->setValue(Field(&IkdAction::get_MouseY, "MouseY"));
    seZ->setValue(Field(&IkdAction::get_MouseZ, "MouseZ"));
}

} // namespace kesto::configurator
