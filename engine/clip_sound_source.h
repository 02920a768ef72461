// The sound a type-2 clip's frames play with when they carry none of their own: the samples of
// the file's PCM sound stream, written into each frame as the clip reader reads it (at the
// layout of dv_audio_layout.h), each frame taking the samples that play with it on the file's
// timeline: frame n of the DV stream, which starts at its header's dwStart, is frame
// dwStart + n of the timeline and holds its samples from DvAudioFrameStart(dwStart + n) on,
// the sound stream's first sample playing at its own header's start (SoundStreamStartSample).
// Before that sample the frames are silent. The stream's chunks come from the file's own index
// (avi_sound_index.h), so a range deep in a long recording finds its sound in a few reads; each
// chunk is checked against the index when it is read. The clip reader hands over the chunks its
// walk meets between the frames (PassingChunkRoom): where the stream's chunks lie among the
// frames they play with, as interleaving writers put them, the samples cost no read of their
// own. Other frames (the first of a range whose sound began before its chunk, sound stored far
// from its frames) read theirs through the index: each chunk whole with its header, and with the
// chunks right behind it in the file, kept for the frames that take samples from it. Samples
// past the stream's end are silence. A frame that carries sound of its own is never touched.
#pragma once

#include "avi/avi_sound_index.h"
#include "avi/dv_audio_layout.h"
#include "base/unique_resource.h"

#include <vector>

namespace dvclip {

struct DvFileFacts;

class ClipSoundSource {
public:
    ClipSoundSource() noexcept = default;
    ClipSoundSource(const ClipSoundSource&) = delete;
    ClipSoundSource& operator=(const ClipSoundSource&) = delete;

    // Opens path (a handle of its own, shared with readers) and finds the chunks of the sound
    // stream that facts name (facts.soundFromStream). Reads are counted in *reads.
    // HRESULT_FROM_WIN32(error) when the file cannot be opened or read, E_OUTOFMEMORY when the
    // index cannot be held, E_FAIL when the file has no "movi" list.
    HRESULT Open(const wchar_t* path, const DvFileFacts& facts, DWORD* reads) noexcept;
    void Close() noexcept;
    bool IsOpen() const noexcept { return file_.valid(); }

    // Writes the sound of the file's frame `frame` into the frame at buffer, unless the frame
    // carries sound of its own. E_FAIL when a chunk's header disagrees with the index;
    // HRESULT_FROM_WIN32(error) when reading fails.
    HRESULT FillFrame(BYTE* frame, DWORD frameNumber) noexcept;

    // How the stream's chunks were found.
    SoundIndexKind IndexKind() const noexcept { return indexKind_; }

    // The FOURCC of the stream's chunks.
    std::uint32_t ChunkId() const noexcept { return chunkId_; }
    // The reader's walk, on its way to or just past frame `frameNumber`, stands on the data of a
    // chunk of the stream whose header says `size` bytes at dataPosition. Room for the chunk's
    // data, its pad byte and the next chunk's header, into which the reader reads them instead
    // of stepping over the chunk, when the index names that chunk there and its samples are due
    // for that frame or soon after; nullptr when the walk should step over it.
    BYTE* PassingChunkRoom(std::uint64_t dataPosition, std::uint32_t size, DWORD frameNumber) noexcept;
    // The chunk of the last PassingChunkRoom has been read whole into its room.
    void TookPassingChunk() noexcept;
    // Whether the chunks handed over hold all the samples of frame `frameNumber`.
    bool HoldsFrame(DWORD frameNumber) const noexcept;

private:
    // The stream bytes [from, from + size), silence past the stream's end: where they lie in
    // the chunks in hand, or copied into samples_.
    HRESULT FrameSamples(std::uint64_t from, std::uint32_t size, const BYTE** pcm) noexcept;
    // The sound of a frame: `lead` bytes of silence before the stream's first sample (a stream
    // that starts after the frame), then the stream bytes [from, from + size).
    struct FrameSound {
        std::uint32_t lead;
        std::uint64_t from;
        std::uint32_t size;
    };
    FrameSound SoundOfFrame(DWORD frameNumber) const noexcept;
    // Where the stream bytes [from, from + size) lie among those the walk handed over; nullptr
    // when not all of them do.
    const BYTE* Passed(std::uint64_t from, std::uint32_t size) const noexcept;
    // The stream bytes [from, from + size) into out, silence past the stream's end.
    HRESULT ReadStreamBytes(std::uint64_t from, std::uint32_t size, BYTE* out) noexcept;
    // Makes chunk number `chunk` one of those in hand: its header checked, its data read (with
    // the chunks right behind it) when it is small.
    HRESULT TakeChunk(std::size_t chunk) noexcept;
    HRESULT ReadAt(std::uint64_t position, void* buffer, DWORD size) noexcept;

    UniqueFile file_;
    DWORD* reads_ = nullptr;
    DvSystem system_ = DvSystem::Pal625;
    DvAudioRate rate_ = DvAudioRate::Hz48000;
    DvAudioQuantisation quantisation_ = DvAudioQuantisation::Bits16;
    std::uint32_t bytesPerSample_ = 4;  // of all channels of one instant
    std::uint32_t videoStart_ = 0;      // the timeline frame of the DV stream's frame 0
    std::uint64_t soundStart_ = 0;      // the timeline sample of the stream's first sample
    std::uint32_t chunkId_ = 0;
    std::vector<SoundChunk> chunks_;
    SoundIndexKind indexKind_ = SoundIndexKind::Walk;
    std::vector<BYTE> samples_;  // one frame's samples, interleaved
    // The chunks in hand, [heldFirst_, heldEnd_): those that follow each other in the file from
    // heldBase_ on, read into chunkData_ with their headers; or one large chunk, whose header
    // alone has been read (heldWhole_ false).
    std::vector<BYTE> chunkData_;
    std::uint64_t heldBase_ = 0;
    std::size_t heldFirst_ = 0;
    std::size_t heldEnd_ = 0;
    bool heldWhole_ = false;
    // The stream bytes of the chunks the reader's walk handed over, [passedFirst_, passedFirst_ +
    // passedSize_), at passed_[passedBegin_]: chunks that follow each other in the stream, up to
    // chunk passedChunkEnd_; the bytes before the frame being read are let go.
    std::vector<BYTE> passed_;
    std::uint64_t passedFirst_ = 0;
    std::size_t passedBegin_ = 0;
    std::size_t passedSize_ = 0;
    std::size_t passedChunkEnd_ = 0;
    std::size_t passingChunk_ = 0;  // the chunk of the last PassingChunkRoom
};

}  // namespace dvclip
