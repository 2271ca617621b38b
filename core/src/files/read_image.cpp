// ReadImage: a workspace picture handed to the model as one vision part on
// its next turn, scaled to fit 1600 x 1600 and re-encoded as PNG.
#include <stb_image.h>
#include <webp/decode.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "files/bmp_rle.hpp"
#include "files/confined_io.hpp"
#include "files/file_tools.hpp"
#include "files/image_data.hpp"
#include "platform/desktop_image.hpp"
#include "tools/base/tool_args.hpp"
#include "util/encoding.hpp"
#include "util/text.hpp"

namespace vessarin::files {

namespace {

// Limit for both sides. fit_image_size takes the tighter of the two ratios, so neither side of the
// result passes it.
constexpr std::uint32_t kFitSide = 1600;
// A picture bigger than this is refused before decoding, so a tiny file that
// declares a huge canvas cannot make the tool allocate gigabytes.

bool is_webp(std::string_view b) { return b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP"; }

// Looks for the dot only after the last slash or backslash, so a dot in a folder name does not
// count: "a.b/Photo.PNG" gives "png", "a.b/photo" gives an empty string.
std::string image_extension(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return text::to_lower_ascii(name.substr(dot + 1));
}

// Reads four bytes, lowest first: 10 01 00 00 (hex) is 0x0110, or 272. The caller must make sure
// at + 4 bytes exist. Each char goes through uint8_t first, since a signed char above 0x7f would
// otherwise spread its sign bit over the higher bytes.
std::uint32_t ico_u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint16_t ico_u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}
void ico_put_u32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// An icon file: a directory of pictures, each a PNG or a BMP without its
// file header (and twice its height, for the transparency mask).
bool is_ico(std::string_view b) {
  // The 22 bytes are the 6-byte header plus one 16-byte directory entry. The last test makes room
  // for the whole directory, which lets largest_icon_entry read every entry without checking
  // bounds again.
  return b.size() >= 22 && b.substr(0, 4) == std::string_view("\0\0\1\0", 4) && ico_u16(b, 4) > 0 &&
         b.size() >= 6 + 16 * static_cast<std::size_t>(ico_u16(b, 4));
}

// The largest picture of an icon file, as bytes the plain decoders read: a
// PNG as it is, a BMP given back its file header and its real height (the
// mask under it is left out: 32-bit entries carry their own alpha).
Result<std::string> largest_icon_entry(std::string_view b) {
  // Relies on is_ico having passed for these bytes.
  const std::size_t count = ico_u16(b, 4);
  std::optional<std::string_view> best;
  std::uint64_t best_area = 0;
  std::uint16_t best_bits = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t e = 6 + 16 * i;
    // The directory stores a side in one byte, so 256 is written as 0.
    const std::uint32_t w = static_cast<std::uint8_t>(b[e]) == 0 ? 256 : static_cast<std::uint8_t>(b[e]);
    const std::uint32_t h = static_cast<std::uint8_t>(b[e + 1]) == 0 ? 256 : static_cast<std::uint8_t>(b[e + 1]);
    const std::uint16_t bits = ico_u16(b, e + 6);
    const std::uint32_t size = ico_u32(b, e + 8);
    const std::uint32_t offset = ico_u32(b, e + 12);
    // The offset is tested first so that the subtraction cannot wrap below zero. An entry pointing
    // outside the file is passed over, not fatal, and the 8-byte minimum leaves enough to compare
    // with the PNG signature.
    if (offset > b.size() || size > b.size() - offset || size < 8) continue;
    const std::uint64_t area = static_cast<std::uint64_t>(w) * h;
    // Area decides first and bit depth breaks a tie: 32x32 at 8 bits beats 16x16 at 32 bits, and
    // of two 32x32 entries the deeper one wins. On a full tie the earlier entry stays.
    if (!best || area > best_area || (area == best_area && bits > best_bits)) {
      best = b.substr(offset, size);
      best_area = area;
      best_bits = bits;
    }
  }
  if (!best) return Error(ErrorKind::InvalidData, "icon file holds no readable picture");
  const std::string_view entry = *best;
  if (entry.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return std::string(entry);
  // 40 bytes is the smallest info header accepted here; the fixed reads at 8, 14 and 32 below all
  // lie inside it.
  if (entry.size() < 40) return Error(ErrorKind::InvalidData, "icon picture is damaged");
  const std::uint32_t header = ico_u32(entry, 0);
  if (header < 40 || header > entry.size()) return Error(ErrorKind::InvalidData, "icon picture is damaged");
  const std::uint16_t bits = ico_u16(entry, 14);
  std::uint32_t colours = ico_u32(entry, 32);
  // A count of 0 means the full palette for the depth: 8 bits give 256 colours. Deeper pictures
  // keep 0, as they need no palette.
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  // The cap also keeps colours * 4 small, so the pixel offset computed below cannot be blown up by
  // a damaged count.
  if (colours > 256) return Error(ErrorKind::InvalidData, "icon picture is damaged");
  std::string bmp(14, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  ico_put_u32(bmp, 2, static_cast<std::uint32_t>(14 + entry.size()));
  // Pixels start after the 14-byte file header, the info header and four bytes per palette colour:
  // 14 + 40 + 256 * 4 = 1078 for a full 8-bit palette, 54 with no palette.
  ico_put_u32(bmp, 10, 14 + header + colours * 4);
  bmp += entry;
  // The height counts the colour rows and the mask rows.
  const auto height = static_cast<std::int32_t>(ico_u32(entry, 8));
  // The height sits at byte 8 of the info header, now shifted by the 14 bytes put in front. A
  // 32x32 icon picture declares 64 and is rewritten to 32.
  ico_put_u32(bmp, 14 + 8, static_cast<std::uint32_t>(height / 2));
  return bmp;
}

// Declared ahead because decode_picture, which has to stand outside the unnamed namespace, calls
// it before its definition.
Result<platform::RgbaImage> decode_plain_picture(std::string_view bytes);

}  // namespace

// Unwraps an icon file first, then hands plain bytes to decode_plain_picture. The chosen entry
// goes straight there and not back through this function, so an icon nested in an icon is not
// unwrapped again.
Result<platform::RgbaImage> decode_picture(std::string_view bytes) {
  if (is_ico(bytes)) {
    auto entry = largest_icon_entry(bytes);
    if (!entry) return entry.error();
    return decode_plain_picture(*entry);
  }
  return decode_plain_picture(bytes);
}

namespace {

Result<platform::RgbaImage> decode_plain_picture(std::string_view bytes) {
  if (bytes.empty()) return Error(ErrorKind::InvalidData, "no image data");
  // The general decoder takes its length as an int, so a larger size would be cut by the cast
  // below.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return Error(ErrorKind::InvalidData, "image data is too large");
  }
  // The general decoder refuses run-length BMPs on their header.
  if (is_rle_bmp(bytes)) return decode_rle_bmp(bytes);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  int w = 0;
  int h = 0;
  // Only the header is read in either branch. The size is thus known, and can be refused, before
  // memory for the pixels is allocated.
  if (is_webp(bytes)) {
    if (!WebPGetInfo(data, bytes.size(), &w, &h)) return Error(ErrorKind::InvalidData, "not a valid WebP image");
  } else {
    int channels = 0;
    if (!stbi_info_from_memory(data, static_cast<int>(bytes.size()), &w, &h, &channels)) {
      const char* why = stbi_failure_reason();
      return Error(ErrorKind::InvalidData, why ? why : "unknown image format");
    }
  }
  if (w <= 0 || h <= 0) return Error(ErrorKind::InvalidData, "image has no pixels");
  // Multiplied in 64 bits, as the product of two large int sides would overflow an int. The test
  // for positive sides above makes the casts to unsigned sound.
  if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxDecodePixels) {
    return Error(ErrorKind::InvalidData,
                 "image is " + std::to_string(w) + "x" + std::to_string(h) + " pixels, too large to load");
  }
  if (!is_webp(bytes)) return platform::decode_image(bytes);

