// A native fuzz target for the DV frame pack reader, the damage scan and the break finder, built with libFuzzer,
// AddressSanitizer and UndefinedBehaviorSanitizer on Linux by scripts/fuzz.sh ('make fuzz'); not
// part of the Windows build.
//
// Random bytes are almost never a DV frame, so the input is read as a system and a list of
// edits to a well-formed frame: every block carries its right ID and the packs a recorder
// writes (timecode, recording date and time, video control, audio source), and the edits change
// bytes or overwrite 5-byte runs anywhere in it - IDs, pack ids, pack fields. The frame is then
// read before and after every few edits, and the packs fed to a break finder in that order. The
// raw input is also read as a frame of its own. Any read outside the buffer, any arithmetic fault
// and any endless loop is a fault; so is a value read that lies outside what the format allows,
// and a frame of the wrong size read as true.
#include "avi/dv_break_finder.h"
#include "avi/dv_frame_damage.h"
#include "avi/dv_frame_packs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace dvclip;

namespace {

constexpr std::size_t kBlock = 80;
constexpr std::size_t kSequence = 150 * kBlock;

std::vector<std::uint8_t> WellFormedFrame(DvSystem system) {
    const std::size_t sequences = system == DvSystem::Pal625 ? 12 : 10;
    std::vector<std::uint8_t> frame(sequences * kSequence, 0xFF);
    const std::uint8_t timecode[] = {0x13, 0x01, 0xB0, 0xA0, 0xD0};
    const std::uint8_t date[] = {0x62, 0xFF, 0xD5, 0x07, 0x04};
    const std::uint8_t time[] = {0x63, 0xFF, 0x80, 0xB0, 0xD4};
    const std::uint8_t control[] = {0x61, 0x3F, 0xC8, 0xFC, 0xFF};
    for (std::size_t s = 0; s < sequences; ++s) {
        std::uint8_t* sequence = frame.data() + s * kSequence;
        for (std::size_t b = 0; b < 150; ++b) {
            std::uint8_t* block = sequence + b * kBlock;
            int section = 4, number = 0;
            if (b == 0)
                section = 0;
            else if (b < 3)
                section = 1, number = int(b - 1);
            else if (b < 6)
                section = 2, number = int(b - 3);
            else if ((b - 6) % 16 == 0)
                section = 3, number = int((b - 6) / 16);
            else
                number = int(b - 7 - (b - 6) / 16);
            block[0] = std::uint8_t(section << 5 | 0x1F);
            block[1] = std::uint8_t(s << 4 | 0x07);
            block[2] = std::uint8_t(number);
            if (section == 0) block[3] = system == DvSystem::Pal625 ? 0xBF : 0x3F;
            if (section == 1)
                for (int sync = 0; sync < 6; ++sync) std::memcpy(block + 6 + sync * 8, timecode, 5);
            if (section == 2) {
                std::memcpy(block + 3, control, 5);
                std::memcpy(block + 8, date, 5);
                std::memcpy(block + 13, time, 5);
            }
            if (section == 3) {
                const std::uint8_t source[] = {0x50, 0xD8, std::uint8_t(s >= sequences / 2 ? 1 : 0),
                                               std::uint8_t(system == DvSystem::Pal625 ? 0xE0 : 0xC0), 0x80};
                if (number == 3) std::memcpy(block + 3, source, 5);
                if (number == 5) std::memcpy(block + 3, date, 5), block[3] = 0x52;
            }
        }
    }
    return frame;
}

void CheckPacks(const DvFramePacks& p) {
    const unsigned lastFrame = p.system == DvSystem::Pal625 ? 24 : 29;
    if (p.hasTimecode && (p.timecode.hours > 23 || p.timecode.minutes > 59 || p.timecode.seconds > 59 ||
                          p.timecode.frames > lastFrame || (p.timecode.dropFrame && p.system == DvSystem::Pal625)))
        std::abort();
    const DvRecordingDateTime& r = p.recorded;
    if (p.hasRecorded && (r.year < 1970 || r.year > 2069 || r.month < 1 || r.month > 12 || r.day < 1 || r.day > 31 ||
                          r.hours > 23 || r.minutes > 59 || r.seconds > 59))
        std::abort();
    if (p.hasAudio && ((p.audio.sampleRate != 48000 && p.audio.sampleRate != 44100 && p.audio.sampleRate != 32000) ||
                       p.audio.channels > 4 || (p.audio.bits != 16 && p.audio.bits != 12 && p.audio.bits != 20)))
        std::abort();
    if (p.hasDisplayMode && p.displayMode > 7) std::abort();
}

void Read(const std::uint8_t* bytes, std::size_t size, DvBreakFinder* finder) {
    DvFramePacks packs;
    const bool isDv = ReadDvFramePacks(bytes, size, &packs);
    // The damage scan takes the same bytes for DV by the same rule, and counts no more blocks
    // than the frame has.
    DvFrameDamage damage;
    static std::uint8_t flags[kDvMaxFrameBlocks];
    if (ScanDvFrameDamage(bytes, size, &damage, flags) != isDv || damage.DamagedBlocks() > size / 80 ||
        damage.blankBlocks > damage.misplacedBlocks)
        std::abort();
    if (isDv) {
        if (size != TraitsOf(packs.system).frameSize) std::abort();
        CheckPacks(packs);
    }
    finder->Take(isDv ? &packs : nullptr);
    CheckPacks(finder->First());
    CheckPacks(finder->Last());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The gap, from 0 to 15.875 s, from the first byte.
    DvBreakFinder finder(size != 0 ? (data[0] >> 1) / 8.0 : 1.0);
    Read(data, size, &finder);
    if (size == 0) return 0;
    const DvSystem system = (data[0] & 1) ? DvSystem::Pal625 : DvSystem::Ntsc525;
    std::vector<std::uint8_t> frame = WellFormedFrame(system);
    Read(frame.data(), frame.size(), &finder);
    // Edits of 5 bytes: a 3-byte offset into the frame, a mode, a value.
    std::size_t edits = 0;
    for (std::size_t at = 1; at + 5 <= size; at += 5) {
        const std::size_t offset =
            (std::size_t(data[at]) | std::size_t(data[at + 1]) << 8 | std::size_t(data[at + 2]) << 16) % frame.size();
        const std::uint8_t mode = data[at + 3];
        const std::uint8_t value = data[at + 4];
        if (mode & 0x80) {
            // A run of 5 bytes: a pack with the value as its id and the mode's bits as its fields.
            for (std::size_t i = 0; i < 5 && offset + i < frame.size(); ++i)
                frame[offset + i] = i == 0 ? value : std::uint8_t(mode * (i + 1));
        } else {
            frame[offset] = value;
        }
        if (++edits % 4 == 0) Read(frame.data(), frame.size(), &finder);
    }
    Read(frame.data(), frame.size(), &finder);
    return 0;
}
