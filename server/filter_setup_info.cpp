#include "server/filter_setup_info.h"

#include "dvclipsource.h"
#include "filter/clip_output_pin.h"
#include "filter/clip_source_filter.h"

namespace dvclip {

namespace {

// REGFILTERPINS names its pin through a non-const pointer; the mapper only reads it.
wchar_t* const outputPinName = const_cast<wchar_t*>(ClipOutputPin::kName);

const REGPINTYPES outputPinTypes[] = {
    {&GUID_NULL, &GUID_NULL},
};

const REGFILTERPINS outputPinRecords[] = {
    {outputPinName, FALSE, TRUE, FALSE, FALSE, &GUID_NULL, L"Input", 1, outputPinTypes},
};

}  // namespace

const FilterSetupInfo clipSourceSetupInfo = {
    &CLSID_ClipSourceFilter, kClipSourceFilterName, MERIT_DO_NOT_USE, 1, outputPinRecords,
};

}  // namespace dvclip
