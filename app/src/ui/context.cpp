/*
 * Holds what a window's frame loop and its UI code share: repaint requests, commands, queued work
 * and the facts of the current frame. A request is filed under its cause with a deadline, then the
 * waker is called; take_due_repaints() moves due causes to a staging list, and the next
 * begin_frame() publishes them with the new time, input and viewport. A mutex guards the request
 * side, while frame facts are read without it. The waker and queued work run with the mutex
 * released, since they may call back into the context. After close() new requests, commands and
 * work are dropped.
 */
#include "ui/context.hpp"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "ui/visuals.hpp"

namespace vessarin::ui {

namespace {

// Pending requests kept apart by cause; beyond this the earliest deadline of
// the rest is kept without their causes.
constexpr std::size_t kMaxPendingCauses = 64;

// Stores the pointers, not the texts, so a reason must live as long as its cause is kept, as a
// string literal does. A null reason becomes an empty text.
RepaintCause cause_at(const char* reason, const std::source_location& where) {
  return RepaintCause{where.file_name(), static_cast<std::uint32_t>(where.line()), reason ? reason : ""};
}

}  // namespace

std::string RepaintCause::text() const {
  std::string out = file ? file : "";
  out += ':';
  out += std::to_string(line);
  if (reason && *reason) {
    out += ' ';
    out += reason;
  }
  return out;
}

// Compares the texts, because equal literals in different translation units may have different
// addresses.
bool RepaintCause::operator==(const RepaintCause& o) const {
  return line == o.line && std::strcmp(file ? file : "", o.file ? o.file : "") == 0 &&
         std::strcmp(reason ? reason : "", o.reason ? o.reason : "") == 0;
}

struct Context::Shared {
  struct Pending {
    Clock::time_point due;
    RepaintCause cause;
  };

  std::mutex mu;
  std::vector<Pending> pending;               // by cause, earliest deadline each
  std::optional<Clock::time_point> overflow;  // earliest deadline of uncounted causes
  std::size_t overflow_causes = 0;
  std::vector<ViewportCommand> commands;
  std::vector<std::function<void()>> work;
  std::function<void()> waker;
  Rect drag_area;
  bool closed = false;

  // Causes taken for the next frame (frame loop side).
  std::vector<RepaintCause> staged;
  std::size_t staged_dropped = 0;

  // Frame facts: written by the frame loop before the frame, read during it,
  // both on the UI thread only.
  double time = 0;
  double delta = 0;
  std::uint64_t frame = 0;
  std::uint64_t pass = 0;
  std::vector<RepaintCause> causes;
  std::size_t causes_dropped = 0;
  ViewportInfo viewport;
  FrameInput input;
  // Resized by begin_frame() to match input.keys, so one index serves both.
  std::vector<bool> consumed;  // per entry of input.keys
  std::optional<RgbaImage> screenshot;
  GlTextures* textures = nullptr;
  SecondaryWindows* secondary_windows = nullptr;
  Memory memory;
  Visuals visuals = Visuals::dark_defaults();
  // Atomic because it is read and written without the mutex.
  std::atomic<float> wheel_speed{Context::kToolkitWheelSpeed};

  // Copies the waker under the lock and calls the copy after releasing it. Must not be called with
  // the mutex held, which is not recursive.
  void wake() {
    std::function<void()> w;
    {
      std::lock_guard lock(mu);
      w = waker;
    }
    if (w) w();
  }

  // Under `mu`.
  void add(Clock::time_point due, const RepaintCause& cause) {
    // One cause keeps one entry: asked for in 500 ms and then at once, it is due at once, and a
    // later deadline does not delay an earlier one.
    for (auto& p : pending) {
      if (p.cause == cause) {
        p.due = std::min(p.due, due);
        return;
      }
    }
    if (pending.size() < kMaxPendingCauses) {
      pending.push_back({due, cause});
      return;
    }
    // Reached when 64 other causes already wait; the deadline is still kept, but the cause is not.
    overflow = overflow ? std::min(*overflow, due) : due;
    ++overflow_causes;
  }