  std::uint8_t* rgba = WebPDecodeRGBA(data, bytes.size(), &w, &h);
  if (!rgba) return Error(ErrorKind::InvalidData, "WebP decoding failed");
  platform::RgbaImage img;
  img.width = static_cast<std::uint32_t>(w);
  img.height = static_cast<std::uint32_t>(h);
  // Four bytes per pixel, copied out because the buffer belongs to the WebP library and must be
  // given back with WebPFree.
  img.pixels.assign(rgba, rgba + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  WebPFree(rgba);
  return img;
}

}  // namespace

// One scale serves both sides, which keeps the proportions: 3200x1000 gives 0.5 and so 1600x500.
// The scale is not capped at 1, so 800x400 becomes 1600x800. A very thin picture keeps at least
// one pixel: 4000x1 becomes 1600x1.
std::pair<std::uint32_t, std::uint32_t> fit_image_size(std::uint32_t w, std::uint32_t h) {
  // A zero side would divide by zero below.
  if (w == 0 || h == 0) return {std::max<std::uint32_t>(w, 1), std::max<std::uint32_t>(h, 1)};
  const double scale = std::min(static_cast<double>(kFitSide) / w, static_cast<double>(kFitSide) / h);
  auto side = [&](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(v) * scale)));
  };
  return {side(w), side(h)};
}

