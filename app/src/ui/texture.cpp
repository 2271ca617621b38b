/*
 * Uploads decoded images as GL textures and makes sure each name is deleted at most once. The
 * context's set of live names decides this: loading adds a name, and whichever comes first, the
 * owner's reset or free_all, takes it out of use. Owners reach the set only through a weak
 * pointer, so one that outlives the set makes no GL call.
 */
#include "ui/texture.hpp"

#include <GL/gl.h>

#include <vector>

namespace vessarin::ui {

Texture::Texture(Texture&& other) noexcept
    : handle_(std::move(other.handle_)), gl_name_(other.gl_name_), live_(std::move(other.live_)) {
  // With the name at 0, the moved-from object's destructor deletes nothing.
  other.gl_name_ = 0;
  other.handle_ = {};
}

Texture& Texture::operator=(Texture&& other) noexcept {
  if (this != &other) {
    // The texture held so far must be freed before its name is overwritten, or nothing would own
    // it any more.
    reset();
    handle_ = std::move(other.handle_);
    gl_name_ = other.gl_name_;
    live_ = std::move(other.live_);
    other.gl_name_ = 0;
    other.handle_ = {};
  }
  return *this;
}

void Texture::reset() {
  if (gl_name_ != 0) {
    if (auto live = live_.lock(); live && live->erase(gl_name_) == 1) {
      const GLuint name = gl_name_;
      glDeleteTextures(1, &name);
    }
  }
  gl_name_ = 0;
  live_.reset();
  handle_ = {};
}

const std::string* GlTextures::name_of(ImTextureID id) const {
  const auto gl = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(id));
  // Freed names keep their entry in the name map, so the live set has to be asked first.
  if (!live_ || !live_->contains(gl)) return nullptr;
  auto it = names_.find(gl);
  return it == names_.end() ? nullptr : &it->second;
}

std::optional<Texture> GlTextures::load(std::string_view name, const RgbaImage& image, TextureFilter filter) {
  if (!live_ || image.empty()) return std::nullopt;
  GLuint id = 0;
  glGenTextures(1, &id);
  if (id == 0) return std::nullopt;
  const GLint f = filter == TextureFilter::Linear ? GL_LINEAR : GL_NEAREST;
  glBindTexture(GL_TEXTURE_2D, id);
  // Only level 0 is uploaded, and GL's default minifying filter expects mipmaps, so the filter
  // must be set for the texture to be usable.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               image.pixels.data());
  // Leaves no 2D texture bound, whatever was bound before the call.
  glBindTexture(GL_TEXTURE_2D, 0);
  live_->insert(id);
  names_[id] = std::string(name);
  Texture t;
  t.gl_name_ = id;
  t.live_ = live_;
  t.handle_.id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id));
  t.handle_.width = image.width;
  t.handle_.height = image.height;
  t.handle_.name = std::string(name);
  return t;
}

int GlTextures::max_side() {
  if (max_side_ == 0) {
    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    // At least 1, so a failed query is remembered too and not repeated.
    max_side_ = side > 0 ? side : 1;
  }
  return max_side_;
}

void GlTextures::free_all() {
  if (!live_) return;
  if (!live_->empty()) {
    std::vector<GLuint> names(live_->begin(), live_->end());
    glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
  }
  // A new set: owners of the freed textures hold the old one, now expired.
  live_ = std::make_shared<Texture::LiveSet>();
}

}  // namespace vessarin::ui
