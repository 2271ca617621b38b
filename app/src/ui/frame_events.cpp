/*
 * Decides which SDL events the current frame takes, and spots presses whose release SDL dropped.
 * FrameEventGate maps an event to a number and checks it against what the frame has already
 * changed. A Hold leaves the gate's state untouched, so the caller keeps that event and all later
 * ones and offers them again after next_frame. DroppedReleases works apart from the gate:
 * system_message sets a flag that the next SDL key event uses up.
 */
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
      // A held modifier's repeat changes no state, so admit takes it without recording it.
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

// Widens either side to the full mask (left Control 0x40 becomes 0xC0) and drops lock bits such as
// Caps Lock, which would otherwise make equal presses differ.
std::uint16_t toolkit_mods(std::uint16_t sdl_mods) {
  std::uint16_t out = 0;
  if (sdl_mods & KMOD_CTRL) out |= KMOD_CTRL;
  if (sdl_mods & KMOD_SHIFT) out |= KMOD_SHIFT;
  if (sdl_mods & KMOD_ALT) out |= KMOD_ALT;
  if (sdl_mods & KMOD_GUI) out |= KMOD_GUI;
  return out;
}

FrameEventGate::Admission FrameEventGate::admit(SDL_Event& e) {
  const std::optional<std::uint32_t> t = transition_of(e);
  if (!t) return Admission::Take;
  if (std::find(changed_.begin(), changed_.end(), *t) != changed_.end()) return Admission::Hold;
  // The frame's modifiers are those of its first press.
  if (is_modifier(*t)) {
    if (press_mods_) return Admission::Hold;
  } else if (e.type == SDL_KEYDOWN) {
    const std::uint16_t mods = toolkit_mods(e.key.keysym.mod);
    if (press_mods_ && *press_mods_ != mods) return Admission::Hold;
    press_mods_ = mods;
  } else if (e.type == SDL_MOUSEBUTTONDOWN && !press_mods_) {
    // A click carries no modifiers of its own: those held when it came.
    press_mods_ = held_mods_;
  }
  // Outlives next_frame, because a click in a later frame reads its modifiers from here.
  if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) held_mods_ = toolkit_mods(e.key.keysym.mod);
  changed_.push_back(*t);
  if (e.type == SDL_KEYDOWN && e.key.repeat) {
    // Without this, the press offered again next frame would be split once more and never taken.
    e.key.repeat = 0;
    return Admission::ReleaseThenHold;
  }
  return Admission::Take;
}

void DroppedReleases::system_message(std::optional<SystemKey> key) {
  press_after_release_ = false;
  if (!key) return;
  const auto at = std::find(released_.begin(), released_.end(), key->code);
  if (!key->pressed) {
    if (at == released_.end()) released_.push_back(key->code);
    return;
  }
  // Release 38 then press 38 sets this; another press of 38 with no release between clears it.
  press_after_release_ = at != released_.end();
  if (at != released_.end()) released_.erase(at);
}

bool DroppedReleases::release_before(SDL_Event& e) {
  if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return false;
  const bool restore = e.type == SDL_KEYDOWN && e.key.repeat && press_after_release_;
  press_after_release_ = false;
  if (restore) e.key.repeat = 0;
  return restore;
}

void DroppedReleases::reset() {
  released_.clear();
  press_after_release_ = false;
}

}  // namespace vessarin::ui
