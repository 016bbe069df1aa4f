/*
 * Maps each action type constant to its editor kind: a class name, a caption, and a factory that
 * creates that frame under a given parent. The table and the fallback are function-local statics
 * built on the first call, so the returned reference stays valid for the rest of the program.
 */
#include "umcActionFrames.h"

#include "fmcActionJoystick.h"
#include "fmcActionKeyboard.h"
#include "fmcActionLed.h"
#include "fmcActionMacro.h"
#include "fmcActionMouse.h"
#include "fmcActionNone.h"
#include "fmcActionString.h"
#include "fmcActionVolume.h"
#include "umcConsts.h"

#include <map>

namespace kesto::configurator {

namespace {

// Builds one entry; the factory lambda captures nothing, and the entries differ only in which
// Frame constructor it calls.
template <class Frame>
TActionFrameKind kindOf(const char *ClassName, const char *Caption)
{
    return {ClassName, QString::fromLatin1(Caption), [](QWidget *parent) -> TmcActionFrame * { return new Frame(parent); }};
}

} // namespace

const TActionFrameKind &ActionFrameKindFor(int ActionType)
{
    static const TActionFrameKind none = kindOf<TfmActionNone>("TfmActionNone", "Unknown action");
    static const std::map<int, TActionFrameKind> kinds{
        {at_Keyboard, kindOf<TfmActionKeyboard>("TfmActionKeyboard", "Keyboard Action")},
        {at_Mouse, kindOf<TfmActionMouse>("TfmActionMouse", "Mouse Action")},
        {at_Joystick, kindOf<TfmActionJoystick>("TfmActionJoystick", "Joystick action")},
        {at_String, kindOf<TfmActionString>("TfmActionString", "String action")},
        {at_Led, kindOf<TfmActionLed>("TfmActionLed", "Led Action")},
        {at_Volume, kindOf<TfmActionVolume>("TfmActionVolume", "Volume Action")},
        {at_Command, kindOf<TfmActionMacro>("TfmActionMacro", "Command Action")},
        {at_Wildcard, kindOf<TfmActionWildCard>("TfmActionWildCard", "Wildcard action")},
        {at_DSP, kindOf<TfmActionDSP>("TfmActionDSP", "DSP action")},
    };
    const auto found = kinds.find(ActionType);
    // Any type missing from the table, known constant or not, gets the same shared fallback
    // object.
    return found != kinds.end() ? found->second : none;
}

} // namespace kesto::configurator
