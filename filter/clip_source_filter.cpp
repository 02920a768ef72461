#include "filter/clip_source_filter.h"

#include <wrl/client.h>

#include <string>

namespace dvclip {

using Microsoft::WRL::ComPtr;

namespace {

// The source of the filter's error objects, as a host may show it beside the description.
constexpr wchar_t kErrorSource[] = L"DV clip source filter";

}  // namespace

ClipSourceFilter* ClipSourceFilter::Create(IUnknown* outer, HRESULT* result) noexcept {
    ClipSourceFilter* filter = new (std::nothrow) ClipSourceFilter(outer);
    *result = filter != nullptr ? S_OK : E_OUTOFMEMORY;
    return filter;
}

ClipSourceFilter::ClipSourceFilter(IUnknown* outer) noexcept
    : Implements(outer, CLSID_ClipSourceFilter),
      outputPin_(this, engine_, streamType_),
      streamType_(engine_, outputPin_),
      fileLoader_(*this, engine_, streamType_) {}

ClipSourceFilter::~ClipSourceFilter() {
    // A filter released while active would leave its worker producing into a dying engine,
    // and the pin's destruction would wait for that worker for ever.
    if (State() != State_Stopped) Stop();
}

HRESULT STDMETHODCALLTYPE ClipSourceFilter::InnerQueryInterface(REFIID riid, void** ppv) {
    // No lock: nothing read here changes, and downstream asks on the streaming thread, which a
    // stop waits for with the filter lock held.
    if (ppv != nullptr && IsEqualIID(riid, IID_IFileSourceFilter)) return HandOutInterface(&fileLoader_, ppv);
    return Implements::InnerQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE ClipSourceFilter::Stop() {
    const bool active = State() != State_Stopped;
    const HRESULT hr = SourceFilterCore::Stop();
    outputPin_.AwaitGraphReseek(active);
    return hr;
}

int ClipSourceFilter::CountPins() { return 1; }

PinCore* ClipSourceFilter::PinAt(int index) {
    if (index != 0) return nullptr;
    return &outputPin_;
}

// IClipSequenceControl ---------------------------------------------------------------------
// None of them takes the filter lock: the engine guards itself, and admission changes the stream
// type under typeLock only (see framework/lock_order.h). So a status query or an AddClip never
// waits for a stop in progress, and a slow file held up by AddClip's probe holds up no state
// change.

HRESULT STDMETHODCALLTYPE ClipSourceFilter::AddClip(const char* path, DWORD firstFrame, DWORD frameCount) {
    wchar_t widePath[ClipEngine::kMaxPathLength + 1];
    const HRESULT hr = ClipEngine::WidenPath(path, widePath);
    if (FAILED(hr)) {
        const AdmissionRefusal refusal = hr == E_POINTER      ? AdmissionRefusal::NoPath
                                         : hr == E_INVALIDARG ? AdmissionRefusal::PathTooLong
                                                              : AdmissionRefusal::PathNotConvertible;
        return AnswerAdmission(AdmissionRefused(refusal, hr, nullptr), IID_IClipSequenceControl);
    }
    return Admit(widePath, ClipEngine::kMaxPathLength, firstFrame, frameCount, IID_IClipSequenceControl);
}

HRESULT STDMETHODCALLTYPE ClipSourceFilter::AddClipW(const wchar_t* path, DWORD firstFrame, DWORD frameCount) {
    return Admit(path, ClipEngine::kMaxWidePathLength, firstFrame, frameCount, IID_IClipSequenceControl2);
}

HRESULT ClipSourceFilter::Admit(const wchar_t* path, size_t maxPathLength, DWORD firstFrame, DWORD frameCount,
                                REFIID iid) {
    ProbedClip probed;
    AdmissionOutcome outcome =
        ProbeClipForAdmission(path, maxPathLength, firstFrame, frameCount, engine_.KnownProbes(), &probed);
    if (outcome.Taken()) {
        const HRESULT hr = streamType_.Admit(&probed, 1, false, &outcome);
        if (hr != S_OK && outcome.Taken()) outcome = AdmissionRefused(AdmissionRefusal::OutOfMemory, hr, path);
        outcome.result = hr;
    }
    return AnswerAdmission(outcome, iid);
}

HRESULT ClipSourceFilter::AnswerAdmission(const AdmissionOutcome& outcome, REFIID iid) {
    if (outcome.Taken()) {
        SetErrorInfo(0, nullptr);
        return outcome.result;
    }
    // Without memory for the error object the answer still goes: the code alone.
    ComPtr<ICreateErrorInfo> created;
    ComPtr<IErrorInfo> errorInfo;
    if (FAILED(CreateErrorInfo(&created)) || FAILED(created.As(&errorInfo))) return outcome.result;
    try {
        const std::wstring description = AdmissionText(outcome);
        created->SetGUID(iid);
        created->SetSource(const_cast<LPOLESTR>(kErrorSource));
        created->SetDescription(const_cast<LPOLESTR>(description.c_str()));
    } catch (const std::bad_alloc&) {
        return outcome.result;
    }
    SetErrorInfo(0, errorInfo.Get());
    return outcome.result;
}

ULONG STDMETHODCALLTYPE ClipSourceFilter::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

HRESULT STDMETHODCALLTYPE ClipSourceFilter::InterfaceSupportsErrorInfo(REFIID riid) {
    return IsEqualIID(riid, IID_IClipSequenceControl) || IsEqualIID(riid, IID_IClipSequenceControl2) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE ClipSourceFilter::GetCurrentClip(char* path, DWORD capacity, DWORD* firstFrame,
                                                           DWORD* frameCount) {
    return engine_.GetCurrentClip(path, capacity, firstFrame, frameCount);
}

HRESULT STDMETHODCALLTYPE ClipSourceFilter::GetCurrentClipW(wchar_t* path, DWORD capacity, DWORD* firstFrame,
                                                            DWORD* frameCount) {
    return engine_.GetCurrentClipW(path, capacity, firstFrame, frameCount);
}

HRESULT STDMETHODCALLTYPE ClipSourceFilter::SetNotifyWindow(HWND window, UINT message) {
    return engine_.SetNotifyWindow(window, message);
}

HRESULT STDMETHODCALLTYPE ClipSourceFilter::GetFramesDelivered(LONGLONG* frames) {
    return engine_.GetFramesDelivered(frames);
}

HRESULT STDMETHODCALLTYPE ClipSourceFilter::SetSizeLimitMB(DWORD megabytes) {
    return engine_.SetSizeLimitMB(megabytes);
}

HRESULT STDMETHODCALLTYPE ClipSourceFilter::GetClipClosed(DWORD* closed) { return engine_.GetClipClosed(closed); }

HRESULT STDMETHODCALLTYPE ClipSourceFilter::GetStatus(DWORD* clipsOpened, DWORD* clipFramesDelivered,
                                                      DWORD* clipFrameCount, DWORD* position, DWORD* totalFrames) {
    return engine_.GetStatus(clipsOpened, clipFramesDelivered, clipFrameCount, position, totalFrames);
}

HRESULT STDMETHODCALLTYPE ClipSourceFilter::GetProgress(LONG* percent) { return engine_.GetProgress(percent); }

HRESULT STDMETHODCALLTYPE ClipSourceFilter::SetSizeLimit(LONGLONG bytes) { return engine_.SetSizeLimit(bytes); }

InnerUnknown* CreateClipSourceFilter(IUnknown* outer, HRESULT* result) {
    return ClipSourceFilter::Create(outer, result);
}

}  // namespace dvclip
