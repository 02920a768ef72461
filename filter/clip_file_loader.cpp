#include "filter/clip_file_loader.h"

#include "engine/cut_list.h"
#include "filter/clip_source_filter.h"
#include "framework/media_type_value.h"
#include "base/copy_wide_string.h"

#include <vector>

namespace dvclip {

namespace {

// The clips that fileName names: those of a cut list, or the file itself as a whole clip. A file
// that cache has probed is not read again for a further range of it.
HRESULT ProbeNamedClips(const wchar_t* fileName, ProbeCache* cache, std::vector<ProbedClip>* probed) {
    std::vector<CutListEntry> entries;
    CutListError listError;
    HRESULT hr = ReadCutList(fileName, &entries, &listError);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) {
        CutListEntry whole;
        if (!ResolveUserPath(fileName, L"", &whole.path)) whole.path = fileName;
        entries.push_back(whole);
    }
    if (entries.empty()) return VFW_E_INVALID_FILE_FORMAT;
    probed->resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const AdmissionOutcome outcome = ProbeClipForAdmission(entries[i].path.c_str(), ClipEngine::kMaxWidePathLength,
                                                               entries[i].firstFrame, entries[i].frameCount, *cache,
                                                               &(*probed)[i]);
        if (!outcome.Taken()) return outcome.result;
    }
    return S_OK;
}

}  // namespace

ClipFileLoader::ClipFileLoader(ClipSourceFilter& filter) noexcept : SharedUnknown(filter.Owner()), filter_(filter) {}

HRESULT STDMETHODCALLTYPE ClipFileLoader::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
    if (!fileName) return E_POINTER;
    // Refused at once, before the files are read; asked again once they have been.
    HRESULT hr = filter_.CheckListCanBeLoaded();
    if (FAILED(hr)) return hr;

    std::wstring name;
    try {
        name = fileName;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The files are read and probed without the filter lock, so a long list keeps nobody
    // waiting; only the append takes it.
    std::vector<ProbedClip> probed;
    try {
        hr = ProbeNamedClips(fileName, &filter_.Engine().KnownProbes(), &probed);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr)) return hr;

    ScopedLock hold(*filter_.FilterLock());
    hr = filter_.CheckListCanBeLoaded();
    AdmissionOutcome refusal;
    if (SUCCEEDED(hr)) hr = filter_.AdmitProbedList(probed.data(), probed.size(), &refusal);
    if (FAILED(hr)) return hr;
    loadedName_ = std::move(name);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ClipFileLoader::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) {
    if (!fileName) return E_POINTER;
    *fileName = nullptr;
    if (type) static_cast<MediaTypeValue*>(type)->InitFields();
    ScopedLock hold(*filter_.FilterLock());
    if (loadedName_.empty()) return E_FAIL;
    UniqueTaskMemory<wchar_t> copy(TaskMemoryCopy(loadedName_));
    if (!copy) return E_OUTOFMEMORY;
    // The stream type has a lock of its own, which admission changes it under.
    ScopedLock typeHold(filter_.TypeLock());
    if (type && FAILED(CopyTypeRecord(type, &filter_.StreamType()))) {
        FreeTypeContents(type);
        return E_OUTOFMEMORY;
    }
    *fileName = copy.release();
    return S_OK;
}

}  // namespace dvclip
