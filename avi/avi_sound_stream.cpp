/*
 * Reads a sound stream's format and decides whether DV frames can play its sound. SoundStreamOf
 * fills the format fields but not start, scale and rate, which SoundStreamStartSample needs.
 * TakeStreamSound changes the facts only if their DVINFO names no sound and DvCarries accepts the
 * stream. SoundOriginOf reads the same facts, so it can answer Stream only once TakeStreamSound
 * has run.
 */
#include "avi/avi_sound_stream.h"

#include "avi/avi_format.h"
#include "avi/dv_audio_layout.h"
#include "avi/dv_file_reader.h"

#include <cstring>

namespace dvclip {

namespace {

constexpr std::uint16_t kWaveFormatPcm = 1;
constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;
// WAVEFORMATEXTENSIBLE: cbSize at 16, then the valid bits, the channel mask and the subformat.
constexpr std::uint32_t kExtensibleSize = 40;
constexpr std::uint32_t kSubformatOffset = 24;
// The PCM subformat {00000001-0000-0010-8000-00AA00389B71}, as its bytes lie in the file.
constexpr std::uint8_t kPcmSubformat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint32_t kWaveFormatSize = 16;

}  // namespace

AviSoundStream SoundStreamOf(std::uint32_t number, const std::uint8_t* format, std::uint32_t formatSize,
                             std::uint64_t formatEnd, std::uint64_t listEnd) {
    AviSoundStream stream;
    stream.present = true;
    stream.chunkId = Fourcc(static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10), 'w', 'b');
    stream.formatEnd = formatEnd;
    stream.listEnd = listEnd;
    // The stream still counts as present, but pcm stays false, so DvCarries refuses it and
    // SoundOriginOf can answer NotCarried.
    if (formatSize < kWaveFormatSize) return stream;
    stream.formatTag = Le16(format);
    stream.channels = Le16(format + 2);
    stream.samplesPerSecond = Le32(format + 4);
    stream.blockAlign = Le16(format + 12);
    stream.bitsPerSample = Le16(format + 14);
    stream.pcm = stream.formatTag == kWaveFormatPcm ||
                 (stream.formatTag == kWaveFormatExtensible && formatSize >= kExtensibleSize &&
                  std::memcmp(format + kSubformatOffset, kPcmSubformat, sizeof kPcmSubformat) == 0);
    return stream;
}

std::uint64_t SoundStreamStartSample(const AviSoundStream& stream) {
    if (stream.rate == 0) return 0;
    // dwStart x dwScale x samples a second / dwRate, in parts that stay within 64 bits; a start
    // past some years of sound is as good as never.
    constexpr std::uint64_t kNever = std::uint64_t{1} << 44;
    const std::uint64_t units = std::uint64_t{stream.start} * stream.scale;
    const std::uint64_t seconds = units / stream.rate;
    const std::uint64_t part = units % stream.rate;
    if (seconds >= kNever / (stream.samplesPerSecond + 1)) return kNever;
    // Adding half the divisor rounds to the nearest: start 3, scale 1001 and rate 30000 at 48000
    // samples a second make 4804.8 samples, which gives 4805.
    return seconds * stream.samplesPerSecond +
           (2 * part * stream.samplesPerSecond + stream.rate) / (2 * std::uint64_t{stream.rate});
}

bool DvCarries(const AviSoundStream& stream) {
    DvAudioRate rate;
    if (!stream.present || !stream.pcm || stream.bitsPerSample != 16 || !DvAudioRateOf(stream.samplesPerSecond, &rate))
        return false;
    // blockAlign must be two bytes a channel, because the frame writers step through the samples 4
    // or 8 bytes at a time.
    if (stream.channels == 2) return stream.blockAlign == 4;
    return stream.channels == 4 && stream.blockAlign == 8 && rate == DvAudioRate::Hz32000;
}

DvAudioQuantisation DvQuantisationOf(const AviSoundStream& stream) {
    return stream.channels == 4 ? DvAudioQuantisation::Bits12 : DvAudioQuantisation::Bits16;
}

void TakeStreamSound(DvFileFacts* facts) {
    DvAudioRate rate;
    // Once the stream's sound is taken, dvInfo names it, so a second call returns here. Past this
    // line the rate lookup cannot fail, as DvCarries has already made it.
    if (DvInfoNamesSound(facts->dvInfo) || !DvCarries(facts->soundStream)) return;
    DvAudioRateOf(facts->soundStream.samplesPerSecond, &rate);
    facts->soundFromStream = true;
    facts->dvInfo = DvInfoWithSound(facts->dvInfo, facts->system, rate, DvQuantisationOf(facts->soundStream));
}

SoundOrigin SoundOriginOf(const DvFileFacts& facts) {
    // Must come first: TakeStreamSound has made dvInfo name the stream's sound, which the next
    // test would take for the frames' own.
    if (facts.soundFromStream) return SoundOrigin::Stream;
    if (DvInfoNamesSound(facts.dvInfo)) return SoundOrigin::Frames;
    return facts.soundStream.present ? SoundOrigin::NotCarried : SoundOrigin::None;
}

}  // namespace dvclip
