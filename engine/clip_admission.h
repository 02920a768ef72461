// Admission of a clip: the one place where a clip's file is probed (through the engine's probe
// cache) and its range and DV system are checked, with the reason of every refusal kept as a
// value, so that the filter's control interface, its list loader and dvseq all take the same
// clips and tell the same reasons. The reason is rendered as text here too: the filter hands it to
// hosts in the thread's COM error object, and dvseq prints it.
#pragma once

#include "avi/dv_system.h"
#include "engine/probe_cache.h"

#include <string>

namespace dvclip {

// A clip that admission has probed and found playable, not yet in the list.
struct ProbedClip {
    std::wstring path;
    DWORD firstFrame = 0;                  // in the file's frames, the stream's start resolved
    DWORD frameCount = 0;                  // at least 1
    DvSystem dvSystem = DvSystem::Pal625;  // of its frames (DvSystemOfFrame)
    DVINFO dvInfo = {};
    DWORD frameSize = 0;  // the bytes per frame the file offers; 0 when it offers none
    LONGLONG frameDuration = 0;
};

enum class AdmissionRefusal {
    None,
    NoPath,              // no path at all
    PathTooLong,         // longer than the list stores
    PathNotConvertible,  // an ANSI path the code page does not turn into wide text
    Missing,             // no such file or folder
    Folder,              // a folder, not a file
    NotADiskFile,        // a name that opens a device (COM1, AUX, a console, a pipe), not a file on a disk
    Unreadable,          // there, but it does not open (fileError)
    NotDvFile,           // neither an AVI file nor DV frames
    Damaged,             // an AVI whose chunk structure is unsound
    NoDvStream,          // an AVI without a DV stream (facts.firstStream tells what it has)
    NotWholeFrames,      // a DV stream or raw DV whose first frame is not a whole SD DV frame
    NoFrame,             // an AVI's DV stream without a chunk, raw DV shorter than one frame
    FirstFrameDropped,   // an AVI's DV stream whose first chunk is empty (a dropped frame)
    NoFrameRate,         // a stream header whose rate or scale is 0
    OversizedBuffer,     // a stream header claiming frames larger than any DV frame
    ReadFailed,          // reading the file failed (fileError)
    RangeOutsideClip,    // the frames asked for are not all the clip's (clipFirst, clipFrames)
    OtherDvSystem,       // another DV system than the list's (clipSystem, listSystem)
    ListFull,            // the sequence would pass the frames its positions can count
    OutOfMemory,
    TypeNotAccepted,  // the connected peer declined the first clip's media type
};

// What admission found: the refusal (None for a clip taken), the HRESULT the interface answers
// for it, and what the text of the reason names.
struct AdmissionOutcome {
    AdmissionRefusal refusal = AdmissionRefusal::None;
    HRESULT result = S_OK;
    std::wstring path;
    DWORD firstFrame = 0;  // the range as asked: 0 for the clip's first frame
    DWORD frameCount = 0;  // 0 for the rest of the clip
    bool kindKnown = false;
    DvFileKind kind = DvFileKind::Type1Avi;
    HRESULT fileError = S_OK;  // Unreadable, ReadFailed
    DvFileFacts facts;         // of the probe, as far as it got (NoDvStream tells of firstStream)
    DWORD clipFirst = 0;       // the clip's own frames: clipFrames of them from clipFirst
    DWORD clipFrames = 0;
    DvSystem clipSystem = DvSystem::Pal625;  // of the refused clip's frames
    DvSystem listSystem = DvSystem::Pal625;  // and of the list it was refused by

    bool Taken() const noexcept { return refusal == AdmissionRefusal::None; }
};

// Probes path (a probe the cache keeps for the unchanged file is taken, a new one kept) and
// checks that frames [firstFrame, firstFrame + frameCount) lie within the clip, with firstFrame 0
// for the clip's first frame and frameCount 0 for the rest of it. On success *clip holds the
// clip. Results (outcome.result): S_OK; E_INVALIDARG for no path or one longer than
// maxPathLength; E_FAIL for every refusal of the file or the range; E_OUTOFMEMORY. Touches
// nothing but the file and the cache, so it runs without any lock of the engine.
AdmissionOutcome ProbeClipForAdmission(const wchar_t* path, size_t maxPathLength, DWORD firstFrame, DWORD frameCount,
                                       ProbeCache& cache, ProbedClip* clip) noexcept;

// The list's side of admission: clips probed before, appended after framesBefore frames of a
// list of DV system listSystem (the first clip's own when the list is empty). A refusal names
// the first clip that cannot go in: E_FAIL for another DV system (OtherDvSystem) or a sequence
// longer than its positions count (ListFull).
AdmissionOutcome CheckListAdmission(const ProbedClip* clips, size_t count, bool listEmpty, DvSystem listSystem,
                                    ULONGLONG framesBefore, ULONGLONG* framesAfter) noexcept;

// A refusal of kind refusal answering result, about path: for the refusals that come from outside
// the checks above (an ANSI path, memory, the peer's answer).
AdmissionOutcome AdmissionRefused(AdmissionRefusal refusal, HRESULT result, const wchar_t* path) noexcept;

// Why a clip was refused, in words, without its path ("frames 40 to 49 lie outside the clip,
// whose frames are 0 to 39 (40 frames)"); empty for a clip taken.
std::wstring AdmissionReasonText(const AdmissionOutcome& outcome);
// The path and the reason, as one line ("C:\dv\a.avi: not found"); the reason alone for a
// refusal without a path (none given, or one too long to repeat).
std::wstring AdmissionText(const AdmissionOutcome& outcome);

// A chunk id or stream type as text, in quotes, a byte that is no printable character as '?':
// "'00dc'".
std::wstring FourCcText(std::uint32_t code);

// "625/50 PAL", "525/60 NTSC".
std::wstring DvSystemName(DvSystem system);

// The kinds of clip file admission takes, for messages and help texts.
extern const wchar_t kClipKinds[];

}  // namespace dvclip
