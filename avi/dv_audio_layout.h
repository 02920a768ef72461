// Where the sound of an SD DV frame lives, and how a frame is given sound of its own: two
// channels of 16-bit samples at 48, 44.1 or 32 kHz, written into the frame's audio DIF blocks
// with the AAUX source and source control packs that describe them. Platform-independent.
//
// Each DIF sequence has 9 audio blocks (every 16th block from block 6): 3 ID bytes, a 5-byte
// AAUX pack, then 36 samples of 2 bytes, most significant byte first. The first half of the
// sequences carries channel 1, the second half channel 2. Within a channel of S sequences
// (S = 5 for 525/60, 6 for 625/50), sample k of the frame lies in
//     sequence (k / 3 + 2 (k mod 3)) mod S,
//     audio block 3 (k mod 3) + (k mod 9S) / 3S,
//     sample slot k / 9S of that block,
// the shuffle that spreads neighbouring samples over the frame so that a lost block loses
// no two of them; a frame holds at most 9 x 36 x S samples a channel (1,944 or 1,620).
//
// Four channels at 32 kHz are carried as two pairs of 12-bit samples: channels 1 and 2 in the
// first half of the sequences, 3 and 4 in the second. A pair's two samples of one instant take
// three bytes of an audio block (the high eight bits of the first sample, those of the second,
// then the low four bits of the first and of the second), 24 pairs a block, pair k of the
// frame in the slot k / 9S of the block and sequence the shuffle above gives sample k. The
// 12-bit codes are 16-bit samples on a nonlinear scale (Dv12BitCode).
//
// The packs stand where the format puts the first packs of the AAUX main area: the source pack
// (0x50) in audio block 3 of the sequences of even number and in block 0 of the others, the
// source control pack (0x51) in the block after it. The frame's sample count is carried as AF SIZE, its
// excess over the smallest count of the system and rate.
#pragma once

#include "avi/dv_frame_info.h"
#include "avi/dv_info_words.h"

#include <cstdint>

