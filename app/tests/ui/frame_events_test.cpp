// How a burst of window events is shared out over frames: at most one
// transition of each key, modifier and pointer button per frame, in arrival
// order, everything after a held event held with it.
#include "ui/frame_events.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vessarin::ui {
namespace {

// The event starts zeroed, so a key made here carries no modifiers until with_mods sets them. A
// plain up() of a modifier therefore reads as SDL would report it with no modifier left held.
SDL_Event key(Uint32 type, SDL_Scancode code, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.scancode = code;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}
SDL_Event down(SDL_Scancode code) { return key(SDL_KEYDOWN, code); }
SDL_Event up(SDL_Scancode code) { return key(SDL_KEYUP, code); }
// A key event with the modifiers SDL gives it (its state just after it).
SDL_Event with_mods(SDL_Event e, Uint16 mods) {
  // SDL's state already includes the key itself, so a press of left Control carries KMOD_LCTRL,
  // while its release no longer does.
  e.key.keysym.mod = mods;
  return e;
}
// An SDL button event has no modifier field, so a click's modifiers have to be known from the key
// events that came before it.
SDL_Event button(Uint32 type, Uint8 b) {
  SDL_Event e{};
  e.type = type;
  e.button.button = b;
  return e;
}
// snprintf cuts the text to the event's fixed array and always ends it with a zero, so keep test
// strings short.
SDL_Event text(const char* t) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "%s", t);
  return e;
}

// The notation of the expected frames: "+A" is a first press, "rA" a press flagged as a repeat,
// "-A" a release, "+b1" a button, and typed text stands in quotes. The repeat flag is read for
// presses alone, so a release made by copying a repeat still prints as "-A".
std::string name(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN: return std::string(e.key.repeat ? "r" : "+") + SDL_GetScancodeName(e.key.keysym.scancode);
    case SDL_KEYUP: return std::string("-") + SDL_GetScancodeName(e.key.keysym.scancode);
    case SDL_MOUSEBUTTONDOWN: return "+b" + std::to_string(e.button.button);
    case SDL_MOUSEBUTTONUP: return "-b" + std::to_string(e.button.button);
    case SDL_TEXTINPUT: return std::string("'") + e.text.text + "'";
    default: return "?";
  }
}

// The frames a burst arriving at once is drawn in, as the window driver
// shares it out: each frame takes events from the front until the gate holds
// one.
std::vector<std::string> frames_of(std::vector<SDL_Event> burst) {
  // One gate serves the whole burst, so what it learns of the keys in one frame carries over into
  // the next.
  FrameEventGate gate;
  std::vector<std::string> frames;
  std::size_t at = 0;
  while (at < burst.size()) {
    std::string frame;
    while (at < burst.size()) {
      // The gate gets the stored event itself, not a copy. A held Delete's repeat is expected as
      // "+Delete" and not "rDelete", and nothing in this function clears the repeat flag, so that
      // change has to come from admit through its argument. The burst is taken by value, which
      // keeps the case table untouched.
      const FrameEventGate::Admission a = gate.admit(burst[at]);
      // The gate asks for a release the burst doesn't contain. It is made from a copy, and `at`
      // stays where it is, so the repeat is offered again in the next frame. A press, two repeats
      // and a release, four events, thus become six frames: +, -, +, -, +, -.
      if (a == FrameEventGate::Admission::ReleaseThenHold) {
        SDL_Event release = burst[at];
        release.type = SDL_KEYUP;
        frame += (frame.empty() ? "" : " ") + name(release);
      }
      // Whatever the reason for holding, the frame ends here and the held event stays at the
      // front. Skipping it to look for a later event that fits would break arrival order.
      if (a != FrameEventGate::Admission::Take) break;
      frame += (frame.empty() ? "" : " ") + name(burst[at++]);
    }
    // An empty frame means the gate refused its first event, so `at` would not advance and the
    // outer loop would never end. The failure is recorded and the loop left. A frame holding just
    // an inserted release is not empty and counts as progress.
    if (frame.empty()) ADD_FAILURE() << "a frame took nothing";
    if (frame.empty()) break;
    frames.push_back(frame);
    // Forgets which transitions this frame has used. Without it the event held above would be
    // refused again at once.
    gate.next_frame();
  }
  return frames;
}

