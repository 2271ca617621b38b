/*
 * Gets one PNG out of whatever a clipboard offers. clipboard_image_png asks for the offered
 * targets in a fixed order: PNG, other image formats, bitmaps, then lists of copied files. Apart
 * from PNG data, which is passed on as it is, the bytes are decoded to RGBA and encoded again. A
 * bitmap without a file header first gets one from dib_file_header, so that the BMP decoders can
 * take it. A format that fails gives nullopt and the next is tried, but the first copied file with
 * an image extension settles the result.
 */
#include "files/clipboard_image.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>

#include "files/bmp_rle.hpp"
#include "files/image_data.hpp"
#include "platform/desktop_image.hpp"
#include "util/fs.hpp"

namespace vessarin::files {

namespace stdfs = std::filesystem;

namespace {

constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBiRgb = 0;
// With 3 the bitmap carries red, green and blue masks; 6 adds one for alpha. After a 40-byte
// header they take 12 or 16 bytes.
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;

// Little-endian and unchecked, like u16_at and put_u32 below: the caller tests the size first.
std::uint32_t u32_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t u16_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

void put_u32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void append_u32(std::string& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool has_png_signature(std::string_view b) {
  return b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
}

std::optional<std::string> png_of(const platform::RgbaImage& picture) {
  std::string png;
  if (!platform::encode_png(picture, png)) return std::nullopt;
  return png;
}

// A BMP file's picture. The size its header declares is checked against the
// pixel bound first: a top-down bitmap declares a negative height, which the
// general decoder's size probe does not take.
std::optional<platform::RgbaImage> bmp_file_picture(std::string_view file) {
  if (file.size() < 14 + kInfoHeaderSize || file[0] != 'B' || file[1] != 'M') return std::nullopt;
  // This header lays out its sides differently, so the 32-bit reads below would give wrong
  // numbers. decode_picture does the bound check in this case.
  if (u32_at(file, 14) < kInfoHeaderSize) {  // the old 12-byte core header: sides of 16 bits
    auto picture = decode_picture(file);
    return picture ? std::optional(std::move(*picture)) : std::nullopt;
  }
  const auto width = static_cast<std::int32_t>(u32_at(file, 18));
  const auto height = static_cast<std::int32_t>(u32_at(file, 22));
  // A negative height is let through, as it marks a top-down bitmap. The smallest 32-bit value is
  // refused because it has no positive 32-bit counterpart.
  if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min()) return std::nullopt;
  // Widened before the sign is changed: a height of -600 counts as 600 rows.
  const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
  if (static_cast<std::uint64_t>(width) * rows > kMaxDecodePixels) return std::nullopt;
  // The pixel bound already holds here, so platform::decode_image is called directly and not
  // through decode_picture.
  auto picture = is_rle_bmp(file) ? decode_rle_bmp(file) : platform::decode_image(file);
  return picture ? std::optional(std::move(*picture)) : std::nullopt;
}

// Decodes any image format the picture decoder knows (its pixel bound is
// checked on the header before any pixel is decoded) and encodes it as PNG.
std::optional<std::string> decoded_as_png(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    auto picture = bmp_file_picture(bytes);
    return picture ? png_of(*picture) : std::nullopt;
  }
  auto picture = decode_picture(bytes);
  return picture ? png_of(*picture) : std::nullopt;
}

// Judges by the name alone: "photo.JPG" passes. A file called just ".png" does not, since
// std::filesystem sees no extension in it.
bool has_image_extension(const std::string& path) {
  std::string ext = stdfs::path(path).extension().string();
  if (ext.empty()) return false;
  ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  constexpr std::array<std::string_view, 6> kExtensions{"png", "jpg", "gif", "bmp", "jpeg", "webp"};
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%20" becomes a space. One broken escape, such as "%2" at the end or "%zz", refuses the whole
// string, and so does a coded NUL. A "+" stays a plus.
std::optional<std::string> percent_decoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hex_value(s[i + 1]);
    const int lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return std::nullopt;
    out.push_back(c);
    // Skips the two digits; the loop's own step passes the "%".
    i += 2;
  }
  return out;
}

// The local path of one `file:` URI, or none.
std::optional<std::string> file_uri_path(std::string_view uri) {
  constexpr std::string_view kScheme = "file:";
  // A NUL would cut the path short where it is opened (as a coded %00 would).
  if (uri.size() < kScheme.size() || uri.find('\0') != std::string_view::npos) return std::nullopt;
  // The scheme is compared in lower case, so "FILE:" is accepted too.
  std::string scheme(uri.substr(0, kScheme.size()));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (scheme != kScheme) return std::nullopt;
  std::string_view rest = uri.substr(kScheme.size());
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  // A query or fragment is no part of a file's path.
  if (rest.find_first_of("?#") != std::string_view::npos) rest = rest.substr(0, rest.find_first_of("?#"));
  // Decoding comes after the cut, so a coded "%3F" or "%23" stays part of the file name.
  return percent_decoded(rest);
}

