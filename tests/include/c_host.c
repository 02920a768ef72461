/* c_host.c: a host written in C, as a C program uses the public header: the filter created
 * through COM from its registration, a cut list of three ranges of one raw DV file added
 * through both control interfaces, played through the runtime's graph into a Sample Grabber
 * and a Null Renderer, and every frame that arrives compared with the file's own bytes.
 *
 *   c_host CLIP.dv     (the module registered; exit code 0 when every check held)
 */
#define COBJMACROS
#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dvclipsource.h"

/* The runtime's Sample Grabber and Null Renderer; the toolchain's headers declare no class
 * identifiers for them. */
static const CLSID kSampleGrabber = {0xc1f400a0, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
static const CLSID kNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

/* Frame n of the file starts at byte n * 144000, so frame 2 starts at 288000. kMaxExpected bounds
   the frames array; the cut list fills 7 of its 16 entries, and a longer list needs a larger
   bound, as AddCutList appends without checking it. */
enum { kPalFrameSize = 144000, kMaxExpected = 16 };

/* Raised only in Check and read by main, which turns it into the exit code. */
static int failures = 0;

/* A failed check is counted and reported but stops nothing, so one run can report several
   failures. The number in seen only feeds the message; callers pass 0 where no number would help. */
static void Check(int holds, const char* what, long long seen) {
    if (holds) return;
    ++failures;
    fprintf(stderr, "c_host: FAIL %s (got %lld)\n", what, seen);
}

/* The file's bytes, and the frames of the file the stream is to carry, in order. */
struct ExpectedStream {
    /* Run owns this buffer and frees it after the graph is gone; the callback reads it while the
       stream runs. */
    const BYTE* file;
    size_t fileSize;
    /* Indexed by order of arrival, holding file frame numbers: entry 0 is 2 because the first clip
       starts at frame 2. */
    unsigned frames[kMaxExpected];
    unsigned count;
};

/* The Sample Grabber's callback, a COM object in C: the interface is the first member, so a
 * pointer to it is a pointer to the whole object. The grabber calls it on the stream's one
 * thread; the host reads its counts only once the graph has completed. */
struct FrameChecker {
    ISampleGrabberCB callback;
    /* Run starts this at 1 for its own hold on the object. The count is kept with interlocked
       operations because COM callers may take and drop references on different threads. */
    LONG references;
    const struct ExpectedStream* expected;
    /* Counts every sample, including those past the end of the cut list, so that a surplus shows
       up as well as a shortage. */
    unsigned received;
    unsigned matched;
};

static HRESULT STDMETHODCALLTYPE CheckerQueryInterface(ISampleGrabberCB* self, REFIID riid, void** object) {
    if (object == NULL) return E_POINTER;
    if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, &IID_ISampleGrabberCB)) {
        *object = self;
        /* The pointer handed out carries its own reference, which the caller must release. */
        ISampleGrabberCB_AddRef(self);
        return S_OK;
    }
    *object = NULL;
    return E_NOINTERFACE;
}

static ULONG STDMETHODCALLTYPE CheckerAddRef(ISampleGrabberCB* self) {
    return (ULONG)InterlockedIncrement(&((struct FrameChecker*)self)->references);
}

/* The checker lives on main's stack and outlives the graph: nothing is freed here. */
static ULONG STDMETHODCALLTYPE CheckerRelease(ISampleGrabberCB* self) {
    return (ULONG)InterlockedDecrement(&((struct FrameChecker*)self)->references);
}

/* Samples are told apart by arrival order alone; the time is ignored. Each path returns S_OK, even
   for a wrong sample, so that the stream goes on and later mismatches are reported too. */
