// The generated public header against the interfaces that hosts built on the hand-written one
// call: the identifiers as its variables and as __uuidof give them, each method's parameter
// types as C++ sees them, and each method's vtable slot as C lays it out.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "dvclipsource.h"
#include "tests/include/interface_reference.h"
#include "tests/include/vtable_slots.h"

using namespace dvclip;
using namespace dvclip::interfacetest;

namespace {

// The C++ declarations: a method with another parameter type or return type than the
// hand-written header gave it would still compile in the filter, yet break a host's call.
template <typename Method, typename Expected>
constexpr bool kSameMethod = std::is_same_v<Method, Expected>;

using Control = IClipSequenceControl;
using Control2 = IClipSequenceControl2;
// The member pointer's type holds the return type and every parameter type, so a change such as
// DWORD to LONG stops the build even though callers' arguments would still convert.
static_assert(
    kSameMethod<decltype(&Control::AddClip), HRESULT (STDMETHODCALLTYPE Control::*)(const char*, DWORD, DWORD)>);
static_assert(kSameMethod<decltype(&Control::GetCurrentClip),
                          HRESULT (STDMETHODCALLTYPE Control::*)(char*, DWORD, DWORD*, DWORD*)>);
static_assert(kSameMethod<decltype(&Control::SetNotifyWindow), HRESULT (STDMETHODCALLTYPE Control::*)(HWND, UINT)>);
static_assert(kSameMethod<decltype(&Control::GetFramesDelivered), HRESULT (STDMETHODCALLTYPE Control::*)(LONGLONG*)>);
static_assert(kSameMethod<decltype(&Control::SetSizeLimitMB), HRESULT (STDMETHODCALLTYPE Control::*)(DWORD)>);
static_assert(kSameMethod<decltype(&Control::GetClipClosed), HRESULT (STDMETHODCALLTYPE Control::*)(DWORD*)>);
static_assert(kSameMethod<decltype(&Control::GetStatus),
                          HRESULT (STDMETHODCALLTYPE Control::*)(DWORD*, DWORD*, DWORD*, DWORD*, DWORD*)>);
static_assert(kSameMethod<decltype(&Control::GetProgress), HRESULT (STDMETHODCALLTYPE Control::*)(LONG*)>);
static_assert(kSameMethod<decltype(&Control::SetSizeLimit), HRESULT (STDMETHODCALLTYPE Control::*)(LONGLONG)>);
// A member pointer has the class that declares the method, not the one it is named through.
// Comparing with Control2::* therefore also fails if the method moves up into the base interface.
static_assert(
    kSameMethod<decltype(&Control2::AddClipW), HRESULT (STDMETHODCALLTYPE Control2::*)(const wchar_t*, DWORD, DWORD)>);
static_assert(kSameMethod<decltype(&Control2::GetCurrentClipW),
                          HRESULT (STDMETHODCALLTYPE Control2::*)(wchar_t*, DWORD, DWORD*, DWORD*)>);
// The chain of bases is what gives the derived interface its inherited slots first, so a pointer
// to it can serve a host that knows only the base interface.
static_assert(std::is_base_of_v<IUnknown, Control> && std::is_base_of_v<Control, Control2>);
static_assert(std::is_polymorphic_v<Control> && sizeof(Control) == sizeof(void*) && sizeof(Control2) == sizeof(void*),
              "an interface is its vtable pointer and nothing else");

// Turns a GUID into its braced text so that a failed comparison prints readable identifiers. The
// 39 characters are the 38 of the text, braces and hyphens included, and the terminating null.
std::string Text(REFGUID guid) {
    wchar_t wide[39];
    char text[39];
    StringFromGUID2(guid, wide, 39);
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, 39, nullptr, nullptr);
    return text;
}

// Each identifier is checked twice because C++ hosts can get it in two ways, from the variable or
// from the type's attached uuid, and the two could differ.
TEST(PublicInterface, IdentifiersAreTheReleasedOnes) {
    struct Case {
        const char* name;
        GUID generated;
        GUID reference;
    };
    const Case cases[] = {
        {"CLSID_ClipSourceFilter", CLSID_ClipSourceFilter, kFilterClassId},
        {"__uuidof(ClipSourceFilter)", __uuidof(ClipSourceFilter), kFilterClassId},
        {"IID_IClipSequenceControl", IID_IClipSequenceControl, kControlIid},
        {"__uuidof(IClipSequenceControl)", __uuidof(IClipSequenceControl), kControlIid},
        {"IID_IClipSequenceControl2", IID_IClipSequenceControl2, kControl2Iid},
        {"__uuidof(IClipSequenceControl2)", __uuidof(IClipSequenceControl2), kControl2Iid},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.generated), Text(c.reference)) << c.name;
}

TEST(PublicInterface, CVtablesPutEveryMethodInItsReleasedSlot) {
    std::vector<std::string> control = {"QueryInterface", "AddRef", "Release"};
    control.insert(control.end(), std::begin(kControlMethods), std::end(kControlMethods));
    // The second interface's vtable begins with the whole of the first's, so its list starts as a
    // copy: 3 + 9 = 12 names, then 2 more make 14.
    std::vector<std::string> control2 = control;
    control2.insert(control2.end(), std::begin(kControl2Methods), std::end(kControl2Methods));

    struct Case {
        const char* vtable;
        const VtableSlot* slots;
        size_t slotCount;
        const std::vector<std::string>& reference;
    };
    const Case cases[] = {
        {"IClipSequenceControlVtbl", controlVtableSlots, controlVtableSlotCount, control},
        {"IClipSequenceControl2Vtbl", control2VtableSlots, control2VtableSlotCount, control2},
    };
    for (const Case& c : cases) {
        // The loop below looks up only the reference names, so an added method would go unnoticed
        // without this count. ASSERT stops the test here, before any slots are compared.
        ASSERT_EQ(c.slotCount, c.reference.size()) << c.vtable;
        for (size_t slot = 0; slot < c.reference.size(); ++slot) {
            const VtableSlot* found = nullptr;
            // Searching by name instead of by index separates two failures: a method that is
            // absent, and one that is present at another offset.
            for (size_t i = 0; i < c.slotCount; ++i) {
                if (c.reference[slot] == c.slots[i].method) found = &c.slots[i];
            }
            ASSERT_NE(found, nullptr) << c.vtable << " has no " << c.reference[slot];
            // The reference index is the slot number. SetNotifyWindow is at index 5, so its offset
            // must be 40 with 8-byte pointers and 20 with 4-byte ones.
            EXPECT_EQ(found->offset, slot * sizeof(void*)) << c.vtable << "::" << c.reference[slot];
        }
    }
}

}  // namespace
