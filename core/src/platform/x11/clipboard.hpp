// Reading the CLIPBOARD selection from its X11 owner: the offered TARGETS
// and one target's bytes, on a connection and hidden window of the reader's
// own, large data through the INCR protocol. The owner is another client that
// may answer slowly or never, so every request waits at most until a deadline
// read from the given clock, and no transfer grows past a byte cap. Blocking:
// run it off the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::platform::x11 {

struct SelectionLimits {
  std::uint64_t max_bytes = 256ULL * 1024 * 1024;
  // How long one request (and each INCR chunk) may take to answer.
  std::int64_t request_timeout_ms = 3000;
};

class ClipboardReader {
 public:
  // Opens $DISPLAY and makes the hidden window; fails without X11.
  static Result<ClipboardReader> open(const Clock& clock, SelectionLimits limits = {});

  ClipboardReader(ClipboardReader&&) noexcept;
  ClipboardReader& operator=(ClipboardReader&&) noexcept;
  ~ClipboardReader();

  // The target names the owner offers; empty when the clipboard has no owner.
  Result<std::vector<std::string>> targets();
  // The bytes of one target; fails when it is refused, too large, or not
  // answered before the deadline.
  Result<std::string> read(const std::string& target);

 private:
  struct State;
  explicit ClipboardReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vessarin::platform::x11
