#include "ui/frame_events.hpp"

#include <algorithm>

namespace vessarin::ui {

namespace {

// Distinct ranges, so a key, a modifier and a button never share a value.
constexpr std::uint32_t kModifierBase = 0x1000;
constexpr std::uint32_t kButtonBase = 0x2000;

std::uint32_t key_transition(SDL_Scancode key) {
  switch (key) {
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return kModifierBase + 0;
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return kModifierBase + 1;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return kModifierBase + 2;
    case SDL_SCANCODE_LGUI: case SDL_SCANCODE_RGUI: return kModifierBase + 3;
    default: return static_cast<std::uint32_t>(key);
  }
}

bool is_modifier(std::uint32_t transition) { return transition >= kModifierBase && transition < kButtonBase; }

}  // namespace

std::optional<std::uint32_t> FrameEventGate::transition_of(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN: {
      const std::uint32_t t = key_transition(e.key.keysym.scancode);
      if (e.key.repeat && is_modifier(t)) return std::nullopt;
      return t;
    }
    case SDL_KEYUP:
      return key_transition(e.key.keysym.scancode);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return kButtonBase + e.button.button;
    default:
      return std::nullopt;
  }
}

FrameEventGate::Admission FrameEventGate::admit(SDL_Event& e) {
  const std::optional<std::uint32_t> t = transition_of(e);
  if (!t) return Admission::Take;
  if (std::find(changed_.begin(), changed_.end(), *t) != changed_.end()) return Admission::Hold;
  changed_.push_back(*t);
  if (e.type == SDL_KEYDOWN && e.key.repeat) {
    e.key.repeat = 0;
    return Admission::ReleaseThenHold;
  }
  return Admission::Take;
}

}  // namespace vessarin::ui
