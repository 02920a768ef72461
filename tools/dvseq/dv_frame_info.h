// What a DV frame says about itself: its system (525/60 or 625/50), and the DVINFO block that
// a type-1 DV AVI stores as its stream format, gathered from the frame's AAUX and VAUX packs.
#pragma once

#include "base/platform.h"

namespace dvclip {

enum class DvSystem { Ntsc525, Pal625 };

struct DvSystemTraits {
    DWORD frameSize;         // bytes of one frame
    DWORD scale;             // frame rate = rate / scale
    DWORD rate;
    DWORD height;            // picture lines
    DWORD microSecPerFrame;  // rounded
};

const DvSystemTraits& TraitsOf(DvSystem system);

// The system of a frame of size bytes: its header block names the system, and size must be that
// system's frame size. False for anything else (a torn or foreign buffer).
bool DetectDvSystem(const BYTE* frame, DWORD size, DvSystem* system);

// The DVINFO of a frame: the AAUX source and control packs of the first and of the second audio
// channel half, and the VAUX source and control packs. A pack the frame does not carry reads 0.
DVINFO DvInfoFromFrame(const BYTE* frame, DvSystem system);

}  // namespace dvclip
