// The clip playback engine: the list of admitted clips, the clip being played and the counters
// of the stream. It turns the list into one continuous stream of DV frames, one frame per
// sample, and answers the control interface of the filter.
//
// Locking: the engine has a lock of its own. Every public operation takes it, and
// ProduceFrame holds it for the whole frame, so the control operations and admission see the
// engine only between two frames. The engine calls nothing of the filter or its pins, and never
// waits with its lock held for anything but the file system and the sample's own methods, so a
// filter may call it while holding its own lock, and a stop that holds the filter's lock while
// it waits for the pin's worker cannot deadlock with a worker inside ProduceFrame.
#pragma once

#include "engine/clip_admission.h"
#include "engine/clip_list.h"
#include "engine/clip_reader.h"
#include "engine/probe_cache.h"
#include "base/sync_primitives.h"

#include <string>

namespace dvclip {

// Where the stream stands in the frames of the whole sequence: every admitted frame of every
// clip, in playing order, counted from 0.
struct SequencePosition {
    // The frame the next sample holds; frameCount when the list is used up. Once the stream has
    // ended at its stop frame or the end of the list, the frame where it ended, until a stop,
    // a seek or the next run moves it (the engine itself stands at the start of the list).
    DWORD nextFrame;
    DWORD stopFrame;         // the stream ends before this frame; frameCount unless a stop was set
    DWORD frameCount;        // all admitted frames
    LONGLONG frameDuration;  // of one frame of the stream; 0 before the first clip
};

class ClipEngine {
public:
    // The DVINFO of a new engine, before a clip has given one.
    static const DVINFO defaultDvInfo;
    static constexpr DWORD kDefaultFrameSize = 144000;
    // Paths longer than these are refused rather than cut: ANSI paths as they always were,
    // wide paths up to the platform's limit for extended-length paths.
    static constexpr size_t kMaxPathLength = 1023;
    static constexpr size_t kMaxWidePathLength = ClipEntry::kLongestPath;

    ClipEngine() noexcept;
    ClipEngine(const ClipEngine&) = delete;
    ClipEngine& operator=(const ClipEngine&) = delete;

    // --- The control interface (the filter's IClipSequenceControl2 forwards each method here). ---
    // Output pointers that are null give E_POINTER.

    // Admission is ProbeClipForAdmission (engine/clip_admission.h), with the engine's probe
    // cache, then AppendClips: the filter's AddClip, AddClipW and Load all go that way.
    // The probes admission keeps, so that further ranges of a file are not read again.
    ProbeCache& KnownProbes() noexcept { return probes_; }
    // Appends clips probed before, all of them or, with the refusal of the first that cannot go
    // in (in *refusal, when given), none. The first admitted clip fixes the stream's DV system
    // and gives the stream its frame size and DVINFO; a later clip changes neither, and a refused
    // clip changes nothing. Kinds may be mixed in one list. A clip added while the list plays is
    // played after the clips already queued, also while the last one plays. Results: S_OK;
    // E_FAIL for another DV system than the list's (or the first clip's) or a list of more than
    // 4294967294 frames; E_UNEXPECTED when onlyIntoEmptyList is set and the list holds a clip;
    // E_OUTOFMEMORY; E_POINTER for no clips.
    HRESULT AppendClips(const ProbedClip* clips, size_t count, bool onlyIntoEmptyList,
                        AdmissionOutcome* refusal = nullptr) noexcept;
    // AddClip's path as wide text: E_POINTER for no path, E_INVALIDARG for one longer than
    // kMaxPathLength, E_FAIL when it does not convert.
    static HRESULT WidenPath(const char* path, wchar_t (&widePath)[kMaxPathLength + 1]) noexcept;
    // The clip that will be opened next (the first one before play and after the end of the list,
    // the one after the clip being played while a clip plays), with a bounded copy of its path
    // (NUL-filled when shorter than capacity, unterminated when it fills capacity), converted to
    // the ANSI code page (characters it lacks become its default character). E_FAIL when there
    // is none.
    HRESULT GetCurrentClip(char* path, DWORD capacity, DWORD* firstFrame, DWORD* frameCount) noexcept;
    // The same with the path as it was given, capacity counting wide characters.
    HRESULT GetCurrentClipW(wchar_t* path, DWORD capacity, DWORD* firstFrame, DWORD* frameCount) noexcept;
    // message is posted (wParam 0, lParam 0) to window at the end of every clip; window 0: none.
    HRESULT SetNotifyWindow(HWND window, UINT message) noexcept;
    // Frames delivered since the stream last started from a clip boundary or a new position.
    HRESULT GetFramesDelivered(LONGLONG* frames) noexcept;
    // Byte limit of megabytes x 1048576 (in 64 bits); E_FAIL and nothing changed below 2.
    HRESULT SetSizeLimitMB(DWORD megabytes) noexcept;
    // 1 while no frame of the clip in hand has been delivered (before play, at a clip boundary,
    // after the end of the list), 0 otherwise.
    HRESULT GetClipClosed(DWORD* closed) noexcept;
    // Clips opened so far, frames delivered from the current clip, that clip's frame count, the
    // low 32 bits of the stream position, and the sum of the frame counts of all admitted clips.
    // A clip entered at a new position counts the frames before that position as delivered, so
    // that the second figure is always the place in the clip.
    HRESULT GetStatus(DWORD* clipsOpened, DWORD* clipFramesDelivered, DWORD* clipFrameCount, DWORD* position,
                      DWORD* totalFrames_) noexcept;
    // The share of the sequence reached: (the frame where the stream last started + the frames
    // delivered since) x 100 / totalFrames; framesDelivered x 100 / totalFrames for a stream
    // that started at the head of the list. E_FAIL with 0 when no clip is admitted or the
    // figure lies above 100 (a list played more than once).
    HRESULT GetProgress(LONG* percent) noexcept;
    // Byte limit in bytes; E_FAIL and nothing changed for 0 or a negative count.
    HRESULT SetSizeLimit(LONGLONG bytes) noexcept;