  // Under `mu`.
  std::optional<Clock::time_point> earliest() const {
    // Starting from the overflow takes it into account too; the result is empty when nothing
    // waits.
    std::optional<Clock::time_point> at = overflow;
    for (const auto& p : pending) {
      if (!at || p.due < *at) at = p.due;
    }
    return at;
  }
};

Context::Context() : s_(std::make_shared<Shared>()) {}

void Context::request_repaint(const char* reason, std::source_location where) const {
  request_repaint_after(std::chrono::milliseconds(0), reason, where);
}

void Context::request_repaint_after(std::chrono::milliseconds delay, const char* reason,
                                    std::source_location where) const {
  // A negative delay counts as zero.
  const auto at = Clock::now() + std::max(delay, std::chrono::milliseconds(0));
  {
    std::lock_guard lock(s_->mu);
    if (s_->closed) return;
    s_->add(at, cause_at(reason, where));
  }
  s_->wake();
}

void Context::send_viewport_command(ViewportCommand command) const {
  // The frame loop carries out commands after a frame: a command sent while
  // the loop idles asks for that frame at once.
  {
    // Command and request are added under one lock, so the loop cannot take the request and miss
    // the command.
    std::lock_guard lock(s_->mu);
    if (s_->closed) return;
    s_->commands.push_back(command);
    s_->add(Clock::now(), cause_at("viewport command", std::source_location::current()));
  }
  s_->wake();
}

void Context::queue_frame_start(std::function<void()> work) const {
  // An empty function would throw when run.
  if (!work) return;
  {
    std::lock_guard lock(s_->mu);
    if (s_->closed) return;
    s_->work.push_back(std::move(work));
    s_->add(Clock::now(), cause_at("frame-start work", std::source_location::current()));
  }
  s_->wake();
}

void Context::set_window_drag_area(Rect area) const {
  std::lock_guard lock(s_->mu);
  s_->drag_area = area;
}

bool Context::repaint_requested() const {
  std::lock_guard lock(s_->mu);
  return !s_->pending.empty() || s_->overflow.has_value();
}

double Context::time() const { return s_->time; }
double Context::frame_delta() const { return s_->delta; }
std::uint64_t Context::frame_number() const { return s_->frame; }
std::uint64_t Context::pass_number() const { return s_->pass; }
const std::vector<RepaintCause>& Context::repaint_causes() const { return s_->causes; }
std::size_t Context::repaint_causes_dropped() const { return s_->causes_dropped; }
const ViewportInfo& Context::viewport() const { return s_->viewport; }
const FrameInput& Context::input() const { return s_->input; }

// Marks one matching press as used per call, so two presses in a frame answer two calls. The
// modifiers must match exactly, and input() still lists the key afterwards.
bool Context::consume_key(Key key, Mods mods) const {
  const auto& keys = s_->input.keys;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].key == key && keys[i].mods == mods && !s_->consumed[i]) {
      s_->consumed[i] = true;
      return true;
    }
  }
  return false;
}

bool Context::key_pending(Key key, Mods mods) const {
  const auto& keys = s_->input.keys;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].key == key && keys[i].mods == mods && !s_->consumed[i]) return true;
  }
  return false;
}

// Takes the first character the key types out of both the frame's text and ImGui's input queue;
// left in the queue, it would still be typed into a text field drawn later.
bool Context::take_key_text(Key key) const {
  // Every character a key types is ASCII, and an ASCII byte is never part of
  // a longer UTF-8 sequence: the byte is the character.
  std::string& text = s_->input.text;
  const auto typed = std::find_if(text.begin(), text.end(), [&](char b) {
    return static_cast<unsigned char>(b) < 0x80 && key_types(key, static_cast<char32_t>(b));
  });
  if (typed == text.end()) return false;
  const auto c = static_cast<ImWchar>(*typed);
  text.erase(typed);
  if (ImGui::GetCurrentContext() != nullptr) {
    ImVector<ImWchar>& queue = ImGui::GetIO().InputQueueCharacters;
    for (int i = 0; i < queue.Size; ++i) {
      if (queue[i] == c) {
        queue.erase(queue.begin() + i);
        break;
      }
    }
  }
  return true;
}

const RgbaImage* Context::screenshot() const { return s_->screenshot ? &*s_->screenshot : nullptr; }
const Visuals& Context::visuals() const { return s_->visuals; }
void Context::set_visuals(const Visuals& visuals) const {
  // Kept even when there is no ImGui context whose style could be changed.
  s_->visuals = visuals;
  if (ImGui::GetCurrentContext()) apply_visuals(visuals, ImGui::GetStyle(), ImGui::GetFontSize());
}
Memory& Context::memory() const { return s_->memory; }
GlTextures* Context::textures() const { return s_->textures; }
void Context::set_textures(GlTextures* textures) const { s_->textures = textures; }
SecondaryWindows* Context::secondary_windows() const { return s_->secondary_windows; }
void Context::set_secondary_windows(SecondaryWindows* windows) const { s_->secondary_windows = windows; }

