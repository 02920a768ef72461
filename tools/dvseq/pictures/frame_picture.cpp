/*
 * Turns the bytes of one DV frame into an RGB picture. The DC samples give the image and the
 * frame's packs give its aspect, which decides the width when the picture is enlarged.
 */
#include "dvseq/pictures/frame_picture.h"

#include "dvseq/clips/clip_frame_reader.h"

#include "avi/dv_frame_packs.h"

namespace dvclip {

PictureShape PictureShapeOf(unsigned sampleHeight, bool wide, unsigned scale) {
    if (scale <= 1) return {90, sampleHeight};
    const unsigned height = sampleHeight * scale;
    // The added 4 or 1 rounds to the nearest pixel. A height of 240 at 16:9 gives (3840 + 4) / 9 =
    // 427, where plain division would give 426.
    return {(height * (wide ? 16 : 4) + (wide ? 4 : 1)) / (wide ? 9 : 3), height};
}

bool DrawFramePicture(const std::uint8_t* frame, std::size_t size, unsigned scale, RgbImage* image) {
    DvDcPicture samples;
    DvFramePacks packs;
    if (!ReadDvDcPicture(frame, size, &samples) || !ReadDvFramePacks(frame, size, &packs)) return false;
    // A frame that carries no display mode is drawn as 4:3.
    const bool wide = packs.hasDisplayMode && packs.displayMode == kDvDisplay16x9;
    const PictureShape shape = PictureShapeOf(samples.height, wide, scale);
    const RgbImage picture = RgbOfDcPicture(samples);
    *image = scale <= 1 ? picture : Resampled(picture, shape.width, shape.height);
    return true;
}

bool DrawClipFrame(ClipFrameReader& frames, const std::wstring& path, unsigned long frame, unsigned scale,
                   RgbImage* image) {
    std::vector<BYTE> bytes;
    // On failure *image keeps its former content, so a caller that passed an empty image still has
    // an empty one.
    return SUCCEEDED(frames.Read(path, frame, &bytes)) && DrawFramePicture(bytes.data(), bytes.size(), scale, image);
}

}  // namespace dvclip
