// Image files of dvseq's pictures, encoded by the platform's imaging component (WIC's PNG and
// JPEG encoders), which Windows has had since Vista and Wine provides. COM must be started on the
// thread.
#pragma once

#include "dvseq/pictures/rgb_image.h"

#include "base/platform.h"

#include <string>

namespace dvclip {

// The PNG file of the image, into *png. The encoder's failure otherwise, *png untouched.
HRESULT EncodePng(const RgbImage& image, std::string* png);

// The JPEG file of the image at the quality (0 to 1), into *jpeg; as EncodePng.
HRESULT EncodeJpeg(const RgbImage& image, float quality, std::string* jpeg);

}  // namespace dvclip