namespace dvclip {

// The sampling rates SD DV carries two channels of 16-bit samples at, by their SMP code.
enum class DvAudioRate : std::uint8_t { Hz48000 = 0, Hz44100 = 1, Hz32000 = 2 };

// How the frame's samples are stored, by their QU code: two channels of 16 bits, or four of
// 12 bits (at 32 kHz only).
enum class DvAudioQuantisation : std::uint8_t { Bits16 = 0, Bits12 = 1 };

// The channels a frame carries in each kind.
std::uint32_t DvAudioChannels(DvAudioQuantisation quantisation);

// The 12-bit code of a 16-bit sample: the magnitude kept to 9 bits of precision (the 512
// smallest exactly, then a step of 2, 4, ... 64 for each doubling), rounded toward zero, the
// negative codes mirroring the positive ones (0xFFF - code, for -1 - sample); never 0x800,
// the format's error code. DvSampleOf12BitCode turns it back.
std::uint16_t Dv12BitCode(std::int16_t sample);
std::int16_t DvSampleOf12BitCode(std::uint16_t code);

// The rate of samplesPerSecond, when the format has it.
bool DvAudioRateOf(std::uint32_t samplesPerSecond, DvAudioRate* rate);
std::uint32_t SamplesPerSecond(DvAudioRate rate);

// Samples of one channel that a frame of the system can hold, and the fewest a frame of the
// rate may carry (AF SIZE counts from it).
std::uint32_t DvAudioMostSamples(DvSystem system);
std::uint32_t DvAudioFewestSamples(DvSystem system, DvAudioRate rate);

// Whether the rate runs locked to the frames: 48 kHz, whose counts repeat exactly (1,920 a
// 625/50 frame; 1,600, 1,602, 1,602, 1,602, 1,602 over five 525/60 frames). The other rates
// take the unlocked counts of round(n x rate / frame rate).
bool DvAudioIsLocked(DvAudioRate rate);

// The stream sample where the sound of frame `frame` begins, counting frame 0's first sample
// as 0: round(frame x rate / frame rate), or the locked pattern's start. Frame n holds the
// samples [DvAudioFrameStart(n), DvAudioFrameStart(n + 1)).
std::uint64_t DvAudioFrameStart(DvSystem system, DvAudioRate rate, std::uint64_t frame);

// The byte of the frame where sample k of channel (0 or 1) begins, its high byte first.
// k below DvAudioMostSamples(system).
std::uint32_t DvAudioSampleOffset(DvSystem system, std::uint32_t channel, std::uint32_t k);

// Writes `samples` four-channel samples into the frame as 12-bit pairs; pcm holds them
// interleaved, little-endian signed 16-bit. The slots past them are left as they are. samples
// at most DvAudioMostSamples(system) x 2 / 3.
void WriteDvAudio12BitSamples(std::uint8_t* frame, DvSystem system, const std::uint8_t* pcm, std::uint32_t samples);
// Reads them back as 16-bit samples: WriteDvAudio12BitSamples turned round, to the precision
// of the codes.
void ReadDvAudio12BitSamples(const std::uint8_t* frame, DvSystem system, std::uint8_t* pcm, std::uint32_t samples);

// Writes `samples` two-channel samples into the frame (TraitsOf(system).frameSize bytes): pcm
// holds them interleaved, little-endian signed 16-bit, as a PCM sound stream keeps them. The
// slots past them are left as they are. samples at most DvAudioMostSamples(system).
void WriteDvAudioSamples(std::uint8_t* frame, DvSystem system, const std::uint8_t* pcm, std::uint32_t samples);

// What the AAUX source pack of the frame's first channel half says of the sound it holds: two
// channels of 16-bit samples at a rate of the format, *samples of them a channel (AF SIZE over
// the fewest of the rate). False for a frame whose packs name no such sound: none, 12-bit or
// four-channel sound, a damaged pack.
bool DvFrameSound(const std::uint8_t* frame, DvSystem system, DvAudioRate* rate, std::uint32_t* samples);

// Reads `samples` two-channel samples out of the frame into pcm, interleaved, little-endian
// signed 16-bit, as a PCM sound stream keeps them: WriteDvAudioSamples turned round.
void ReadDvAudioSamples(const std::uint8_t* frame, DvSystem system, std::uint8_t* pcm, std::uint32_t samples);

// The payload (PC1-PC4 as a little-endian word, as DVINFO holds it) of the AAUX source pack of
// a frame of `samples` samples, for the channel half (0 or 1), and of the source control pack.
std::uint32_t DvAudioSourcePayload(DvSystem system, DvAudioRate rate, std::uint32_t samples, std::uint32_t half,
                                   DvAudioQuantisation quantisation = DvAudioQuantisation::Bits16);
std::uint32_t DvAudioControlPayload(DvSystem system);

// Writes the AAUX source and source control packs of a frame of `samples` samples into every
// DIF sequence of the frame. The other packs of the audio blocks are left as they are.
void WriteDvAudioPacks(std::uint8_t* frame, DvSystem system, DvAudioRate rate, std::uint32_t samples,
                       DvAudioQuantisation quantisation = DvAudioQuantisation::Bits16);

// Whether any audio block of the frame carries an AAUX source pack that names sound (its audio
// mode is not "no information"): such a frame has sound of its own.
bool DvFrameCarriesSound(const std::uint8_t* frame, DvSystem system);

// Whether the DVINFO words built from a frame name sound in either channel half.
bool DvInfoNamesSound(const DvInfoWords& info);

// The DVINFO words of frames that carry sound of the rate, written as WriteDvAudioPacks writes
// it into frame 0: the AAUX words replaced, the VAUX words kept.
DvInfoWords DvInfoWithSound(const DvInfoWords& info, DvSystem system, DvAudioRate rate,
                            DvAudioQuantisation quantisation = DvAudioQuantisation::Bits16);

}  // namespace dvclip
