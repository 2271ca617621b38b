// Texture lifetimes against a real GL context on a private X server.
#include "ui/texture.hpp"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "support/peers.hpp"
#include "support/xvfb.hpp"

namespace vessarin::ui {
namespace {

// The members build on one another: the X server, then SDL's window and GL context, then the
// textures. SetUp makes them in that order and TearDown undoes them in reverse.
class TextureGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    xvfb_ = std::make_unique<vessarin::testing::XvfbServer>("640x480x24");
    // DISPLAY can only be set once the server is up and has a display name, and SDL reads it in
    // SDL_Init. Each assertion ends SetUp at once, so a failed step leaves the later members null.
    ASSERT_TRUE(xvfb_->ok()) << xvfb_->error();
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("textures", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    gl_ = SDL_GL_CreateContext(window_);
    ASSERT_NE(gl_, nullptr) << SDL_GetError();
    // The context must be current before GlTextures is made, since GL calls, glIsTexture in the
    // tests included, act on the current context.
    ASSERT_EQ(SDL_GL_MakeCurrent(window_, gl_), 0);
    textures_ = std::make_unique<GlTextures>();
  }
  void TearDown() override {
    // Textures go first, while their context still exists. The null checks cover a SetUp that
    // stopped halfway, and the X server outlives SDL_Quit because xvfb_ is destroyed with the
    // fixture.
    textures_.reset();
    if (gl_) SDL_GL_DeleteContext(gl_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  static RgbaImage tiny() {
    RgbaImage img;
    img.width = 2;
    img.height = 2;
    // Two by two pixels of four bytes each make 16 bytes.
    img.pixels.assign(16, 0xff);
    return img;
  }

  std::unique_ptr<vessarin::testing::XvfbServer> xvfb_;
  std::unique_ptr<GlTextures> textures_;
  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
};

TEST_F(TextureGui, EachTextureIsFreedWhenItsOwnerGoes) {
  auto a = textures_->load("a", tiny());
  auto b = textures_->load("b", tiny());
  ASSERT_TRUE(a && b);
  // The names are copied out because the owners are gone by the time GL is asked about them.
  const GLuint name_a = a->gl_name();
  const GLuint name_b = b->gl_name();
  EXPECT_TRUE(glIsTexture(name_a));
  EXPECT_EQ(textures_->live_count(), 2u);

  a.reset();
  EXPECT_FALSE(glIsTexture(name_a)) << "dropping the owner frees its texture";
  EXPECT_TRUE(glIsTexture(name_b)) << "and only that one";
  EXPECT_EQ(textures_->live_count(), 1u);

  // The move leaves b holding an emptied Texture, so resetting b runs the destructor of a
  // moved-from owner.
  Texture moved = std::move(*b);
  b.reset();
  EXPECT_TRUE(glIsTexture(name_b)) << "a moved-from owner frees nothing";
  moved.reset();
  EXPECT_FALSE(glIsTexture(name_b));
  EXPECT_EQ(textures_->live_count(), 0u);
}

// GL reuses texture names, so an owner that outlives its context must not
// free a newer context's texture that happens to carry the same name.
TEST_F(TextureGui, AnOwnerFromAnEndedContextLeavesNewerTexturesAlone) {
  auto old = textures_->load("old", tiny());
  ASSERT_TRUE(old);
  textures_->free_all();
  EXPECT_FALSE(glIsTexture(old->gl_name()));
  // The next context's textures (GL hands out the freed name again).
  textures_ = std::make_unique<GlTextures>();
  auto fresh = textures_->load("fresh", tiny());
  ASSERT_TRUE(fresh);
  old.reset();
  EXPECT_TRUE(glIsTexture(fresh->gl_name()));
  EXPECT_EQ(textures_->live_count(), 1u);
}

TEST_F(TextureGui, NothingIsMadeFromAnEmptyImage) {
  EXPECT_FALSE(textures_->load("empty", RgbaImage{}));
  EXPECT_EQ(textures_->live_count(), 0u);
}

}  // namespace
}  // namespace vessarin::ui
