// Adding and removing a filter's entry in the platform's filter mapper, through the current
// interface or the older one.
#pragma once

#include "base/platform.h"

namespace dvclip {

struct FilterSetupInfo;

// Both: S_FALSE for a null info. The old entry is always removed first, so registering twice
// leaves one entry. The mapper's answer for a missing entry (0x80070002) counts as S_OK.

// Registers the filter and its pins in one RegisterFilter call with a version 1 REGFILTER2.
HRESULT RegisterWithMapper2(const FilterSetupInfo* info, IFilterMapper2* mapper, BOOL registering);

// RegisterFilter, then RegisterPin for each pin record and RegisterPinType for each of its
// media types; the first failure ends the walk.
HRESULT RegisterWithMapper(const FilterSetupInfo* info, IFilterMapper* mapper, BOOL registering);

}  // namespace dvclip
