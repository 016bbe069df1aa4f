// The kit as kestoctl reaches it: through the automation run time and the kit's type
// library only. Getters that fail with the member's name, the errors of failed calls.
#pragma once

#include "ComSupport.h"
#include "kdk_TLB.h"

#include <QString>

namespace kestoctl {

using namespace kesto::automation;
using namespace kesto::kdk;

// How kestoctl ends: 1 for device and kit errors, 2 for usage errors; a device that left
// (3) or stayed busy (4) has codes of its own, since a script would wait or retry then.
enum ExitCode { ExitOk = 0, ExitFailure = 1, ExitUsage = 2, ExitGone = 3, ExitBusy = 4 };

struct Failure {
    int exitCode;
    QString message;
    QString cause; // the detail behind the message: which device, what went wrong
};

[[noreturn]] void failUsage(const QString &message);
[[noreturn]] void fail(const QString &message, int exitCode = ExitFailure);

// Throws a Failure when hr failed, with the description of the thread's error information
// when the object left one, and the kit's detail of it when it gave one.
void check(HRESULT hr, const QString &what);
// The exit status for a kind of failure the kit reported (KDERRORKIND).
int exitCodeOfKind(LONG kind);
// "gone", "denied", ... for a KDERRORKIND.
QString kindName(LONG kind);
QString hresultText(HRESULT hr);

template <class I>
QString getText(I *object, HRESULT (I::*getter)(BSTR *), const char *member)
{
    BStr value;
    check((object->*getter)(value.Put()), QString::fromLatin1(member));
    return value.ToQString();
}

template <class I, class T>
T getValue(I *object, HRESULT (I::*getter)(T *), const char *member)
{
    T value{};
    check((object->*getter)(&value), QString::fromLatin1(member));
    return value;
}

template <class I, class T>
ComPtr<T> getObject(I *object, HRESULT (I::*getter)(T **), const char *member)
{
    ComPtr<T> value;
    check((object->*getter)(value.Put()), QString::fromLatin1(member));
    return value;
}

// The run time, initialised for the life of the object.
class RunTime {
public:
    RunTime();
    ~RunTime();
    RunTime(const RunTime &) = delete;
    RunTime &operator=(const RunTime &) = delete;

    // An object of the kit by programmatic identifier, or by the type library's class id
    // when the identifier is not registered (the kit found beside kestoctl).
    template <class I>
    ComPtr<I> create(const char16_t *progId, const CLSID &fallback, REFIID iid)
    {
        ComPtr<I> object;
        createInstance(progId, fallback, iid, object.PutVoid());
        return object;
    }

private:
    void createInstance(const char16_t *progId, const CLSID &fallback, REFIID iid, void **out);
};

} // namespace kestoctl
