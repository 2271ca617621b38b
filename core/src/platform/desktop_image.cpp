/*
 * Scales, encodes and decodes RGBA pixel buffers. The screenshot path decodes bytes to RGBA,
 * shrinks them with a triangle filter if the longer side exceeds the limit, drops alpha, and
 * returns a JPEG data URL. PNG output is written here directly: each row gets the cheapest of
 * three filters, passes through one zlib stream, and is wrapped in checksummed chunks. Functions
 * that read an image's pixels first check that the buffer length matches the stated size, since
 * the loops index by width and height without further checks.
 */
#include "platform/desktop_image.hpp"

#include <stb_image.h>
#include <stb_image_write.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "util/encoding.hpp"

namespace vessarin::platform {

namespace {

// The product is taken in 64 bits. In 32 bits, 65536 x 65536 x 4 would wrap to 0 and match an
// empty buffer.
bool buffer_matches(const RgbaImage& image) {
  return static_cast<std::uint64_t>(image.pixels.size()) ==
         static_cast<std::uint64_t>(image.width) * image.height * 4;
}

void put_u32_be(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>((v >> 24) & 0xff));
  out.push_back(static_cast<char>((v >> 16) & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
  out.push_back(static_cast<char>(v & 0xff));
}

// A PNG chunk is length, type, data and checksum. The length counts the data alone, while the
// checksum covers type and data, so the type's offset in `out` is kept for the first CRC step.
void put_chunk(std::string& out, const char type[4], std::string_view data) {
  put_u32_be(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  out.append(type, 4);
  out.append(data);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + type_at), static_cast<uInt>(4));
  // crc32 takes uInt lengths; feed large chunks in pieces.
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const uInt step = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(p), step);
    p += step;
    left -= step;
  }
  put_u32_be(out, static_cast<std::uint32_t>(crc));
}

// Sum of the filtered bytes read as signed values: the usual heuristic for
// picking the filter that deflates best.
std::uint64_t filter_cost(const std::uint8_t* row, std::size_t n) {
  std::uint64_t cost = 0;
  // A byte of 250 stands for -6 and costs 6, while 128 is the dearest at 128. Small differences of
  // either sign therefore count as cheap.
  for (std::size_t i = 0; i < n; ++i) cost += row[i] < 128 ? row[i] : 256 - row[i];
  return cost;
}

// Fills `out` (1 + stride bytes) with the best of the None, Sub and Up filters
// for this row. Screens are mostly flat colour and straight edges, which
// these three cover; Average and Paeth cost more time than they save here.
void filter_row(const std::uint8_t* row, const std::uint8_t* prev, std::size_t stride,
                std::vector<std::uint8_t>& out, std::vector<std::uint8_t>& scratch) {
  // Byte 0 of a PNG row names its filter: 0 None, 1 Sub, 2 Up. None is the starting candidate and
  // wins ties, because later ones must be strictly cheaper.
  out[0] = 0;
  std::memcpy(out.data() + 1, row, stride);
  std::uint64_t best = filter_cost(out.data() + 1, stride);

  scratch[0] = 1;
  // Sub stores the difference from the same channel one pixel, or 4 bytes, to the left; the first
  // pixel has no neighbour and uses 0. Differences wrap modulo 256, so 10 - 12 becomes 254 with
  // cost 2. A row of one flat colour turns to zeros after its first pixel.
  for (std::size_t i = 0; i < stride; ++i) scratch[1 + i] = static_cast<std::uint8_t>(row[i] - (i >= 4 ? row[i - 4] : 0));
  std::uint64_t cost = filter_cost(scratch.data() + 1, stride);
  if (cost < best) {
    best = cost;
    // Swapping trades the buffers without copying, and the loser becomes the next scratch space.
    // Both must therefore hold stride + 1 bytes.
    out.swap(scratch);
  }
  // The top row has nothing above it, so Up is not tried there.
  if (prev != nullptr) {
    scratch[0] = 2;
    for (std::size_t i = 0; i < stride; ++i) scratch[1 + i] = static_cast<std::uint8_t>(row[i] - prev[i]);
    cost = filter_cost(scratch.data() + 1, stride);
    if (cost < best) out.swap(scratch);
  }
}

