// What an SD DV frame says about itself: its system (525/60 or 625/50), from the header block
// that opens it, and the six words of the DVINFO block that a type-1 DV AVI stores as its
// stream format, gathered from the frame's AAUX and VAUX packs (a type-2 AVI and a raw DV file
// hold no DVINFO, so it is built from their first frame).
#pragma once

#include "avi/dv_info_words.h"

#include <cstdint>

namespace dvclip {

enum class DvSystem { Ntsc525, Pal625 };

struct DvSystemTraits {
    std::uint32_t frameSize;         // bytes of one frame
    std::uint32_t scale;             // frame rate = rate / scale
    std::uint32_t rate;
    std::uint32_t height;            // picture lines
    std::uint32_t microSecPerFrame;  // rounded
};

const DvSystemTraits& TraitsOf(DvSystem system);

// The system a frame's first DIF block names, when that block is the header block of DIF
// sequence 0 of a 25 Mbit/s frame (its first channel). At least kDifBlockSize bytes at block.
bool DvSystemOfHeaderBlock(const std::uint8_t* block, DvSystem* system);

// The system of a frame of size bytes: its header block names the system, and size must be that
// system's frame size. False for anything else (a torn or foreign buffer).
bool DetectDvSystem(const std::uint8_t* frame, std::uint32_t size, DvSystem* system);

// The DVINFO words of a frame of TraitsOf(system).frameSize bytes.
DvInfoWords DvInfoFromFrame(const std::uint8_t* frame, DvSystem system);

}  // namespace dvclip
