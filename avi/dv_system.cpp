#include "avi/dv_system.h"

#include "avi/avi_format.h"

namespace dvclip {

namespace {

const DvSystemTraits kNtscTraits = {kNtscFrameSize, 10, 1001, 30000, 480, 33367};
const DvSystemTraits kPalTraits = {kPalFrameSize, 12, 1, 25, 576, 40000};

constexpr std::uint8_t kSectionHeader = 0;
constexpr std::uint8_t kSectionVaux = 2;
constexpr std::uint8_t kVauxSourcePack = 0x60;

// The system the first VAUX source pack of DIF sequence 0 names: false when no block there that
// carries its own ID holds one.
bool SystemOfVauxSource(const std::uint8_t* frame, DvSystem* system) {
    for (std::uint32_t n = 0; n < kVauxBlocks; ++n) {
        const std::uint8_t* block = frame + (kFirstVauxBlock + n) * kDifBlockSize;
        if ((block[0] >> 5) != kSectionVaux || (block[1] >> 4) != 0 || block[2] != n) continue;
        for (std::uint32_t pack = 0; pack < kPacksPerVauxBlock; ++pack) {
            const std::uint8_t* at = block + 3 + pack * kDvPackSize;
            if (at[0] != kVauxSourcePack) continue;
            *system = (Le32(at + 1) & kDvSourcePack50Bit) ? DvSystem::Pal625 : DvSystem::Ntsc525;
            return true;
        }
    }
    return false;
}

}  // namespace

const DvSystemTraits& TraitsOf(DvSystem system) { return system == DvSystem::Pal625 ? kPalTraits : kNtscTraits; }

bool DvSystemOfHeaderBlock(const std::uint8_t* block, DvSystem* system) {
    // Section type 0, sequence 0 with the first-channel bit clear, block 0.
    if ((block[0] >> 5) != kSectionHeader || (block[1] & 0xF8) != 0 || block[2] != 0) return false;
    // DSF, bit 7 of the header block's fourth byte: 0 for 525/60, 1 for 625/50.
    *system = (block[3] & 0x80) ? DvSystem::Pal625 : DvSystem::Ntsc525;
    return true;
}

bool DvSystemOfFrame(const std::uint8_t* frame, std::size_t size, DvSystem* system) {
    if (frame == nullptr || size < kDifBlockSize) return false;
    DvSystem named;
    if (!DvSystemOfHeaderBlock(frame, &named) || size != TraitsOf(named).frameSize) return false;
    DvSystem vaux;
    if (SystemOfVauxSource(frame, &vaux) && vaux != named) return false;
    *system = named;
    return true;
}

}  // namespace dvclip
