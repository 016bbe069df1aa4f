// A product whose capabilities an action editor reads, set by the test, and an action list of
// the kit with one action to edit: no device and no thread of ours.
#pragma once

#include "FakeKitProduct.h"
#include "ukdActions.h"
#include "umcKitClient.h"

#include <QStringList>

namespace kesto::configurator::test {

// The capabilities are public fields that a test may change before the editor reads them. Any
// IkdProduct member not overridden here answers E_NOTIMPL from the base.
class EditorProduct final : public FakeProductBase {
public:
    LONG Leds = 2;
    QStringList LedNames{QStringLiteral("Power"), QStringLiteral("Mute")};
    LONG MaxActions = 532;
    LONG Buttons = 3;
    bool Speaker = false;

    HRESULT get_IsValid(VARIANT_BOOL *v) override { return Bool(true, v); }
    HRESULT get_IsBootloader(VARIANT_BOOL *v) override { return Bool(false, v); }
    HRESULT get_HasSpeaker(VARIANT_BOOL *v) override { return Bool(Speaker, v); }
    HRESULT get_HasMicrophone(VARIANT_BOOL *v) override { return Bool(true, v); }
    HRESULT get_LedCount(LONG *v) override { return Long(Leds, v); }
    HRESULT get_MaxActionCount(LONG *v) override { return Long(MaxActions, v); }
    HRESULT get_ButtonCount(LONG *v) override { return Long(Buttons, v); }
    // An index outside LedNames gives an empty string but still returns S_OK.
    HRESULT get_LedDescription(LONG index, BSTR *v) override
    {
        *v = BStr::Alloc(index >= 0 && index < LedNames.size() ? LedNames.at(index) : QString());
        return S_OK;
    }

private:
    // Unlike FakeProduct's helpers, these helpers never fail, since the editor tests need no
    // failing member.
    static HRESULT Bool(bool value, VARIANT_BOOL *out)
    {
        *out = value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    static HRESULT Long(LONG value, LONG *out)
    {
        *out = value;
        return S_OK;
    }
};

struct ActionBed {
    ComPtr<EditorProduct> product;
    ActionsPtr list;

    // The list starts empty. Each ComPtr takes the one reference that new creates, without adding
    // another.
    ActionBed()
    {
        product.Attach(new EditorProduct);
        list.Attach(new kdk::TkdActions());
    }
    ProductPtr Product() const { return ProductPtr(product.Get()); }

    // Adds an action of the given object type to the list, then sets its action type and object
    // index. Each kit call goes through KitCheck with a label naming the step.
    ActionPtr Add(int objectType, int actionType, int objectIndex = 0)
    {
        ActionPtr action;
        KitCheck(list->Add(static_cast<KDOBJECTTYPE>(objectType), action.Put()), "Add");
        KitCheck(action->put_ActionType(static_cast<KDACTIONTYPE>(actionType)), "ActionType");
        KitCheck(action->put_ObjectIndex(objectIndex), "ObjectIndex");
        return action;
    }
};

// The texts of a list as the test writes them.
inline QStringList Texts(std::initializer_list<const char *> texts)
{
    // Converts each text from UTF-8 so that tests can write non-ASCII expectations directly.
    QStringList list;
    for (const char *text : texts)
        list << QString::fromUtf8(text);
    return list;
}

// Reads the action's AsString text through KitText, labelled "AsString".
inline QString AsString(const ActionPtr &action) { return KitText(action.Get(), &IkdAction::get_AsString, "AsString"); }

} // namespace kesto::configurator::test
