// The pictures dvseq draws: 8-bit RGB, rows top to bottom. The DV frame's 1/8 picture turned into
// it, resampled with smoothing, and the few drawing steps a contact sheet takes.
#pragma once

#include "avi/dv_dc_picture.h"

#include <cstdint>
#include <vector>

namespace dvclip {

struct Rgb {
    std::uint8_t r, g, b;
};

class RgbImage {
public:
    RgbImage() = default;
    RgbImage(unsigned width, unsigned height, Rgb fill);

    unsigned Width() const { return width_; }
    unsigned Height() const { return height_; }
    // width x height x 3 bytes, R G B.
    const std::vector<std::uint8_t>& Pixels() const { return pixels_; }

    Rgb At(unsigned x, unsigned y) const;
    void Set(unsigned x, unsigned y, Rgb colour);
    // The rectangle, clipped to the image.
    void Fill(int x, int y, unsigned width, unsigned height, Rgb colour);
    // Copies source with its top left at (x, y), clipped to the image.
    void Paste(const RgbImage& source, int x, int y);

private:
    unsigned width_ = 0;
    unsigned height_ = 0;
    std::vector<std::uint8_t> pixels_;
};

// The studio-range samples (ITU-R BT.601, as DV carries them) in full-range RGB.
RgbImage RgbOfDcPicture(const DvDcPicture& picture);

// The image at another size, each pixel interpolated between the four nearest of the source
// (bilinear, on the samples' centres), so that blocks enlarged by a few times look smooth.
RgbImage Resampled(const RgbImage& source, unsigned width, unsigned height);

}  // namespace dvclip
