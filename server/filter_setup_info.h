// What the filter mapper is told about a filter at registration: its identity, its merit and
// its pins.
#pragma once

#include "base/platform.h"

namespace dvclip {

struct FilterSetupInfo {
    const CLSID* classId;
    const wchar_t* displayName;
    DWORD merit;
    UINT pinRecordCount;
    // The platform's own layout, because IFilterMapper2 receives this very array.
    const REGFILTERPINS* pinRecords;
};

// The clip source filter's entry: one output pin "Output" registered with the null media type
// pair (the DV type is only known once a clip is added), and MERIT_DO_NOT_USE so that graph
// building never picks the filter on its own.
extern const FilterSetupInfo clipSourceSetupInfo;

}  // namespace dvclip
