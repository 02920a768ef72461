/* The vtable offsets of the generated header's C bindings, by method name, as a C compiler
 * lays out IClipSequenceControlVtbl and IClipSequenceControl2Vtbl (vtable_slots.c). */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct VtableSlot {
    const char* method;
    size_t offset;
};

extern const struct VtableSlot controlVtableSlots[];
extern const size_t controlVtableSlotCount;
extern const struct VtableSlot control2VtableSlots[];
extern const size_t control2VtableSlotCount;

#ifdef __cplusplus
}
#endif