static HRESULT STDMETHODCALLTYPE CheckerSampleCB(ISampleGrabberCB* self, double time, IMediaSample* sample) {
    struct FrameChecker* checker = (struct FrameChecker*)self;
    const unsigned index = checker->received++;
    BYTE* data = NULL;
    (void)time;
    /* A surplus sample has no entry in frames to compare with. It stays counted in received but
       not in matched, which makes the check on received fail. */
    if (index >= checker->expected->count) {
        fprintf(stderr, "c_host: sample %u is past the end of the cut list\n", index);
        return S_OK;
    }
    const unsigned frame = checker->expected->frames[index];
    const long length = IMediaSample_GetActualDataLength(sample);
    /* The order of the tests matters: the length is known to be one whole frame before memcmp
       reads 144000 bytes, and data is set only once GetPointer succeeds. */
    if (length == kPalFrameSize && SUCCEEDED(IMediaSample_GetPointer(sample, &data)) &&
        memcmp(data, checker->expected->file + (size_t)frame * kPalFrameSize, kPalFrameSize) == 0) {
        ++checker->matched;
    } else {
        fprintf(stderr, "c_host: sample %u (%ld bytes) is not frame %u of the file\n", index, length, frame);
    }
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE CheckerBufferCB(ISampleGrabberCB* self, double time, BYTE* buffer, LONG length) {
    (void)self, (void)time, (void)buffer, (void)length;
    /* Not called in this setup, since PlayThroughGraph asks the grabber for SampleCB; the vtable
       still needs an entry here. */
    return E_NOTIMPL;
}

/* The initializers are positional, so they must follow the interface's vtable order: the three
   IUnknown methods, then SampleCB and BufferCB. */
static ISampleGrabberCBVtbl checkerVtbl = {CheckerQueryInterface, CheckerAddRef, CheckerRelease, CheckerSampleCB,
                                           CheckerBufferCB};

/* Finds the first pin of the wanted direction, connected or not. On success the caller owns the
   pin's reference; on failure *pin is left as it was, which is why ConnectFilters starts its
   pointers at NULL. */
static HRESULT PinOf(IBaseFilter* filter, PIN_DIRECTION wanted, IPin** pin) {
    IEnumPins* pins = NULL;
    IPin* candidate = NULL;
    HRESULT hr = IBaseFilter_EnumPins(filter, &pins);
    if (FAILED(hr)) return hr;
    hr = VFW_E_NOT_FOUND;
    while (IEnumPins_Next(pins, 1, &candidate, NULL) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(IPin_QueryDirection(candidate, &direction)) && direction == wanted) {
            *pin = candidate;
            hr = S_OK;
            break;
        }
        IPin_Release(candidate);
    }
    IEnumPins_Release(pins);
    return hr;
}

static HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to) {
    IPin* output = NULL;
    IPin* input = NULL;
    HRESULT hr = PinOf(from, PINDIR_OUTPUT, &output);
    if (SUCCEEDED(hr)) hr = PinOf(to, PINDIR_INPUT, &input);
    /* A direct connection puts no other filter between the two pins. An inserted converter or
       decoder could change the bytes that the callback compares with the file. */
    if (SUCCEEDED(hr)) hr = IGraphBuilder_ConnectDirect(graph, output, input, NULL);
    if (input != NULL) IPin_Release(input);
    if (output != NULL) IPin_Release(output);
    return hr;
}

static HRESULT CreateFilter(const CLSID* classId, IBaseFilter** filter) {
    return CoCreateInstance(classId, NULL, CLSCTX_INPROC_SERVER, &IID_IBaseFilter, (void**)filter);
}

/* Source -> Sample Grabber (calling checker) -> Null Renderer, without a clock, run to the end
 * of the stream. */
static HRESULT PlayThroughGraph(IBaseFilter* source, struct FrameChecker* checker, long* eventCode) {
    /* All pointers start at NULL and each step runs only while hr is a success, so the releases at
       the end can tell what was obtained, whichever step failed. */
    IGraphBuilder* graph = NULL;
    IMediaFilter* timing = NULL;
    IMediaControl* control = NULL;
    IMediaEvent* events = NULL;
    IBaseFilter* grabber = NULL;
    IBaseFilter* renderer = NULL;
    ISampleGrabber* grabbing = NULL;
    HRESULT hr = CoCreateInstance(&CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, &IID_IGraphBuilder, (void**)&graph);
    if (FAILED(hr)) return hr;
    hr = IGraphBuilder_QueryInterface(graph, &IID_IMediaFilter, (void**)&timing);
    /* With no sync source the renderer does not wait for presentation times, so the stream runs as
       fast as it can be read. */
    if (SUCCEEDED(hr)) hr = IMediaFilter_SetSyncSource(timing, NULL);
    if (SUCCEEDED(hr)) hr = IGraphBuilder_QueryInterface(graph, &IID_IMediaControl, (void**)&control);
    if (SUCCEEDED(hr)) hr = IGraphBuilder_QueryInterface(graph, &IID_IMediaEvent, (void**)&events);
    if (SUCCEEDED(hr)) hr = CreateFilter(&kSampleGrabber, &grabber);
    if (SUCCEEDED(hr)) hr = IBaseFilter_QueryInterface(grabber, &IID_ISampleGrabber, (void**)&grabbing);
    /* The 0 selects SampleCB, which receives the media sample itself; 1 would select BufferCB. */
    if (SUCCEEDED(hr)) hr = ISampleGrabber_SetCallback(grabbing, &checker->callback, 0);
    if (SUCCEEDED(hr)) hr = CreateFilter(&kNullRenderer, &renderer);
    if (SUCCEEDED(hr)) hr = IGraphBuilder_AddFilter(graph, source, L"Clip source");
    if (SUCCEEDED(hr)) hr = IGraphBuilder_AddFilter(graph, grabber, L"Sample Grabber");
    if (SUCCEEDED(hr)) hr = IGraphBuilder_AddFilter(graph, renderer, L"Null Renderer");
    if (SUCCEEDED(hr)) hr = ConnectFilters(graph, source, grabber);
    if (SUCCEEDED(hr)) hr = ConnectFilters(graph, grabber, renderer);
    if (SUCCEEDED(hr)) hr = IMediaControl_Run(control);
    if (SUCCEEDED(hr)) {
        /* Waits 60000 ms at most. A timeout gives a failure code, which Run's check reports. */
        hr = IMediaEvent_WaitForCompletion(events, 60000, eventCode);
        /* Stopping ends streaming even after a timeout, so that no callback is running when Run
           reads the counts. Its result is not stored, which keeps the outcome of the wait in hr. */
        IMediaControl_Stop(control);
    }
    if (grabbing != NULL) ISampleGrabber_Release(grabbing);
    if (renderer != NULL) IBaseFilter_Release(renderer);
    if (grabber != NULL) IBaseFilter_Release(grabber);
    if (events != NULL) IMediaEvent_Release(events);
    if (control != NULL) IMediaControl_Release(control);
    if (timing != NULL) IMediaFilter_Release(timing);
    IGraphBuilder_Release(graph);
    return hr;
}

