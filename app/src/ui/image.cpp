/*
 * Turns encoded pictures into RGBA bytes, rescales them and encodes them again; the functions
 * share no state. Measuring and decoding both choose a reader by the leading bytes: WebP goes to
 * libwebp, other data to stb_image, except that measuring first tries to read a PNG's size
 * directly. Resizing runs one pass per axis over premultiplied floats and returns to bytes at the
 * end. Writing encodes in memory and hands over the finished bytes in one call.
 */
#include "ui/image.hpp"

#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/decode.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::ui {

namespace {

// A RIFF file opens with a four-byte tag and a four-byte length, so the second tag sits at bytes 8
// to 11.
bool is_webp(std::span<const std::uint8_t> b) {
  return b.size() >= 12 && std::equal(b.begin(), b.begin() + 4, "RIFF") && std::equal(b.begin() + 8, b.begin() + 12, "WEBP");
}

// The shifted bytes are widened to unsigned first, since a plain int shifted by 24 would reach the
// sign bit. The bytes 00 00 01 02 give 258.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// A PNG's size from its first chunk: stb refuses to even report the size of
// a picture it would not decode, and a huge declared canvas is exactly what
// the caller needs to see.
std::optional<ImageSize> png_header_size(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 24 bytes cover the signature, the chunk's length at 8, its type at 12, the width at 16 and the
  // height at 20.
  if (b.size() < 24 || !std::equal(kSignature, kSignature + 8, b.begin())) return std::nullopt;
  if (!std::equal(b.begin() + 12, b.begin() + 16, "IHDR")) return std::nullopt;
  const std::uint32_t w = be32(b.data() + 16);
  const std::uint32_t h = be32(b.data() + 20);
  // Checked while still unsigned: a value above INT32_MAX would not fit the casts below.
  if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return std::nullopt;
  return ImageSize{static_cast<int>(w), static_cast<int>(h)};
}

}  // namespace

std::optional<ImageSize> measure_image(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  int w = 0, h = 0, channels = 0;
  // An empty result means no PNG or an unusable header; either way the readers below decide.
  if (const auto png = png_header_size(bytes)) return png;
  if (is_webp(bytes)) {
    if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return std::nullopt;
  } else if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels)) {
    return std::nullopt;
  }
  if (w <= 0 || h <= 0) return std::nullopt;
  return ImageSize{w, h};
}

std::optional<RgbaImage> decode_image(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  int w = 0, h = 0, channels = 0;
  if (is_webp(bytes)) {
    std::uint8_t* rgba = WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h);
    if (!rgba) return std::nullopt;
    RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels.assign(rgba, rgba + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    WebPFree(rgba);
    return img;
  }
  // The last argument forces four channels per pixel. `channels` receives the count found in the
  // file, so it must not be used to size the copy.
  stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!data) return std::nullopt;
  RgbaImage img;
  img.width = w;
  img.height = h;
  img.pixels.assign(data, data + static_cast<std::size_t>(w) * h * 4);
  stbi_image_free(data);
  return img;
}

namespace {

// A sinc multiplied by a wider sinc, cut off at 3. At zero the formula is 0/0, so its limit 1 is
// returned directly.
double lanczos3(double x) {
  constexpr double a = 3.0;
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= a) return 0.0;
  const double px = std::numbers::pi * x;
  return a * std::sin(px) * std::sin(px / a) / (px * px);
}

