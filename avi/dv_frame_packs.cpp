/*
 * Walks a DV frame's DIF sequences and gathers timecode, recording clock, display mode, recording
 * start and audio format. ReadDvFramePacks checks the frame, then feeds packs from correctly
 * numbered blocks to a PackScan, whose decoders validate the BCD and audio source fields. PackScan
 * keeps the first usable pack of each kind and tells the walk which areas need no more reading.
 * Its Result then combines the two audio halves. The functions at the end turn timecodes and
 * recording times into plain counts, so that frames can be compared.
 */
#include "avi/dv_frame_packs.h"

#include "avi/avi_format.h"

namespace dvclip {

namespace {

constexpr std::size_t kSyncBlocksPerSubcodeBlock = 6;
// With the 3 ID bytes in front, six of these end at byte 51, inside the 80-byte block.
constexpr std::size_t kSyncBlockSize = 8;

// Section types, the top three bits of a block's first ID byte.
enum Section : std::uint8_t { kSectionSubcode = 1, kSectionVaux = 2, kSectionAudio = 3 };

enum PackId : std::uint8_t {
    kPackTimecode = 0x13,
    kPackAudioSource = 0x50,
    kPackAudioDate = 0x52,
    kPackAudioTime = 0x53,
    kPackVideoControl = 0x61,
    kPackVideoDate = 0x62,
    kPackVideoTime = 0x63,
};

constexpr std::uint8_t kNoInformation = 0xF;  // an audio channel block's AUDIO MODE when it carries none

// Whether the block's ID names the section, DIF sequence and block number it stands at.
bool BlockIs(const std::uint8_t* block, Section section, std::size_t sequence, std::size_t number) {
    return (block[0] >> 5) == section && std::size_t(block[1] >> 4) == sequence && block[2] == number;
}

// A BCD field: units in bits 3-0, tens in the bits of tensMask (from bit 4 up).
bool Bcd(std::uint8_t byte, std::uint8_t tensMask, int least, int most, std::uint8_t* value) {
    // Bits outside tensMask are ignored, so flags sharing the byte do no harm: 0x59 under mask
    // 0x70 gives 5 * 10 + 9 = 59. The units test rejects 0xFF under every mask, and a failure
    // leaves *value alone.
    const int units = byte & 0x0F;
    const int tens = (byte & tensMask) >> 4;
    const int number = tens * 10 + units;
    if (units > 9 || number < least || number > most) return false;
    *value = static_cast<std::uint8_t>(number);
    return true;
}

// Fills a local copy first, so a pack with one bad field leaves *timecode untouched.
bool DecodeTimecode(const std::uint8_t* pack, DvSystem system, DvTimecode* timecode) {
    DvTimecode read;
    const int lastFrame = system == DvSystem::Pal625 ? 24 : 29;
    if (!Bcd(pack[1], 0x30, 0, lastFrame, &read.frames) || !Bcd(pack[2], 0x70, 0, 59, &read.seconds) ||
        !Bcd(pack[3], 0x70, 0, 59, &read.minutes) || !Bcd(pack[4], 0x30, 0, 23, &read.hours))
        return false;
    // The drop-frame flag is bit 6 of the frames byte, outside the 0x30 tens mask used above; for
    // 625/50 the bit is ignored.
    read.dropFrame = system == DvSystem::Ntsc525 && (pack[1] & 0x40) != 0;
    *timecode = read;
    return true;
}

// The three fields are stored only once all have passed, so a rejected pack leaves nothing behind
// and a later copy can still supply the date.
bool DecodeDate(const std::uint8_t* pack, DvRecordingDateTime* recorded) {
    std::uint8_t day, month, year;
    if (!Bcd(pack[2], 0x30, 1, 31, &day) || !Bcd(pack[3], 0x10, 1, 12, &month) || !Bcd(pack[4], 0xF0, 0, 99, &year))
        return false;
    recorded->day = day;
    recorded->month = month;
    // The pivot is 70: 69 becomes 2069 and 70 becomes 1970.
    recorded->year = static_cast<std::uint16_t>(year < 70 ? 2000 + year : 1900 + year);
    return true;
}

bool DecodeTime(const std::uint8_t* pack, DvRecordingDateTime* recorded) {
    std::uint8_t seconds, minutes, hours;
    if (!Bcd(pack[2], 0x70, 0, 59, &seconds) || !Bcd(pack[3], 0x70, 0, 59, &minutes) ||
        !Bcd(pack[4], 0x30, 0, 23, &hours))
        return false;
    recorded->seconds = seconds;
    recorded->minutes = minutes;
    recorded->hours = hours;
    return true;
}

// The AAUX source pack of one audio channel block: the sampling rate (SMP, PC4 bits 5-3), the
// quantisation (QU, PC4 bits 2-0) and whether the block carries sound at all (AUDIO MODE, PC2
// bits 3-0).
struct AudioSource {
    std::uint32_t sampleRate;
    std::uint8_t bits;
    bool carriesSound;
};

bool DecodeAudioSource(const std::uint8_t* pack, AudioSource* source) {
    static const std::uint32_t kRates[] = {48000, 44100, 32000};
    static const std::uint8_t kBits[] = {16, 12, 20};
    const unsigned rate = (pack[4] >> 3) & 0x7;
    const unsigned quantisation = pack[4] & 0x7;
    // Must come before the table lookups: both fields are three bits wide and can reach 7, while
    // each table has three entries. A blank payload gives 7 for both and is refused here.
    if (rate > 2 || quantisation > 2) return false;
    source->sampleRate = kRates[rate];
    source->bits = kBits[quantisation];
    source->carriesSound = (pack[2] & 0x0F) != kNoInformation;
    return true;
}

// What has been found so far while walking the frame.
class PackScan {
public:
    explicit PackScan(DvSystem system) { packs_.system = system; }

