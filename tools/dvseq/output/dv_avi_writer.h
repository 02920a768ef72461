// A DV AVI file (.avi), laid out in the order the clip source filter reads. Type 1: one
// interleaved DV stream ('iavs', handler 'dvsd', a DVINFO stream format), every frame in a chunk
// of its own:
//
//   RIFF 'AVI '  LIST 'hdrl' ( avih  LIST 'strl' ( strh strf [indx] )  [LIST 'odml' ( dmlh )] )
//                LIST 'movi' ( 00__ 00__ ... [ix00] )
//                idx1
//   [RIFF 'AVIX' LIST 'movi' ( 00__ ... ix00 )] ...
//
// Type 2, for editors that want the sound apart: a 'vids' DV stream (handler 'dvsd', a
// BITMAPINFOHEADER) whose chunks are the frames unchanged, and a PCM sound stream (16-bit, two
// channels, at the rate of the first frame's sound) whose chunk after each frame holds that
// frame's samples, read out of its audio blocks; a frame without sound of that rate gets as many
// samples of silence as the rate gives it. Both streams have their indexes (ix00 and ix01, each
// stream list its indx), idx1 names both.
//
// While the file fits in one RIFF of the size limit it is a plain AVI whose only index is idx1
// (the room for the OpenDML headers is held by JUNK chunks). Past that the OpenDML layout takes
// over: the first RIFF keeps idx1 for its own frames, each further RIFF is an 'AVIX'
// continuation, every 'movi' ends with a standard index and the stream list gets the super
// index over them, so readers of either kind see every frame.
#pragma once

#include "dvseq/output/frame_writer.h"

#include "avi/dv_audio_layout.h"

#include <vector>

namespace dvclip {

struct AviLayoutLimits {
    // The most bytes one RIFF may take, headers and indexes included.
    ULONGLONG riffBytes = 1ull << 30;
    // The RIFFs a file can hold: the super index is reserved at this size up front.
    DWORD maxRiffs = 256;
};

enum class DvAviType { Type1, Type2 };

// The most bytes of sound a type-2 file keeps beside one frame of the system (the most samples a
// frame holds, 4 bytes each).
DWORD DvAviMostSoundBytes(DvSystem system);

// The bytes of a whole file of `frames` frames of frameSize bytes, headers and indexes
// included, laid out as DvAviWriter lays it out; for type 2 with the most sound a frame may have
// beside it, so that a file of that many frames takes no more.
ULONGLONG DvAviFileBytes(ULONGLONG frames, DWORD frameSize, AviLayoutLimits limits = AviLayoutLimits(),
                         DvAviType type = DvAviType::Type1);

class DvAviWriter : public FrameWriter {
public:
    // streamInfo: the DVINFO to store as the stream format; null takes it from the first frame.
    DvAviWriter(std::wstring path, const DVINFO* streamInfo, AviLayoutLimits limits = AviLayoutLimits(),
                DvAviType type = DvAviType::Type1);

    // RIFFs begun so far (1 for a plain AVI; 0 before the first frame).
    DWORD RiffCount() const { return riffCount_; }
    // Type 2: the frames whose sound was not of the stream's rate, written as silence.
    ULONGLONG SilencedFrames() const { return silencedFrames_; }

protected:
    HRESULT StartFile(DvSystem system, const BYTE* firstFrame) override;
    HRESULT AppendFrame(const BYTE* frame, DWORD size, BYTE* room, DWORD roomSize) override;
    HRESULT FinishFile() override;

private:
    struct SuperIndexEntry {
        ULONGLONG offset;  // of the standard index chunk
        DWORD size;        // of that chunk, header included
        DWORD duration;    // frames, or sound samples
    };
    // A chunk of the current RIFF, for its indexes.
    struct Chunk {
        ULONGLONG dataOffset;
        DWORD size;
        DWORD stream;
    };
    // What each stream's headers and indexes need: stream 0 the DV frames, stream 1 the sound.
    struct Stream {
        const char* chunkId;
        ULONGLONG lengthOffset = 0;      // strh dwLength
        ULONGLONG superIndexOffset = 0;  // the room for indx
        ULONGLONG length = 0;            // frames, or samples
        std::vector<SuperIndexEntry> superIndex;
    };

    DWORD StreamCount() const { return type_ == DvAviType::Type2 ? 2 : 1; }
    // The sound chunk of the next frame, its header in the 8 bytes in front of soundBuffer_'s data.
    DWORD FillSound(const BYTE* frame);
    HRESULT AppendChunk(const char* id, const BYTE* data, DWORD size, BYTE* room, DWORD roomSize, DWORD stream);
    bool FrameFitsInRiff(ULONGLONG bytes) const;
    // Ends the current RIFF. withStandardIndex: an OpenDML file, whose every RIFF carries ix00.
    HRESULT CloseRiff(bool withStandardIndex);
    HRESULT StartContinuation();
    HRESULT AppendStandardIndex(DWORD stream);
    HRESULT AppendLegacyIndex();
    HRESULT PatchHeaders();

    DVINFO streamInfo_ = {};
    bool haveStreamInfo_ = false;
    AviLayoutLimits limits_;
    DvAviType type_;
    DvSystem system_ = DvSystem::Pal625;
    DWORD riffCount_ = 0;
    ULONGLONG riffStart_ = 0;
    ULONGLONG moviStart_ = 0;
    ULONGLONG odmlOffset_ = 0;
    std::vector<Chunk> riffChunks_;
    DWORD riffFrameCount_ = 0;  // frames (stream 0 chunks) of the current RIFF
    Stream streams_[2];
    DWORD firstRiffFrames_ = 0;
    // Type 2: the sound's rate, and the buffer its chunk is built in.
    DvAudioRate soundRate_ = DvAudioRate::Hz48000;
    std::vector<BYTE> soundBuffer_;
    ULONGLONG silencedFrames_ = 0;
};

}  // namespace dvclip
