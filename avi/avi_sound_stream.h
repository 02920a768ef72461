// The sound stream of a type-2 DV AVI, and where the sound its frames play comes from. Writers
// that make DV from other material (ffmpeg's `-c:v dvvideo -c:a pcm_s16le`, editors) leave the
// frames' audio blocks blank and keep the sound in a PCM stream of its own; camcorder captures
// keep it in the frames as well. When the frames carry none and the stream is sound that DV
// carries (16-bit, two channels, 48, 44.1 or 32 kHz; or four channels at 32 kHz, which the
// frames carry as 12-bit pairs), the frames are played with the stream's
// samples written into them (dv_audio_layout.h), and the DVINFO names that sound.
// Platform-independent.
#pragma once

#include "avi/dv_audio_layout.h"

#include <cstdint>

namespace dvclip {

struct DvFileFacts;

constexpr std::uint32_t kSoundStreamType = 0x73647561;  // 'auds'

// Where the sound of a clip's frames comes from.
enum class SoundOrigin {
    Frames,      // the frames carry their own
    Stream,      // the AVI's sound stream, written into the frames as they are read
    None,        // no sound at all
    NotCarried,  // the frames carry none, and the AVI's sound stream is of a kind DV does not carry
};

// The first sound stream of a type-2 file, as its stream list gives it.
struct AviSoundStream {
    bool present = false;
    std::uint32_t chunkId = 0;  // "NNwb", NN its stream number
    // Its WAVEFORMATEX (the fields it has; 0 where the format is shorter).
    std::uint16_t formatTag = 0;  // 1 PCM; 0xFFFE extensible, whose subformat then decides
    bool pcm = false;             // PCM, plain or extensible
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSecond = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    // Its header's timing: it starts dwStart units of dwScale / dwRate seconds into the file's
    // timeline, where the DV stream's frame 0 stands at the DV stream's own dwStart.
    std::uint32_t start = 0;
    std::uint32_t scale = 0;
    std::uint32_t rate = 0;
    // Where an OpenDML super index ('indx') of the stream may stand: after its format, within
    // its stream list.
    std::uint64_t formatEnd = 0;
    std::uint64_t listEnd = 0;
};

// The sound stream number `number`, of the format of formatSize bytes at format.
AviSoundStream SoundStreamOf(std::uint32_t number, const std::uint8_t* format, std::uint32_t formatSize,
                             std::uint64_t formatEnd, std::uint64_t listEnd);

// The sample of the file's timeline at which the stream's first sample plays: dwStart in
// samples of its own rate, rounded to the nearest (0 for a header without a rate).
std::uint64_t SoundStreamStartSample(const AviSoundStream& stream);

// Whether DV frames can carry the stream's sound: 16-bit PCM of two channels at a rate of
// dv_audio_layout.h, or of four channels at 32 kHz (which the frames carry as 12-bit pairs).
bool DvCarries(const AviSoundStream& stream);
// How the frames carry the sound of a stream DV carries.
DvAudioQuantisation DvQuantisationOf(const AviSoundStream& stream);

// For a type-2 file whose facts hold its first frame's DVINFO and its sound stream: when the
// frames carry no sound and the stream one DV carries, takes the stream's sound for the frames
// (facts->soundFromStream) and names it in facts->dvInfo.
void TakeStreamSound(DvFileFacts* facts);

SoundOrigin SoundOriginOf(const DvFileFacts& facts);

}  // namespace dvclip