void Context::set_waker(std::function<void()> waker) const {
  std::lock_guard lock(s_->mu);
  s_->waker = std::move(waker);
}

void Context::run_frame_start_work() const {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(s_->mu);
    // Swapped out so that the work runs without the lock: a callback may queue more, which then
    // waits for the next call.
    work.swap(s_->work);
  }
  for (auto& w : work) w();
}

void Context::begin_frame(FrameFacts facts) const {
  const double previous = s_->time;
  // Computed before the time and the frame number change. The first frame has no predecessor, so a
  // start at 100.0 gives 0; then 100.016 gives 0.016, and a clock going back gives 0.
  s_->delta = s_->frame == 0 ? 0.0 : std::max(0.0, facts.time - previous);
  s_->time = facts.time;
  ++s_->frame;
  ++s_->pass;
  s_->screenshot = std::move(facts.screenshot);
  s_->viewport = std::move(facts.viewport);
  s_->input = std::move(facts.input);
  // Follows the replaced input, since the flags are matched to its keys by index.
  s_->consumed.assign(s_->input.keys.size(), false);
  s_->causes = std::exchange(s_->staged, {});
  s_->causes_dropped = std::exchange(s_->staged_dropped, 0);
}

void Context::begin_frame(double time, std::optional<RgbaImage> screenshot) const {
  FrameFacts facts;
  facts.time = time;
  facts.screenshot = std::move(screenshot);
  begin_frame(std::move(facts));
}

void Context::close() const {
  std::lock_guard lock(s_->mu);
  // Work still queued at this point is discarded without being run.
  s_->closed = true;
  s_->work.clear();
  s_->commands.clear();
  s_->pending.clear();
  s_->overflow.reset();
}

std::vector<ViewportCommand> Context::take_viewport_commands() const {
  std::lock_guard lock(s_->mu);
  return std::exchange(s_->commands, {});
}

bool Context::take_due_repaints(Clock::time_point now) const {
  std::lock_guard lock(s_->mu);
  bool any = false;
  auto& pending = s_->pending;
  // At 100 ms, with causes due at 50 and 150, the first is staged and erased, the second stays and
  // the result is true.
  for (auto it = pending.begin(); it != pending.end();) {
    if (it->due <= now) {
      any = true;
      if (s_->staged.size() < kMaxRepaintCauses) {
        // The cause may be staged already by an earlier call, as the list grows until
        // begin_frame() takes it.
        if (std::find(s_->staged.begin(), s_->staged.end(), it->cause) == s_->staged.end()) {
          s_->staged.push_back(it->cause);
        }
      } else {
        ++s_->staged_dropped;
      }
      it = pending.erase(it);
    } else {
      ++it;
    }
  }
  if (s_->overflow && *s_->overflow <= now) {
    any = true;
    s_->staged_dropped += s_->overflow_causes;
    s_->overflow.reset();
    s_->overflow_causes = 0;
  }
  return any;
}

std::optional<Context::Clock::time_point> Context::take_repaint_deadline() const {
  std::lock_guard lock(s_->mu);
  auto at = s_->earliest();
  // Forgets the requests and hands back the earliest deadline alone; unlike in
  // take_due_repaints(), their causes are not staged for the next frame.
  s_->pending.clear();
  s_->overflow.reset();
  s_->overflow_causes = 0;
  return at;
}

std::optional<Context::Clock::time_point> Context::repaint_deadline() const {
  std::lock_guard lock(s_->mu);
  return s_->earliest();
}

void Context::set_wheel_line_scroll_speed(float points) const {
  // NaN fails the comparison and becomes 1 as well.
  s_->wheel_speed.store(points >= 1.0f ? points : 1.0f, std::memory_order_relaxed);
}

float Context::wheel_line_scroll_speed() const { return s_->wheel_speed.load(std::memory_order_relaxed); }

Rect Context::window_drag_area() const {
  std::lock_guard lock(s_->mu);
  return s_->drag_area;
}

}  // namespace vessarin::ui
