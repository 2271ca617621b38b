#include "platform/x11/windows.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

#include "platform/x11/unicode.hpp"
#include "platform/x11/window_ops.hpp"

namespace vessarin::platform::x11 {

namespace {

bool has_wm_state(Connection& conn, Window w) {
  Atom wm_state = conn.atom("WM_STATE");
  Atom actual_type = 0;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int rc = XGetWindowProperty(conn.get(), w, wm_state, 0, 0, False, AnyPropertyType, &actual_type,
                                    &actual_format, &count, &after, &data);
  if (data != nullptr) XFree(data);
  return rc == Success && actual_type != 0;
}

std::vector<Window> children_of(Connection& conn, Window w) {
  Window root_ret = 0;
  Window parent = 0;
  Window* kids = nullptr;
  unsigned int n = 0;
  std::vector<Window> out;
  if (XQueryTree(conn.get(), w, &root_ret, &parent, &kids, &n) != 0 && kids != nullptr) out.assign(kids, kids + n);
  if (kids != nullptr) XFree(kids);
  return out;
}

// The application window inside a window manager's frame: the nearest
// descendant carrying WM_STATE; the frame itself when there is none (no
// window manager runs, or the window is not managed).
Window client_of(Connection& conn, Window top) {
  if (has_wm_state(conn, top)) return top;
  std::deque<std::pair<Window, int>> queue;
  for (Window c : children_of(conn, top)) queue.emplace_back(c, 1);
  while (!queue.empty()) {
    auto [w, depth] = queue.front();
    queue.pop_front();
    if (has_wm_state(conn, w)) return w;
    if (depth < 3) {
      for (Window c : children_of(conn, w)) queue.emplace_back(c, depth + 1);
    }
  }
  return top;
}

// Top-level application windows, topmost first.
std::vector<Window> top_level_windows(Connection& conn) {
  std::vector<unsigned long> stacking =
      read_long_property(conn.get(), conn.root(), conn.atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
  std::vector<Window> out;
  if (!stacking.empty()) {
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) out.push_back(static_cast<Window>(*it));
    return out;
  }
  std::vector<Window> kids = children_of(conn, conn.root());  // bottom to top
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) out.push_back(client_of(conn, *it));
  return out;
}

bool is_viewable(Connection& conn, Window w) {
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(conn.get(), w, &attrs) == 0) return false;
  return attrs.map_state == IsViewable;
}

Window top_level_of(Connection& conn, Window w) {
  Window current = w;
  for (int guard = 0; guard < 64; ++guard) {
    Window root_ret = 0;
    Window parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (XQueryTree(conn.get(), current, &root_ret, &parent, &kids, &n) == 0) return current;
    if (kids != nullptr) XFree(kids);
    if (parent == 0 || parent == root_ret) return current;
    current = parent;
  }
  return current;
}

}  // namespace

std::optional<Window> find_window_by_title(Connection& conn, std::string_view needle) {
  const std::string lowered = lower_unicode(needle);
  for (Window w : top_level_windows(conn)) {
    if (!is_viewable(conn, w)) continue;
    const std::string title = window_title(conn.get(), w);
    if (title.empty()) continue;
    if (lower_unicode(title).find(lowered) != std::string::npos) {
      conn.sync_errors();  // windows that vanished meanwhile are not errors
      return w;
    }
  }
  // Windows the window manager does not manage (override-redirect, such as
  // the control overlay's cursor badge) are only among the root's children.
  std::vector<Window> kids = children_of(conn, conn.root());
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(conn.get(), *it, &attrs) == 0 || !attrs.override_redirect) continue;
    if (attrs.map_state != IsViewable) continue;
    const std::string title = window_title(conn.get(), *it);
    if (!title.empty() && lower_unicode(title).find(lowered) != std::string::npos) {
      conn.sync_errors();
      return *it;
    }
  }
  conn.sync_errors();
  return std::nullopt;
}