/* Returns a malloc'd buffer that the caller frees, or NULL when the file cannot be opened or
   measured, is empty, or there is no memory. In the NULL cases *size is not written; otherwise it
   is the number of bytes actually read. */
static BYTE* ReadWholeFile(const char* path, size_t* size) {
    FILE* file = fopen(path, "rb");
    BYTE* bytes = NULL;
    long length;
    if (file == NULL) return NULL;
    if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) > 0 && fseek(file, 0, SEEK_SET) == 0 &&
        (bytes = (BYTE*)malloc((size_t)length)) != NULL) {
        *size = fread(bytes, 1, (size_t)length, file);
    }
    fclose(file);
    return bytes;
}

/* The cut list: frames 2-4 (ANSI path), the last three frames (wide path, count 0: to the
 * end) and frame 0 again. */
static void AddCutList(IClipSequenceControl* clips, IClipSequenceControl2* wideClips, const char* path,
                       struct ExpectedStream* expected) {
    wchar_t widePath[MAX_PATH];
    /* Whole frames only: a partial frame at the end is dropped by the division. A file of 1440000
       bytes has 10 frames, so the second clip starts at frame 7 and carries 7, 8 and 9. */
    const unsigned fileFrames = (unsigned)(expected->fileSize / kPalFrameSize);
    unsigned frame;
    MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH);
    Check(IClipSequenceControl_AddClip(clips, path, 2, 3) == S_OK, "AddClip of frames 2-4", 0);
    Check(IClipSequenceControl2_AddClipW(wideClips, widePath, fileFrames - 3, 0) == S_OK, "AddClipW to the end", 0);
    Check(IClipSequenceControl2_AddClip(wideClips, path, 0, 1) == S_OK, "AddClip of frame 0", 0);
    /* The expected list must be appended in the same order as the clips were added: 3 + 3 + 1 = 7
       frames. A change to the clips above also changes the sevens in CheckBeforePlay and
       CheckAfterPlay. */
    for (frame = 2; frame <= 4; ++frame) expected->frames[expected->count++] = frame;
    for (frame = fileFrames - 3; frame < fileFrames; ++frame) expected->frames[expected->count++] = frame;
    expected->frames[expected->count++] = 0;
}

/* What the control interfaces tell before the run, and what they refuse. */
static void CheckBeforePlay(IClipSequenceControl* clips, IClipSequenceControl2* wideClips, const char* path,
                            const char* notDv) {
    char current[MAX_PATH] = "";
    wchar_t currentWide[MAX_PATH] = L"";
    wchar_t expectedWide[MAX_PATH];
    /* 99 is none of the values expected below, so an output that a call leaves unwritten cannot
       pass for a right answer at its first use. */
    DWORD first = 99, count = 99, opened = 99, clipDelivered = 99, clipFrames = 99, position = 99, total = 99;
    MultiByteToWideChar(CP_ACP, 0, path, -1, expectedWide, MAX_PATH);

    Check(IClipSequenceControl_GetCurrentClip(clips, current, MAX_PATH, &first, &count) == S_OK, "GetCurrentClip", 0);
    Check(lstrcmpiA(current, path) == 0 && first == 2 && count == 3, "the first clip named by GetCurrentClip", first);
    Check(IClipSequenceControl2_GetCurrentClipW(wideClips, currentWide, MAX_PATH, &first, &count) == S_OK,
          "GetCurrentClipW", 0);
    Check(lstrcmpiW(currentWide, expectedWide) == 0 && first == 2 && count == 3,
          "the first clip named by GetCurrentClipW", first);
    Check(IClipSequenceControl_GetStatus(clips, &opened, &clipDelivered, &clipFrames, &position, &total) == S_OK,
          "GetStatus", 0);
    Check(total == 7 && opened == 0, "GetStatus counts 7 admitted frames and no clip opened", total);

    /* Run passes this program's own path as notDv. The refused calls must add no frames, or the
       run would deliver more than the 7 expected. */
    Check(IClipSequenceControl_AddClip(clips, notDv, 0, 0) == E_FAIL, "AddClip refuses a file that is not DV", 0);
    Check(IClipSequenceControl2_AddClipW(wideClips, NULL, 0, 0) == E_INVALIDARG, "AddClipW refuses a null path", 0);
    Check(IClipSequenceControl_SetSizeLimitMB(clips, 1) == E_FAIL, "SetSizeLimitMB refuses 1", 0);
}

