/*
 * Builds one tab each for the microphone and the speaker, each with an action list and a group
 * offering either a step in 0.5 dB units or a level in percent. UpdateTab decides from the chosen
 * action which option is enabled, checked and visible. ApplyToAction calls it first, then writes
 * each shown tab's action plus a step or a level; the step or level is written only when its
 * option is enabled and checked, and 0 otherwise. The speaker tab is shown only when the product
 * reports a speaker, and every speaker read and write is skipped while it is hidden.
 */
#include "fmcActionVolume.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kesto::configurator {

namespace {
// Indexes into the action list built in MakeTab: "None" is first and "Set volume level" is fifth.
constexpr int kNone = 0;
constexpr int kSetLevel = 4;
} // namespace

TfmActionVolume::TfmActionVolume(QWidget *Parent)
    : TmcActionFrame(QStringLiteral("fmActionVolume"), QStringLiteral("Volume Action"), Parent)
{
    QGroupBox *group = AddGroup(QStringLiteral("Volume Action"), QStringLiteral("gbVolume"));
    pcVolume = new QTabWidget(group);
    pcVolume->setObjectName(QStringLiteral("pcVolume"));
    // MakeTab parents each page to pcVolume, so the tab widget must exist before either tab is
    // made.
    FMic = MakeTab(QStringLiteral("Mic"));
    FSpeaker = MakeTab(QStringLiteral("Speaker"));
    pcVolume->addTab(FMic.Page, QStringLiteral("Microphone"));
    pcVolume->addTab(FSpeaker.Page, QStringLiteral("Speaker"));
    auto *layout = new QVBoxLayout(group);
    layout->setContentsMargins(4, 2, 4, 4);
    layout->addWidget(pcVolume);
    BindTab(FMic);
    BindTab(FSpeaker);
}

