/*
 * Turns an 8-bit or 4-bit run-length coded BMP into RGBA pixels, top row first. decode_rle_bmp
 * passes its input through is_rle_bmp, so the fixed header fields can be read without further size
 * checks, then settles sides, palette and stored row length before the pixels are allocated. One
 * loop reads two-byte codes and drives an RleCanvas, which owns the cursor and the pixels and
 * checks each write and skip. The first refused step ends the decode with an error; the picture is
 * taken only after the end-of-picture code.
 */
#include "files/bmp_rle.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "files/image_data.hpp"

namespace vessarin::files {

namespace {

constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;

// Little-endian, with no bounds check: the caller makes sure that four bytes exist at `at`. Each
// byte goes through unsigned char first, since a signed char of 0x80 or more would sign-extend
// into the higher bits.
std::uint32_t rle_u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t rle_u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

Error damaged() { return Error(ErrorKind::InvalidData, "run-length BMP data is damaged"); }

// Writes the picture's pixels from the coded stream, bottom row first.
class RleCanvas {
 public:
  // The palette is held by reference and must outlive the canvas. Pixels start as zeros, so alpha
  // is 0 until put() writes one.
  RleCanvas(std::uint32_t width, std::uint32_t height, std::uint32_t stride,
            const std::vector<std::uint32_t>& palette)
      : width_(width), height_(height), stride_(stride), palette_(palette),
        pixels_(static_cast<std::size_t>(width) * height * 4, 0) {}

  // One pixel at the cursor; false when it lies outside the picture (its
  // row's padding aside) or its index is not in the palette.
  bool put(unsigned index) {
    // The index is tested before the padding case, so a bad index fails even where its pixel would
    // be dropped.
    if (x_ >= stride_ || y_ >= height_ || index >= palette_.size()) return false;
    if (x_ >= width_) {  // coded into the row's padding: dropped
      ++x_;
      return true;
    }
    const std::uint32_t bgr = palette_[index];
    // Stored bottom-up: row y from the bottom is row height-1-y from the top.
    const std::size_t at = (static_cast<std::size_t>(height_ - 1 - y_) * width_ + x_) * 4;
    // A palette entry is stored blue, green, red, so read little-endian it is 0x00RRGGBB and red
    // sits in the third byte.
    pixels_[at] = static_cast<std::uint8_t>(bgr >> 16);
    pixels_[at + 1] = static_cast<std::uint8_t>(bgr >> 8);
    pixels_[at + 2] = static_cast<std::uint8_t>(bgr);
    pixels_[at + 3] = 255;
    ++x_;
    return true;
  }
  void end_line() {
    x_ = 0;
    ++y_;
  }
  bool skip(std::uint32_t dx, std::uint32_t dy) {
    // Landing exactly on stride_ or height_ is allowed; only a later put() there fails.
    if (x_ + dx > stride_ || y_ + dy > height_) return false;
    x_ += dx;
    y_ += dy;
    return true;
  }
  std::uint32_t room() const { return x_ < stride_ ? stride_ - x_ : 0; }
  // Moves the pixels out, so nothing may be drawn on the canvas afterwards.
  platform::RgbaImage take() { return platform::RgbaImage{width_, height_, std::move(pixels_)}; }

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t stride_;
  const std::vector<std::uint32_t>& palette_;
  std::vector<std::uint8_t> pixels_;
  std::uint32_t x_ = 0;
  std::uint32_t y_ = 0;
};

}  // namespace

bool is_rle_bmp(std::string_view b) {
  // The size test comes first: it covers bytes 0 to 53, which hold every fixed field read here and
  // in decode_rle_bmp.
  if (b.size() < kFileHeader + kInfoHeader || b[0] != 'B' || b[1] != 'M') return false;
  if (rle_u32(b, kFileHeader) < kInfoHeader) return false;
  const std::uint32_t compression = rle_u32(b, kFileHeader + 16);
  return compression == kRle8 || compression == kRle4;
}

Result<platform::RgbaImage> decode_rle_bmp(std::string_view b) {
  if (!is_rle_bmp(b)) return Error(ErrorKind::InvalidData, "not a run-length BMP file");
  const std::uint32_t header = rle_u32(b, kFileHeader);
  const auto width = static_cast<std::int32_t>(rle_u32(b, kFileHeader + 4));
  const auto height = static_cast<std::int32_t>(rle_u32(b, kFileHeader + 8));
  const std::uint16_t bits = rle_u16(b, kFileHeader + 14);
  const std::uint32_t compression = rle_u32(b, kFileHeader + 16);
  const std::uint32_t colours_used = rle_u32(b, kFileHeader + 32);
  const bool four = compression == kRle4;
  if (bits != (four ? 4 : 8)) return Error(ErrorKind::InvalidData, "run-length BMP with a bit count that does not match");
  // Run-length pictures are bottom-up only.
  if (width <= 0 || height <= 0) return Error(ErrorKind::InvalidData, "run-length BMP with no pixels or stored top-down");
  // Both sides are positive here, so the 64-bit product is exact. The test also bounds the canvas
  // allocation of four bytes a pixel.
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxDecodePixels) {
    return Error(ErrorKind::InvalidData,
                 "image is " + std::to_string(width) + "x" + std::to_string(height) + " pixels, too large to load");
  }
  const std::uint32_t most = 1u << bits;
  // 0 means a full palette and a larger claim is cut to it: for 4 bits, 0 and 300 both give 16,
  // while 10 stays 10.
  const std::uint32_t entries = colours_used == 0 || colours_used > most ? most : colours_used;
  const std::uint64_t palette_at = kFileHeader + static_cast<std::uint64_t>(header);
  const std::uint64_t data_at = rle_u32(b, 10);
  // This order keeps the subtraction below from wrapping and the later substr within the file.
  if (palette_at > b.size() || data_at > b.size() || data_at < palette_at) return damaged();
  // A palette cut short by the pixel offset keeps the entries that fit.
  const std::uint64_t fit = (std::min<std::uint64_t>(data_at, b.size()) - palette_at) / 4;
  std::vector<std::uint32_t> palette;
  for (std::uint64_t i = 0; i < std::min<std::uint64_t>(entries, fit); ++i) {
    palette.push_back(rle_u32(b, static_cast<std::size_t>(palette_at + 4 * i)) & 0xFFFFFFu);
  }
  if (palette.empty()) return damaged();

