/*
 * Joins the caller's source filter straight to a DvSinkFilter made around the frame tap, then runs
 * and stops that DirectShow graph and hands out its events. Build must have succeeded before Run
 * or Stop, which use the control interface it obtains near its end without testing it. StreamInfo,
 * EventHandle and NextEvent can be called earlier: they answer false or null while the member they
 * need is empty. A Build that fails puts its reason in failure and leaves what it had made so far
 * in the members.
 */
#include "dvseq/job/playback_graph.h"

#include "dvseq/console/error_text.h"

namespace dvclip {

using Microsoft::WRL::ComPtr;

namespace {

// Takes the first pin of the wanted direction in enumeration order, whether or not it is already
// connected. A pin that cannot tell its direction is passed over.
HRESULT FirstPin(IBaseFilter* filter, PIN_DIRECTION direction, ComPtr<IPin>* pin) {
    ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr)) return hr;
    ComPtr<IPin> candidate;
    // Next answers S_FALSE, which is a success code, once the pins run out, so the loop compares
    // with S_OK. The pin of the round before is released before the pointer is filled again.
    while (pins->Next(1, candidate.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION candidateDirection;
        if (SUCCEEDED(candidate->QueryDirection(&candidateDirection)) && candidateDirection == direction) {
            *pin = candidate;
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to) {
    ComPtr<IPin> output, input;
    HRESULT hr = FirstPin(from, PINDIR_OUTPUT, &output);
    if (FAILED(hr)) return hr;
    hr = FirstPin(to, PINDIR_INPUT, &input);
    if (FAILED(hr)) return hr;
    // ConnectDirect puts no other filter between the two pins, so a media type they cannot agree
    // on fails here instead of bringing in a converter.
    return graph->ConnectDirect(output.Get(), input.Get(), nullptr);
}

}  // namespace

// The graph is stopped while its members still hold their references. control_ is null when Build
// never got that far.
PlaybackGraph::~PlaybackGraph() {
    if (control_) control_->Stop();
}

HRESULT PlaybackGraph::Build(IBaseFilter* source, FrameTap* tap, bool realtime, std::string* failure) {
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

    sink_ = DvSinkFilter::Create(tap);
    if (!sink_) {
        *failure = "out of memory";
        return E_OUTOFMEMORY;
    }
    hr = graph_->AddFilter(sink_.Get(), L"DV sink");
    if (FAILED(hr)) {
        *failure = "the graph does not take dvseq's sink: " + ErrorText(hr);
        return hr;
    }
    hr = ConnectFilters(graph_.Get(), source, sink_.Get());
    if (FAILED(hr)) {
        *failure = "the clip source's output does not connect to dvseq's sink: " + ErrorText(hr);
        return hr;
    }

    if (!realtime) {
        // No clock at all: the sink takes each frame as it comes.
        ComPtr<IMediaFilter> graphAsFilter;
        hr = graph_.As(&graphAsFilter);
        if (SUCCEEDED(hr)) hr = graphAsFilter->SetSyncSource(nullptr);
        if (FAILED(hr)) {
            *failure = "cannot take the clock out of the graph: " + ErrorText(hr);
            return hr;
        }
    }
    hr = graph_.As(&control_);
    // The toolchain's headers give IMediaEventEx no __uuidof, so it is asked for by its IID.
    if (SUCCEEDED(hr))
        hr = graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(events_.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) *failure = "the graph has no media control: " + ErrorText(hr);
    return hr;
}

bool PlaybackGraph::StreamInfo(DVINFO* info) const {
    MediaTypeValue type;
    if (!sink_ || !sink_->ConnectionType(&type)) return false;
    // The size is tested as well as the format type, since the cast below reads a whole DVINFO
    // from the block.
    const bool found = type.formattype == FORMAT_DvInfo && type.cbFormat >= sizeof(DVINFO) && type.pbFormat != nullptr;
    if (found) *info = *reinterpret_cast<const DVINFO*>(type.pbFormat);
    return found;
}

HRESULT PlaybackGraph::Run() { return control_->Run(); }

HRESULT PlaybackGraph::Stop() { return control_->Stop(); }

// The event handle stays the graph's own: callers wait on it but must not close it.
HANDLE PlaybackGraph::EventHandle() const {
    OAEVENT handle = 0;
    if (!events_ || FAILED(events_->GetEventHandle(&handle))) return nullptr;
    return reinterpret_cast<HANDLE>(handle);
}

bool PlaybackGraph::NextEvent(long* code, LONG_PTR* param1, LONG_PTR* param2) {
    // The timeout of 0 makes this a poll that returns at once when no event waits.
    if (!events_ || events_->GetEvent(code, param1, param2, 0) != S_OK) return false;
    events_->FreeEventParams(*code, *param1, *param2);
    return true;
}

}  // namespace dvclip
