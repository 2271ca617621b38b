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
// release and a press. The frame driver asks for
// the next frame at once while events wait.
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
  void next_frame() { changed_.clear(); }

  // What a transition is about: a modifier (both sides as one), another key
  // by its scan code, or a pointer button; none for other events and for the
  // repeats of a held modifier.
  static std::optional<std::uint32_t> transition_of(const SDL_Event& e);

 private:
  std::vector<std::uint32_t> changed_;
};

}  // namespace vessarin::ui
