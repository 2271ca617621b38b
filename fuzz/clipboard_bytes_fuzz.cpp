// Another client's clipboard bytes: arbitrary data read as headerless DIB
// data, as a copied-file list, and as the answer of every image target an
// owner may offer. Nothing may crash; a copied path is always absolute and
// free of NUL, and every PNG made from the bytes decodes to a picture (an
// offered PNG is handed on as it is).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/clipboard_image.hpp"
#include "files/image_data.hpp"

using namespace vessarin;

namespace {

std::uint32_t le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// A header declaring a canvas near the decode bound only spends seconds
// filling and encoding it (the bound itself is held by the tests): such
// inputs stop here, as headers of a DIB and of a "BM" file.
bool declares_a_big_canvas(std::string_view b) {
  constexpr std::uint64_t kMost = 1u << 20;
  for (std::size_t at : {std::size_t{4}, std::size_t{18}}) {
    if (b.size() < at + 8) continue;
    const auto w = static_cast<std::int32_t>(le32(b, at));
    const auto h = static_cast<std::int32_t>(le32(b, at + 4));
    const auto aw = static_cast<std::uint64_t>(std::llabs(static_cast<long long>(w)));
    const auto ah = static_cast<std::uint64_t>(std::llabs(static_cast<long long>(h)));
    if (aw * ah > kMost) return true;
  }
  return false;
}

void png_must_decode(const std::optional<std::string>& png) {
  if (png && !files::decode_picture(*png)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (bool gnome : {false, true}) {
    for (const std::string& path : files::copied_file_paths(input, gnome)) {
      if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) std::abort();
    }
  }
  (void)files::dib_pixel_offset(input);
  if (declares_a_big_canvas(input)) return 0;
  png_must_decode(files::read_clipboard_dib_as_png(input));
  // Every image target answers the input; no file-list target is offered
  // (those would read files named by the input).
  files::ClipboardOffer offer;
  offer.targets = {"image/png", "image/jpeg", "image/webp", "image/gif", "image/bmp", "image/x-bmp"};
  offer.read = [&input](const std::string&) -> std::optional<std::string> { return input; };
  const std::optional<std::string> png = files::clipboard_image_png(offer);
  if (png && *png != input) png_must_decode(png);
  return 0;
}
