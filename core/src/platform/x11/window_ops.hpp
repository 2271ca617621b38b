// The window operations on an open connection (internal to platform/x11), so
// one desktop operation can do several of them over a single connection.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/x11/connection.hpp"
#include "platform/x11/types.hpp"

namespace vessarin::platform::x11 {

std::optional<Window> find_window_by_title(Connection& conn, std::string_view needle);
Result<ScreenRect> window_rect(Connection& conn, Window window);
std::optional<Window> foreground_window(Connection& conn);

// Hides the app's overlay windows for the length of a capture and shows them
// again (mapped without being activated) when it goes out of scope, whatever
// the capture's outcome.
class OverlaysHidden {
 public:
  explicit OverlaysHidden(Connection& conn);
  ~OverlaysHidden();
  OverlaysHidden(const OverlaysHidden&) = delete;
  OverlaysHidden& operator=(const OverlaysHidden&) = delete;

 private:
  Connection& conn_;
  std::vector<Window> hidden_;
};

// Pause after hiding the overlays, so the screen is redrawn without them.
inline constexpr int kOverlaySettleMs = 80;

}  // namespace vessarin::platform::x11
