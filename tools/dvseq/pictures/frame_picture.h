// The picture dvseq draws of one DV frame: its 1/8 picture from the DC coefficients
// (avi/dv_dc_picture.h), in RGB. At scale 1 it is those samples as they are (90x72 for 625/50,
// 90x60 for 525/60, in the frame's own pixel shape); at scale N it is N times as high and as wide
// as the frame's display aspect asks (4:3, or 16:9 when its VAUX control pack says so), smoothed.
#pragma once

#include "dvseq/pictures/rgb_image.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace dvclip {

constexpr unsigned kLargestPictureScale = 8;

// The sizes of the picture of a frame at a scale (1 to kLargestPictureScale).
struct PictureShape {
    unsigned width;
    unsigned height;
};
PictureShape PictureShapeOf(unsigned sampleHeight, bool wide, unsigned scale);

// Draws the frame of size bytes at the scale. False when the bytes are not a DV frame.
bool DrawFramePicture(const std::uint8_t* frame, std::size_t size, unsigned scale, RgbImage* image);

class ClipFrameReader;

// Draws frame `frame` of the clip file at path, read through frames. False when it cannot be read
// or is not DV.
bool DrawClipFrame(ClipFrameReader& frames, const std::wstring& path, unsigned long frame, unsigned scale,
                   RgbImage* image);

}  // namespace dvclip
