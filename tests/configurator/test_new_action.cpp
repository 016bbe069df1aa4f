/*
 * Tests the New Action choices and dialog. NewActionEvents, NewActionTypes and NewActionComplete
 * are checked from tables for each object type. TfmNewAction is then driven through its list
 * widgets and OK button, found by object name, after SetDevAction has loaded an action from an
 * ActionBed. ExecNewAction is run modally under RunWithModalSteps, whose steps act on the window
 * it shows. The results are read back from the action through the kit accessors.
 */
#include "ActionFrameBed.h"
#include "ModalSteps.h"
#include "fmcNewAction.h"
#include "umcConsts.h"
#include "umcNewActionChoices.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kesto;
using namespace kesto::configurator;
using namespace kesto::configurator::test;

namespace {

// One row per object type: the event texts NewActionEvents must give, in order, and the action
// type values NewActionTypes must give, in order; name becomes the test's suffix.
struct ChoicesCase {
    const char *name;
    int objectType;
    std::vector<const char *> events;
    std::vector<int> types;
};

class NewActionChoices : public ::testing::TestWithParam<ChoicesCase> {};

// The seven types expected for Button, Speaker, Led, System and UsbAudio; the Mic row lists these
// same seven plus at_DSP as an eighth.
const std::vector<int> kCommon{at_Keyboard, at_Mouse, at_Joystick, at_String, at_Led, at_Volume, at_Command};

// Events are compared by text only and types by value only, so a relabelled type still passes here
// and is caught by the name test below.
TEST_P(NewActionChoices, WhatEachObjectAllows)
{
    const ChoicesCase &c = GetParam();
    QStringList events;
    for (const TNewActionChoice &e : NewActionEvents(c.objectType))
        events << e.Text;
    QStringList expected;
    for (const char *e : c.events)
        expected << QString::fromUtf8(e);
    EXPECT_EQ(events, expected);
    std::vector<int> types;
    for (const TNewActionChoice &t : NewActionTypes(c.objectType)) {
        types.push_back(t.Value);
        // Each type must carry a label; its value is streamed so that a failure says which one.
        EXPECT_FALSE(t.Text.isEmpty()) << t.Value;
    }
    EXPECT_EQ(types, c.types);
}

// None, Barcode, Dsp and Free expect neither events nor types, and Led, System and UsbAudio take
// types but no events.
INSTANTIATE_TEST_SUITE_P(
    NewAction, NewActionChoices,
    ::testing::Values(
        ChoicesCase{"Button", ot_Button, {"Press", "Release", "Double click", "Click", "Hold", "Hold End"}, kCommon},
        ChoicesCase{"Mic",
                    ot_Mic,
                    {"Mic Mute", "Mic Unmute", "Plug", "Unplug"},
                    {at_Keyboard, at_Mouse, at_Joystick, at_String, at_Led, at_Volume, at_Command, at_DSP}},
        ChoicesCase{"Speaker", ot_Speaker, {"Plug", "Unplug", "Speaker event 22", "Speaker event 23"}, kCommon},
        ChoicesCase{"Led", ot_LED, {}, kCommon}, ChoicesCase{"System", ot_System, {}, kCommon},
        ChoicesCase{"UsbAudio", ot_USBAudio, {}, kCommon}, ChoicesCase{"None", ot_none, {}, {}},
        ChoicesCase{"Barcode", ot_Barcode, {}, {}}, ChoicesCase{"Dsp", ot_DSP, {}, {}}, ChoicesCase{"Free", ot_Free, {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Index 6 is the seventh entry: at_Command, which is labelled "Voice Command" rather than
// "Command"; front and back pin the first and the eighth (DSP) labels.
TEST(NewActionChoices, TypeNamesAreTheListsNames)
{
    std::vector<TNewActionChoice> mic = NewActionTypes(ot_Mic);
    EXPECT_EQ(mic.front(), (TNewActionChoice{at_Keyboard, QStringLiteral("Keyboard")}));
    EXPECT_EQ(mic.back(), (TNewActionChoice{at_DSP, QStringLiteral("DSP")}));
    EXPECT_EQ(mic.at(6), (TNewActionChoice{at_Command, QStringLiteral("Voice Command")}));
}

// type -1 stands for no type chosen; event says whether an event is chosen; complete is the
// expected answer.
struct CompleteCase {
    int type;
    bool event;
    bool complete;
};

// No type (-1) is never complete; Mouse needs an event; DSP and Wildcard complete without one;
// Command with an event completes.
TEST(NewActionChoices, OkNeedsATypeAndAnEventUnlessTheTypeRunsOnAll)
{
    for (const CompleteCase &c : {CompleteCase{-1, true, false}, CompleteCase{-1, false, false}, CompleteCase{at_Mouse, false, false},
                                  CompleteCase{at_Mouse, true, true}, CompleteCase{at_DSP, false, true},
                                  CompleteCase{at_Wildcard, false, true}, CompleteCase{at_Command, true, true}})
        EXPECT_EQ(NewActionComplete(c.type, c.event), c.complete) << c.type << " " << c.event;
}

// bed is declared first, so it is built before the dialog and destroyed after it.
class NewActionDialog : public ::testing::Test {
protected:
    ActionBed bed;
    TfmNewAction dialog;

    QListWidget *events() { return dialog.findChild<QListWidget *>(QStringLiteral("lbEvents")); }
    QListWidget *types() { return dialog.findChild<QListWidget *>(QStringLiteral("lbActions")); }
    QPushButton *ok() { return dialog.findChild<QPushButton *>(QStringLiteral("btOK")); }
    // ASSERT_EQ in a void helper only returns from choose, so the calling test goes on after a
    // failed match.
    void choose(QListWidget *list, const QString &text)
    {
        const auto found = list->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        list->setCurrentItem(found.front());
    }
};

TEST_F(NewActionDialog, NamesTheObjectAndPreselectsTheActionsValues)
{
    // The third argument numbers the object, which the title shows as "Button3".
    ActionPtr action = bed.Add(ot_Button, at_Mouse, 3);
    KitCheck(action->put_EventType(KDEV_CLICK), "");
    dialog.SetDevAction(action);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New action for Button3"));
    ASSERT_NE(events()->currentItem(), nullptr);
    EXPECT_EQ(events()->currentItem()->text(), QStringLiteral("Click"));
    EXPECT_EQ(types()->currentItem()->text(), QStringLiteral("Mouse"));
    EXPECT_TRUE(ok()->isEnabled());
    EXPECT_TRUE(ok()->isDefault());

    // Labels are matched by their text with the mnemonic ampersand, so the buddies are what let
    // Alt+E and Alt+A move focus to the two lists.
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (label->text() == QLatin1String("&Event")) {
            EXPECT_EQ(label->buddy(), events());
        }
        if (label->text() == QLatin1String("&Action")) {
            EXPECT_EQ(label->buddy(), types());
        }
    }
}

TEST_F(NewActionDialog, ObjectsWithoutEventsCannotTakeAnEventBoundAction)
{
    // Each pass reuses one dialog, so SetDevAction must reset both lists; 7 types is the size of
    // kCommon, and with no event to pick OK stays disabled even after choosing a type.
    for (int object : {ot_LED, ot_System, ot_USBAudio}) {
        SCOPED_TRACE(object);
        dialog.SetDevAction(bed.Add(object, at_None));
        EXPECT_EQ(events()->count(), 0);
        EXPECT_EQ(types()->count(), 7);
        EXPECT_FALSE(ok()->isEnabled());
        choose(types(), QStringLiteral("Led"));
        // Recomputes the OK state after the selection made by choose.
        dialog.UpdateActions();
        EXPECT_FALSE(ok()->isEnabled());
        // Confirm on an incomplete choice leaves the dialog Rejected.
        dialog.Confirm();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}

// DSP is complete without an event, and on OK the action's event is written as et_All.
TEST_F(NewActionDialog, DspOnTheMicrophoneNeedsNoEventAndRunsOnAll)
{
    ActionPtr action = bed.Add(ot_Mic, at_None);
    dialog.SetDevAction(action);
    EXPECT_EQ(events()->currentItem(), nullptr);
    EXPECT_FALSE(ok()->isEnabled());
    choose(types(), QStringLiteral("DSP"));
    EXPECT_TRUE(ok()->isEnabled());
    ok()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(KitValue(action.Get(), &IkdAction::get_ActionType, ""), at_DSP);
    EXPECT_EQ(KitValue(action.Get(), &IkdAction::get_EventType, ""), et_All);
}

TEST_F(NewActionDialog, OkWritesTheChosenTypeAndEvent)
{
    ActionPtr action = bed.Add(ot_Speaker, at_None);
    dialog.SetDevAction(action);
    // The event text maps to event value 23; OK stays disabled until a type is also chosen.
    choose(events(), QStringLiteral("Speaker event 23"));
    EXPECT_FALSE(ok()->isEnabled());
    choose(types(), QStringLiteral("Volume"));
    ASSERT_TRUE(ok()->isEnabled());
    ok()->click();
    EXPECT_EQ(KitValue(action.Get(), &IkdAction::get_ActionType, ""), at_Volume);
    EXPECT_EQ(KitValue(action.Get(), &IkdAction::get_EventType, ""), 23);
}

// The first step returns whether the dialog is still visible after a double click on Keyboard with
// no event chosen; the second picks Hold and double-clicks it, which accepts with Keyboard kept
// from the first step.
TEST(NewActionExec, ADoubleClickPressesOkOnlyWhenItIsEnabled)
{
    ActionBed bed;
    ActionPtr action = bed.Add(ot_Button, at_None, 1);
    QWidget owner;
    bool accepted = false;
    const size_t steps = RunWithModalSteps([&] { accepted = ExecNewAction(&owner, action); },
                                           {[](QWidget *window) {
                                                auto *types = window->findChild<QListWidget *>(QStringLiteral("lbActions"));
                                                // Row 0 is Keyboard, the first entry of
                                                // NewActionTypes.
                                                QListWidgetItem *keyboard = types->item(0);
                                                types->setCurrentItem(keyboard);
                                                // No event yet: the double click does nothing.
                                                Q_EMIT types->itemDoubleClicked(keyboard);
                                                return window->isVisible();
                                            },
                                            [](QWidget *window) {
                                                auto *events = window->findChild<QListWidget *>(QStringLiteral("lbEvents"));
                                                QListWidgetItem *hold = events->findItems(QStringLiteral("Hold"), Qt::MatchExactly).front();
                                                events->setCurrentItem(hold);
                                                Q_EMIT events->itemDoubleClicked(hold);
                                                return true;
                                            }});
    EXPECT_EQ(steps, 2u);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(KitValue(action.Get(), &IkdAction::get_ActionType, ""), at_Keyboard);
    EXPECT_EQ(KitValue(action.Get(), &IkdAction::get_EventType, ""), et_Hold);
}

// accepted starts true, so a false result can only come from ExecNewAction; the AsString snapshot
// shows that choosing row 1 and then cancelling writes nothing.
TEST(NewActionExec, CancelLeavesTheActionAsItWas)
{
    ActionBed bed;
    ActionPtr action = bed.Add(ot_Button, at_None, 1);
    const QString before = AsString(action);
    bool accepted = true;
    RunWithModalSteps([&] { accepted = ExecNewAction(nullptr, action); }, {[](QWidget *window) {
                          auto *types = window->findChild<QListWidget *>(QStringLiteral("lbActions"));
                          types->setCurrentRow(1);
                          window->findChild<QPushButton *>(QStringLiteral("btCancel"))->click();
                          return true;
                      }});
    EXPECT_FALSE(accepted);
    EXPECT_EQ(AsString(action), before);
}

} // namespace