// In the typed text case, the first frame takes A's press and "a", and A's release is its second
// transition, so it waits. The second frame takes that release and Backspace, then stops at the
// next press of A, because A has already changed in it. The text and release behind that press
// wait too, although the text alone would fit. That gives "+A 'a'", "-A +Backspace", "+A 'a'",
// "-A".
TEST(FrameEventGate, OneTransitionOfEachKeyModifierAndButtonPerFrame) {
  using V = std::vector<std::string>;
  const struct {
    const char* what;
    std::vector<SDL_Event> burst;
    V frames;
  } cases[] = {
      {"Control, Return pressed and released, Control released",
       {down(SDL_SCANCODE_LCTRL), down(SDL_SCANCODE_RETURN), up(SDL_SCANCODE_RETURN), up(SDL_SCANCODE_LCTRL)},
       V{"+Left Ctrl +Return", "-Return -Left Ctrl"}},
      {"two Backspaces",
       {down(SDL_SCANCODE_BACKSPACE), up(SDL_SCANCODE_BACKSPACE), down(SDL_SCANCODE_BACKSPACE),
        up(SDL_SCANCODE_BACKSPACE)},
       V{"+Backspace", "-Backspace", "+Backspace", "-Backspace"}},
      {"typed text keeps its place between the keys",
       {down(SDL_SCANCODE_A), text("a"), up(SDL_SCANCODE_A), down(SDL_SCANCODE_BACKSPACE), down(SDL_SCANCODE_A),
        text("a"), up(SDL_SCANCODE_A)},
       V{"+A 'a'", "-A +Backspace", "+A 'a'", "-A"}},
      {"left and right Control are one modifier",
       {down(SDL_SCANCODE_LCTRL), up(SDL_SCANCODE_LCTRL), down(SDL_SCANCODE_RCTRL)},
       V{"+Left Ctrl", "-Left Ctrl", "+Right Ctrl"}},
      {"different keys share a frame",
       {down(SDL_SCANCODE_LSHIFT), down(SDL_SCANCODE_A), down(SDL_SCANCODE_B), up(SDL_SCANCODE_LSHIFT)},
       V{"+Left Shift +A +B", "-Left Shift"}},
      {"each repeat of a held key is a release and a press",
       {down(SDL_SCANCODE_DELETE), key(SDL_KEYDOWN, SDL_SCANCODE_DELETE, true),
        key(SDL_KEYDOWN, SDL_SCANCODE_DELETE, true), up(SDL_SCANCODE_DELETE)},
       V{"+Delete", "-Delete", "+Delete", "-Delete", "+Delete", "-Delete"}},
      {"two Backspaces as SDL reports a burst: the second press a repeat, the first release gone",
       {down(SDL_SCANCODE_BACKSPACE), key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, true), up(SDL_SCANCODE_BACKSPACE)},
       V{"+Backspace", "-Backspace", "+Backspace", "-Backspace"}},
      {"a held modifier's repeats are no transitions",
       {down(SDL_SCANCODE_LSHIFT), key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, true), down(SDL_SCANCODE_A)},
       V{"+Left Shift rLeft Shift +A"}},
      {"a double click",
       {button(SDL_MOUSEBUTTONDOWN, 1), button(SDL_MOUSEBUTTONUP, 1), button(SDL_MOUSEBUTTONDOWN, 1),
        button(SDL_MOUSEBUTTONUP, 1)},
       V{"+b1", "-b1", "+b1", "-b1"}},
      {"buttons and keys apart",
       {button(SDL_MOUSEBUTTONDOWN, 1), down(SDL_SCANCODE_A), button(SDL_MOUSEBUTTONDOWN, 3),
        button(SDL_MOUSEBUTTONUP, 1)},
       V{"+b1 +A +b3", "-b1"}},
  };
  // EXPECT rather than ASSERT, so one failing burst doesn't hide the results of the rest; the
  // case's description tells them apart.
  for (const auto& c : cases) EXPECT_EQ(frames_of(c.burst), c.frames) << c.what;
}

// The toolkit gives a frame's modifiers to every key and click in it: a
// modifier that changes after the frame's first press waits for the next
// frame, and so does a press made with other modifiers.
TEST(FrameEventGate, AFramesModifiersAreThoseOfItsFirstPress) {
  using V = std::vector<std::string>;
  // The press carries its own modifier bit and the release below carries none, which is how the
  // gate sees Control begin and end.
  const SDL_Event ctrl_down = with_mods(down(SDL_SCANCODE_LCTRL), KMOD_LCTRL);
  const SDL_Event ctrl_up = up(SDL_SCANCODE_LCTRL);
  // With A pressed while Control is held, Control's release would strip the modifier from A, so it
  // waits and the frames are "+A" and "-Left Ctrl -A". Modifier changes before the first press are
  // free to share its frame, as in "+Left Ctrl +S". In a frame without a press, several modifiers
  // may change together: "-Left Shift -Left Ctrl -P".
  const struct {
    const char* what;
    std::vector<SDL_Event> burst;
    V frames;
  } cases[] = {
      {"Control already held, A pressed, Control released, A released",
       {with_mods(down(SDL_SCANCODE_A), KMOD_LCTRL), ctrl_up, up(SDL_SCANCODE_A)},
       V{"+A", "-Left Ctrl -A"}},
      {"Control and Shift released after P",
       {with_mods(down(SDL_SCANCODE_P), KMOD_LCTRL | KMOD_LSHIFT), with_mods(up(SDL_SCANCODE_LSHIFT), KMOD_LCTRL),
        ctrl_up, up(SDL_SCANCODE_P)},
       V{"+P", "-Left Shift -Left Ctrl -P"}},
      {"a modifier pressed before the frame's first press shares its frame",
       {ctrl_down, with_mods(down(SDL_SCANCODE_S), KMOD_LCTRL), ctrl_up, up(SDL_SCANCODE_S)},
       V{"+Left Ctrl +S", "-Left Ctrl -S"}},
      {"a press with other modifiers than the first one's",
       {down(SDL_SCANCODE_A), with_mods(down(SDL_SCANCODE_B), KMOD_RCTRL), up(SDL_SCANCODE_A)},
       V{"+A", "+B -A"}},
      {"the lock keys are no modifiers of the toolkit's",
       {down(SDL_SCANCODE_A), with_mods(down(SDL_SCANCODE_B), KMOD_NUM | KMOD_CAPS)},
       V{"+A +B"}},
      {"Control released after a click",
       {with_mods(down(SDL_SCANCODE_LCTRL), KMOD_LCTRL), button(SDL_MOUSEBUTTONDOWN, 1), ctrl_up,
        button(SDL_MOUSEBUTTONUP, 1)},
       V{"+Left Ctrl +b1", "-Left Ctrl -b1"}},
      {"releases fix no modifiers",
       {up(SDL_SCANCODE_A), ctrl_down, with_mods(down(SDL_SCANCODE_B), KMOD_LCTRL)},
       V{"-A +Left Ctrl +B"}},
  };
  for (const auto& c : cases) EXPECT_EQ(frames_of(c.burst), c.frames) << c.what;
}

