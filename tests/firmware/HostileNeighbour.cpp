// A library a hostile package needs, found beside it through RUNPATH $ORIGIN: its
// constructor makes the attempts of HostileActs.h.
#include "HostileActs.h"

namespace {
HostileNotes s_notes;
__attribute__((constructor)) void neighbourLoaded() { attemptEscape(s_notes); }
} // namespace

extern "C" __attribute__((visibility("default"))) const char *hostileNeighbourNote(int Index)
{
    return s_notes.Text[Index];
}
