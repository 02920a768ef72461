#include "avi/dv_frame_info.h"

#include "avi/avi_format.h"

namespace dvclip {

namespace {

// Section types, the top three bits of a block's first ID byte.
enum SectionType : std::uint8_t { SectionHeader = 0, SectionSubcode = 1, SectionVaux = 2, SectionAudio = 3 };

// Pack headers carried in the AAUX and VAUX areas.
enum PackHeader : std::uint8_t { AauxSource = 0x50, AauxControl = 0x51, VauxSource = 0x60, VauxControl = 0x61 };

const DvSystemTraits kNtscTraits = {kNtscFrameSize, 1001, 30000, 480, 33367};
const DvSystemTraits kPalTraits = {kPalFrameSize, 1, 25, 576, 40000};

std::uint8_t SectionOf(const std::uint8_t* block) { return block[0] >> 5; }

// Stores the payload of pack into the slot its header names, unless the slot is filled already.
void TakePack(const std::uint8_t* pack, std::uint32_t* source, std::uint32_t* control, std::uint8_t sourceHeader,
              std::uint8_t controlHeader, bool* sourceFound, bool* controlFound) {
    if (pack[0] == sourceHeader && !*sourceFound) {
        *source = Le32(pack + 1);
        *sourceFound = true;
    } else if (pack[0] == controlHeader && !*controlFound) {
        *control = Le32(pack + 1);
        *controlFound = true;
    }
}

}  // namespace

const DvSystemTraits& TraitsOf(DvSystem system) {
    return system == DvSystem::Pal625 ? kPalTraits : kNtscTraits;
}

bool DvSystemOfHeaderBlock(const std::uint8_t* block, DvSystem* system) {
    // Section type 0, sequence 0 with the first-channel bit clear, block 0.
    if (SectionOf(block) != SectionHeader || (block[1] & 0xF8) != 0 || block[2] != 0) return false;
    // Bit 7 of the header block's fourth byte: 0 for 525/60, 1 for 625/50.
    *system = (block[3] & 0x80) ? DvSystem::Pal625 : DvSystem::Ntsc525;
    return true;
}

bool DetectDvSystem(const std::uint8_t* frame, std::uint32_t size, DvSystem* system) {
    if (frame == nullptr || size < kDifBlockSize) return false;
    DvSystem named;
    if (!DvSystemOfHeaderBlock(frame, &named) || size != TraitsOf(named).frameSize) return false;
    *system = named;
    return true;
}

DvInfoWords DvInfoFromFrame(const std::uint8_t* frame, DvSystem system) {
    DvInfoWords info;
    const std::uint32_t sequences = TraitsOf(system).frameSize / kDifSequenceSize;
    // Audio channel one lives in the first half of the DIF sequences, channel two in the second.
    bool found[6] = {};
    for (std::uint32_t sequence = 0; sequence < sequences; ++sequence) {
        const bool secondHalf = sequence >= sequences / 2;
        for (std::uint32_t index = 0; index < kDifBlocksPerSequence; ++index) {
            const std::uint8_t* block = frame + sequence * kDifSequenceSize + index * kDifBlockSize;
            if (SectionOf(block) == SectionAudio) {
                if (secondHalf)
                    TakePack(block + 3, &info.aauxSource1, &info.aauxControl1, AauxSource, AauxControl, &found[2],
                             &found[3]);
                else
                    TakePack(block + 3, &info.aauxSource, &info.aauxControl, AauxSource, AauxControl, &found[0],
                             &found[1]);
            } else if (SectionOf(block) == SectionVaux) {
                for (std::uint32_t pack = 0; pack < kPacksPerVauxBlock; ++pack)
                    TakePack(block + 3 + pack * kDvPackSize, &info.vauxSource, &info.vauxControl, VauxSource,
                             VauxControl, &found[4], &found[5]);
            }
        }
    }
    return info;
}

}  // namespace dvclip