  // Some writers code each row out to its stored length, padding included
  // (rows are kept in whole 32-bit words): those pixels are dropped, not
  // taken as a run that leaves its row.
  const std::uint64_t row_bits = static_cast<std::uint64_t>(width) * bits;
  // Row length in pixels with padding: 5 pixels of 8 bits are 40 bits, rounded up to 64, so 8
  // pixels.
  const auto stride = static_cast<std::uint32_t>((row_bits + 31) / 32 * 32 / bits);
  RleCanvas canvas(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), stride, palette);
  std::string_view data = b.substr(static_cast<std::size_t>(data_at));
  std::size_t at = 0;
  // In 4-bit data the high half comes first: a run of 5 with value 0x12 gives 1, 2, 1, 2, 1.
  const auto index_of = [four](unsigned value, std::uint32_t i) {
    return four ? (i % 2 == 0 ? value >> 4 : value & 0x0Fu) : value;
  };
  while (true) {
    if (at + 2 > data.size()) return damaged();  // no end-of-picture code
    const auto count = static_cast<unsigned char>(data[at]);
    const auto value = static_cast<unsigned char>(data[at + 1]);
    at += 2;
    if (count > 0) {
      if (count > canvas.room()) return damaged();
      for (std::uint32_t i = 0; i < count; ++i) {
        if (!canvas.put(index_of(value, i))) return damaged();
      }
      continue;
    }
    // A zero count is an escape: 0 ends the row, 1 ends the picture, 2 moves the cursor and 3 or
    // more is a literal length.
    if (value == 0) {
      canvas.end_line();
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (at + 2 > data.size()) return damaged();
      const auto dx = static_cast<unsigned char>(data[at]);
      const auto dy = static_cast<unsigned char>(data[at + 1]);
      at += 2;
      if (!canvas.skip(dx, dy)) return damaged();
    } else {
      // A literal stretch of `value` pixels, padded to an even byte count.
      const std::size_t bytes = four ? (value + 1u) / 2 : value;
      if (value > canvas.room() || at + bytes > data.size()) return damaged();
      for (std::uint32_t i = 0; i < value; ++i) {
        const auto byte = static_cast<unsigned char>(data[at + (four ? i / 2 : i)]);
        if (!canvas.put(four ? index_of(byte, i) : byte)) return damaged();
      }
      // The size check above leaves out the pad byte. If it is missing, `at` passes the end by one
      // and the next turn reports damage. Five 4-bit pixels take 3 bytes and one pad.
      at += bytes + (bytes % 2);
    }
  }
  return canvas.take();
}

}  // namespace vessarin::files