// What DroppedReleases makes of what SDL hands over, the window system's
// messages (a key's or, empty, another) among its events: the names of the
// events handed on.
using Read = std::variant<std::optional<DroppedReleases::SystemKey>, SDL_Event>;
// Messages and events must be fed in the order they were read, since the answer for an event
// depends on the messages noted before it.
std::vector<std::string> mended(const std::vector<Read>& read) {
  DroppedReleases releases;
  std::vector<std::string> out;
  for (const Read& r : read) {
    // The test is for which alternative the variant holds, not for whether the optional has a
    // value. An empty optional is passed on as well, because a message about no key still counts.
    if (const auto* message = std::get_if<0>(&r)) {
      releases.system_message(*message);
      continue;
    }
    // A copy, as `read` is const and release_before may change the event. Where a release is
    // inserted, the repeat after it is expected as "+Backspace", so the repeat flag has to be
    // cleared in `e` before it is named below.
    SDL_Event e = std::get<1>(r);
    // The missing release goes out before the press, so the reader sees the key go up and then
    // down again.
    if (releases.release_before(e)) {
      SDL_Event release = e;
      release.type = SDL_KEYUP;
      out.push_back(name(release));
    }
    out.push_back(name(e));
  }
  return out;
}

// SDL flags a press as a repeat whenever it believes the key is still down, so a quick tap and a
// held key look alike in its events. The messages tell them apart: press, release, press is a new
// tap and gets a release put before it, while press, press is a real repeat and passes unchanged.
TEST(DroppedReleases, ATapAfterAReleaseIsAPressAndARealRepeatStaysOne) {
  using V = std::vector<std::string>;
  using K = DroppedReleases::SystemKey;
  const Read bs = down(SDL_SCANCODE_BACKSPACE);
  const Read bs_repeat = key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, true);
  const Read bs_up = up(SDL_SCANCODE_BACKSPACE);
  // Press and release share one key code so that they can be paired; the 38 used in the table is a
  // different key, whose release must not count for this one.
  const Read press = std::optional<K>(K{22, true}), release = std::optional<K>(K{22, false});
  // Stands for a message that concerns no key. When it comes between a press message and its
  // repeat event, the repeat is expected to pass unmended, even though a release was seen earlier.
  const Read other = std::optional<K>();
  const struct {
    const char* what;
    std::vector<Read> read;
    V handed;
  } cases[] = {
      {"three taps at once: SDL dropped the first two releases",
       {press, bs, release, press, bs_repeat, release, press, bs_repeat, release, bs_up},
       V{"+Backspace", "-Backspace", "+Backspace", "-Backspace", "+Backspace", "-Backspace"}},
      {"a held key's repeats come as presses alone",
       {press, bs, press, bs_repeat, press, bs_repeat, release, bs_up},
       V{"+Backspace", "rBackspace", "rBackspace", "-Backspace"}},
      {"a release SDL kept",
       {press, bs, release, bs_up, press, bs},
       V{"+Backspace", "-Backspace", "+Backspace"}},
      {"another key's release is not this key's",
       {press, bs, std::optional<K>(K{38, false}), up(SDL_SCANCODE_A), press, bs_repeat},
       V{"+Backspace", "-A", "rBackspace"}},
      {"a repeat read after another message than its press",
       {press, bs, release, press, other, bs_repeat},
       V{"+Backspace", "rBackspace"}},
  };
  for (const auto& c : cases) EXPECT_EQ(mended(c.read), c.handed) << c.what;
}

}  // namespace
}  // namespace vessarin::ui
