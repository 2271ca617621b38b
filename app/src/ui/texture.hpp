// GPU textures made from decoded images, for ImGui::Image and draw lists.
// Textures are created on the UI thread inside the frame loop and all freed by
// the toolkit before its GL context goes; handles are plain values.
#pragma once

#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/image.hpp"

namespace vessarin::ui {

enum class TextureFilter { Linear, Nearest };

struct TextureHandle {
  ImTextureID id = nullptr;
  int width = 0;
  int height = 0;
  std::string name;
};

// Uploads `image`; nullopt without a GL context (outside the frame loop) or for
// an empty image.
std::optional<TextureHandle> load_texture(std::string_view name, const RgbaImage& image,
                                          TextureFilter filter = TextureFilter::Linear);

// True while the frame loop's GL context is current on this thread.
bool gl_available();

namespace detail {
// The frame loop marks the GL context usable, and frees every texture before
// destroying it.
void set_gl_available(bool available);
void free_all_textures();
}  // namespace detail

}  // namespace vessarin::ui
