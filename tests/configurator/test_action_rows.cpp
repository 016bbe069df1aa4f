/*
 * Tests that turn a simulated kit's actions list into display rows: ReadActionRows keeps the
 * actions of one object and index, ActionListCaption builds the list's heading, and
 * TmcActionRowsModel shows rows as a table. The fixture fills the list with six actions on
 * buttons, an LED and a microphone. Expected rows are built with RowOf from those same kit
 * actions, so the tests compare against the kit's own texts rather than fixed strings. The lists
 * are filled with KDOB_ codes but queried with ot_ codes, so each case also checks that the two
 * kinds of code are matched.
 */
#include "umcActionRows.h"

#include "SimKitObjects.h"
#include "umcConsts.h"

#include <gtest/gtest.h>

using namespace kesto;
using namespace kesto::configurator;
using namespace kesto::configurator::test;

namespace {

// One action to add: its object kind and index, the event that fires it and the action type.
struct NewAction {
    KDOBJECTTYPE object;
    LONG index;
    KDEVENTTYPE event;
    KDACTIONTYPE type;
};

// A list with actions of several objects; returns the actions in list order.
std::vector<ComPtr<IkdAction>> Fill(IkdActions *list, const std::vector<NewAction> &actions)
{
    std::vector<ComPtr<IkdAction>> made;
    for (const NewAction &a : actions) {
        ComPtr<IkdAction> action;
        // Add attaches the action to the list first and its properties are set afterwards, so the
        // list holds the actions in the order of the vector, and the returned vector uses the same
        // positions.
        KitCheck(list->Add(a.object, action.Put()), "Add");
        KitCheck(action->put_ObjectIndex(a.index), "ObjectIndex");
        KitCheck(action->put_EventType(a.event), "EventType");
        KitCheck(action->put_ActionType(a.type), "ActionType");
        made.push_back(action);
    }
    return made;
}

// The row one action should give: its event and action descriptions and detail as text, and its
// UID, each read through the kit's getter.
TActionRow RowOf(IkdAction *action)
{
    return {KitText(action, &IkdAction::get_EventDesc, ""), KitText(action, &IkdAction::get_ActionDesc, ""),
            KitText(action, &IkdAction::get_ActionDetail, ""), KitValue(action, &IkdAction::get_UID, "")};
}

class ActionRows : public ::testing::Test {
protected:
    SimKitObjects kit;
    ActionsPtr list = kit.CreateActions();
    // Button 1 has two actions, at positions 1 and 3, with LED 1 between them, so a filter must
    // skip another object with the same index. Button 10 checks an index past the single digits.
    std::vector<ComPtr<IkdAction>> actions = Fill(list.Get(), {
        {KDOB_BUTTON, 0, KDEV_PRESS, KDAC_KEYBOARD},
        {KDOB_BUTTON, 1, KDEV_PRESS, KDAC_MOUSE},
        {KDOB_LED, 1, KDEV_INIT, KDAC_LED},
        {KDOB_BUTTON, 1, KDEV_RELEASE, KDAC_STRING},
        {KDOB_MIC, 0, KDEV_MUTE, KDAC_VOLUME},
        {KDOB_BUTTON, 10, KDEV_HOLD, KDAC_COMMAND},
    });
};

TEST_F(ActionRows, ListTheChosenObjectsActionsInListOrder)
{
    struct Case {
        int object;
        int index;
        std::vector<std::size_t> expected;   // positions in the list
    };
    // Examples: Button 1 gives positions {1, 3} in list order; LED 0 gives nothing because only
    // LED 1 has an action; ot_none gives nothing for index 0, although buttons and the microphone
    // have actions at index 0.
    const std::vector<Case> cases{
        {ot_Button, 1, {1, 3}},
        {ot_Button, 0, {0}},
        {ot_Button, 10, {5}},
        {ot_LED, 1, {2}},
        {ot_LED, 0, {}},
        {ot_Mic, 0, {4}},
        {ot_Speaker, 0, {}},
        {ot_none, -1, {}},
        {ot_none, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "object " << c.object << " index " << c.index);
        std::vector<TActionRow> expected;
        // An empty position list gives an empty expected vector.
        for (std::size_t position : c.expected)
            expected.push_back(RowOf(actions[position].Get()));
        EXPECT_EQ(ReadActionRows(list.Get(), c.object, c.index), expected);
    }
}

TEST_F(ActionRows, RowsCarryTheKitsTexts)
{
    const auto rows = ReadActionRows(list.Get(), ot_Button, 1);
    ASSERT_EQ(rows.size(), 2u);
    // Different events and action types give different texts; none is empty.
    EXPECT_NE(rows[0].Event, rows[1].Event);
    EXPECT_NE(rows[0].Action, rows[1].Action);
    EXPECT_NE(rows[0].UID, rows[1].UID);
    for (const TActionRow &row : rows) {
        EXPECT_FALSE(row.Event.isEmpty());
        EXPECT_FALSE(row.Action.isEmpty());
    }
}

TEST(ActionRowsNoList, NoListGivesNoRows)
{
    // A null list gives an empty vector, not a failure.
    EXPECT_TRUE(ReadActionRows(nullptr, ot_Button, 0).empty());
}

TEST(ActionListCaption, NamesTheObjectOnlyWithAHintAndAnObject)
{
    struct Case {
        int object;
        const char *hint;
        const char *caption;
    };
    // With an object and a non-empty hint, the caption is "&Actions for " plus the hint unchanged,
    // trailing space included; ot_System with an empty hint, or ot_none with any hint, gives
    // "&Action List". The "&" marks Qt's mnemonic letter.
    const std::vector<Case> cases{
        {ot_Button, "Button 2, Left Middle button", "&Actions for Button 2, Left Middle button"},
        {ot_LED, "Light on Quillon body ", "&Actions for Light on Quillon body "},
        {ot_System, "", "&Action List"},
        {ot_none, "Microphone", "&Action List"},
        {ot_none, "", "&Action List"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ActionListCaption(c.object, QString::fromLatin1(c.hint)), QString::fromLatin1(c.caption)) << c.hint;
}

TEST(ActionRowsModel, ThreeColumnsWithTheRowTexts)
{
    // A new model has no rows but still has its three headings.
    TmcActionRowsModel model;
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 3);
    const QStringList headings{QStringLiteral("Event"), QStringLiteral("Action"), QStringLiteral("Detail")};
    for (int column = 0; column < 3; ++column)
        EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), headings[column]);

    const std::vector<TActionRow> rows{
        {QStringLiteral("Press"), QStringLiteral("Keyboard"), QStringLiteral("Ctrl+C"), 4},
        {QStringLiteral("Release"), QStringLiteral("String"), QStringLiteral("hello"), 9},
    };
    // The UID is the row's fourth value; it is kept in Rows() but has no column of its own.
    model.SetRows(rows);
    ASSERT_EQ(model.rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(model.data(model.index(row, 0)).toString(), rows[row].Event);
        EXPECT_EQ(model.data(model.index(row, 1)).toString(), rows[row].Action);
        EXPECT_EQ(model.data(model.index(row, 2)).toString(), rows[row].Detail);
    }
    EXPECT_EQ(model.Rows(), rows);
}

} // namespace
