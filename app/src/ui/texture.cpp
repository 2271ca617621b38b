#include "ui/texture.hpp"

#include <GL/gl.h>

#include <unordered_set>

namespace vessarin::ui {

namespace {

// Only the UI thread touches GL. The context number grows each time a frame
// loop starts a context, so a texture can tell whether its context still lives.
struct GlThreadState {
  bool available = false;
  std::uint64_t context = 0;
  std::unordered_set<GLuint> live;
};

GlThreadState& gl_state() {
  thread_local GlThreadState state;
  return state;
}

}  // namespace

Texture::Texture(Texture&& other) noexcept
    : handle_(std::move(other.handle_)), gl_name_(other.gl_name_), context_(other.context_) {
  other.gl_name_ = 0;
  other.handle_ = {};
}

Texture& Texture::operator=(Texture&& other) noexcept {
  if (this != &other) {
    reset();
    handle_ = std::move(other.handle_);
    gl_name_ = other.gl_name_;
    context_ = other.context_;
    other.gl_name_ = 0;
    other.handle_ = {};
  }
  return *this;
}

void Texture::reset() {
  if (gl_name_ != 0) {
    auto& st = gl_state();
    if (st.available && st.context == context_ && st.live.erase(gl_name_) == 1) {
      const GLuint name = gl_name_;
      glDeleteTextures(1, &name);
    }
  }
  gl_name_ = 0;
  handle_ = {};
}

bool gl_available() { return gl_state().available; }

std::size_t live_texture_count() { return gl_state().live.size(); }

std::optional<Texture> load_texture(std::string_view name, const RgbaImage& image, TextureFilter filter) {
  auto& st = gl_state();
  if (!st.available || image.empty()) return std::nullopt;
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
  st.live.insert(id);
  Texture t;
  t.gl_name_ = id;
  t.context_ = st.context;
  t.handle_.id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id));
  t.handle_.width = image.width;
  t.handle_.height = image.height;
  t.handle_.name = std::string(name);
  return t;
}

namespace detail {

void set_gl_available(bool available) {
  auto& st = gl_state();
  if (available && !st.available) ++st.context;
  st.available = available;
}

void free_all_textures() {
  auto& st = gl_state();
  if (!st.live.empty() && st.available) {
    std::vector<GLuint> names(st.live.begin(), st.live.end());
    glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
  }
  st.live.clear();
}

}  // namespace detail

}  // namespace vessarin::ui
