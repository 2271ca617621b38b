#include "connect_phone/pairing_qr.hpp"

#include <qrencode.h>

#include <memory>
#include <utility>

#include "ui/texture.hpp"

namespace vessarin::connect_phone {

std::optional<QrModules> encode_qr(std::string_view link) {
  const std::string text(link);
  QRcode* raw = nullptr;
  if (text.find('\0') == std::string::npos) {
    // Version 0: the smallest that holds the data; the 8-bit hint with case
    // kept lets the encoder split the text into its optimal segments.
    raw = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  } else {
    // A text with a NUL cannot go through the string form; its bytes go as
    // one byte segment.
    raw = QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                            QR_ECLEVEL_M);
  }
  if (raw == nullptr) return std::nullopt;
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(raw, &QRcode_free);
  QrModules modules;
  modules.side = code->width;
  modules.dark.resize(static_cast<std::size_t>(code->width) * code->width);
  for (std::size_t i = 0; i < modules.dark.size(); ++i) modules.dark[i] = (code->data[i] & 1) != 0;
  return modules;
}

ui::RgbaImage qr_picture(const QrModules& modules) {
  ui::RgbaImage image;
  image.width = modules.side * kQrModulePixels + 2 * kQrQuietPixels;
  image.height = image.width;
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 4, 255);
  for (int my = 0; my < modules.side; ++my) {
    for (int mx = 0; mx < modules.side; ++mx) {
      if (!modules.at(mx, my)) continue;
      for (int dy = 0; dy < kQrModulePixels; ++dy) {
        const int y = kQrQuietPixels + my * kQrModulePixels + dy;
        for (int dx = 0; dx < kQrModulePixels; ++dx) {
          const int x = kQrQuietPixels + mx * kQrModulePixels + dx;
          std::uint8_t* px = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
          px[0] = px[1] = px[2] = 0;
          px[3] = 255;
        }
      }
    }
  }
  return image;
}

std::optional<PairingQr> render_pairing_qr(ui::Context& ctx, std::string_view link) {
  const std::optional<QrModules> modules = encode_qr(link);
  if (!modules) return std::nullopt;
  const ui::RgbaImage image = qr_picture(*modules);
  PairingQr qr;
  qr.link = std::string(link);
  qr.width = image.width;
  qr.height = image.height;
  if (ui::GlTextures* textures = ctx.textures()) {
    std::optional<ui::Texture> texture = textures->load(kQrTextureName, image, ui::TextureFilter::Nearest);
    if (!texture) return std::nullopt;
    qr.texture = std::move(*texture);
  } else {
    qr.texture = ui::Texture(ui::TextureHandle{nullptr, image.width, image.height, std::string(kQrTextureName)});
  }
  return qr;
}

const PairingQr* cached_pairing_qr(std::optional<PairingQr>& entry, const std::string& link, const QrRenderer& render) {
  if (!entry || entry->link != link) {
    std::optional<PairingQr> fresh = render(link);
    if (fresh) {
      entry = std::move(fresh);
    } else {
      // Remembered as a link with no code (no size), so the next frame does
      // not encode it again; the old picture never stands for a new link.
      entry = PairingQr{link, ui::Texture(), 0, 0};
    }
  }
  return entry->width > 0 ? &*entry : nullptr;
}

}  // namespace vessarin::connect_phone
