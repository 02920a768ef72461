#include "dv_frame_info.h"

namespace dvclip {

namespace {

constexpr DWORD kBlockSize = 80;
constexpr DWORD kBlocksPerSequence = 150;
constexpr DWORD kSequenceSize = kBlockSize * kBlocksPerSequence;
constexpr DWORD kPackSize = 5;
constexpr DWORD kPacksPerVauxBlock = 15;

// Section types, the top three bits of a block's first ID byte.
enum SectionType : BYTE { SectionHeader = 0, SectionSubcode = 1, SectionVaux = 2, SectionAudio = 3 };

// Pack headers carried in the AAUX and VAUX areas.
enum PackHeader : BYTE { AauxSource = 0x50, AauxControl = 0x51, VauxSource = 0x60, VauxControl = 0x61 };

const DvSystemTraits kNtscTraits = {120000, 1001, 30000, 480, 33367};
const DvSystemTraits kPalTraits = {144000, 1, 25, 576, 40000};

BYTE SectionOf(const BYTE* block) { return block[0] >> 5; }

DWORD PackPayload(const BYTE* pack) {
    return DWORD(pack[1]) | DWORD(pack[2]) << 8 | DWORD(pack[3]) << 16 | DWORD(pack[4]) << 24;
}

// Stores the payload of pack into the slot its header names, unless the slot is filled already.
void TakePack(const BYTE* pack, DWORD* source, DWORD* control, BYTE sourceHeader, BYTE controlHeader,
              bool* sourceFound, bool* controlFound) {
    if (pack[0] == sourceHeader && !*sourceFound) {
        *source = PackPayload(pack);
        *sourceFound = true;
    } else if (pack[0] == controlHeader && !*controlFound) {
        *control = PackPayload(pack);
        *controlFound = true;
    }
}

}  // namespace

const DvSystemTraits& TraitsOf(DvSystem system) {
    return system == DvSystem::Pal625 ? kPalTraits : kNtscTraits;
}

bool DetectDvSystem(const BYTE* frame, DWORD size, DvSystem* system) {
    if (frame == nullptr || size < kBlockSize || SectionOf(frame) != SectionHeader) return false;
    // Bit 7 of the header block's fourth byte: 0 for 525/60, 1 for 625/50.
    DvSystem named = (frame[3] & 0x80) ? DvSystem::Pal625 : DvSystem::Ntsc525;
    if (size != TraitsOf(named).frameSize) return false;
    *system = named;
    return true;
}

DVINFO DvInfoFromFrame(const BYTE* frame, DvSystem system) {
    DVINFO info = {};
    const DWORD sequences = TraitsOf(system).frameSize / kSequenceSize;
    // Audio channel one lives in the first half of the DIF sequences, channel two in the second.
    bool found[6] = {};
    for (DWORD sequence = 0; sequence < sequences; ++sequence) {
        const bool secondHalf = sequence >= sequences / 2;
        for (DWORD index = 0; index < kBlocksPerSequence; ++index) {
            const BYTE* block = frame + sequence * kSequenceSize + index * kBlockSize;
            if (SectionOf(block) == SectionAudio) {
                if (secondHalf)
                    TakePack(block + 3, &info.dwDVAAuxSrc1, &info.dwDVAAuxCtl1, AauxSource, AauxControl,
                             &found[2], &found[3]);
                else
                    TakePack(block + 3, &info.dwDVAAuxSrc, &info.dwDVAAuxCtl, AauxSource, AauxControl,
                             &found[0], &found[1]);
            } else if (SectionOf(block) == SectionVaux) {
                for (DWORD pack = 0; pack < kPacksPerVauxBlock; ++pack)
                    TakePack(block + 3 + pack * kPackSize, &info.dwDVVAuxSrc, &info.dwDVVAuxCtl, VauxSource,
                             VauxControl, &found[4], &found[5]);
            }
        }
    }
    return info;
}

}  // namespace dvclip