    bool SubcodeDone() const { return packs_.hasTimecode; }
    bool VauxDone() const { return haveControl_ && haveDate_ && haveTime_; }
    // Audio packs can supply the date and time too, so a half is finished only when those are
    // known as well as its own source pack.
    bool AudioDone(int half) const { return haveSource_[half] && haveDate_ && haveTime_; }

    void Subcode(const std::uint8_t* pack) {
        if (pack[0] == kPackTimecode && !packs_.hasTimecode)
            packs_.hasTimecode = DecodeTimecode(pack, packs_.system, &packs_.timecode);
    }

    void Vaux(const std::uint8_t* pack) {
        switch (pack[0]) {
        case kPackVideoControl:
            // The first control pack settles both the display mode and the start mark; its fields
            // have no range check, so later copies are never consulted.
            if (haveControl_) return;
            haveControl_ = true;
            packs_.hasDisplayMode = true;
            packs_.displayMode = pack[2] & 0x7;
            packs_.recordingStart = (pack[2] & 0x80) == 0;  // REC ST: 0 marks the start point
            return;
        case kPackVideoDate: Date(pack); return;
        case kPackVideoTime: Time(pack); return;
        }
    }

    void Audio(const std::uint8_t* pack, int half) {
        switch (pack[0]) {
        case kPackAudioSource:
            // A pack that fails to decode leaves the flag false, so the next audio block of the
            // same half gets its turn.
            if (!haveSource_[half]) haveSource_[half] = DecodeAudioSource(pack, &source_[half]);
            return;
        case kPackAudioDate: Date(pack); return;
        case kPackAudioTime: Time(pack); return;
        }
    }

    DvFramePacks Result() const {
        DvFramePacks packs = packs_;
        packs.hasRecorded = haveDate_ && haveTime_;
        // A date without a time, or the reverse, may already have been written into the record; it
        // is cleared so that callers never see half a clock reading.
        if (!packs.hasRecorded) packs.recorded = DvRecordingDateTime();
        // The format is the first channel block's; each block that carries sound holds one
        // channel of a 16- or 20-bit pair, or a whole 12-bit pair.
        const int from = haveSource_[0] ? 0 : 1;
        // When neither half has a source pack, from is 1 and this test fails, leaving hasAudio
        // false. Both halves may also be found yet silent, which gives hasAudio with 0 channels.
        if (haveSource_[from]) {
            packs.hasAudio = true;
            packs.audio.sampleRate = source_[from].sampleRate;
            packs.audio.bits = source_[from].bits;
            // Two sounding halves make 2 channels at 16 bits and 4 at 12 bits; one sounding half
            // at 12 bits makes 2.
            const std::uint8_t perBlock = source_[from].bits == 12 ? 2 : 1;
            for (int half = 0; half < 2; ++half)
                if (haveSource_[half] && source_[half].carriesSound) packs.audio.channels += perBlock;
        }
        return packs;
    }

private:
    // Shared by the VAUX and audio packs: whichever valid date is met first wins. Date and time
    // are latched separately, so they may come from different areas or sequences.
    void Date(const std::uint8_t* pack) {
        if (!haveDate_) haveDate_ = DecodeDate(pack, &packs_.recorded);
    }
    void Time(const std::uint8_t* pack) {
        if (!haveTime_) haveTime_ = DecodeTime(pack, &packs_.recorded);
    }

