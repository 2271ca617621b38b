// GPU textures made from decoded images, for ImGui::Image and draw lists.
//
// The window's GL context owns a GlTextures (reached through ui::Context
// while the context lives). A Texture owns its GL texture and frees it when it
// goes, so a view that shows images and drops them returns the memory at once.
// When the context ends first, GlTextures frees whatever is still alive and
// the owners' later destructors do nothing: they hold the set only weakly, so
// a texture of an ended context is never deleted in a newer one (GL reuses
// names). Textures are made and dropped on the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <imgui.h>

#include "ui/image.hpp"

namespace vessarin::ui {

enum class TextureFilter { Linear, Nearest };

// What drawing needs: a plain value, valid while its Texture lives.
struct TextureHandle {
  ImTextureID id = nullptr;
  int width = 0;
  int height = 0;
  std::string name;
};

class GlTextures;

class Texture {
 public:
  Texture() = default;
  // A texture that owns no GPU object (placeholders, tests).
  explicit Texture(TextureHandle handle) : handle_(std::move(handle)) {}
  Texture(Texture&& other) noexcept;
  Texture& operator=(Texture&& other) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture() { reset(); }

  const TextureHandle& handle() const { return handle_; }
  // The GL name, 0 when the texture owns none.
  unsigned gl_name() const { return gl_name_; }
  // Frees the GPU texture now (when its context still lives).
  void reset();

 private:
  friend class GlTextures;
  using LiveSet = std::unordered_set<unsigned>;
  TextureHandle handle_;
  unsigned gl_name_ = 0;
  std::weak_ptr<LiveSet> live_;  // the making context's set; expired once it ended
};

// The textures of one GL context. Made once the context is current, destroyed
// (after free_all) before the context goes.
class GlTextures {
 public:
  GlTextures() : live_(std::make_shared<Texture::LiveSet>()) {}
  ~GlTextures() { free_all(); }
  GlTextures(const GlTextures&) = delete;
  GlTextures& operator=(const GlTextures&) = delete;

  // Uploads `image`; nullopt for an empty image or when GL makes no texture.
  std::optional<Texture> load(std::string_view name, const RgbaImage& image,
                              TextureFilter filter = TextureFilter::Linear);
  std::size_t live_count() const { return live_ ? live_->size() : 0; }
  // The name a live texture was loaded under (for the frame report); null
  // for a texture not made here or already freed.
  const std::string* name_of(ImTextureID id) const;
  // The longest side GL takes for a texture (asked once; at least 1).
  int max_side();
  // Frees every texture still alive; the owners' handles go stale and their
  // destructors do nothing. Call while the context is still current.
  void free_all();

 private:
  std::shared_ptr<Texture::LiveSet> live_;
  std::unordered_map<unsigned, std::string> names_;  // by GL name; GL reuses freed names
  int max_side_ = 0;
};

}  // namespace vessarin::ui
