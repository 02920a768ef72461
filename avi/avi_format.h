// The numbers of the AVI/RIFF container and of SD DV frames that the readers of this folder, the
// engine and the tools share: FOURCCs, header sizes, DV frame sizes and rates, and the
// little-endian field readers. One table, so that no two parsers disagree on a value.
#pragma once

#include <cstdint>

namespace dvclip {

constexpr std::uint32_t Fourcc(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24);
}

// Chunk and list ids, list and form types.
constexpr std::uint32_t kRiffId = Fourcc('R', 'I', 'F', 'F');
constexpr std::uint32_t kListId = Fourcc('L', 'I', 'S', 'T');
constexpr std::uint32_t kJunkId = Fourcc('J', 'U', 'N', 'K');
constexpr std::uint32_t kAviForm = Fourcc('A', 'V', 'I', ' ');
constexpr std::uint32_t kHeaderListType = Fourcc('h', 'd', 'r', 'l');
constexpr std::uint32_t kStreamListType = Fourcc('s', 't', 'r', 'l');
constexpr std::uint32_t kMoviType = Fourcc('m', 'o', 'v', 'i');
constexpr std::uint32_t kRecordType = Fourcc('r', 'e', 'c', ' ');
constexpr std::uint32_t kMainHeaderId = Fourcc('a', 'v', 'i', 'h');
constexpr std::uint32_t kStreamHeaderId = Fourcc('s', 't', 'r', 'h');
constexpr std::uint32_t kStreamFormatId = Fourcc('s', 't', 'r', 'f');
constexpr std::uint32_t kIdx1Id = Fourcc('i', 'd', 'x', '1');
constexpr std::uint32_t kIndxId = Fourcc('i', 'n', 'd', 'x');

// Stream types and the DV handlers.
constexpr std::uint32_t kInterleavedStreamType = Fourcc('i', 'a', 'v', 's');
constexpr std::uint32_t kVideoStreamType = Fourcc('v', 'i', 'd', 's');
constexpr std::uint32_t kDvsdHandler = Fourcc('d', 'v', 's', 'd');

constexpr std::uint64_t kChunkHeaderSize = 8;
constexpr std::uint64_t kListHeaderSize = 12;
// After a continuation RIFF's id and size: its form type and the header of its "movi" list.
constexpr std::uint64_t kContinuationPrologue = 16;

// The main header's fields (within its data).
constexpr std::uint32_t kMainHeaderSize = 56;
constexpr std::uint32_t kMainHeaderFlagsOffset = 12;
constexpr std::uint32_t kMainHeaderStreamsOffset = 24;
constexpr std::uint32_t kMainHeaderHasIndex = 0x10;  // AVIF_HASINDEX
// The stream header's fields (within its data); 48 bytes without the frame rectangle.
constexpr std::uint32_t kShortestStreamHeader = 48;
constexpr std::uint32_t kStreamTypeOffset = 0;
constexpr std::uint32_t kStreamHandlerOffset = 4;
constexpr std::uint32_t kStreamScaleOffset = 20;
constexpr std::uint32_t kStreamRateOffset = 24;
constexpr std::uint32_t kStreamStartOffset = 28;
constexpr std::uint32_t kStreamLengthOffset = 32;
constexpr std::uint32_t kStreamSuggestedBufferOffset = 36;
// biCompression within a video stream's BITMAPINFOHEADER format.
constexpr std::uint32_t kBitmapCompressionOffset = 16;
constexpr std::uint32_t kIdx1EntrySize = 16;
constexpr std::uint32_t kIdx1ListEntry = 0x1;  // AVIIF_LIST: the entry names a list
constexpr std::uint32_t kIdx1KeyFrame = 0x10;  // AVIIF_KEYFRAME
// OpenDML indexes: a 24-byte header after the chunk header, then the entries; the header's
// bIndexType tells a super index ('indx', 16-byte entries naming standard indexes) from a
// standard index ('ix##', 8-byte entries naming chunks).
constexpr std::uint32_t kOpenDmlIndexHeaderSize = 24;
constexpr std::uint8_t kIndexOfIndexes = 0;
constexpr std::uint8_t kIndexOfChunks = 1;
constexpr std::uint32_t kSuperIndexEntrySize = 16;
constexpr std::uint32_t kStandardIndexEntrySize = 8;
constexpr std::uint32_t kStandardIndexSizeMask = 0x7FFFFFFF;  // the top bit marks a delta frame

// SD DV (25 Mbit/s): DIF blocks of 80 bytes, 150 to a DIF sequence, 10 sequences to a 525/60
// frame and 12 to a 625/50 one.
constexpr std::uint32_t kDifBlockSize = 80;
constexpr std::uint32_t kDifBlocksPerSequence = 150;
constexpr std::uint32_t kDifSequenceSize = kDifBlockSize * kDifBlocksPerSequence;
// Where the blocks of a DIF sequence stand: block 0 the header, 1-2 subcode, 3-5 VAUX, then nine
// groups of an audio block and its 15 video blocks (audio blocks 6, 22, ..., 134).
constexpr std::uint32_t kFirstSubcodeBlock = 1;
constexpr std::uint32_t kSubcodeBlocks = 2;
constexpr std::uint32_t kFirstVauxBlock = 3;
constexpr std::uint32_t kVauxBlocks = 3;
constexpr std::uint32_t kFirstAudioBlock = 6;
constexpr std::uint32_t kAudioBlockSpacing = 16;  // an audio block and its 15 video blocks
constexpr std::uint32_t kAudioBlocksPerSequence = 9;
constexpr std::uint32_t kVideoBlocksPerSequence = 135;
// Packs are 5 bytes (an id and four payload bytes); a VAUX block carries 15 of them from byte 3.
constexpr std::uint32_t kDvPackSize = 5;
constexpr std::uint32_t kPacksPerVauxBlock = 15;
constexpr std::uint32_t kNtscFrameSize = 10 * kDifSequenceSize;  // 120,000
constexpr std::uint32_t kPalFrameSize = 12 * kDifSequenceSize;   // 144,000

inline std::uint16_t Le16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

inline std::uint32_t Le32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

inline std::uint64_t Le64(const std::uint8_t* at) {
    return Le32(at) | (static_cast<std::uint64_t>(Le32(at + 4)) << 32);
}

}  // namespace dvclip
