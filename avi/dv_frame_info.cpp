#include "avi/dv_frame_info.h"

#include "avi/avi_format.h"

#include <initializer_list>

namespace dvclip {

namespace {

// Section types, the top three bits of a block's first ID byte.
enum SectionType : std::uint8_t { SectionHeader = 0, SectionSubcode = 1, SectionVaux = 2, SectionAudio = 3 };

// Pack headers carried in the AAUX and VAUX areas.
enum PackHeader : std::uint8_t { AauxSource = 0x50, AauxControl = 0x51, VauxSource = 0x60, VauxControl = 0x61 };

constexpr std::uint32_t kBlankPackPayload = 0xFFFFFFFF;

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

DvInfoWords DvInfoFromFrame(const std::uint8_t* frame, DvSystem system) {
    DvInfoWords info;
    const std::uint32_t sequences = TraitsOf(system).sequences;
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
    return NamingSystem(info, system);
}

DvInfoWords NamingSystem(DvInfoWords words, DvSystem system) {
    const std::uint32_t bit = system == DvSystem::Pal625 ? kDvSourcePack50Bit : 0;
    for (std::uint32_t* word : {&words.aauxSource, &words.aauxSource1, &words.vauxSource}) {
        // A word of 0 stands for a pack the frame does not carry: it becomes the blank pack a
        // frame carries in its place (every field "no information"), which names no sound.
        if (*word == 0) *word = kBlankPackPayload;
        *word = (*word & ~kDvSourcePack50Bit) | bit;
    }
    return words;
}

}  // namespace dvclip
