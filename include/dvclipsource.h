// dvclipsource.h - what an application needs to drive the DV clip source filter.
//
// The filter (class CLSID_ClipSourceFilter, module dvclipsource.ax) plays an ordered list of
// DV clips - each a DV file (a type-1 or type-2 DV AVI file or a raw DV file), a first frame
// and a frame count - as one continuous stream of interleaved DV samples on its one output pin,
// "Output". Clips are added and the stream is watched through IClipSequenceControl (and
// IClipSequenceControl2 for wide paths), which the filter hands out from its QueryInterface.
#pragma once

#include <windows.h>
#include <unknwn.h>

// {3B8E2A51-7C40-4E19-A6D2-5F0B91C4E873}
static const CLSID CLSID_ClipSourceFilter =
    {0x3b8e2a51, 0x7c40, 0x4e19, {0xa6, 0xd2, 0x5f, 0x0b, 0x91, 0xc4, 0xe8, 0x73}};

// {9D41C7E0-2B65-4F83-8E1A-C60D5B37F294}
static const IID IID_IClipSequenceControl =
    {0x9d41c7e0, 0x2b65, 0x4f83, {0x8e, 0x1a, 0xc6, 0x0d, 0x5b, 0x37, 0xf2, 0x94}};

struct IClipSequenceControl : public IUnknown {
    // Probes a DV file and appends the frames [firstFrame, firstFrame + frameCount) to the list;
    // kinds may be mixed in one list. A firstFrame of 0 means the stream's start, a frameCount
    // of 0 the rest of the stream. E_FAIL: not a DV file of those kinds (or one whose frames are
    // not whole SD DV frames), a range that does not fit the stream, or another DV system than
    // the first clip's. E_INVALIDARG: a path longer than 1023 characters.
    virtual HRESULT STDMETHODCALLTYPE AddClip(const char* path, DWORD firstFrame, DWORD frameCount) = 0;
    // The clip that will be opened next: the first one before play, the one after the clip
    // being played while the stream runs. E_FAIL when there is none.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentClip(char* path, DWORD capacity, DWORD* firstFrame,
                                                     DWORD* frameCount) = 0;
    // Posts message (wParam 0, lParam 0) to window at the end of every clip; a window of 0
    // switches the notification off.
    virtual HRESULT STDMETHODCALLTYPE SetNotifyWindow(HWND window, UINT message) = 0;
    // Frames delivered since the stream started.
    virtual HRESULT STDMETHODCALLTYPE GetFramesDelivered(LONGLONG* frames) = 0;
    // Ends a run once the next frame would take it past megabytes x 1048576 bytes; the next
    // run resumes with that frame. E_FAIL below 2.
    virtual HRESULT STDMETHODCALLTYPE SetSizeLimitMB(DWORD megabytes) = 0;
    // 1 while no clip is open (before play, between clips, after the end of the list).
    virtual HRESULT STDMETHODCALLTYPE GetClipClosed(DWORD* closed) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatus(DWORD* clipsOpened, DWORD* clipFramesDelivered,
                                                DWORD* clipFrameCount, DWORD* position,
                                                DWORD* totalFrames) = 0;
    // Percentage of all admitted frames delivered; E_FAIL with 0 when there is nothing to tell.
    virtual HRESULT STDMETHODCALLTYPE GetProgress(LONG* percent) = 0;
    // The byte limit in bytes; E_FAIL for 0 or a negative count.
    virtual HRESULT STDMETHODCALLTYPE SetSizeLimit(LONGLONG bytes) = 0;
};

// {A06ACC96-0D54-4D08-B43C-8780DC594B9F}
static const IID IID_IClipSequenceControl2 =
    {0xa06acc96, 0x0d54, 0x4d08, {0xb4, 0x3c, 0x87, 0x80, 0xdc, 0x59, 0x4b, 0x9f}};

// The wide-path twins of AddClip and GetCurrentClip, for paths outside the ANSI code page and
// longer than MAX_PATH. Same rules as the ANSI methods; the filter hands this interface out
// beside IClipSequenceControl, whose methods stay as they are.
struct IClipSequenceControl2 : public IClipSequenceControl {
    // E_INVALIDARG: a null path or one longer than 32767 characters.
    virtual HRESULT STDMETHODCALLTYPE AddClipW(const wchar_t* path, DWORD firstFrame, DWORD frameCount) = 0;
    // capacity counts wide characters, the terminating null included.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentClipW(wchar_t* path, DWORD capacity, DWORD* firstFrame,
                                                      DWORD* frameCount) = 0;
};

#if defined(__MINGW32__) && defined(__CRT_UUID_DECL)
__CRT_UUID_DECL(IClipSequenceControl, 0x9d41c7e0, 0x2b65, 0x4f83, 0x8e, 0x1a, 0xc6, 0x0d, 0x5b, 0x37, 0xf2,
                0x94)
__CRT_UUID_DECL(IClipSequenceControl2, 0xa06acc96, 0x0d54, 0x4d08, 0xb4, 0x3c, 0x87, 0x80, 0xdc, 0x59, 0x4b,
                0x9f)
#endif