static void CheckAfterPlay(IClipSequenceControl* clips) {
    LONGLONG delivered = -1;
    DWORD closed = 0;
    LONG percent = -1;
    Check(IClipSequenceControl_GetFramesDelivered(clips, &delivered) == S_OK && delivered == 7,
          "GetFramesDelivered after the run", delivered);
    Check(IClipSequenceControl_GetClipClosed(clips, &closed) == S_OK && closed == 1, "GetClipClosed after the run",
          closed);
    Check(IClipSequenceControl_GetProgress(clips, &percent) == S_OK && percent == 100, "GetProgress after the run",
          percent);
}

static void Run(const char* path, const char* notDv) {
    struct ExpectedStream expected;
    struct FrameChecker checker;
    IBaseFilter* source = NULL;
    IClipSequenceControl* clips = NULL;
    IClipSequenceControl2* wideClips = NULL;
    long eventCode = 0;
    HRESULT hr;

    /* Zeroing gives count the 0 that AddCutList appends from, and fileSize a defined value for the
       message when the file cannot be read. */
    memset(&expected, 0, sizeof expected);
    expected.file = ReadWholeFile(path, &expected.fileSize);
    /* Six frames are 864000 bytes. They hold frames 2-4 and give the last three as 3-5, and keep
       the unsigned fileFrames - 3 from wrapping. */
    if (expected.file == NULL || expected.fileSize < 6 * kPalFrameSize) {
        Check(0, "the clip is a PAL DV file of six frames or more", (long long)expected.fileSize);
        return;
    }

    hr = CreateFilter(&CLSID_ClipSourceFilter, &source);
    Check(hr == S_OK, "CoCreateInstance of the registered filter", hr);
    if (FAILED(hr)) return;
    hr = IBaseFilter_QueryInterface(source, &IID_IClipSequenceControl2, (void**)&wideClips);
    Check(hr == S_OK, "QueryInterface for IClipSequenceControl2", hr);
    /* Asked of the other control interface rather than of the filter, so this also checks that one
       leads to the other. */
    if (SUCCEEDED(hr)) hr = IClipSequenceControl2_QueryInterface(wideClips, &IID_IClipSequenceControl, (void**)&clips);
    Check(hr == S_OK, "QueryInterface for IClipSequenceControl", hr);
    if (SUCCEEDED(hr)) {
        AddCutList(clips, wideClips, path, &expected);
        CheckBeforePlay(clips, wideClips, path, notDv);

        memset(&checker, 0, sizeof checker);
        checker.callback.lpVtbl = &checkerVtbl;
        checker.references = 1;
        checker.expected = &expected;
        hr = PlayThroughGraph(source, &checker, &eventCode);
        /* Both parts are needed: the wait can succeed with another event code, such as that of an
           aborted stream. */
        Check(hr == S_OK && eventCode == EC_COMPLETE, "the graph runs to its end", hr);
        /* This count catches missing or surplus samples; the next catches samples of the right
           number but with wrong bytes or in the wrong order. */
        Check(checker.received == expected.count, "samples that arrived", checker.received);
        Check(checker.matched == expected.count, "samples that are the cut list's frames", checker.matched);
        CheckAfterPlay(clips);
        printf("c_host: %u of %u frames as cut\n", checker.matched, expected.count);
    }
    if (clips != NULL) IClipSequenceControl_Release(clips);
    if (wideClips != NULL) IClipSequenceControl2_Release(wideClips);
    IBaseFilter_Release(source);
    free((void*)expected.file);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: c_host CLIP.dv\n");
        return 2;
    }
    /* In the multithreaded apartment this thread needs no message loop while it blocks waiting for
       the graph. */
    if (FAILED(CoInitializeEx(NULL, COINIT_MULTITHREADED))) return 1;
    Run(argv[1], argv[0]);
    CoUninitialize();
    return failures == 0 ? 0 : 1;
}
