// PNG files of dvseq's pictures, encoded by the platform's imaging component (WIC's PNG encoder),
// which Windows has had since Vista and Wine provides. It needs COM started on the thread.
#pragma once

#include "pictures/rgb_image.h"

#include "base/platform.h"

#include <string>

namespace dvclip {

// The PNG file of the image, into *png. The encoder's failure otherwise, *png untouched.
HRESULT EncodePng(const RgbImage& image, std::string* png);

}  // namespace dvclip
