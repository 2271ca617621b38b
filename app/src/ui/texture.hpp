// GPU textures made from decoded images, for ImGui::Image and draw lists.
//
// A Texture owns its GL texture and frees it when it goes, so a view that
// shows images (and drops them as the operator scrolls or closes) returns the
// memory at once instead of at window shutdown. Textures are made and dropped
// on the UI thread. When the GL context itself ends first, the toolkit frees
// whatever is still alive and the owners' later destructors do nothing; a
// texture from an ended context is never deleted in a newer one (GL reuses
// names, so that would free someone else's texture).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
  friend std::optional<Texture> load_texture(std::string_view, const RgbaImage&, TextureFilter);
  TextureHandle handle_;
  unsigned gl_name_ = 0;
  std::uint64_t context_ = 0;  // which GL context made it
};

// Uploads `image`; nullopt without a GL context (outside the frame loop) or for
// an empty image.
std::optional<Texture> load_texture(std::string_view name, const RgbaImage& image,
                                    TextureFilter filter = TextureFilter::Linear);

// True while the frame loop's GL context is current on this thread.
bool gl_available();

// GPU textures alive on this thread's current context.
std::size_t live_texture_count();

namespace detail {
// The frame loop marks its GL context usable (each time a new one starts), and
// frees every texture still alive before destroying it.
void set_gl_available(bool available);
void free_all_textures();
}  // namespace detail

}  // namespace vessarin::ui
