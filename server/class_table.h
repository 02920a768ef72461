// The classes the module can create, searched by DllGetClassObject and written to the
// registry by self-registration.
#pragma once

#include "base/platform.h"

namespace dvclip {

struct InnerUnknown;
struct FilterSetupInfo;

struct ClassTemplate {
    const wchar_t* displayName;
    const CLSID* classId;
    // Returns the new object's inner IUnknown with no reference taken, or null with a failure in
    // *result. outer is null when the object is not aggregated.
    InnerUnknown* (*createObject)(IUnknown* outer, HRESULT* result);
    // Registration data for the filter mapper; null for a class that is no filter.
    const FilterSetupInfo* setupInfo;
    // The file extension (".dvcut") whose files a host's graph opens with this class as their
    // source filter; null for none.
    const wchar_t* sourceExtension;
};

extern const ClassTemplate classTemplates[];
extern const int classTemplateCount;

// The first row whose class identifier is classId, or null.
const ClassTemplate* FindClassTemplate(REFCLSID classId) noexcept;

}  // namespace dvclip
