#include "ui/texture.hpp"

#include <GL/gl.h>

#include <vector>

namespace vessarin::ui {

namespace {

// Only the UI thread touches GL and this list.
thread_local bool t_gl_available = false;
thread_local std::vector<GLuint> t_textures;

}  // namespace

bool gl_available() { return t_gl_available; }

std::optional<TextureHandle> load_texture(std::string_view name, const RgbaImage& image, TextureFilter filter) {
  if (!t_gl_available || image.empty()) return std::nullopt;
  GLuint id = 0;
  glGenTextures(1, &id);
  if (id == 0) return std::nullopt;
  const GLint f = filter == TextureFilter::Linear ? GL_LINEAR : GL_NEAREST;
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               image.pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  t_textures.push_back(id);
  TextureHandle h;
  h.id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id));
  h.width = image.width;
  h.height = image.height;
  h.name = std::string(name);
  return h;
}

namespace detail {

void set_gl_available(bool available) { t_gl_available = available; }

void free_all_textures() {
  if (!t_textures.empty()) glDeleteTextures(static_cast<GLsizei>(t_textures.size()), t_textures.data());
  t_textures.clear();
}

}  // namespace detail

}  // namespace vessarin::ui