std::string stb_reason() {
  const char* why = stbi_failure_reason();
  return why != nullptr && *why != '\0' ? std::string(why) : std::string("unknown image format");
}

// Matches stb's writer callback, which may deliver the file in many pieces; `context` is the
// string that collects them.
void append_bytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// The source pixels one output pixel blends, with their weights: a triangle
// of radius one output pixel (or one source pixel when enlarging), centred on
// the output pixel's centre, weights summing to 1.
struct Taps {
  // weights[k] belongs to source pixel first + k.
  std::size_t first = 0;
  std::vector<float> weights;
};

// Shrinking 4 pixels to 2 gives scale 2 and radius 2. Output 0 is centred at 1.0, so sources 0 to
// 3 get raw weights 0.75, 0.75, 0.25 and 0. The last is trimmed and the rest are divided by 1.75,
// giving about 0.43, 0.43 and 0.14 from first = 0.
std::vector<Taps> triangle_taps(std::uint32_t src, std::uint32_t dst) {
  std::vector<Taps> out(dst);
  const double scale = static_cast<double>(src) / dst;
  // When enlarging, the scale is below 1; a radius that small could leave an output pixel with no
  // source centre in reach, so it never drops under one source pixel.
  const double radius = std::max(scale, 1.0);
  for (std::uint32_t i = 0; i < dst; ++i) {
    const double centre = (i + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - radius));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + radius));
    // Taps beyond the image edge are cut off rather than mirrored. Dividing by the remaining total
    // below makes up for them, so borders do not darken.
    const std::int64_t first = std::max<std::int64_t>(lo, 0);
    const std::int64_t last = std::min<std::int64_t>(hi, static_cast<std::int64_t>(src) - 1);
    Taps& t = out[i];
    double total = 0;
    std::vector<double> w;
    for (std::int64_t j = first; j <= last; ++j) {
      const double d = std::abs((j + 0.5 - centre) / radius);
      const double v = d < 1.0 ? 1.0 - d : 0.0;
      w.push_back(v);
      total += v;
    }
    // Trim zero weights at both ends.
    std::size_t b = 0;
    std::size_t e = w.size();
    while (b < e && w[b] == 0.0) ++b;
    while (e > b && w[e - 1] == 0.0) --e;
    if (b == e || total <= 0.0) {
      // Cannot happen for sane sizes; fall back to the nearest pixel.
      t.first = static_cast<std::size_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(centre), 0, src - 1));
      t.weights = {1.0f};
      continue;
    }
    // `first` moves past the trimmed leading zeros so that it still lines up with weights[0].
    t.first = static_cast<std::size_t>(first) + b;
    for (std::size_t k = b; k < e; ++k) t.weights.push_back(static_cast<float>(w[k] / total));
  }
  return out;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> fit_vision_budget(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return {std::max(width, 1u), std::max(height, 1u)};
  const std::uint32_t longer = std::max(width, height);
  const std::uint64_t area = static_cast<std::uint64_t>(width) * height;
  if (longer <= kVisionMaxSide && area <= kVisionMaxPixels) return {width, height};
  // The stricter limit wins. 3840 x 2160 gets 0.5 from both and becomes 1920 x 1080. 2000 x 2000
  // gets 0.96 from the side but 0.72 from the area, and becomes 1440 x 1440, exactly the pixel
  // budget.
  const double s = std::min({static_cast<double>(kVisionMaxSide) / longer,
                             std::sqrt(static_cast<double>(kVisionMaxPixels) / static_cast<double>(area)), 1.0});
  // A hair of slack so an exact product such as 3440 * (1920 / 3440) is not
  // floored to 1919 by the last bit of the division.
  auto scaled = [s](std::uint32_t side) {
    const double v = std::floor(side * s + 1e-9);
    // A very thin image keeps at least one pixel: 10000 x 1 scales by 0.192, and the short side
    // would otherwise floor to 0.
    return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(v), 1u, side);
  };
  return {scaled(width), scaled(height)};
}