    // --- Sample production, for the output pin's worker thread. ---

    // Fills sample with the next frame of the stream: closes a used-up clip (posting the
    // end-of-clip message), opens the next one and reads one frame straight into the sample's
    // buffer; the sample's times are [position, position + 1) frame durations of the stream
    // position, and it is a sync point. Results:
    //   S_OK: the sample holds the next frame.
    //   S_FALSE: the stream ends here, and LimitReached() tells why:
    //     false: the clip list is used up, or the stream has reached its stop frame (SeekTo);
    //       the engine has already moved back to the first clip with the stream position at 0
    //       and no clip open (Position tells the frame where it ended). The stop frame stays
    //       set for the next run.
    //     true: the byte limit ends this run. The next frame would take the bytes delivered in
    //       this run past the limit, so it is left where it is (not read, not counted) and is the
    //       first frame of the next run; the clip in hand stays open. A run always delivers at
    //       least one frame, so a limit below one frame still makes progress. The pin then sends
    //       end-of-stream and a flush and calls HoldPlaceAfterLimit.
    //   a failure: the clip in hand cannot be opened or read (HRESULT_FROM_WIN32 of the file
    //     error, or E_FAIL for a file that ends early or is not laid out as a DV AVI file), or
    //     the sample's GetPointer or SetActualDataLength failed (their result; never E_NOTIMPL,
    //     which the pin takes for "skip this sample"). Nothing is counted; the pin ends the
    //     stream, calls RewindClips and reports the error to the graph.
    HRESULT ProduceFrame(IMediaSample* sample) noexcept;

    // At the start of every sample loop: clears the per-run byte counter and the limit flag;
    // the frames-delivered counter starts again from 0 unless the run resumes inside a clip.
    HRESULT ResetStreamCounters() noexcept;

    // When the worker thread ends: a clip that was opened but of which no frame has been
    // delivered is closed and the engine moves back to the first clip. A clip in the middle of
    // being played stays open, so that the next run goes on with it.
    HRESULT CloseIdleClip() noexcept;

    // Back to the start of the list: closes the clip in hand, moves to the first clip, sets the
    // stream position to 0 and marks the clip closed. E_HANDLE when closing the file failed (the
    // engine is rewound all the same), otherwise S_OK. The pin calls it at the end of the list
    // and after a producer error.
    HRESULT RewindClips() noexcept;

