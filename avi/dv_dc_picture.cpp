#include "avi/dv_dc_picture.h"

#include "avi/avi_format.h"
#include "avi/dv_system.h"

namespace dvclip {

namespace {

constexpr unsigned kSegmentsPerSequence = 27;
constexpr unsigned kBlocksPerSegment = 5;
// The video blocks follow each audio block: the first stands right after the first audio block.
constexpr unsigned kFirstVideoBlock = kFirstAudioBlock + 1;
constexpr unsigned kVideoBlocksPerAudioGroup = kAudioBlockSpacing - 1;
constexpr std::uint8_t kSectionVideo = 4;
constexpr std::uint8_t kStatusUnconcealed = 0xF;

// Where each of the four luma and two chroma DCT blocks of a macroblock begins in its video
// block: after the 3 ID bytes and the STA/QNO byte, Y0-Y3 of 14 bytes, then Cr and Cb of 10.
constexpr unsigned kLumaOffset[4] = {4, 18, 32, 46};
constexpr unsigned kCrOffset = 60;
constexpr unsigned kCbOffset = 70;
constexpr std::uint8_t kGrey = 128;

// The super block that macroblock j (0-4) of a segment comes from: its row is the DIF
// sequence's number shifted by kRowShift[j] (modulo the rows), its column is kColumn[j], so that
// a segment's five macroblocks lie in five different parts of the picture.
constexpr unsigned kRowShift[kBlocksPerSegment] = {2, 6, 8, 0, 4};
constexpr unsigned kColumn[kBlocksPerSegment] = {2, 1, 3, 0, 4};

// A macroblock's place in the 1/8 picture: the sample of its first luma block, and whether its
// four luma blocks stand as a 2x2 square (16x16) or side by side (32x8).
struct Place {
    unsigned x;
    unsigned y;
    bool square;
};

// 625/50: 12 rows x 5 columns of super blocks, each 9 x 3 macroblocks of 16x16 (144 x 48
// pixels), walked down the first column, up the next, and so on.
Place PalPlace(unsigned sequence, unsigned segment, unsigned j) {
    const unsigned row = (sequence + kRowShift[j]) % 12;
    const unsigned column = segment / 3;
    const unsigned inColumn = column % 2 == 0 ? segment % 3 : 2 - segment % 3;
    return {(kColumn[j] * 9 + column) * 2, (row * 3 + inColumn) * 2, true};
}

// 525/60: 10 rows x 5 columns of super blocks of 48 lines, macroblocks of 32x8 on a 32-pixel grid
// walked down and up columns of six. Columns 0, 2 and 4 start on a whole column of the grid
// (0, 288, 576 pixels) and take four columns and then the top half of a fifth; columns 1 and 3
// take the bottom half of that fifth and then four more. The right-most 16 pixels, which no
// 32-pixel macroblock fits, are column 4's last three macroblocks, of 16x16.
Place NtscPlace(unsigned sequence, unsigned segment, unsigned j) {
    const unsigned row = (sequence + kRowShift[j]) % 10;
    const unsigned column = kColumn[j];
    const unsigned top = row * 6;
    const auto walk = [](unsigned index) { return index / 6 % 2 == 0 ? index % 6 : 5 - index % 6; };
    if (column % 2 == 0) {
        const unsigned left = column * 144 / 8;
        if (segment < 24) return {left + segment / 6 * 4, top + walk(segment), false};
        if (column == 4) return {704 / 8, top + (segment - 24) * 2, true};
        return {left + 16, top + segment - 24, false};
    }
    const unsigned left = ((column - 1) * 144 + 128) / 8;
    if (segment < 3) return {left, top + 3 + segment, false};
    const unsigned index = segment - 3;
    return {left + (1 + index / 6) * 4, top + 5 - walk(index), false};
}

// The DC of the DCT block at area: 9 bits, two's complement, most significant bit first. It is
// twice the block's mean less 128, so the mean is DC / 2 + 128, rounded half up.
std::uint8_t MeanOfBlock(const std::uint8_t* area) {
    int dc = (area[0] << 1) | (area[1] >> 7);
    if (dc >= 256) dc -= 512;
    const int mean = (dc + 257) / 2;
    return static_cast<std::uint8_t>(mean > 255 ? 255 : mean);
}

// Whether the video block's ID names video block `number` of DIF sequence `sequence`.
bool IsVideoBlock(const std::uint8_t* block, unsigned sequence, unsigned number) {
    return (block[0] >> 5) == kSectionVideo && unsigned(block[1] >> 4) == sequence && block[2] == number;
}

}  // namespace

bool ReadDvDcPicture(const std::uint8_t* frame, std::size_t size, DvDcPicture* picture) {
    DvSystem system;
    if (!DvSystemOfFrame(frame, size, &system)) return false;
    const bool pal = system == DvSystem::Pal625;
    const unsigned width = 90;
    const unsigned height = pal ? 72 : 60;
    picture->width = width;
    picture->height = height;
    picture->luma.resize(width * height);
    picture->cb.resize(width * height);
    picture->cr.resize(width * height);
    picture->greyMacroblocks = 0;

    const unsigned sequences = static_cast<unsigned>(size / kDifSequenceSize);
    for (unsigned sequence = 0; sequence < sequences; ++sequence) {
        for (unsigned number = 0; number < kSegmentsPerSequence * kBlocksPerSegment; ++number) {
            const unsigned blockIndex = kFirstVideoBlock + number / kVideoBlocksPerAudioGroup * kAudioBlockSpacing +
                                        number % kVideoBlocksPerAudioGroup;
            const std::uint8_t* block = frame + sequence * kDifSequenceSize + blockIndex * kDifBlockSize;
            const unsigned segment = number / kBlocksPerSegment;
            const unsigned j = number % kBlocksPerSegment;
            const Place place = pal ? PalPlace(sequence, segment, j) : NtscPlace(sequence, segment, j);

            const bool readable = IsVideoBlock(block, sequence, number) && (block[3] >> 4) != kStatusUnconcealed;
            if (!readable) ++picture->greyMacroblocks;
            const std::uint8_t cr = readable ? MeanOfBlock(block + kCrOffset) : kGrey;
            const std::uint8_t cb = readable ? MeanOfBlock(block + kCbOffset) : kGrey;
            for (unsigned y = 0; y < 4; ++y) {
                const unsigned column = place.square ? place.x + y % 2 : place.x + y;
                const unsigned line = place.square ? place.y + y / 2 : place.y;
                const unsigned at = line * width + column;
                picture->luma[at] = readable ? MeanOfBlock(block + kLumaOffset[y]) : kGrey;
                picture->cb[at] = cb;
                picture->cr[at] = cr;
            }
        }
    }
    return true;
}

}  // namespace dvclip