// One pass over premultiplied float pixels (sw x sh) that resamples one axis
// to `n` pixels and keeps the other.
std::vector<float> resample_axis(const std::vector<float>& src, int sw, int sh, int n, bool horizontal) {
  const int src_len = horizontal ? sw : sh;
  const int other = horizontal ? sh : sw;
  const int out_w = horizontal ? n : sw;
  const int out_h = horizontal ? sh : n;
  std::vector<float> out(static_cast<std::size_t>(out_w) * out_h * 4, 0.0f);
  const double scale = static_cast<double>(src_len) / n;
  const double filter_scale = std::max(1.0, scale);  // widen the kernel when shrinking
  const double support = 3.0 * filter_scale;
  for (int i = 0; i < n; ++i) {
    // Pixel centres lie at half positions. Shrinking 100 pixels to 25 gives scale 4 and support
    // 12; output 0 centres on 2, so lo is clamped from -10 to 0 and hi is 14.
    const double center = (i + 0.5) * scale;
    const int lo = std::max(0, static_cast<int>(std::floor(center - support)));
    const int hi = std::min(src_len - 1, static_cast<int>(std::ceil(center + support)));
    std::vector<double> weights;
    double sum = 0;
    for (int s = lo; s <= hi; ++s) {
      double w = lanczos3((s + 0.5 - center) / filter_scale);
      weights.push_back(w);
      sum += w;
    }
    // Dividing by the sum keeps a flat colour flat even where the border cuts the kernel short;
    // the fallback avoids dividing by zero.
    if (sum == 0) sum = 1;
    for (int o = 0; o < other; ++o) {
      double acc[4] = {0, 0, 0, 0};
      for (int s = lo; s <= hi; ++s) {
        const double w = weights[s - lo] / sum;
        const std::size_t idx = horizontal ? (static_cast<std::size_t>(o) * sw + s) * 4
                                           : (static_cast<std::size_t>(s) * sw + o) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += w * src[idx + c];
      }
      const std::size_t out_idx = horizontal ? (static_cast<std::size_t>(o) * out_w + i) * 4
                                             : (static_cast<std::size_t>(i) * out_w + o) * 4;
      for (int c = 0; c < 4; ++c) out[out_idx + c] = static_cast<float>(acc[c]);
    }
  }
  return out;
}

}  // namespace

// Colour is weighted by alpha before filtering, so the hidden colour of transparent pixels does
// not bleed into visible edges.
RgbaImage resize_lanczos3(const RgbaImage& src, int width, int height) {
  RgbaImage out;
  if (src.empty() || width <= 0 || height <= 0) return out;
  std::vector<float> f(static_cast<std::size_t>(src.width) * src.height * 4);
  for (std::size_t p = 0; p < f.size() / 4; ++p) {
    const float a = src.pixels[p * 4 + 3] / 255.0f;
    for (int c = 0; c < 3; ++c) f[p * 4 + c] = src.pixels[p * 4 + c] / 255.0f * a;
    f[p * 4 + 3] = a;
  }
  auto h = resample_axis(f, src.width, src.height, width, true);
  auto v = resample_axis(h, width, src.height, height, false);
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  // The kernel has negative lobes, so results can fall outside 0 to 1 and are clamped before the
  // cast. Adding 0.5 rounds: 0.5 becomes 128.
  auto to_byte = [](double x) { return static_cast<std::uint8_t>(std::clamp(x * 255.0 + 0.5, 0.0, 255.0)); };
  for (std::size_t p = 0; p < out.pixels.size() / 4; ++p) {
    const double a = std::clamp<double>(v[p * 4 + 3], 0.0, 1.0);
    // Undoes the weighting by alpha; a fully transparent pixel has no colour to recover and
    // becomes black.
    for (int c = 0; c < 3; ++c) out.pixels[p * 4 + c] = a > 0 ? to_byte(v[p * 4 + c] / a) : 0;
    out.pixels[p * 4 + 3] = to_byte(a);
  }
  return out;
}

namespace {

// An encoder may call this several times for one picture; each piece is added to the string behind
// `ctx`.
void append_bytes(void* ctx, void* data, int size) {
  auto* buf = static_cast<std::string*>(ctx);
  buf->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

Status write_image_file(const std::filesystem::path& path, const RgbaImage& image) {
  // The encoders get a bare pointer and rely on the dimensions, so a buffer too short for them is
  // refused here.
  if (image.empty() || image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 4) {
    return Error(ErrorKind::InvalidInput, "no image to write");
  }
  const std::string ext = text::to_lower_ascii(path.extension().string());
  std::string bytes;
  int ok = 0;
  const int w = image.width, h = image.height;
  const void* px = image.pixels.data();
  if (ext == ".png") {
    ok = stbi_write_png_to_func(append_bytes, &bytes, w, h, 4, px, w * 4);
  } else if (ext == ".jpg" || ext == ".jpeg") {
    ok = stbi_write_jpg_to_func(append_bytes, &bytes, w, h, 4, px, 92);
  } else if (ext == ".bmp") {
    ok = stbi_write_bmp_to_func(append_bytes, &bytes, w, h, 4, px);
  } else if (ext == ".tga") {
    ok = stbi_write_tga_to_func(append_bytes, &bytes, w, h, 4, px);
  } else {
    return Error(ErrorKind::InvalidInput, "no image format for the extension \"" + ext + "\"");
  }
  if (!ok) return Error(ErrorKind::Other, "encoding the image failed");
  return fs::write_file_atomic(path, bytes);
}

}  // namespace vessarin::ui
