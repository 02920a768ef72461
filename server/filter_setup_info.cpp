#include "server/filter_setup_info.h"

#include "dvclipsource.h"

namespace dvclip {

namespace {

// REGFILTERPINS names its pin through a non-const pointer.
wchar_t outputPinName[] = L"Output";

const REGPINTYPES outputPinTypes[] = {
    {&GUID_NULL, &GUID_NULL},
};

const REGFILTERPINS outputPinRecords[] = {
    {outputPinName, FALSE, TRUE, FALSE, FALSE, &GUID_NULL, L"Input", 1, outputPinTypes},
};

}  // namespace

const FilterSetupInfo clipSourceSetupInfo = {
    &CLSID_ClipSourceFilter,
    L"Kestrovan DV Reader Filter",
    MERIT_DO_NOT_USE,
    1,
    outputPinRecords,
};

}  // namespace dvclip
