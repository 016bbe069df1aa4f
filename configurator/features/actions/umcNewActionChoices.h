// What a new action may be: the events and the action types each kind of device object
// allows, and the texts the "New Action" dialog lists them by.
#pragma once

#include <QString>

#include <vector>

namespace kesto::configurator {

struct TNewActionChoice {
    int Value;
    QString Text;
    bool operator==(const TNewActionChoice &) const = default;
};

// In increasing order; empty for an object that takes no events or no actions.
std::vector<TNewActionChoice> NewActionEvents(int ObjectType);
std::vector<TNewActionChoice> NewActionTypes(int ObjectType);

// A wildcard or DSP action runs on every event of its object: it needs no event.
bool ActionTypeTakesEvent(int ActionType);
// OK may be pressed: a type is chosen (-1: none), and an event too where the type needs one.
bool NewActionComplete(int ActionType, bool EventChosen);

} // namespace kesto::configurator