RgbaImage shrink_nearest(const RgbaImage& image, std::uint32_t target_width, std::uint32_t target_height) {
  RgbaImage out;
  out.width = target_width;
  out.height = target_height;
  out.pixels.resize(static_cast<std::size_t>(target_width) * target_height * 4);
  // An empty or mismatched source yields an image of the target size filled with zero bytes, not
  // an error.
  if (image.width == 0 || image.height == 0 || !buffer_matches(image)) return out;
  std::vector<std::uint32_t> columns(target_width);
  for (std::uint32_t c = 0; c < target_width; ++c) {
    // Source columns are worked out once and reused for every row. Going from 5 columns to 2 picks
    // columns 0 and 2. The 64-bit product keeps wide images from overflowing.
    const std::uint64_t src = static_cast<std::uint64_t>(c) * image.width / target_width;
    columns[c] = static_cast<std::uint32_t>(std::min<std::uint64_t>(image.width - 1, src));
  }
  const auto* src = reinterpret_cast<const std::uint32_t*>(image.pixels.data());
  auto* dst = reinterpret_cast<std::uint32_t*>(out.pixels.data());
  for (std::uint32_t r = 0; r < target_height; ++r) {
    const std::uint64_t sr =
        std::min<std::uint64_t>(image.height - 1, static_cast<std::uint64_t>(r) * image.height / target_height);
    const std::uint32_t* src_row = src + sr * image.width;
    std::uint32_t* dst_row = dst + static_cast<std::size_t>(r) * target_width;
    for (std::uint32_t c = 0; c < target_width; ++c) dst_row[c] = src_row[columns[c]];
  }
  return out;
}

Result<RgbaImage> resize_linear(const RgbaImage& image, std::uint32_t target_width, std::uint32_t target_height) {
  if (!buffer_matches(image) || image.width == 0 || image.height == 0)
    return Error(ErrorKind::InvalidInput, "image buffer does not match its size");
  if (target_width == 0 || target_height == 0) return Error(ErrorKind::InvalidInput, "resize target has a zero side");
  // Caps the target at 2^32 pixels, which bounds the allocation below at 16 GiB.
  if (static_cast<std::uint64_t>(target_width) * target_height > (std::uint64_t{1} << 32))
    return Error(ErrorKind::InvalidInput, "resize target is too large");
  const std::vector<Taps> cols = triangle_taps(image.width, target_width);
  const std::vector<Taps> rows = triangle_taps(image.height, target_height);
  RgbaImage out;
  out.width = target_width;
  out.height = target_height;
  out.pixels.resize(static_cast<std::size_t>(target_width) * target_height * 4);
  const std::size_t src_stride = static_cast<std::size_t>(image.width) * 4;
  // Holds one blended row at full source width, because rows are blended before columns. It stays
  // in float, so rounding happens only once, at the final store.
  std::vector<float> acc(src_stride);
  for (std::uint32_t y = 0; y < target_height; ++y) {
    // Blend the source rows under this output row, then the columns.
    std::fill(acc.begin(), acc.end(), 0.0f);
    const Taps& ty = rows[y];
    for (std::size_t k = 0; k < ty.weights.size(); ++k) {
      const std::uint8_t* src = image.pixels.data() + (ty.first + k) * src_stride;
      const float w = ty.weights[k];
      for (std::size_t i = 0; i < src_stride; ++i) acc[i] += w * static_cast<float>(src[i]);
    }
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * target_width * 4;
    for (std::uint32_t x = 0; x < target_width; ++x) {
      const Taps& tx = cols[x];
      float sum[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < tx.weights.size(); ++k) {
        const float* a = acc.data() + (tx.first + k) * 4;
        const float w = tx.weights[k];
        sum[0] += w * a[0];
        sum[1] += w * a[1];
        sum[2] += w * a[2];
        sum[3] += w * a[3];
      }
      // The cast truncates, so adding 0.5 first rounds to nearest: 127.6 becomes 128. The clamp
      // keeps 255 + 0.5 from leaving the byte range.
      for (int c = 0; c < 4; ++c) dst[x * 4 + c] = static_cast<std::uint8_t>(std::clamp(sum[c] + 0.5f, 0.0f, 255.0f));
    }
  }
  return out;
}

