// Run-length coded BMP files (8-bit and 4-bit palette pictures), which the
// general decoder refuses. Screenshot and paint tools still write them, and a
// clipboard owner may hand one over.
#pragma once

#include <string_view>

#include "platform/desktop_image.hpp"
#include "util/result.hpp"

namespace vessarin::files {

// A "BM" file with an information header of at least 40 bytes whose
// compression is 1 (8-bit runs) or 2 (4-bit runs).
bool is_rle_bmp(std::string_view bytes);

// The picture as RGBA, top row first. Refused on its header when a side is
// not positive, it is stored top-down, the bit count does not match the
// coding, or it declares more than the decode pixel bound. Pixels coded into
// a row's padding (rows are stored in whole 32-bit words) are dropped; runs,
// literal stretches and skips that go past that or leave the picture, a palette index
// past the palette, and data that ends before its end-of-picture code make
// the picture damaged: nothing of it is kept. Pixels a skip or an early end
// of line passes over stay transparent.
Result<platform::RgbaImage> decode_rle_bmp(std::string_view bytes);

}  // namespace vessarin::files
