/*
 * Adds a filter's setup data to the filter mapper or takes it out. Both public functions remove
 * the old entry first and stop there when unregistering. Otherwise RegisterWithMapper2 hands over
 * filter and pins in one structure, while RegisterWithMapper goes step by step and leaves the pins
 * to RegisterPins.
 */
#include "server/filter_mapper_registration.h"

#include "server/filter_setup_info.h"

namespace dvclip {

namespace {

// The mapper's answer when there is no entry to remove (or none yet, before the first
// registration): nothing was wrong.
constexpr HRESULT kMissingEntry = static_cast<HRESULT>(0x80070002);

HRESULT CountMissingEntryAsSuccess(HRESULT hr) { return hr == kMissingEntry ? S_OK : hr; }

// lastResult: that of the RegisterFilter call before; the walk answers with its own last call.
HRESULT RegisterPins(const FilterSetupInfo& info, IFilterMapper* mapper, HRESULT lastResult) {
    // With a pinRecordCount of 0 the loop never runs and this value is returned unchanged.
    HRESULT hr = lastResult;
    for (UINT pin = 0; pin < info.pinRecordCount; ++pin) {
        const REGFILTERPINS& record = info.pinRecords[pin];
        hr = mapper->RegisterPin(*info.classId, record.strName, record.bRendered, record.bOutput, record.bZero,
                                 record.bMany, *record.clsConnectsToFilter, record.strConnectsToPin);
        if (FAILED(hr)) return hr;
        // A pin record with two media types takes three calls: RegisterPin, then RegisterPinType
        // twice, tied to the pin by class identifier and strName.
        for (UINT type = 0; type < record.nMediaTypes; ++type) {
            const REGPINTYPES& mediaType = record.lpMediaType[type];
            hr = mapper->RegisterPinType(*info.classId, record.strName, *mediaType.clsMajorType,
                                         *mediaType.clsMinorType);
            if (FAILED(hr)) return hr;
        }
    }
    return hr;
}

}  // namespace

HRESULT RegisterWithMapper2(const FilterSetupInfo* info, IFilterMapper2* mapper, BOOL registering) {
    if (info == nullptr) return S_FALSE;

    // When registering, this result is not looked at; RegisterFilter's answer decides.
    HRESULT hr = mapper->UnregisterFilter(nullptr, nullptr, *info->classId);
    if (!registering) return CountMissingEntryAsSuccess(hr);

    REGFILTER2 filter = {};
    // Version 1 makes the mapper read cPins and rgPins, the REGFILTERPINS form; version 2 would
    // select the REGFILTERPINS2 members.
    filter.dwVersion = 1;
    filter.dwMerit = info->merit;
    filter.cPins = info->pinRecordCount;
    filter.rgPins = info->pinRecords;
    return CountMissingEntryAsSuccess(
        mapper->RegisterFilter(*info->classId, info->displayName, nullptr, nullptr, nullptr, &filter));
}

HRESULT RegisterWithMapper(const FilterSetupInfo* info, IFilterMapper* mapper, BOOL registering) {
    if (info == nullptr) return S_FALSE;

    HRESULT hr = mapper->UnregisterFilter(*info->classId);
    if (!registering) return CountMissingEntryAsSuccess(hr);

    hr = mapper->RegisterFilter(*info->classId, info->displayName, info->merit);
    if (FAILED(hr)) return CountMissingEntryAsSuccess(hr);
    // Pins attach to the filter's entry by its class identifier, so they come after
    // RegisterFilter.
    return CountMissingEntryAsSuccess(RegisterPins(*info, mapper, hr));
}

}  // namespace dvclip