    DvFramePacks packs_;
    bool haveControl_ = false;
    bool haveDate_ = false;
    bool haveTime_ = false;
    bool haveSource_[2] = {false, false};
    AudioSource source_[2] = {};
};

}  // namespace

bool operator==(const DvAudioFormat& a, const DvAudioFormat& b) {
    return a.sampleRate == b.sampleRate && a.channels == b.channels && a.bits == b.bits;
}

bool ReadDvFramePacks(const std::uint8_t* frame, std::size_t size, DvFramePacks* packs) {
    DvSystem system;
    if (!DvSystemOfFrame(frame, size, &system)) return false;

    PackScan scan(system);
    const std::size_t sequences = size / kDifSequenceSize;
    for (std::size_t sequence = 0; sequence < sequences; ++sequence) {
        const std::uint8_t* blocks = frame + sequence * kDifSequenceSize;
        // Of 10 sequences, 0-4 are half 0 and 5-9 are half 1; of 12, the split falls after
        // sequence 5.
        const int half = sequence < sequences / 2 ? 0 : 1;
        // This skips rather than leaves the loop, because AudioDone depends on the half: the first
        // half can be complete while the second half's source pack is still unread.
        if (scan.SubcodeDone() && scan.VauxDone() && scan.AudioDone(half)) continue;
        for (std::size_t n = 0; n < kSubcodeBlocks && !scan.SubcodeDone(); ++n) {
            const std::uint8_t* block = blocks + (kFirstSubcodeBlock + n) * kDifBlockSize;
            if (!BlockIs(block, kSectionSubcode, sequence, n)) continue;
            // A sync block is two ID bytes and a reserved byte before its pack.
            for (std::size_t sync = 0; sync < kSyncBlocksPerSubcodeBlock; ++sync)
                scan.Subcode(block + 3 + sync * kSyncBlockSize + 3);
        }
        // VAUX is read before audio, so within one sequence its date and time take precedence over
        // the audio copies.
        for (std::size_t n = 0; n < kVauxBlocks && !scan.VauxDone(); ++n) {
            const std::uint8_t* block = blocks + (kFirstVauxBlock + n) * kDifBlockSize;
            if (!BlockIs(block, kSectionVaux, sequence, n)) continue;
            for (std::size_t pack = 0; pack < kPacksPerVauxBlock; ++pack) scan.Vaux(block + 3 + pack * kDvPackSize);
        }
        for (std::size_t n = 0; n < kAudioBlocksPerSequence && !scan.AudioDone(half); ++n) {
            const std::uint8_t* block = blocks + (kFirstAudioBlock + n * kAudioBlockSpacing) * kDifBlockSize;
            if (BlockIs(block, kSectionAudio, sequence, n)) scan.Audio(block + 3, half);
        }
    }
    *packs = scan.Result();
    return true;
}

std::uint32_t DvTimecodeFrameNumber(const DvTimecode& timecode, DvSystem system) {
    const std::uint32_t perSecond = system == DvSystem::Pal625 ? 25 : 30;
    const std::uint32_t minutes = timecode.hours * 60u + timecode.minutes;
    // In drop-frame, 00:00:59 frame 29 gives 1799, and the next valid code, 00:01:00 frame 2,
    // gives 1802 - 2 = 1800, so the count has no gap.
    std::uint32_t number = (minutes * 60u + timecode.seconds) * perSecond + timecode.frames;
    // A drop-frame count skips frame numbers 0 and 1 of every minute but each tenth.
    if (timecode.dropFrame && system == DvSystem::Ntsc525) number -= 2 * (minutes - minutes / 10);
    return number;
}

// The modulus for frame-number differences across midnight: 2160000 for 625/50, where dropFrame
// has no effect, 2592000 for 525/60, and 2589408 with drop-frame.
std::uint32_t DvTimecodeFramesPerDay(bool dropFrame, DvSystem system) {
    if (system == DvSystem::Pal625) return 24u * 3600u * 25u;
    const std::uint32_t minutes = 24u * 60u;
    return minutes * 60u * 30u - (dropFrame ? 2 * (minutes - minutes / 10) : 0);
}

std::int64_t DvRecordedSeconds(const DvRecordingDateTime& recorded) {
    // Days from the civil date (a proleptic Gregorian count with March as the first month).
    const int month = recorded.month;
    // January and February belong to the previous counting year, which puts the leap day at the
    // year's end.
    const std::int64_t year = recorded.year - (month <= 2 ? 1 : 0);
    const std::int64_t era = year / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // Months run from March as 0 to February as 11, and (153 * m + 2) / 5 is the number of days
    // before month m: 0, 31, 61 and so on. The month must be 1-12.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + recorded.day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // A 400-year era has 146097 days, and 719468 moves day 0 to 1970-01-01: that date has era 4
    // and dayOfEra 135080, and 584388 + 135080 - 719468 = 0.
    const std::int64_t days = era * 146097 + dayOfEra - 719468;
    return days * 86400 + recorded.hours * 3600 + recorded.minutes * 60 + recorded.seconds;
}

}  // namespace dvclip