Status encode_png(const RgbaImage& image, std::string& out) {
  if (!buffer_matches(image)) return Error(ErrorKind::InvalidInput, "image buffer does not match its size");
  if (image.width == 0 || image.height == 0) return Error(ErrorKind::InvalidInput, "cannot encode an empty image");
  // PNG limits a side to 2^31 - 1. The tighter width bound keeps a filtered row, at most (2^30 -
  // 1) * 4 + 1 bytes, within zlib's 32-bit input count. These checks precede the first append, so
  // a refused image leaves `out` unchanged.
  if (image.width > 0x7fffffffu || image.height > 0x7fffffffu || image.width >= (1u << 30))
    return Error(ErrorKind::InvalidInput, "image is too large to encode");

  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.append(reinterpret_cast<const char*>(kSignature), sizeof kSignature);

  std::string header;
  put_u32_be(header, image.width);
  put_u32_be(header, image.height);
  header.push_back(8);  // bit depth
  header.push_back(6);  // colour type: RGBA
  header.push_back(0);  // deflate
  header.push_back(0);  // adaptive filtering
  header.push_back(0);  // no interlace
  put_chunk(out, "IHDR", header);

  z_stream zs{};
  // Level 2 keeps a full-screen encode well under 100 ms while still
  // shrinking typical screens by an order of magnitude.
  if (deflateInit(&zs, 2) != Z_OK) return Error("png: deflate init failed");
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  std::vector<std::uint8_t> row(stride + 1);
  std::vector<std::uint8_t> scratch(stride + 1);
  std::string idat;
  idat.reserve(image.pixels.size() / 4 + 1024);
  std::vector<std::uint8_t> buf(1 << 16);
  bool failed = false;
  // Feeds the current input to zlib and drains the result. A completely filled buffer may mean
  // more output is waiting, so the loop repeats until some space is left over. Z_BUF_ERROR is not
  // a failure here: it can follow when the previous call filled the buffer exactly and nothing
  // remained.
  auto pump = [&](int flush) {
    do {
      zs.next_out = buf.data();
      zs.avail_out = static_cast<uInt>(buf.size());
      const int rc = deflate(&zs, flush);
      if (rc == Z_STREAM_ERROR) {
        failed = true;
        return;
      }
      idat.append(reinterpret_cast<const char*>(buf.data()), buf.size() - zs.avail_out);
    } while (zs.avail_out == 0);
  };
  for (std::uint32_t y = 0; y < image.height && !failed; ++y) {
    const std::uint8_t* cur = image.pixels.data() + static_cast<std::size_t>(y) * stride;
    // Up must compare against the raw row above, so this points into the source pixels and not at
    // the last filtered row.
    const std::uint8_t* prev = y > 0 ? cur - stride : nullptr;
    filter_row(cur, prev, stride, row, scratch);
    zs.next_in = row.data();
    zs.avail_in = static_cast<uInt>(row.size());
    pump(Z_NO_FLUSH);
  }
  // Z_FINISH pushes out what zlib still holds and ends the stream; without it the image data would
  // be cut short.
  if (!failed) pump(Z_FINISH);
  deflateEnd(&zs);
  if (failed) return Error("png: deflate failed");
  // The compressed data is gathered in full first because a chunk's length comes before its
  // content.
  put_chunk(out, "IDAT", idat);
  put_chunk(out, "IEND", {});
  return {};
}

