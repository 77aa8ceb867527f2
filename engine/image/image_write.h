// What the image file writers share; not part of the module's interface.
#pragma once
#include <cstdint>

#include "image/bitmap.h"

// The image to write in `format`: `image` itself, or a copy converted into `copy`. Null, with the
// reason reported, when there is nothing to write or the conversion fails.
const CQxBitmap* QxImageWriteSource(const CQxBitmap& image, int32_t format, CQxBitmap& copy, const char* kind,
                                    const char* path);
