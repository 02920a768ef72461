/*
 * Joins a clip source filter, the Sample Grabber and the Null Renderer into a DirectShow graph, so
 * that DV frames reach the caller's callback undecoded and are then dropped. Build comes first: it
 * connects the filters from source to renderer and fetches the control and event interfaces that
 * the other methods use. Run and Stop use control_ unchecked and so need a Build that succeeded,
 * while StreamInfo, EventHandle and NextEvent answer false or null without one. After Run, a
 * caller waits on the event handle and drains the queue with NextEvent.
 */
#include "playback_graph.h"

#include "error_text.h"

namespace dvclip {

using Microsoft::WRL::ComPtr;

namespace {

// The runtime's Sample Grabber and Null Renderer; their headers declare no class identifiers.
// {C1F400A0-3F08-11D3-9F0B-006008039E37}
const CLSID kSampleGrabberClass = {0xc1f400a0, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
// {C1F400A4-3F08-11D3-9F0B-006008039E37}
const CLSID kNullRendererClass = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

// The grabber's callback takes the sample itself (not a copy of its buffer).
constexpr LONG kCallSampleCB = 0;

HRESULT FirstPin(IBaseFilter* filter, PIN_DIRECTION direction, ComPtr<IPin>* pin) {
    ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr)) return hr;
    ComPtr<IPin> candidate;
    // Next answers S_FALSE once the pins run out, which ends the loop. A pin that cannot tell its
    // direction is passed over, and one already connected is not, so this suits filters with a
    // single pin in each direction.
    while (pins->Next(1, candidate.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION candidateDirection;
        if (SUCCEEDED(candidate->QueryDirection(&candidateDirection)) && candidateDirection == direction) {
            *pin = candidate;
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT AddPlatformFilter(IGraphBuilder* graph, const CLSID& classId, const wchar_t* name, ComPtr<IBaseFilter>* filter) {
    HRESULT hr = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(filter->ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    return graph->AddFilter(filter->Get(), name);
}

HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to) {
    ComPtr<IPin> output, input;
    HRESULT hr = FirstPin(from, PINDIR_OUTPUT, &output);
    if (FAILED(hr)) return hr;
    hr = FirstPin(to, PINDIR_INPUT, &input);
    if (FAILED(hr)) return hr;
    // ConnectDirect puts no other filter between the two pins, so no decoder can slip in and
    // change the frames. The null type leaves the pins to agree on one.
    return graph->ConnectDirect(output.Get(), input.Get(), nullptr);
}

}  // namespace

PlaybackGraph::~PlaybackGraph() {
    // Streaming stops before the callback is taken away. Both pointers are tested because Build
    // may have failed before it set them.
    if (control_) control_->Stop();
    // The grabber keeps a reference on the callback until it is told to let go.
    if (grabber_) grabber_->SetCallback(nullptr, kCallSampleCB);
}

HRESULT PlaybackGraph::Build(IBaseFilter* source, ISampleGrabberCB* tap, bool realtime, std::string* failure) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph_));
    if (FAILED(hr)) {
        *failure = "cannot create a filter graph: " + ErrorText(hr);
        return hr;
    }
    hr = graph_->AddFilter(source, L"Clip source");
    if (FAILED(hr)) {
        *failure = "the graph does not take the clip source filter: " + ErrorText(hr);
        return hr;
    }

    ComPtr<IBaseFilter> grabberFilter, renderer;
    hr = AddPlatformFilter(graph_.Get(), kSampleGrabberClass, L"Frame grabber", &grabberFilter);
    if (SUCCEEDED(hr)) hr = grabberFilter.As(&grabber_);
    if (FAILED(hr)) {
        *failure = "cannot add the runtime's Sample Grabber: " + ErrorText(hr);
        return hr;
    }
    // Only the major type and subtype are set. The zeroed format type accepts any format block,
    // and StreamInfo checks later which one the connection brought. The type has to be set before
    // the pins connect, since it decides what the grabber's input accepts.
    AM_MEDIA_TYPE wanted = {};
    wanted.majortype = MEDIATYPE_Interleaved;
    wanted.subtype = MEDIASUBTYPE_dvsd;
    hr = grabber_->SetMediaType(&wanted);
    // One-shot mode would end the stream after the first sample, and buffering would copy each
    // sample for a later query that is never made here.
    if (SUCCEEDED(hr)) hr = grabber_->SetOneShot(FALSE);
    if (SUCCEEDED(hr)) hr = grabber_->SetBufferSamples(FALSE);
    if (SUCCEEDED(hr)) hr = grabber_->SetCallback(tap, kCallSampleCB);
    if (FAILED(hr)) {
        *failure = "cannot set the Sample Grabber up: " + ErrorText(hr);
        return hr;
    }
    hr = AddPlatformFilter(graph_.Get(), kNullRendererClass, L"Null renderer", &renderer);
    if (FAILED(hr)) {
        *failure = "cannot add the runtime's Null Renderer: " + ErrorText(hr);
        return hr;
    }