TfmActionVolume::TVolumeTab TfmActionVolume::MakeTab(const QString &Prefix)
{
    TVolumeTab tab;
    tab.Page = new QWidget(pcVolume);
    tab.Page->setObjectName(QStringLiteral("ts") + Prefix);
    tab.Action = DropDownList(QStringLiteral("cb%1Action").arg(Prefix),
                              {QStringLiteral("None"), QStringLiteral("Mute"), QStringLiteral("Unmute"),
                               QStringLiteral("Toggle mute/unmute"), QStringLiteral("Set volume level")},
                              tab.Page);
    tab.Change = new QGroupBox(QStringLiteral("Volume change "), tab.Page);
    tab.Change->setObjectName(QStringLiteral("gb%1Change").arg(Prefix));
    tab.ByStep = new QRadioButton(QStringLiteral("Increase/decrease by"), tab.Change);
    tab.ByStep->setObjectName(QStringLiteral("rb%1Step").arg(Prefix));
    tab.Step = new QSpinBox(tab.Change);
    tab.Step->setObjectName(QStringLiteral("se%1Step").arg(Prefix));
    // The step is signed, so one field covers both increase and decrease; at 0.5 dB per unit, ±255
    // spans ±127.5 dB.
    tab.Step->setRange(-255, 255);
    tab.Step->setAccessibleName(tab.ByStep->text());
    tab.StepUnit = new QLabel(QStringLiteral("0.5 dB"), tab.Change);
    tab.StepUnit->setObjectName(QStringLiteral("lb%1StepUnit").arg(Prefix));
    tab.ToLevel = new QRadioButton(QStringLiteral("Set volume to"), tab.Change);
    tab.ToLevel->setObjectName(QStringLiteral("rb%1Level").arg(Prefix));
    tab.Level = new QSpinBox(tab.Change);
    tab.Level->setObjectName(QStringLiteral("se%1Level").arg(Prefix));
    tab.Level->setRange(0, 100);
    tab.Level->setAccessibleName(tab.ToLevel->text());
    tab.LevelUnit = new QLabel(QStringLiteral("%"), tab.Change);
    tab.LevelUnit->setObjectName(QStringLiteral("lb%1LevelUnit").arg(Prefix));
    // A hidden part keeps its place, so the tab keeps its height and nothing jumps when it appears.
    for (QWidget *w : {static_cast<QWidget *>(tab.Change), static_cast<QWidget *>(tab.Step),
                       static_cast<QWidget *>(tab.StepUnit), static_cast<QWidget *>(tab.Level),
                       static_cast<QWidget *>(tab.LevelUnit)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }

    // Tight rows: with the help below, the lower panel has little height to spare.
    auto *change = new QGridLayout(tab.Change);
    change->setContentsMargins(6, 0, 6, 2);
    change->setVerticalSpacing(0);
    change->addWidget(tab.ByStep, 0, 0);
    change->addWidget(tab.Step, 0, 1);
    change->addWidget(tab.StepUnit, 0, 2);
    change->addWidget(tab.ToLevel, 1, 0);
    change->addWidget(tab.Level, 1, 1);
    change->addWidget(tab.LevelUnit, 1, 2);
    change->setColumnStretch(3, 1);

    auto *page = new QGridLayout(tab.Page);
    page->setContentsMargins(4, 2, 4, 2);
    // The label above its list: beside it, the row is wider than the panel at the window's
    // default size.
    page->addWidget(BuddyLabel(QStringLiteral("Action:"), tab.Action), 0, 0);
    page->addWidget(tab.Action, 1, 0, Qt::AlignTop);
    // The change group spans rows 0–2, and row 2 takes the spare height, so the action list stays
    // just under its label.
    page->addWidget(tab.Change, 0, 1, 3, 1);
    page->setColumnStretch(1, 1);
    page->setRowStretch(2, 1);
    return tab;
}

void TfmActionVolume::BindTab(const TVolumeTab &Tab)
{
    BindChange(Tab.Action, &QComboBox::currentIndexChanged);
    BindChange(Tab.ByStep, &QRadioButton::toggled);
    BindChange(Tab.ToLevel, &QRadioButton::toggled);
    BindChange(Tab.Step, &QSpinBox::valueChanged);
    BindChange(Tab.Level, &QSpinBox::valueChanged);
}

// Index 1 is the speaker tab because it is added second.
bool TfmActionVolume::SpeakerShown() const { return pcVolume->isTabVisible(1); }

void TfmActionVolume::ResetTab(const TVolumeTab &Tab)
{
    Tab.Action->setCurrentIndex(kNone);
    // Only the action and the radio choice are reset; the step and level values stay as they were.
    Tab.ByStep->setChecked(true);
}

// "Set volume level" takes a level; "None" (the device's volume steps) takes a step, and so
// does a mute action that was stored with one, so that no stored step is hidden or lost.
void TfmActionVolume::UpdateTab(const TVolumeTab &Tab)
{
    const int action = Tab.Action->currentIndex();
    const bool setLevel = action == kSetLevel;
    // An index of -1 (no entry) is neither set-level nor stepped, so both options end up disabled
    // and both editors hidden.
    const bool stepped = !setLevel && action >= 0;
    Tab.ToLevel->setEnabled(setLevel);
    Tab.ByStep->setEnabled(stepped);
    if (setLevel)
        Tab.ToLevel->setChecked(true);
    else if (stepped)
        Tab.ByStep->setChecked(true);
    // Example: Mute with a stored step of 0 hides the group, while Mute with a step of 4 shows it
    // with the step editor, so that value can still be seen and changed.
    Tab.Change->setVisible(setLevel || action == kNone || (stepped && Tab.Step->value() != 0));
    // Reading the enabled and checked state back, rather than reusing setLevel, also covers index
    // -1, where no option was checked anew.
    const bool level = Tab.ToLevel->isEnabled() && Tab.ToLevel->isChecked();
    const bool step = Tab.ByStep->isEnabled() && Tab.ByStep->isChecked();
    Tab.Level->setVisible(level);
    Tab.LevelUnit->setVisible(level);
    Tab.Step->setVisible(step);
    Tab.StepUnit->setVisible(step);
}

void TfmActionVolume::UpdateActions()
{
    UpdateTab(FMic);
    if (SpeakerShown())
        UpdateTab(FSpeaker);
}

void TfmActionVolume::PrepareForProduct(IkdProduct *Product)
{
    ResetTab(FMic);
    const bool speaker = KitBool(Product, &IkdProduct::get_HasSpeaker, "HasSpeaker");
    // Without a speaker the tab is hidden and its controls are left untouched; they are neither
    // reset, loaded nor written.
    pcVolume->setTabVisible(1, speaker);
    if (speaker)
        ResetTab(FSpeaker);
}

void TfmActionVolume::LoadFromAction()
{
    FMic.Action->setCurrentIndex(Field(&IkdAction::get_VolMicAction, "VolMicAction"));
    FMic.Step->setValue(Field(&IkdAction::get_VolMicIncrement, "VolMicIncrement"));
    FMic.Level->setValue(Field(&IkdAction::get_VolMicLevel, "VolMicLevel"));
    if (SpeakerShown()) {
        FSpeaker.Action->setCurrentIndex(Field(&IkdAction::get_VolSpeakerAction, "VolSpeakerAction"));
        FSpeaker.Step->setValue(Field(&IkdAction::get_VolSpeakerIncrement, "VolSpeakerIncrement"));
        FSpeaker.Level->setValue(Field(&IkdAction::get_VolSpeakerLevel, "VolSpeakerLevel"));
    }
    // Loading sets the list index before the radios are adjusted, so the options must be brought
    // into line once the values are in.
    UpdateActions();
}

void TfmActionVolume::ApplyToAction(QObject *Sender)
{
    Q_UNUSED(Sender);
    // The option that counts follows the chosen action at once, not at the next idle moment.
    UpdateActions();
    // A disabled or unchecked option writes 0. Example: switching from "Set volume level" at 50 to
    // Mute stores level 0.
    const auto step = [](const TVolumeTab &t) { return t.ByStep->isEnabled() && t.ByStep->isChecked() ? t.Step->value() : 0; };
    const auto level = [](const TVolumeTab &t) { return t.ToLevel->isEnabled() && t.ToLevel->isChecked() ? t.Level->value() : 0; };
    // The action field is left unchanged while the list has no current entry.
    if (FMic.Action->currentIndex() >= 0)
        SetField(&IkdAction::put_VolMicAction, FMic.Action->currentIndex(), "VolMicAction");
    SetField(&IkdAction::put_VolMicIncrement, step(FMic), "VolMicIncrement");
    SetField(&IkdAction::put_VolMicLevel, level(FMic), "VolMicLevel");
    if (!SpeakerShown())
        return;
    if (FSpeaker.Action->currentIndex() >= 0)
        SetField(&IkdAction::put_VolSpeakerAction, FSpeaker.Action->currentIndex(), "VolSpeakerAction");
    SetField(&IkdAction::put_VolSpeakerIncrement, step(FSpeaker), "VolSpeakerIncrement");
    SetField(&IkdAction::put_VolSpeakerLevel, level(FSpeaker), "VolSpeakerLevel");
}

} // namespace kesto::configurator
