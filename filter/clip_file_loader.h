// ClipFileLoader: IFileSourceFilter of the clip source filter, so that a host can open an edit
// list by file name (IGraphBuilder::AddSourceFilter and RenderFile do). Load takes a cut list
// (engine/cut_list.h; any text file) or a single DV clip (any other file: the whole clip, as
// AddClipW takes it). The clips are admitted as AddClipW admits them, all of them or none: a list
// with a refused line is refused with that line's failure, and the filter's list stays empty.
//
// The object lives inside the filter and has no reference count of its own: its IUnknown is
// the filter's.
#pragma once

#include "framework/com_object.h"

#include <string>

namespace dvclip {

class ClipEngine;
class ClipStreamType;
class SourceFilterCore;

class ClipFileLoader final : public SharedUnknown<IFileSourceFilter> {
public:
    // Its IUnknown is the filter's (the outer object's when the filter is aggregated); the
    // engine and the stream type are the filter's, which admits through them.
    ClipFileLoader(SourceFilterCore& filter, ClipEngine& engine, ClipStreamType& streamType) noexcept;

    // IFileSourceFilter:
    // type is not consulted (it may be null). Results:
    //   S_OK: every clip is in the list;
    //   E_POINTER: no name;
    //   VFW_E_NOT_STOPPED: the filter is paused or running;
    //   E_UNEXPECTED: the list already holds clips (from an earlier Load or from AddClip);
    //   a cut list that cannot be used: HRESULT_FROM_WIN32 of the file error,
    //     VFW_E_INVALID_FILE_FORMAT for a malformed line or a list without a clip;
    //   the failure of the first clip that admission refuses (E_FAIL, E_INVALIDARG, ... as
    //     AddClipW, which takes the same wide paths);
    //   E_OUTOFMEMORY.
    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
    // The name Load was given (COM task memory, the caller frees it) and, when type is not
    // null, the stream's media type (its format block COM task memory). E_FAIL with a null name
    // and an empty type before a successful Load; E_OUTOFMEMORY.
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

private:
    // Under the filter lock: VFW_E_NOT_STOPPED unless the filter is stopped, E_UNEXPECTED when
    // the list holds a clip, otherwise S_OK.
    HRESULT CheckListCanBeLoaded();

    SourceFilterCore& filter_;
    ClipEngine& engine_;
    ClipStreamType& streamType_;
    // Under the filter lock; empty before a Load (an empty name loads nothing).
    std::wstring loadedName_;
};

}  // namespace dvclip
