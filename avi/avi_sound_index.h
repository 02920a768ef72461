// The chunks of a type-2 file's sound stream, in the stream's order, as the file's own index
// names them: the stream's OpenDML super index ('indx' in its stream list) with the standard
// indexes it points at, else idx1 (offsets from the 'movi' FOURCC or from the file's start).
// Loading it costs a read of each standard index or one of idx1, however long the file, so a
// range deep in a long recording finds its sound without a walk. A file that has neither index
// has its chunks found by the walk of AviFrameLocator. Platform-independent.
//
// The index is trusted only where it agrees with the file: its blocks lie within the file, its
// chunks in order, none past the file's end, and the reader of the chunks checks each chunk's
// own header against the index when it reads it.
#pragma once

#include "avi/avi_byte_source.h"
#include "avi/avi_frame_locator.h"

#include <cstdint>
#include <vector>

namespace dvclip {

struct AviSoundStream;

// One chunk of the stream: where its data lies, its size, and the stream bytes before it.
struct SoundChunk {
    std::uint64_t dataPosition;
    std::uint32_t size;
    std::uint64_t firstByte;
};

enum class SoundIndexKind { SuperIndex, Idx1, Walk };

// Fills *chunks with the stream's chunks. moviStart and moviEnd are the first chunk and the end
// of the first 'movi' list (AviFrameLocator::FindMovi). NotFound when an index there disagrees
// with the file beyond repair by the walk (it does not happen: the walk then answers).
AviLocateResult LoadSoundChunks(AviByteSource& source, std::uint64_t fileSize, const AviSoundStream& stream,
                                std::uint64_t moviStart, std::uint64_t moviEnd, std::vector<SoundChunk>* chunks,
                                SoundIndexKind* kind);

// The chunk that holds stream byte `byte`: the last one whose firstByte is at most byte;
// chunks.size() when byte lies past them all.
std::size_t SoundChunkHolding(const std::vector<SoundChunk>& chunks, std::uint64_t byte);

}  // namespace dvclip
