// The two brand images, embedded in the program as PNG files: the app logo
// drawn on the splash and the window icon, which is also the title mark of the
// window's own title bar. Each is decoded at most once per UI thread. Beside
// them the changelog, embedded the same way.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app_start/program_version.hpp"
#include "ui/image.hpp"
#include "ui/context.hpp"
#include "ui/texture.hpp"

namespace vessarin::app {

inline constexpr const char* kProductName = "Vessarin";
// The program's version as the what's-new check and the update check see it.
inline constexpr std::string_view kAppVersion = app_start::kProgramVersion;
// The vendor's web site and its changelog page (the What's new dialog's link).
inline constexpr std::string_view kVendorSite = "https://vessarin.dev";
inline constexpr std::string_view kChangelogUrl = "https://vessarin.dev/changelog/";
inline constexpr const char* kLogoTextureName = "app-logo";
inline constexpr const char* kTitleMarkTextureName = "app-title-mark";

// The embedded files (generated into the build from app/assets).
std::span<const std::uint8_t> app_logo_png();
std::span<const std::uint8_t> app_icon_png();
// The changelog shipped inside the program (Markdown, one "## [version]"
// section per release).
std::string_view embedded_changelog();

// The window icon: the PNG decoded and resized to 256x256 (Lanczos, radius 3);
// an empty image (0x0) when it cannot be decoded.
ui::RgbaImage window_icon_from_png(std::span<const std::uint8_t> png);

// The cache of one brand texture, held by the view that draws it: not tried yet, unavailable (decode
// or upload failed; never retried), or the texture.
class BrandTextureSlot {
 public:
  using Source = std::function<std::span<const std::uint8_t>()>;
  using Upload = std::function<std::optional<ui::Texture>(std::string_view name, const ui::RgbaImage&)>;
  // `upload_ready` says whether textures can be made now (a GL context is
  // current); until it does, nothing is decoded or remembered.
  BrandTextureSlot(std::string texture_name, Source source, Upload upload, std::function<bool()> upload_ready);
  // Uploads to the window's GL context, once it has one.
  static BrandTextureSlot for_window(std::string texture_name, Source source, const ui::Context& ctx);
  std::optional<ui::TextureHandle> get();
  int decode_attempts() const { return attempts_; }

 private:
  enum class State { NotTried, Unavailable, Ready };
  std::string name_;
  Source source_;
  Upload upload_;
  std::function<bool()> upload_ready_;
  State state_ = State::NotTried;
  ui::Texture texture_;
  int attempts_ = 0;
};

// Draws the title mark and the product name at the left of the window's own
// title bar, then `next` (the rest of the bar) in the same row.
// `mark` is the title-mark texture (a drawn placeholder without one).
void draw_title_bar(const std::optional<ui::TextureHandle>& mark, const std::function<void()>& next);

// The placeholder mark's letter colour: white on a dark fill, else dark grey.
std::array<std::uint8_t, 3> title_mark_letter_color(std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace vessarin::app
