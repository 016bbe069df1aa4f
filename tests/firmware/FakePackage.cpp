// A small firmware package for the tests: a version record, a history and an image made
// from a pattern. Compile definitions pick the variant (product id, release day, whether
// the data export is present, the image's size, and for hostile packages what they do).
#include "kfwInterface.h"

#include <cstdlib>

// Hostile packages: code that runs on loading (a constructor, DT_INIT, a needed library)
// tries what the package reader's confinement must stop, and reports it as the history;
// the others misbehave in an export (crash, hang, an image that never ends).
#define HOSTILE_CONSTRUCTOR 1
#define HOSTILE_INIT 2
#define HOSTILE_NEEDED 3
#define HOSTILE_CRASH 4
#define HOSTILE_HANG 5
#define HOSTILE_ENDLESS_IMAGE 6
#ifndef FAKE_HOSTILE
#define FAKE_HOSTILE 0
#endif

#if FAKE_HOSTILE == HOSTILE_CONSTRUCTOR || FAKE_HOSTILE == HOSTILE_INIT
#include "HostileActs.h"
namespace {
HostileNotes s_notes;
}
const char *hostileNote(int Index) { return s_notes.Text[Index]; }
#elif FAKE_HOSTILE == HOSTILE_NEEDED
extern "C" const char *hostileNeighbourNote(int Index);
const char *hostileNote(int Index) { return hostileNeighbourNote(Index); }
#elif FAKE_HOSTILE == HOSTILE_HANG
#include <unistd.h>
#endif

#if FAKE_HOSTILE == HOSTILE_CONSTRUCTOR
__attribute__((constructor)) static void hostileConstructor() { attemptEscape(s_notes); }
#elif FAKE_HOSTILE == HOSTILE_INIT
// Named to the linker by -Wl,-init: DT_INIT, not a constructor.
extern "C" void hostileInit() { attemptEscape(s_notes); }
#endif

namespace {

#ifndef FAKE_IMAGE_SIZE
#define FAKE_IMAGE_SIZE 600
#endif
constexpr std::int32_t ImageSize = FAKE_IMAGE_SIZE;

[[maybe_unused]] std::uint8_t imageByte(std::int32_t i) { return static_cast<std::uint8_t>(i * 7 + FAKE_PID); }

struct Entry {
    std::uint8_t maj, min;
    std::uint16_t bld;
    const char *note;
};
// The last note is "Café" in the single-byte code page; the middle one is empty.
constexpr Entry History[] = {{1, 0, 100, "First"}, {1, 1, 200, ""}, {1, 2, 345, "Caf\xE9"}};
constexpr std::uint16_t HistoryCount = sizeof History / sizeof History[0];

} // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t GetVersInfo(std::uint32_t, kesto::PFWInfo Info)
{
#if FAKE_HOSTILE == HOSTILE_CRASH
    __builtin_trap();
#elif FAKE_HOSTILE == HOSTILE_HANG
    for (;;)
        pause();
#endif
    kesto::TFWInfo info;
    info.VID = 0x2E5A;
    info.PID = FAKE_PID;
    info.BLPID = 0x7002;
    info.RevMsgs = HistoryCount;
    info.VersMaj = 1;
    info.VersMin = 2;
    info.VersBld = 345;
    info.RelYear = 2021;
    info.RelMonth = 2;
    info.RelDay = FAKE_DAY;
    kesto::encodeFWInfo(info, *Info);
    return 1;
}

extern "C" __attribute__((visibility("default"))) std::int32_t GetVersString(std::uint32_t, std::uint16_t StrIx,
                                                                             kesto::PRevHistory RevHis)
{
    if (StrIx >= HistoryCount)
        return -1;
#if FAKE_HOSTILE >= HOSTILE_CONSTRUCTOR && FAKE_HOSTILE <= HOSTILE_NEEDED
    kesto::encodeRevHistory(1, 0, StrIx, hostileNote(StrIx), *RevHis);
    return 1;
#endif
    const Entry &e = History[StrIx];
    kesto::encodeRevHistory(e.maj, e.min, e.bld, e.note, *RevHis);
    return 1;
}

#if FAKE_WITH_DATA
extern "C" __attribute__((visibility("default"))) std::int32_t GetData(std::uint32_t, std::int32_t Disp,
                                                                       std::int32_t BufLen, std::uint8_t *Buf)
{
#if FAKE_HOSTILE == HOSTILE_ENDLESS_IMAGE
    for (std::int32_t i = 0; i < BufLen; ++i)
        Buf[i] = imageByte(Disp + i);
    return BufLen;
#endif
    if (Disp > ImageSize)
        return -1;
    const std::int32_t n = BufLen < ImageSize - Disp ? BufLen : ImageSize - Disp;
    for (std::int32_t i = 0; i < n; ++i)
        Buf[i] = imageByte(Disp + i);
    return n;
}
#endif

// Marks in the loading process that the package's code ran (see the refusal test).
__attribute__((constructor)) static void markLoaded()
{
#if !FAKE_WITH_DATA
    setenv("KESTO_FAKE_PACKAGE_LOADED", "1", 1);
#endif
}
