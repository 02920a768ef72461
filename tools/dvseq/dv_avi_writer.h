// A type-1 DV AVI file (.avi): one interleaved DV stream ('iavs', handler 'dvsd', a DVINFO
// stream format), every frame in a chunk of its own, laid out in the order the clip source
// filter reads:
//
//   RIFF 'AVI '  LIST 'hdrl' ( avih  LIST 'strl' ( strh strf [indx] )  [LIST 'odml' ( dmlh )] )
//                LIST 'movi' ( 00__ 00__ ... [ix00] )
//                idx1
//   [RIFF 'AVIX' LIST 'movi' ( 00__ ... ix00 )] ...
//
// While the file fits in one RIFF of the size limit it is a plain AVI whose only index is idx1
// (the room for the OpenDML headers is held by JUNK chunks). Past that the OpenDML layout takes
// over: the first RIFF keeps idx1 for its own frames, each further RIFF is an 'AVIX'
// continuation, every 'movi' ends with a standard index and the stream list gets the super
// index over them, so readers of either kind see every frame.
#pragma once

#include "frame_writer.h"

#include <vector>

namespace dvclip {

struct AviLayoutLimits {
    // The most bytes one RIFF may take, headers and indexes included.
    ULONGLONG riffBytes = 1ull << 30;
    // The RIFFs a file can hold: the super index is reserved at this size up front.
    DWORD maxRiffs = 256;
};

// The bytes of a whole file of `frames` frames of frameSize bytes, headers and indexes
// included, laid out as DvAviWriter lays it out.
ULONGLONG DvAviFileBytes(ULONGLONG frames, DWORD frameSize, AviLayoutLimits limits = AviLayoutLimits());

class DvAviWriter : public FrameWriter {
public:
    // streamInfo: the DVINFO to store as the stream format; null takes it from the first frame.
    DvAviWriter(std::wstring path, const DVINFO* streamInfo, AviLayoutLimits limits = AviLayoutLimits());

    // RIFFs begun so far (1 for a plain AVI; 0 before the first frame).
    DWORD RiffCount() const { return riffCount_; }

protected:
    HRESULT StartFile(DvSystem system, const BYTE* firstFrame) override;
    HRESULT AppendFrame(const BYTE* frame, DWORD size, BYTE* room, DWORD roomSize) override;
    HRESULT FinishFile() override;

private:
    struct SuperIndexEntry {
        ULONGLONG offset;  // of the standard index chunk
        DWORD size;        // of that chunk, header included
        DWORD frames;
    };

    bool FrameFitsInRiff(DWORD size) const;
    // Ends the current RIFF. withStandardIndex: an OpenDML file, whose every RIFF carries ix00.
    HRESULT CloseRiff(bool withStandardIndex);
    HRESULT StartContinuation();
    HRESULT AppendStandardIndex();
    HRESULT AppendLegacyIndex();
    HRESULT PatchHeaders();

    DVINFO streamInfo_ = {};
    bool haveStreamInfo_ = false;
    AviLayoutLimits limits_;
    DvSystem system_ = DvSystem::Pal625;
    DWORD riffCount_ = 0;
    ULONGLONG riffStart_ = 0;
    ULONGLONG moviStart_ = 0;
    // Data offsets of the current RIFF's frames, for its indexes.
    std::vector<ULONGLONG> riffFrames_;
    std::vector<SuperIndexEntry> superIndex_;
    DWORD firstRiffFrames_ = 0;
};

}  // namespace dvclip