Result<ScreenRect> window_rect(Connection& conn, Window window) {
  XWindowAttributes attrs{};
  if (window == kNoWindow || XGetWindowAttributes(conn.get(), window, &attrs) == 0) {
    conn.sync_errors();
    return Error("XGetWindowAttributes failed");
  }
  int rx = 0;
  int ry = 0;
  Window child = 0;
  if (XTranslateCoordinates(conn.get(), window, conn.root(), 0, 0, &rx, &ry, &child) == 0) {
    conn.sync_errors();
    return Error("XGetWindowAttributes failed");
  }
  std::int64_t left = rx - attrs.border_width;
  std::int64_t top = ry - attrs.border_width;
  std::int64_t width = static_cast<std::int64_t>(attrs.width) + 2 * attrs.border_width;
  std::int64_t height = static_cast<std::int64_t>(attrs.height) + 2 * attrs.border_width;
  // The decorations a window manager draws around the window belong to its
  // outer rectangle, as the operator sees it.
  std::vector<unsigned long> frame =
      read_long_property(conn.get(), window, conn.atom("_NET_FRAME_EXTENTS"), XA_CARDINAL);
  if (frame.size() == 4) {
    left -= static_cast<std::int64_t>(frame[0]);
    top -= static_cast<std::int64_t>(frame[2]);
    width += static_cast<std::int64_t>(frame[0] + frame[1]);
    height += static_cast<std::int64_t>(frame[2] + frame[3]);
  }
  conn.sync_errors();
  auto to32 = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return ScreenRect{to32(left), to32(top), to32(std::max<std::int64_t>(width, 0)),
                    to32(std::max<std::int64_t>(height, 0))};
}

std::optional<Window> foreground_window(Connection& conn) {
  std::vector<unsigned long> active =
      read_long_property(conn.get(), conn.root(), conn.atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
  if (!active.empty() && active[0] != 0) {
    conn.sync_errors();
    return static_cast<Window>(active[0]);
  }
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(conn.get(), &focus, &revert);
  // None (0) and PointerRoot (1): no window holds the focus.
  if (focus == 0 || focus == PointerRoot || focus == conn.root()) {
    conn.sync_errors();
    return std::nullopt;
  }
  Window top = client_of(conn, top_level_of(conn, focus));
  if (conn.sync_errors()) return std::nullopt;
  return top;
}

OverlaysHidden::OverlaysHidden(Connection& conn) : conn_(conn) {
  for (std::string_view title : {kControlOverlayTitle, kCursorBadgeTitle}) {
    std::optional<Window> w = find_window_by_title(conn_, title);
    if (w && window_rect(conn_, *w)) hidden_.push_back(*w);
  }
  if (hidden_.empty()) return;
  for (Window w : hidden_) XUnmapWindow(conn_.get(), w);
  conn_.sync_errors();
  std::this_thread::sleep_for(std::chrono::milliseconds(kOverlaySettleMs));
}

OverlaysHidden::~OverlaysHidden() {
  if (hidden_.empty()) return;
  // A user time of 0 asks the window manager not to focus a window it maps.
  Atom user_time = conn_.atom("_NET_WM_USER_TIME");
  for (Window w : hidden_) {
    unsigned long zero = 0;
    XChangeProperty(conn_.get(), w, user_time, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&zero), 1);
    XMapWindow(conn_.get(), w);
  }
  conn_.sync_errors();
}

Result<std::optional<WindowId>> find_window_by_title(std::string_view needle) {
  auto conn = Connection::open();
  if (!conn) return conn.error();
  std::optional<Window> w = find_window_by_title(*conn, needle);
  if (!w) return std::optional<WindowId>{};
  return std::optional<WindowId>{static_cast<WindowId>(*w)};
}

Result<ScreenRect> window_rect(WindowId window) {
  auto conn = Connection::open();
  if (!conn) return conn.error();
  return window_rect(*conn, static_cast<Window>(window));
}

Result<std::optional<WindowId>> foreground_window() {
  auto conn = Connection::open();
  if (!conn) return conn.error();
  std::optional<Window> w = foreground_window(*conn);
  if (!w) return std::optional<WindowId>{};
  return std::optional<WindowId>{static_cast<WindowId>(*w)};
}

Status move_window_on_top(WindowId window, std::int32_t x, std::int32_t y) {
  auto conn = Connection::open();
  if (!conn) return conn.error();
  const Window w = static_cast<Window>(window);
  XMoveWindow(conn->get(), w, x, y);
  XRaiseWindow(conn->get(), w);
  XMapWindow(conn->get(), w);
  if (conn->sync_errors()) return Error("the window could not be moved (it may have closed)");
  return {};
}

}  // namespace vessarin::platform::x11
