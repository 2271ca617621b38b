// One X connection for one desktop operation (internal to platform/x11: it
// pulls in Xlib, whose macros must not leak into the rest of the engine).
//
// Every operation opens its own connection and closes it when done, so
// worker threads never share a Display and nothing stays open between tool
// calls. Protocol errors on our connections are recorded instead of ending
// the process (Xlib's default), and a server that goes away ends only the
// failing call.
#pragma once

#include "util/result.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

// Every X header this folder uses is included above, before Xlib's macros
// that collide with engine names (vessarin::Status) and common words go.
#undef Status
#undef Bool
#undef None
#undef Always

#include <optional>
#include <string>
#include <vector>

namespace vessarin::platform::x11 {

inline constexpr unsigned long kNoWindow = 0L;  // Xlib's None

class Connection {
 public:
  // Opens $DISPLAY. Without one (or on a Wayland-only session) the error says
  // that desktop control needs X11.
  static Result<Connection> open();

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  Display* get() const { return dpy_; }
  Window root() const { return DefaultRootWindow(dpy_); }

  // Waits until the server has processed every request sent so far and
  // returns the first protocol error code recorded since the last call (or
  // nullopt when there was none). Clears the record.
  std::optional<int> sync_errors();
  // False once the server connection has broken.
  bool alive() const;

  Atom atom(const char* name) const { return XInternAtom(dpy_, name, False); }

 private:
  explicit Connection(Display* dpy) : dpy_(dpy) {}
  Display* dpy_ = nullptr;
};

// Reads a 32-bit-format property (CARDINAL, WINDOW, ATOM) as a list.
std::vector<unsigned long> read_long_property(Display* dpy, Window w, Atom property, Atom type);
// A window's title: _NET_WM_NAME (UTF-8), else WM_NAME in any text encoding.
// Empty when it has none.
std::string window_title(Display* dpy, Window w);

}  // namespace vessarin::platform::x11
