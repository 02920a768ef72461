// The control interfaces as hosts built against the first releases of the public header call
// them: the identifiers, and each interface's own methods in vtable order. The header is now
// generated from the IDL; these values are the hand-written header's, kept here as the
// reference that the generated header, its C bindings and the type library must match.
#pragma once

#include "base/platform.h"

namespace dvclip {

namespace interfacetest {

// {3B8E2A51-7C40-4E19-A6D2-5F0B91C4E873}
inline constexpr GUID kFilterClassId = {0x3b8e2a51, 0x7c40, 0x4e19, {0xa6, 0xd2, 0x5f, 0x0b, 0x91, 0xc4, 0xe8, 0x73}};
// {9D41C7E0-2B65-4F83-8E1A-C60D5B37F294}
inline constexpr GUID kControlIid = {0x9d41c7e0, 0x2b65, 0x4f83, {0x8e, 0x1a, 0xc6, 0x0d, 0x5b, 0x37, 0xf2, 0x94}};
// {A06ACC96-0D54-4D08-B43C-8780DC594B9F}
inline constexpr GUID kControl2Iid = {0xa06acc96, 0x0d54, 0x4d08, {0xb4, 0x3c, 0x87, 0x80, 0xdc, 0x59, 0x4b, 0x9f}};

// After IUnknown's QueryInterface, AddRef and Release (slots 0 to 2).
inline constexpr const char* kControlMethods[] = {
    "AddClip",       "GetCurrentClip", "SetNotifyWindow", "GetFramesDelivered", "SetSizeLimitMB",
    "GetClipClosed", "GetStatus",      "GetProgress",     "SetSizeLimit"};
// After IClipSequenceControl's (slots 3 to 11).
inline constexpr const char* kControl2Methods[] = {"AddClipW", "GetCurrentClipW"};

inline constexpr int kUnknownSlots = 3;
inline constexpr int kControlSlots =
    kUnknownSlots + static_cast<int>(sizeof kControlMethods / sizeof kControlMethods[0]);

}  // namespace interfacetest

}  // namespace dvclip
