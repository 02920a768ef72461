// A DV frame (SD, 25 Mbit/s) seen at 1/8 scale, from the DC coefficients of its DCT blocks alone:
// each 8x8 block's DC is the mean of its samples, stored at a fixed place in its macroblock, so
// the picture needs no variable-length decoding. Platform-independent, so it also builds natively.
//
// Each of a frame's DIF sequences holds 27 video segments of 5 video blocks, a compressed
// macroblock in each: its four luma blocks (14 bytes each) and then Cr and Cb (10 bytes each),
// every block opening with a 9-bit two's-complement DC. The five macroblocks of a segment come
// from five super blocks spread over the picture (the macroblock shuffle, in the .cpp).
//
// 625/50 (4:2:0): 90x72 luma samples, a 16x16 macroblock giving 2x2 of them and one Cr and one
// Cb value over those four. 525/60 (4:1:1): 90x60 luma samples, a 32x8 macroblock giving 4x1 of
// them and one Cr and Cb value over the four; the 16x16 macroblocks of the right-most 16 columns
// give 2x2, as in 625/50.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dvclip {

struct DvDcPicture {
    unsigned width = 0;   // 90
    unsigned height = 0;  // 72 (625/50) or 60 (525/60)
    // Row-major planes of width x height samples, studio range (16-235 luma, 16-240 chroma, 128
    // the neutral chroma). The chroma planes hold each block's value on every luma sample its
    // block covers, so all three planes share one geometry.
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> cb;
    std::vector<std::uint8_t> cr;
    // Macroblocks drawn mid-grey instead of read: their video block is not the one its place
    // calls for (the deck lost sync), or it carries the error status of an error the deck did
    // not conceal, whose data is not the picture's.
    unsigned greyMacroblocks = 0;
};

// Reads the frame of size bytes into *picture (its planes are reused, so a caller that keeps one
// picture allocates once). False, with *picture untouched, when the bytes are not a DV frame: the
// first block is no header block of sequence 0, or size is not its system's frame size.
bool ReadDvDcPicture(const std::uint8_t* frame, std::size_t size, DvDcPicture* picture);

}  // namespace dvclip
