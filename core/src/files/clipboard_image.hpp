// An image from the clipboard, as PNG bytes: the formats an X11 owner offers
// (PNG as it is; JPEG, WebP and GIF re-encoded; BMP files and headerless DIB
// data; copied image files from a file manager's URI list), tried in a fixed
// order, the first that yields an image winning. Pure over byte buffers: the
// transfer that fetches each offered target is handed in, so every rule here
// runs without a display. Safe on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::files {

// The size of the version 5 bitmap header; shorter "v5" data is refused.
inline constexpr std::size_t kDibV5HeaderSize = 124;

// Where the pixels of a headerless DIB start once a 14-byte file header is
// put in front: 14 + header size + mask bytes + 4 x palette entries. None
// for data shorter than 40 bytes, a header size under 40 or beyond the data,
// or an offset (or file size) past the end of the data. Computed in 64 bits,
// so a huge colours-used value cannot wrap into the buffer.
std::optional<std::uint64_t> dib_pixel_offset(std::string_view dib);

// The 14-byte "BM" file header for `dib` (size and pixel offset), or none as
// dib_pixel_offset.
std::optional<std::string> dib_file_header(std::string_view dib);

// A headerless DIB decoded as a BMP (behind its file header) and encoded as
// an RGBA PNG; none when it is refused or does not decode.
std::optional<std::string> read_clipboard_dib_as_png(std::string_view dib);

// The fix-up of version 5 data a screenshot tool leaves: a 32-bit BI_RGB
// header with alpha mask 0xFF000000 becomes BI_BITFIELDS, with the usual
// colour masks when all three are 0. None for fewer than 124 bytes.
std::optional<std::string> fix_dib_v5(std::string dib);

// 8-bit RGBA rows (w x 4 bytes each, no padding) as a PNG.
std::optional<std::string> encode_rgba_png(std::uint32_t width, std::uint32_t height, std::string_view rgba);

// Rows handed over as `bytes` (h rows, possibly padded to a larger stride)
// packed to w x 4 bytes each; none when a side is zero, the data is short, or
// the stride is less than a row.
std::optional<std::string> pack_rgba_rows(std::uint32_t width, std::uint32_t height, std::string_view bytes);

// The local paths a file manager's copy carries: `file://` URIs (an empty or
// "localhost" host), percent-decoded, absolute; other schemes, relative paths
// and comment lines are skipped. For "x-special/gnome-copied-files" the first
// line must be "copy" or "cut" (else nothing).
std::vector<std::string> copied_file_paths(std::string_view list, bool gnome_copied_files);

// What the clipboard's owner offers: its target names and a reader of one
// target's bytes (none when the transfer failed).
struct ClipboardOffer {
  std::vector<std::string> targets;
  std::function<std::optional<std::string>(const std::string& target)> read;
};

// The most bytes an image file named in a copied-file list is read with.
inline constexpr std::uint64_t kMaxClipboardFileBytes = 256ULL * 1024 * 1024;

// The clipboard's image as PNG bytes, from the first source that yields
// one: "image/png" with the PNG signature, else "image/jpeg", "image/webp" or
// "image/gif" re-encoded; then "image/bmp" or "image/x-bmp" (a "BM" file, or
// DIB data); then "text/uri-list" or "x-special/gnome-copied-files": the
// first path with an image extension (regular files only), later ones not
// tried. None when no source yields an image.
std::optional<std::string> clipboard_image_png(const ClipboardOffer& offer);

}  // namespace vessarin::files
