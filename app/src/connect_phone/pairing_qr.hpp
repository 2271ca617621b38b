// The pairing QR codes: a link encoded (level M, the smallest version that
// holds it, the encoder's optimal mix of numeric, alphanumeric and byte
// segments), drawn as 5-pixel modules inside a 20-pixel white quiet zone
// and loaded as the texture "connect-phone-qr" with nearest filtering, so a
// phone camera reads crisp edges however the dialog scales it. Encoding and
// upload happen only when the link text changes; every other frame reuses
// the cached picture. GPU work runs on the UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connect_phone/state.hpp"
#include "ui/context.hpp"
#include "ui/image.hpp"

namespace vessarin::connect_phone {

inline constexpr int kQrModulePixels = 5;
inline constexpr int kQrQuietPixels = 20;  // four modules
inline constexpr std::string_view kQrTextureName = "connect-phone-qr";

// The modules of one code, row by row (true: dark).
struct QrModules {
  int side = 0;
  std::vector<bool> dark;
  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * side + x]; }
};

// The code of `link`'s bytes; none when no version (1 to 40) holds it.
std::optional<QrModules> encode_qr(std::string_view link);

// The picture of `modules`: 5 * side + 40 pixels square, opaque white, each
// dark module a 5 x 5 block of opaque black starting 20 px from the edges.
ui::RgbaImage qr_picture(const QrModules& modules);

// Encodes `link` and loads its picture; none when it cannot be encoded or
// the texture cannot be made. Without a GL context (a window-less frame) the
// texture holds no GPU object but carries the picture's size.
std::optional<PairingQr> render_pairing_qr(ui::Context& ctx, std::string_view link);

// How a cache entry is filled (render_pairing_qr in the window).
using QrRenderer = std::function<std::optional<PairingQr>(std::string_view link)>;

// The entry's code for `link`: the cached one when it was made for exactly
// that text, else rendered anew. A link that cannot be encoded gives none
// and is remembered as such, so it is not encoded again every frame.
const PairingQr* cached_pairing_qr(std::optional<PairingQr>& entry, const std::string& link,
                                   const QrRenderer& render);

}  // namespace vessarin::connect_phone