    hr = ConnectFilters(graph_.Get(), source, grabberFilter.Get());
    if (FAILED(hr)) {
        *failure = "the clip source's output does not connect to the Sample Grabber: " + ErrorText(hr);
        return hr;
    }
    // The grabber's input must already be connected: it passes on the type it receives, so its
    // output has none to offer before that.
    hr = ConnectFilters(graph_.Get(), grabberFilter.Get(), renderer.Get());
    if (FAILED(hr)) {
        *failure = "the Sample Grabber does not connect to the Null Renderer: " + ErrorText(hr);
        return hr;
    }

    if (!realtime) {
        // No clock at all: the renderer takes each frame as it comes.
        ComPtr<IMediaFilter> graphAsFilter;
        hr = graph_.As(&graphAsFilter);
        if (SUCCEEDED(hr)) hr = graphAsFilter->SetSyncSource(nullptr);
        if (FAILED(hr)) {
            *failure = "cannot take the clock out of the graph: " + ErrorText(hr);
            return hr;
        }
    }
    // Asked for last, so the destructor calls Stop only on a graph whose filters are all
    // connected.
    hr = graph_.As(&control_);
    // The toolchain's headers give IMediaEventEx no __uuidof, so it is asked for by its IID.
    if (SUCCEEDED(hr))
        hr = graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(events_.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) *failure = "the graph has no media control: " + ErrorText(hr);
    return hr;
}

// Needs the connection Build makes, but not a running graph. On false, *info is left as it was.
bool PlaybackGraph::StreamInfo(DVINFO* info) const {
    AM_MEDIA_TYPE type = {};
    if (!grabber_ || FAILED(grabber_->GetConnectedMediaType(&type))) return false;
    const bool found = type.formattype == FORMAT_DvInfo && type.cbFormat >= sizeof(DVINFO) && type.pbFormat != nullptr;
    if (found) *info = *reinterpret_cast<const DVINFO*>(type.pbFormat);
    // The grabber hands out its own allocation of the format block, which the caller must free. It
    // is freed whether or not it held a DVINFO, and only after the copy above; CoTaskMemFree
    // accepts null.
    CoTaskMemFree(type.pbFormat);
    if (type.pUnk != nullptr) type.pUnk->Release();
    return found;
}

// Returns without waiting for the end of the stream. S_FALSE is a success too: some filters have
// not finished starting.
HRESULT PlaybackGraph::Run() { return control_->Run(); }

HRESULT PlaybackGraph::Stop() { return control_->Stop(); }

// The handle belongs to the graph: callers wait on it but must not close it.
HANDLE PlaybackGraph::EventHandle() const {
    OAEVENT handle = 0;
    if (!events_ || FAILED(events_->GetEventHandle(&handle))) return nullptr;
    return reinterpret_cast<HANDLE>(handle);
}

bool PlaybackGraph::NextEvent(long* code, LONG_PTR* param1, LONG_PTR* param2) {
    // The timeout of 0 makes this a poll: an empty queue gives false at once.
    if (!events_ || events_->GetEvent(code, param1, param2, 0) != S_OK) return false;
    // Frees whatever the event's parameters own, so the caller may read them as plain numbers,
    // such as an HRESULT, but not follow them as pointers or strings.
    events_->FreeEventParams(*code, *param1, *param2);
    return true;
}

}  // namespace dvclip
