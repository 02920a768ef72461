#include "filter/clip_file_loader.h"

#include "engine/cut_list.h"
#include "filter/clip_stream_type.h"
#include "framework/media_type_value.h"
#include "framework/source_filter_core.h"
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
        const AdmissionOutcome outcome =
            ProbeClipForAdmission(entries[i].path.c_str(), ClipEngine::kMaxWidePathLength, entries[i].firstFrame,
                                  entries[i].frameCount, *cache, &(*probed)[i]);
        if (!outcome.Taken()) return outcome.result;
    }
    return S_OK;
}

}  // namespace

ClipFileLoader::ClipFileLoader(SourceFilterCore& filter, ClipEngine& engine, ClipStreamType& streamType) noexcept
    : SharedUnknown(filter.Owner()), filter_(filter), engine_(engine), streamType_(streamType) {}

HRESULT ClipFileLoader::CheckListCanBeLoaded() {
    ScopedLock hold(*filter_.FilterLock());
    if (filter_.State() != State_Stopped) return VFW_E_NOT_STOPPED;
    return engine_.Position().frameCount == 0 ? S_OK : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE ClipFileLoader::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
    if (!fileName) return E_POINTER;
    // Refused at once, before the files are read; asked again once they have been.
    HRESULT hr = CheckListCanBeLoaded();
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
        hr = ProbeNamedClips(fileName, &engine_.KnownProbes(), &probed);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr)) return hr;

    ScopedLock hold(*filter_.FilterLock());
    hr = CheckListCanBeLoaded();
    AdmissionOutcome refusal;
    // With the filter lock held, which admission may: only while stopped, when no streaming
    // thread can wait for that lock.
    if (SUCCEEDED(hr)) hr = streamType_.Admit(probed.data(), probed.size(), true, &refusal);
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
    if (type && FAILED(streamType_.CopyRecordTo(type))) return E_OUTOFMEMORY;
    *fileName = copy.release();
    return S_OK;
}

}  // namespace dvclip
