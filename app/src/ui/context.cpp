#include "ui/context.hpp"

#include <mutex>

namespace vessarin::ui {

struct Context::Shared {
  std::mutex mu;
  std::optional<Clock::time_point> repaint_at;
  std::vector<ViewportCommand> commands;
  std::function<void()> waker;
  Rect drag_area;

  // Frame inputs: written by the frame loop before the frame, read during it,
  // both on the UI thread only.
  double time = 0;
  std::uint64_t frame = 0;
  std::optional<RgbaImage> screenshot;
  GlTextures* textures = nullptr;

  void wake() {
    std::function<void()> w;
    {
      std::lock_guard lock(mu);
      w = waker;
    }
    if (w) w();
  }
};

Context::Context() : s_(std::make_shared<Shared>()) {}

void Context::request_repaint() const { request_repaint_after(std::chrono::milliseconds(0)); }

void Context::request_repaint_after(std::chrono::milliseconds delay) const {
  const auto at = Clock::now() + delay;
  {
    std::lock_guard lock(s_->mu);
    if (!s_->repaint_at || at < *s_->repaint_at) s_->repaint_at = at;
  }
  s_->wake();
}

void Context::send_viewport_command(ViewportCommand command) const {
  // The frame loop carries out commands after a frame: a command sent while
  // the loop idles asks for that frame at once.
  const auto now = Clock::now();
  {
    std::lock_guard lock(s_->mu);
    s_->commands.push_back(command);
    if (!s_->repaint_at || now < *s_->repaint_at) s_->repaint_at = now;
  }
  s_->wake();
}

void Context::set_window_drag_area(Rect area) const {
  std::lock_guard lock(s_->mu);
  s_->drag_area = area;
}

double Context::time() const { return s_->time; }
std::uint64_t Context::frame_number() const { return s_->frame; }
const RgbaImage* Context::screenshot() const { return s_->screenshot ? &*s_->screenshot : nullptr; }
GlTextures* Context::textures() const { return s_->textures; }
void Context::set_textures(GlTextures* textures) const { s_->textures = textures; }

void Context::set_waker(std::function<void()> waker) const {
  std::lock_guard lock(s_->mu);
  s_->waker = std::move(waker);
}

void Context::begin_frame(double time, std::optional<RgbaImage> screenshot) const {
  s_->time = time;
  ++s_->frame;
  s_->screenshot = std::move(screenshot);
}

std::vector<ViewportCommand> Context::take_viewport_commands() const {
  std::lock_guard lock(s_->mu);
  return std::exchange(s_->commands, {});
}

std::optional<Context::Clock::time_point> Context::take_repaint_deadline() const {
  std::lock_guard lock(s_->mu);
  return std::exchange(s_->repaint_at, std::nullopt);
}

std::optional<Context::Clock::time_point> Context::repaint_deadline() const {
  std::lock_guard lock(s_->mu);
  return s_->repaint_at;
}

Rect Context::window_drag_area() const {
  std::lock_guard lock(s_->mu);
  return s_->drag_area;
}

}  // namespace vessarin::ui
