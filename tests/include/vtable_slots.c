/* Compiled as C: the generated header's C vtables, member by member in the order the struct
 * declares them, with the offset a C compiler gives each. */
#include "tests/include/vtable_slots.h"

#include "dvclipsource.h"

/* One token gives both the text and the offset, so the two cannot disagree, and a name that the
   vtable lacks does not compile. With 8-byte pointers AddClip becomes "AddClip" and 24. */
#define SLOT(vtable, method) \
    { #method, offsetof(vtable, method) }

const struct VtableSlot controlVtableSlots[] = {
    SLOT(IClipSequenceControlVtbl, QueryInterface),
    SLOT(IClipSequenceControlVtbl, AddRef),
    SLOT(IClipSequenceControlVtbl, Release),
    SLOT(IClipSequenceControlVtbl, AddClip),
    SLOT(IClipSequenceControlVtbl, GetCurrentClip),
    SLOT(IClipSequenceControlVtbl, SetNotifyWindow),
    SLOT(IClipSequenceControlVtbl, GetFramesDelivered),
    SLOT(IClipSequenceControlVtbl, SetSizeLimitMB),
    SLOT(IClipSequenceControlVtbl, GetClipClosed),
    SLOT(IClipSequenceControlVtbl, GetStatus),
    SLOT(IClipSequenceControlVtbl, GetProgress),
    SLOT(IClipSequenceControlVtbl, SetSizeLimit),
};
/* Computed here because the header declares the array without a bound, so its users cannot take
   its size themselves. */
const size_t controlVtableSlotCount = sizeof controlVtableSlots / sizeof controlVtableSlots[0];

/* C has no inheritance, so this vtable struct declares the inherited methods again as its own
   members, ahead of the two it adds. */
const struct VtableSlot control2VtableSlots[] = {
    SLOT(IClipSequenceControl2Vtbl, QueryInterface),
    SLOT(IClipSequenceControl2Vtbl, AddRef),
    SLOT(IClipSequenceControl2Vtbl, Release),
    SLOT(IClipSequenceControl2Vtbl, AddClip),
    SLOT(IClipSequenceControl2Vtbl, GetCurrentClip),
    SLOT(IClipSequenceControl2Vtbl, SetNotifyWindow),
    SLOT(IClipSequenceControl2Vtbl, GetFramesDelivered),
    SLOT(IClipSequenceControl2Vtbl, SetSizeLimitMB),
    SLOT(IClipSequenceControl2Vtbl, GetClipClosed),
    SLOT(IClipSequenceControl2Vtbl, GetStatus),
    SLOT(IClipSequenceControl2Vtbl, GetProgress),
    SLOT(IClipSequenceControl2Vtbl, SetSizeLimit),
    SLOT(IClipSequenceControl2Vtbl, AddClipW),
    SLOT(IClipSequenceControl2Vtbl, GetCurrentClipW),
};
const size_t control2VtableSlotCount = sizeof control2VtableSlots / sizeof control2VtableSlots[0];

/* The whole vtable is its slots and nothing else. */
_Static_assert(sizeof(IClipSequenceControlVtbl) == 12 * sizeof(void*), "IClipSequenceControlVtbl has 12 slots");
/* 3 + 9 + 2 slots, or 112 bytes with 8-byte pointers. A method added to the interface would leave
   the table above compiling without it; this size check stops the build instead. */
_Static_assert(sizeof(IClipSequenceControl2Vtbl) == 14 * sizeof(void*), "IClipSequenceControl2Vtbl has 14 slots");
