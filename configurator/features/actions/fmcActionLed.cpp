/*
 * Edits an LED action: the LED, its colour and its blink rate. Before each load the LED list is
 * rebuilt from the product's count and descriptions and the colour list from eight names; loading
 * selects the action's values, and each change writes only the field of the control that sent it.
 */
#include "fmcActionLed.h"

#include "umcActionTexts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>

namespace kesto::configurator {

namespace {
constexpr int kLedColors = 8;
}

TfmActionLed::TfmActionLed(QWidget *Parent)
    : TmcActionFrame(QStringLiteral("fmActionLed"), QStringLiteral("Led Action"), Parent)
{
    QGroupBox *group = AddGroup(QStringLiteral("LED &Action Properties"), QStringLiteral("gbLed"));
    cbLedNumber = DropDownList(QStringLiteral("cbLedNumber"), {}, group);
    cbLedColor = DropDownList(QStringLiteral("cbLedColor"), {}, group);
    // The blink rate is a byte of the record.
    edBlinkRate = new QSpinBox(group);
    edBlinkRate->setObjectName(QStringLiteral("edBlinkRate"));
    edBlinkRate->setRange(0, 255);

    auto *grid = new QGridLayout(group);
    grid->addWidget(BuddyLabel(QStringLiteral("Led &Number:"), cbLedNumber), 0, 0);
    grid->addWidget(cbLedNumber, 0, 1);
    grid->addWidget(BuddyLabel(QStringLiteral("Led color:"), cbLedColor), 0, 2);
    grid->addWidget(cbLedColor, 0, 3);
    grid->addWidget(BuddyLabel(QStringLiteral("Blink rate:"), edBlinkRate), 0, 4);
    grid->addWidget(edBlinkRate, 0, 5);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(3, 1);

    // A choice counts when the user makes it; the blink rate at every change.
    BindChange(cbLedNumber, &QComboBox::activated);
    BindChange(cbLedColor, &QComboBox::activated);
    BindChange(edBlinkRate, &QSpinBox::valueChanged);
}

void TfmActionLed::PrepareForProduct(IkdProduct *Product)
{
    cbLedNumber->clear();
    // With a count of 3 the entries read 1 to 3 while their descriptions are read at 0 to 2, so an
    // entry's position is the LED index stored in the action.
    const LONG count = KitValue(Product, &IkdProduct::get_LedCount, "LedCount");
    for (LONG n = 1; n <= count; ++n) {
        BStr description;
        KitCheck(Product->get_LedDescription(n - 1, description.Put()), "LedDescription");
        cbLedNumber->addItem(QStringLiteral("%1 - %2").arg(n).arg(description.ToQString()));
    }
    cbLedColor->clear();
    for (int color = 0; color < kLedColors; ++color)
        cbLedColor->addItem(LedColorName(color));
}

void TfmActionLed::LoadFromAction()
{
    const int color = Field(&IkdAction::get_LedColor, "LedColor");
    // A colour past the listed ones selects no entry instead of a wrong one.
    cbLedColor->setCurrentIndex(color < cbLedColor->count() ? color : -1);
    // The spin box's valueChanged fires here too, but EditorChanged ignores it while Loading().
    edBlinkRate->setValue(Field(&IkdAction::get_LedBlinkRate, "LedBlinkRate"));
    cbLedNumber->setCurrentIndex(Field(&IkdAction::get_LedIndex, "LedIndex"));
}

void TfmActionLed::ApplyToAction(QObject *Sender)
{
    // A list left without a selection writes nothing; the sender picks the one field, so a change
    // to one control never rewrites the other two.
    if (Sender == cbLedColor && cbLedColor->currentIndex() >= 0)
        SetField(&IkdAction::put_LedColor, cbLedColor->currentIndex(), "LedColor");
    else if (Sender == cbLedNumber && cbLedNumber->currentIndex() >= 0)
        SetField(&IkdAction::put_LedIndex, cbLedNumber->currentIndex(), "LedIndex");
    else if (Sender == edBlinkRate)
        SetField(&IkdAction::put_LedBlinkRate, edBlinkRate->value(), "LedBlinkRate");
}

} // namespace kesto::configurator