Result<RgbaImage> decode_image(std::string_view bytes) {
  if (bytes.empty()) return Error(ErrorKind::InvalidData, "no image data");
  // stb takes the length as an int, so larger input is turned away before the cast could change
  // its value.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return Error(ErrorKind::InvalidData, "image data is too large");
  int w = 0;
  int h = 0;
  int channels = 0;
  // The final 4 makes stb deliver four channels whatever the file holds, which the copy below
  // relies on. The reported `channels` is not used.
  stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                        static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (data == nullptr) return Error(ErrorKind::InvalidData, stb_reason());
  RgbaImage out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.pixels.assign(data, data + static_cast<std::size_t>(w) * h * 4);
  // stb owns its buffer, so it is released once the pixels have been copied.
  stbi_image_free(data);
  return out;
}

Result<std::string> encode_screenshot_jpeg(std::string_view image_bytes, std::uint32_t longest_side, int quality) {
  auto decoded = decode_image(image_bytes);
  // Keeps the decoder's error kind and only prefixes the message.
  if (!decoded) return Error(decoded.error().kind, "decode screenshot: " + decoded.error().message);
  return encode_screenshot_jpeg(*decoded, longest_side, quality);
}

Result<std::string> encode_screenshot_jpeg(const RgbaImage& image, std::uint32_t longest_side, int quality) {
  if (!buffer_matches(image) || image.width == 0 || image.height == 0)
    return Error(ErrorKind::InvalidInput, "encode jpeg: image buffer does not match its size");
  // Points at the caller's image unless a resize is needed, which avoids copying the pixels.
  // Smaller images are never enlarged.
  const RgbaImage* source = &image;
  RgbaImage resized;
  const std::uint32_t longer = std::max(image.width, image.height);
  if (longer > longest_side) {
    // Double precision with a hair of slack, so the longer side comes out at
    // exactly the limit (3840 * (1000 / 3840) is not floored to 999).
    const double s = static_cast<double>(longest_side) / static_cast<double>(longer);
    // 3840 x 2160 with a limit of 1000 becomes 1000 x 562, as 562.5 is floored. The lower bound of
    // 1 keeps thin images valid, and a limit of 0 gives a single pixel.
    const auto tw = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::floor(image.width * s + 1e-9)), 1);
    const auto th = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::floor(image.height * s + 1e-9)), 1);
    auto r = resize_linear(image, tw, th);
    if (!r) return Error("encode jpeg: " + r.error().message);
    resized = std::move(*r);
    source = &resized;
  }
  // JPEG stores each side in 16 bits.
  if (source->width > 65535 || source->height > 65535) return Error("encode jpeg: image is too large for JPEG");
  // RGB for the encoder (JPEG has no alpha).
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(source->width) * source->height * 3);
  const std::size_t n = static_cast<std::size_t>(source->width) * source->height;
  for (std::size_t i = 0; i < n; ++i) {
    // Alpha is dropped, not blended, so a transparent pixel shows whatever colour its RGB bytes
    // hold.
    rgb[i * 3] = source->pixels[i * 4];
    rgb[i * 3 + 1] = source->pixels[i * 4 + 1];
    rgb[i * 3 + 2] = source->pixels[i * 4 + 2];
  }
  std::string jpeg;
  const int ok = stbi_write_jpg_to_func(append_bytes, &jpeg, static_cast<int>(source->width),
                                        static_cast<int>(source->height), 3, rgb.data(), std::clamp(quality, 1, 100));
  if (ok == 0 || jpeg.empty()) return Error("encode jpeg: the encoder failed");
  return "data:image/jpeg;base64," + encoding::base64_encode(jpeg);
}

std::string png_data_url(std::string_view png_bytes) {
  // The bytes are wrapped as given; nothing here checks that they form a PNG.
  return "data:image/png;base64," + encoding::base64_encode(png_bytes);
}

}  // namespace vessarin::platform