// The bytes of a regular file no larger than the cap (a FIFO or a device
// would never end, a huge file would only be refused after reading it).
std::optional<std::string> read_image_file(const std::string& path) {
  std::error_code ec;
  // The type and size are tested before the file is opened for reading. With `ec` passed, a
  // missing file gives a plain false and no exception.
  if (!stdfs::is_regular_file(path, ec)) return std::nullopt;
  const std::uintmax_t size = stdfs::file_size(path, ec);
  if (ec || size > kMaxClipboardFileBytes) return std::nullopt;
  auto bytes = fs::read_file(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool offered(const ClipboardOffer& offer, std::string_view target) {
  return std::find(offer.targets.begin(), offer.targets.end(), target) != offer.targets.end();
}

// The owner is asked only for a target it listed, and an offer without a read function yields
// nothing.
std::optional<std::string> read_target(const ClipboardOffer& offer, std::string_view target) {
  if (!offered(offer, target) || !offer.read) return std::nullopt;
  return offer.read(std::string(target));
}

// Version 5 data as a screenshot tool leaves it: fixed up, decoded, its
// rows packed, then encoded. The decoder already hands back RGBA whatever
// order the DIB stored, so no channel-order guess runs here: on decoded
// pixels it would swap the colours of any mostly-blue screenshot.
std::optional<std::string> dib_v5_as_png(std::string_view dib) {
  // Only a header of exactly the version 5 size is taken; bmp_as_png hands other bitmaps to
  // read_clipboard_dib_as_png.
  if (dib.size() < kDibV5HeaderSize || u32_at(dib, 0) != kDibV5HeaderSize) return std::nullopt;
  // fix_dib_v5 changes bytes in place, so it gets its own copy. The file header is built
  // afterwards, from the corrected bytes.
  auto fixed = fix_dib_v5(std::string(dib));
  if (!fixed) return std::nullopt;
  auto header = dib_file_header(*fixed);
  if (!header) return std::nullopt;
  auto picture = bmp_file_picture(*header + *fixed);
  if (!picture) return std::nullopt;
  // A view into the decoded picture, which must stay alive until pack_rgba_rows has made its copy.
  const std::string_view raw(reinterpret_cast<const char*>(picture->pixels.data()), picture->pixels.size());
  auto packed = pack_rgba_rows(picture->width, picture->height, raw);
  if (!packed) return std::nullopt;
  return encode_rgba_png(picture->width, picture->height, *packed);
}

std::optional<std::string> bmp_as_png(std::string_view bytes) {
  // These targets may hold a whole BMP file or a bare DIB. The file is known by "BM"; a DIB begins
  // with its header size.
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return decoded_as_png(bytes);
  if (auto png = dib_v5_as_png(bytes)) return png;
  return read_clipboard_dib_as_png(bytes);
}

}  // namespace

// Counts from the start of the file to be built, so the 14 bytes of its header are included. A
// 40-byte header with 8 bits and no colour count gives 14 + 40 + 4 * 256 = 1078.
std::optional<std::uint64_t> dib_pixel_offset(std::string_view dib) {
  if (dib.size() < kInfoHeaderSize) return std::nullopt;
  const std::uint64_t header_size = u32_at(dib, 0);
  if (header_size < kInfoHeaderSize || header_size > dib.size()) return std::nullopt;
  const std::uint16_t bit_count = u16_at(dib, 14);
  const std::uint32_t compression = u32_at(dib, 16);
  const std::uint64_t colours_used = u32_at(dib, 32);
  std::uint64_t mask_bytes = 0;
  // Only the 40-byte header has its masks after it. Longer ones hold them inside, so adding them
  // again would put the offset too far on.
  if (header_size == kInfoHeaderSize) {
    if (compression == kBiBitfields) mask_bytes = 12;
    if (compression == kBiAlphaBitfields) mask_bytes = 16;
  }
  std::uint64_t palette = colours_used;
  // Up to 8 bits, a count of 0 stands for the full palette, so 4 bits give 16 entries. Above 8
  // bits just the declared entries are counted.
  if (bit_count <= 8 && colours_used == 0) palette = bit_count == 0 ? 1 : (1ULL << bit_count);
  const std::uint64_t offset = 14 + header_size + mask_bytes + 4 * palette;
  const std::uint64_t total = static_cast<std::uint64_t>(dib.size()) + 14;
  // The total must fit the 32-bit size field, which also makes the casts in dib_file_header exact.
  // An offset equal to the total passes, leaving a bitmap without pixel bytes to the decoder.
  if (offset > total || total > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return offset;
}

std::optional<std::string> dib_file_header(std::string_view dib) {
  const auto offset = dib_pixel_offset(dib);
  if (!offset) return std::nullopt;
  // The 14 bytes are "BM", the file size, four zero bytes for the reserved fields and the pixel
  // offset.
  std::string header = "BM";
  append_u32(header, static_cast<std::uint32_t>(dib.size() + 14));
  append_u32(header, 0);
  append_u32(header, static_cast<std::uint32_t>(*offset));
  return header;
}

std::optional<std::string> read_clipboard_dib_as_png(std::string_view dib) {
  auto header = dib_file_header(dib);
  if (!header) return std::nullopt;
  return decoded_as_png(*header + std::string(dib));
}

std::optional<std::string> fix_dib_v5(std::string dib) {
  if (dib.size() < kDibV5HeaderSize) return std::nullopt;
  // A 32-bit bitmap marked as having no masks, yet with an alpha mask at byte 52. Changing the
  // mark makes the masks count; any other bitmap is returned unchanged.
  if (u16_at(dib, 14) == 32 && u32_at(dib, 16) == kBiRgb && u32_at(dib, 52) == 0xFF000000u) {
    put_u32(dib, 16, kBiBitfields);
    // Masks that are all zero would select no colour bits once the mark is changed, so the usual
    // blue, green, red byte order is filled in. If one of them is set, all three are kept.
    if (u32_at(dib, 40) == 0 && u32_at(dib, 44) == 0 && u32_at(dib, 48) == 0) {
      put_u32(dib, 40, 0x00FF0000u);
      put_u32(dib, 44, 0x0000FF00u);
      put_u32(dib, 48, 0x000000FFu);
    }
  }
  return dib;
}

std::optional<std::string> encode_rgba_png(std::uint32_t width, std::uint32_t height, std::string_view rgba) {
  // The size must match exactly, so 2 by 3 pixels need 24 bytes; padded rows go through
  // pack_rgba_rows first.
  if (static_cast<std::uint64_t>(width) * height * 4 != rgba.size()) return std::nullopt;
  platform::RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(reinterpret_cast<const std::uint8_t*>(rgba.data()),
                      reinterpret_cast<const std::uint8_t*>(rgba.data()) + rgba.size());
  std::string png;
  if (!platform::encode_png(image, png)) return std::nullopt;
  return png;
}

std::optional<std::string> pack_rgba_rows(std::uint32_t width, std::uint32_t height, std::string_view bytes) {
  if (width == 0 || height == 0) return std::nullopt;
  const std::uint64_t row = static_cast<std::uint64_t>(width) * 4;
  const std::uint64_t expected = row * height;
  if (bytes.size() == expected) return std::string(bytes);
  if (bytes.size() < expected) return std::nullopt;
  // Any surplus is taken as equal padding after each row. With width 3, height 2 and 32 bytes, a
  // row is 12 and the stride 16, so rows start at 0 and 16 and lose 4 bytes each.
  const std::uint64_t stride = bytes.size() / height;
  if (stride < row) return std::nullopt;
  std::string packed;
  packed.reserve(expected);
  for (std::uint64_t r = 0; r < height; ++r) packed.append(bytes.substr(r * stride, row));
  return packed;
}

std::vector<std::string> copied_file_paths(std::string_view list, bool gnome_copied_files) {
  std::vector<std::string> paths;
  bool first = true;
  while (!list.empty()) {
    const std::size_t nl = list.find('\n');
    std::string_view line = list.substr(0, nl);
    list = nl == std::string_view::npos ? std::string_view{} : list.substr(nl + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.remove_suffix(1);
    // The first line is special only in the GNOME form, where it must be "copy" or "cut"; anything
    // else there refuses the whole list. The flag is cleared on the first line in both forms.
    if (std::exchange(first, false) && gnome_copied_files) {
      if (line != "copy" && line != "cut") return {};
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    // Entries that are not local files are skipped, and the rest keep their order.
    if (auto path = file_uri_path(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

std::optional<std::string> clipboard_image_png(const ClipboardOffer& offer) {
  // The signature test keeps mislabelled data from being passed on as PNG; such data falls through
  // to the other targets.
  if (auto bytes = read_target(offer, "image/png"); bytes && has_png_signature(*bytes)) return bytes;
  for (std::string_view target : {"image/jpeg", "image/webp", "image/gif"}) {
    if (auto bytes = read_target(offer, target)) {
      // Data that does not decode is no final answer, as the same picture may be offered in
      // another format.
      if (auto png = decoded_as_png(*bytes)) return png;
    }
  }
  for (std::string_view target : {"image/bmp", "image/x-bmp"}) {
    if (auto bytes = read_target(offer, target)) {
      if (auto png = bmp_as_png(*bytes)) return png;
    }
  }
  for (std::string_view target : {"text/uri-list", "x-special/gnome-copied-files"}) {
    auto list = read_target(offer, target);
    if (!list) continue;
    // Only the GNOME target has the leading verb line, so the flag follows from the target's name.
    for (const std::string& path : copied_file_paths(*list, target != "text/uri-list")) {
      if (!has_image_extension(path)) continue;
      auto bytes = read_image_file(path);
      // The first path with an image extension decides: if it cannot be read or decoded, later
      // paths are not tried.
      if (!bytes) return std::nullopt;
      // The extension only picked the file; its format is judged from its bytes, and a PNG file is
      // encoded afresh too.
      return decoded_as_png(*bytes);
    }
  }
  return std::nullopt;
}

}  // namespace vessarin::files