// Returns the fitted pixels together with encoded bytes. A failed decode or resize is an error,
// but a failed PNG encode is not.
Result<NormalisedImage> normalise_image(std::string_view bytes, std::string_view mime) {
  auto img = decode_picture(bytes);
  if (!img) return img.error();
  const auto [tw, th] = fit_image_size(img->width, img->height);
  NormalisedImage out;
  if (tw == img->width && th == img->height) {
    out.picture = std::move(*img);
  } else {
    auto r = platform::resize_linear(*img, tw, th);
    if (!r) return r.error();
    out.picture = std::move(*r);
  }
  std::string png;
  if (platform::encode_png(out.picture, png)) {
    out.mime = "image/png";
    out.bytes = std::move(png);
  } else {
    // Here the bytes are the caller's own, unscaled and under the caller's type, while out.picture
    // still holds the fitted pixels.
    out.mime = std::string(mime);
    out.bytes = std::string(bytes);
  }
  return out;
}

std::string data_url(std::string_view mime, std::string_view bytes) {
  return "data:" + std::string(mime) + ";base64," + encoding::base64_encode(bytes);
}

// Drops the reason when normalise_image fails, so callers word their own message.
std::optional<std::string> image_data_url(std::string_view bytes) {
  auto img = normalise_image(bytes, "image/png");
  if (!img || img->mime != "image/png") return std::nullopt;
  return platform::png_data_url(img->bytes);
}

ToolOutput read_image_tool(const Json& args, const agent::RunContext& ctx) {
  const std::string path = tools::arg_file_path(args);
  if (path.empty()) return ToolOutput::error(workspace::missing_file_path_error("ReadImage", args));
  const std::string sensitive = "ReadImage refused: " + path + " looks like a secrets/credentials file.";
  if (workspace::is_sensitive_file(path)) return ToolOutput::error(sensitive);
  const std::string ext = image_extension(path);
  // The name is judged before the disk is touched. What the bytes really are is decided later by
  // decode_picture, which does not look at the extension.
  if (ext != "png" && ext != "jpg" && ext != "jpeg" && ext != "gif" && ext != "webp") {
    return ToolOutput::error("ReadImage refused: " + path +
                             " is not an image. Use Read for text; ReadImage only accepts PNG, JPEG, GIF, or WebP.");
  }
  auto resolved = workspace::resolve_workspace_path(ctx.workspace_root, path);
  if (!resolved) return ToolOutput::error(resolved.error().message);
  // Checked a second time on the resolved name, in case it differs from the one asked for.
  if (workspace::is_sensitive_file(resolved->filename().string())) return ToolOutput::error(sensitive);
  if (!is_regular_file_no_links(*resolved)) return ToolOutput::error("ReadImage: " + path + " is not a file.");
  auto bytes = read_bytes_no_links(*resolved);
  if (!bytes) return ToolOutput::error("ReadImage: " + bytes.error().message);
  if (bytes->empty()) return ToolOutput::error("ReadImage: " + path + " is empty.");

  auto url = image_data_url(*bytes);
  if (!url) return ToolOutput::error("ReadImage refused: " + path + " is not a decodable image. Use Read for text.");
  // Decoded again for the reported size: the URL holds the fitted picture, while the message gives
  // the file's own dimensions.
  auto img = decode_picture(*bytes);
  if (!img) return ToolOutput::error("ReadImage: decode " + path + ": " + img.error().message);
  const std::string dims = std::to_string(img->width) + "x" + std::to_string(img->height);

  // Without a pending image slot the call still succeeds, but the picture is dropped and the text
  // says so.
  if (ctx.pending_image) {
    ctx.pending_image->put(std::move(*url));
    return ToolOutput::success("Loaded " + path + " (" + dims +
                               ") \u2014 it is attached as one vision part on your NEXT turn. Describe what you see "
                               "then continue. Do not call Screenshot for a file already on disk.");
  }
  return ToolOutput::success("Loaded " + path + " (" + dims + ", " + std::to_string(bytes->size()) +
                             " bytes), but this context has no vision channel to show it to you (headless / "
                             "sub-agent).");
}

}  // namespace vessarin::files
