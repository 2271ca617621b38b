// Which waiting window events one frame takes. The toolkit reads key, modifier
// and button state once per frame, so two transitions of one key inside a
// frame (a press and its release, a release and the next press) would merge
// into one state and a press would be lost. A fast sender (a script, a remote
// desktop, a keyboard macro, a quick typist's Backspace) delivers exactly
// such bursts. The gate lets at most one transition of each key, of each
// modifier (left and right count as one) and of each pointer button into a
// frame, in arrival order: the first event that would be a second transition
// waits for the next frame, and so does everything after it (typed text
// included), so the order of keys and text is kept. A repeated press is a
// release and a press. The toolkit also reads the modifiers once per frame
// and gives them to every key and click of that frame: the first press (of
// a key or a button) fixes them, and a later modifier change, or a press
// made with other modifiers, waits for the next frame. So Ctrl+A whose
// Control is released just after the A still reaches the frame as Ctrl+A.
// The frame driver asks for the next frame at once while events wait.
#pragma once

#include <SDL2/SDL_events.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vessarin::ui {

class FrameEventGate {
 public:
  enum class Admission : std::uint8_t {
    Take,  // the event goes to the frame being gathered
    Hold,  // it and every later event wait until `next_frame`
    // A repeated press of a key (not a modifier): the key is released in
    // this frame and the press, now an ordinary one, waits for the next. SDL
    // reports a key that a fast sender releases and presses again at the
    // same instant as a repeat, and the toolkit reads a press only from a
    // key that was up in the frame before; so every repeat the system sends
    // counts as one press, at the system's repeat rate.
    ReleaseThenHold,
  };
  // What becomes of `e`; on ReleaseThenHold `e` is made an ordinary press.
  Admission admit(SDL_Event& e);
  // A frame was drawn with what was admitted: every key, modifier and button
  // may change again.
  void next_frame() {
    changed_.clear();
    press_mods_.reset();
  }

  // What a transition is about: a modifier (both sides as one), another key
  // by its scan code, or a pointer button; none for other events and for the
  // repeats of a held modifier.
  static std::optional<std::uint32_t> transition_of(const SDL_Event& e);

 private:
  std::vector<std::uint32_t> changed_;
  // The modifiers (Control, Shift, Alt, Super; either side) the frame's
  // first press was made with, once it has one.
  std::optional<std::uint16_t> press_mods_;
  // The modifiers as the key events let in so far left them.
  std::uint16_t held_mods_ = 0;
};

// SDL's X11 back end reads a key release that the window system follows at
// once (within 2 ms) with a press of the same key as the system's own key
// repeat: it drops the release and reports the press as a repeat. A fast
// sender taps exactly so (a macro, a remote desktop, `xdotool key` of one
// key twice), and the tap is then no press for the window at all. The window
// system's own key messages, read beside SDL's events and in the same order,
// tell the two apart: a real repeat has no release before it (X11 sends
// repeats as presses alone where the server can), a tap does. For such a
// press this gives back the release SDL dropped.
class DroppedReleases {
 public:
  // A window-system message, in the order SDL read it: a key press or
  // release by the system's key code, or none for any other message.
  struct SystemKey {
    unsigned code = 0;
    bool pressed = false;
  };
  void system_message(std::optional<SystemKey> key);
  // For an SDL key event that follows the messages so far: true when a
  // release must be handed over before it, `e` then made an ordinary press.
  bool release_before(SDL_Event& e);
  // The window lost the keyboard: SDL releases every key itself.
  void reset();

 private:
  std::vector<unsigned> released_;  // system key codes released since their last press
  // Whether the press just read followed a release of its key.
  bool press_after_release_ = false;
};

// The modifiers of a key event as the toolkit reads them: Control, Shift,
// Alt and Super, either side standing for both.
std::uint16_t toolkit_mods(std::uint16_t sdl_mods);

}  // namespace vessarin::ui
