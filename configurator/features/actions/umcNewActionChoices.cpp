/*
 * Builds the choices offered when a new action is added to an object type. Events and action types
 * are returned as value-text lists in the order written at each call, and an unknown object type
 * gets empty lists. NewActionComplete combines the chosen type with whether an event has been
 * chosen.
 */
#include "umcNewActionChoices.h"

#include "umcActionTexts.h"
#include "umcConsts.h"

namespace kesto::configurator {

namespace {

// The speaker reports two events that have no name of their own.
constexpr int kSpeakerEventA = 22;
constexpr int kSpeakerEventB = 23;

// The two speaker values get a numbered text such as "Speaker event 22"; every other event is
// named by EventTypeName.
QString eventText(int Event)
{
    if (Event == kSpeakerEventA || Event == kSpeakerEventB)
        return QStringLiteral("Speaker event %1").arg(Event);
    return EventTypeName(Event);
}

// Keeps the order of Values, calling Text once per value.
std::vector<TNewActionChoice> choices(std::initializer_list<int> Values, QString (*Text)(int))
{
    std::vector<TNewActionChoice> list;
    for (int value : Values)
        list.push_back({value, Text(value)});
    return list;
}

} // namespace

std::vector<TNewActionChoice> NewActionEvents(int ObjectType)
{
    switch (ObjectType) {
    case ot_Button:
        return choices({et_Press, et_Release, et_DblClick, et_Click, et_Hold, et_HoldEnd}, eventText);
    case ot_Mic:
        return choices({et_Mute, et_Unmute, et_Plug, et_Unplug}, eventText);
    case ot_Speaker:
        return choices({et_Plug, et_Unplug, kSpeakerEventA, kSpeakerEventB}, eventText);
    default:
        return {};
    }
}

// Only a mic also offers the DSP type; the other listed object types share the same seven types.
std::vector<TNewActionChoice> NewActionTypes(int ObjectType)
{
    switch (ObjectType) {
    case ot_Mic:
        return choices({at_Keyboard, at_Mouse, at_Joystick, at_String, at_Led, at_Volume, at_Command, at_DSP}, ActionTypeName);
    case ot_Button:
    case ot_Speaker:
    case ot_LED:
    case ot_System:
    case ot_USBAudio:
        return choices({at_Keyboard, at_Mouse, at_Joystick, at_String, at_Led, at_Volume, at_Command}, ActionTypeName);
    default:
        return {};
    }
}

bool ActionTypeTakesEvent(int ActionType) { return ActionType != at_Wildcard && ActionType != at_DSP; }

// Any negative type means none chosen. A DSP or wildcard type is complete without an event,
// whereas a keyboard type still needs one.
bool NewActionComplete(int ActionType, bool EventChosen)
{
    return ActionType >= 0 && (EventChosen || !ActionTypeTakesEvent(ActionType));
}

} // namespace kesto::configurator
