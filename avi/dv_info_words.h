// The six words of a DVINFO block, as the readers of this folder build them without the
// platform's headers.
#pragma once

#include <cstdint>

namespace dvclip {

// The payloads (PC1-PC4, little-endian) of the AAUX source and source control packs of the
// first and of the second audio channel half, and of the VAUX source and source control packs,
// in the order of DVINFO's words. A pack the frame does not carry reads 0.
struct DvInfoWords {
    std::uint32_t aauxSource = 0;
    std::uint32_t aauxControl = 0;
    std::uint32_t aauxSource1 = 0;
    std::uint32_t aauxControl1 = 0;
    std::uint32_t vauxSource = 0;
    std::uint32_t vauxControl = 0;
};

}  // namespace dvclip