    // The pin's stop: RewindClips, unless the byte limit ended the last run, in which case the
    // place is kept (the clip stays open) and the answer is S_OK. Either way the position is
    // where the next run starts, also after a stream that ended.
    HRESULT RewindUnlessLimitReached() noexcept;

    // Whether the byte limit ended the current run (see ProduceFrame).
    bool LimitReached() const noexcept;

    // After the byte limit ended a run: the stream position starts again at 0 for the next run,
    // and the clip in hand counts as in play, so that the worker's end keeps it open.
    void HoldPlaceAfterLimit() noexcept;

    // --- Positions in the sequence, for seeking. ---

    SequencePosition Position() const noexcept;
    // Moves the stream to frame nextFrame of the sequence (past the last frame: to the end, so
    // that the next ProduceFrame ends the stream) and has it end before stopFrame (at or past
    // the last frame: at the end of the list, also when clips are added later). The clip in
    // hand is closed without its end-of-clip message; the clip that holds nextFrame is opened
    // by the next ProduceFrame and positioned on that frame through the file's index, as for a
    // first frame. Sample times start again at 0, the frames-delivered counter at 0, and a new
    // byte-limit run begins.
    void SeekTo(DWORD nextFrame, DWORD stopFrame) noexcept;
    // Only where the stream ends, as for SeekTo; the stream goes on where it is. A stop at or
    // before the next frame ends the stream at the next ProduceFrame.
    void SetStopFrame(DWORD stopFrame) noexcept;

    // --- The stream's type, for the pin's media type and allocator. ---

    // Bytes per frame: kDefaultFrameSize until a clip gives its own.
    DWORD FrameSize() const noexcept;
    // The stream's DVINFO: defaultDvInfo until a clip gives its own.
    DVINFO DvInfo() const noexcept;

private:
    static constexpr DWORD kEndOfList = MAXDWORD;  // stopFrame_: no stop before the end of the list

    HRESULT OpenNextClip() noexcept;
    void CloseClip() noexcept;
    // At the end of the clip in hand.
    void EndClip() noexcept;
    void PostClipEnd() const noexcept;
    // The cursor on the first clip, the stream position and the sequence position at 0.
    void MoveToListStart() noexcept;
    // At the stop frame or the end of the list: MoveToListStart, the frame where the stream
    // ended kept for Position.
    void EndStream() noexcept;
    DWORD StopFrameFor(DWORD requested) const noexcept;

    mutable SectionLock lock_;

    ClipReader reader_;  // owns the open clip file, if any
    // The path reader_ has open; empty when it cannot be told.
    std::wstring openPath_;
    ProbeCache probes_;
    ClipList clips_;                        // its cursor designates the next clip to open
    DvSystem dvSystem_ = DvSystem::Pal625;  // of the first admitted clip
    DWORD clipFirstFrame_ = 0;
    DWORD clipFrameCount_ = 0;
    DWORD clipFramesRead_ = 0;
    DWORD frameSize_ = kDefaultFrameSize;
    LONGLONG frameDuration_ = 0;
    BOOL clipClosed_ = TRUE;
    ULONGLONG bytesDelivered_ = 0;  // in the current run
    ULONGLONG byteLimit_ = 0;       // 0: none
    BOOL limitReached_ = FALSE;
    DWORD clipsOpened_ = 0;
    DWORD clipFramesDelivered_ = 0;
    DWORD totalFrames_ = 0;
    DVINFO dvInfo_;
    ULONGLONG streamPosition_ = 0;  // frames since the position was last set to 0
    DWORD framesDelivered_ = 0;
    DWORD nextSequenceFrame_ = 0;  // the sequence frame the next sample holds
    BOOL streamEnded_ = FALSE;     // the stream ended at endFrame_ and nothing has moved since
    DWORD endFrame_ = 0;
    DWORD stopFrame_ = kEndOfList;  // in sequence frames
    DWORD clipSeekOffset_ = 0;      // frames of the clip at the cursor that its opening skips
    DWORD runStartFrame_ = 0;       // the sequence frame where the frames-delivered count began
    HWND notifyWindow_ = nullptr;
    UINT notifyMessage_ = 0;
};

}  // namespace dvclip
