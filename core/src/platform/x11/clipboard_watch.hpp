// The CLIPBOARD's text kept at hand for pasting. The owner is another client
// that may answer slowly, so a thread of its own watches for new owners
// (XFixes) and reads each one's text as soon as it takes the clipboard; a
// paste then finds the text here instead of waiting on that client in the
// frame. A paste asked for right after a copy waits for that copy's read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/x11/clipboard.hpp"
#include "util/result.hpp"

namespace vessarin::platform::x11 {

class ClipboardTextWatch {
 public:
  // Starts the watching thread (which opens $DISPLAY itself: this does not
  // wait on the X server). Without X11 or XFixes, text() gives nothing.
  static std::unique_ptr<ClipboardTextWatch> start(SelectionLimits limits = {});
  ~ClipboardTextWatch();
  ClipboardTextWatch(const ClipboardTextWatch&) = delete;
  ClipboardTextWatch& operator=(const ClipboardTextWatch&) = delete;

  // The clipboard's text as UTF-8. Owner changes the server reported until
  // now are taken in first (a round trip to the X server, not to the owner),
  // and a new owner's text read. Waits at most `limit_ms`; empty when the
  // clipboard has no owner, no text, or its new owner did not answer in time.
  // None when nothing is watched (no X11 or no XFixes).
  std::optional<std::string> text(std::int64_t limit_ms);

  // This program takes the clipboard with `text` (called before its window
  // takes it): it is the text from now on, and the owner changes of that
  // window are not read (it answers only when its thread runs, and that may
  // be the thread asking).
  void own_text(std::string text);

  struct State;

 private:
  explicit ClipboardTextWatch(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace vessarin::platform::x11
