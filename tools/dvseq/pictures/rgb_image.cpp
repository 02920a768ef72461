/*
 * Keeps a picture as one byte array and builds new pictures from DV samples or by resizing. At and
 * Set turn a position into an offset without checking it, so Fill and Paste clip to the image
 * first, and the loops of RgbOfDcPicture and Resampled stay within the sizes they created. Both of
 * these round their results to bytes through Clamped.
 */
#include "dvseq/pictures/rgb_image.h"

#include <algorithm>
#include <cmath>

namespace dvclip {

namespace {

// Limits before rounding, since a value outside 0 to 255 would wrap in the cast: -3 gives 0 and
// 258 gives 255, not 2.
std::uint8_t Clamped(double value) {
    return static_cast<std::uint8_t>(std::lround(std::min(255.0, std::max(0.0, value))));
}

}  // namespace

RgbImage::RgbImage(unsigned width, unsigned height, Rgb fill)
    : width_(width), height_(height), pixels_(std::size_t(width) * height * 3) {
    Fill(0, 0, width, height, fill);
}

// x and y have to lie inside the image. In an image 10 wide, pixel (3, 2) starts at byte (2 * 10 +
// 3) * 3 = 69; size_t keeps the product from overflowing 32 bits on 64-bit builds.
Rgb RgbImage::At(unsigned x, unsigned y) const {
    const std::uint8_t* pixel = &pixels_[(std::size_t(y) * width_ + x) * 3];
    return {pixel[0], pixel[1], pixel[2]};
}

void RgbImage::Set(unsigned x, unsigned y, Rgb colour) {
    std::uint8_t* pixel = &pixels_[(std::size_t(y) * width_ + x) * 3];
    pixel[0] = colour.r;
    pixel[1] = colour.g;
    pixel[2] = colour.b;
}

// The position is signed so that a rectangle may start outside: x = -5 with width 20 fills columns
// 0 to 14.
void RgbImage::Fill(int x, int y, unsigned width, unsigned height, Rgb colour) {
    const int right = std::min<int>(int(width_), x + int(width));
    const int bottom = std::min<int>(int(height_), y + int(height));
    for (int row = std::max(0, y); row < bottom; ++row)
        for (int column = std::max(0, x); column < right; ++column) Set(unsigned(column), unsigned(row), colour);
}

void RgbImage::Paste(const RgbImage& source, int x, int y) {
    for (unsigned row = 0; row < source.height_; ++row) {
        const int targetRow = y + int(row);
        if (targetRow < 0 || targetRow >= int(height_)) continue;
        for (unsigned column = 0; column < source.width_; ++column) {
            const int targetColumn = x + int(column);
            if (targetColumn >= 0 && targetColumn < int(width_))
                Set(unsigned(targetColumn), unsigned(targetRow), source.At(column, row));
        }
    }
}

RgbImage RgbOfDcPicture(const DvDcPicture& picture) {
    RgbImage image(picture.width, picture.height, {0, 0, 0});
    for (unsigned y = 0; y < picture.height; ++y) {
        for (unsigned x = 0; x < picture.width; ++x) {
            const std::size_t at = std::size_t(y) * picture.width + x;
            // Luma 16 to 235 is stretched to 0 to 255, and chroma is centred on 128 with a span of
            // 224. Luma 235 with both chroma samples at 128 gives 255 in each channel. Strong
            // colours can leave the range, so the sums are clamped.
            const double luma = 255.0 / 219.0 * (picture.luma[at] - 16);
            const double cb = 255.0 / 224.0 * (picture.cb[at] - 128);
            const double cr = 255.0 / 224.0 * (picture.cr[at] - 128);
            image.Set(x, y,
                      {Clamped(luma + 1.402 * cr), Clamped(luma - 0.344136 * cb - 0.714136 * cr),
                       Clamped(luma + 1.772 * cb)});
        }
    }
    return image;
}

RgbImage Resampled(const RgbImage& source, unsigned width, unsigned height) {
    RgbImage image(width, height, {0, 0, 0});
    // An empty source leaves the result black; going on would make from - 1 wrap around below.
    if (source.Width() == 0 || source.Height() == 0) return image;
    // Where pixel i of the result falls among the source's pixels, by their centres.
    const auto along = [](unsigned i, unsigned to, unsigned from, unsigned* low, double* weight) {
        // Going from 2 pixels to 4, pixel 1 falls at 1.5 * 2 / 4 - 0.5 = 0.25, a quarter of the
        // way from source pixel 0 to 1. Pixel 0 would fall at -0.25 and is held at 0.
        const double at = std::max(0.0, (i + 0.5) * from / to - 0.5);
        *low = std::min(from - 1, unsigned(at));
        *weight = std::min(1.0, at - *low);
    };
    for (unsigned y = 0; y < height; ++y) {
        unsigned top;
        double down;
        along(y, height, source.Height(), &top, &down);
        // At the last row the lower neighbour is the row itself, so the edge is repeated and
        // nothing is read past it; right does the same for columns.
        const unsigned bottom = std::min(source.Height() - 1, top + 1);
        for (unsigned x = 0; x < width; ++x) {
            unsigned left;
            double across;
            along(x, width, source.Width(), &left, &across);
            const unsigned right = std::min(source.Width() - 1, left + 1);
            const Rgb a = source.At(left, top), b = source.At(right, top);
            const Rgb c = source.At(left, bottom), d = source.At(right, bottom);
            // Blends one channel along both rows, then between them. The bytes are promoted to int
            // before subtracting, so a falling difference stays negative: from 200 to 100 at 0.25
            // gives 175.
            const auto mix = [&](std::uint8_t Rgb::*channel) {
                const double upper = a.*channel + (b.*channel - a.*channel) * across;
                const double lower = c.*channel + (d.*channel - c.*channel) * across;
                return Clamped(upper + (lower - upper) * down);
            };
            image.Set(x, y, {mix(&Rgb::r), mix(&Rgb::g), mix(&Rgb::b)});
        }
    }
    return image;
}

}  // namespace dvclip
