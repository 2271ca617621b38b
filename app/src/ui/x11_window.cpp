// Kept apart from the frame loop: the X11 headers define macros (Status,
// None, Bool) that clash with our own names.
#include "ui/x11_window.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace vessarin::ui {

// Picks raw X11 key presses and releases out of SDL's event stream; anything else gives nullopt.
// The event type is tested first because the syswm part of the SDL_Event union has meaning for
// that type alone. The code passed on is the X server's keycode, not an SDL scancode.
std::optional<DroppedReleases::SystemKey> x11_key_message(const SDL_Event& e) {
  if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return std::nullopt;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  if (x.type != KeyPress && x.type != KeyRelease) return std::nullopt;
  return DroppedReleases::SystemKey{x.xkey.keycode, x.type == KeyPress};
}

// Hands an interactive move or resize to the window manager. `direction` goes into the message
// unchanged, so callers use the numbering of _NET_WM_MOVERESIZE.
bool x11_begin_move_resize(SDL_Window* window, int direction) {
  SDL_SysWMinfo info;
  // SDL checks this version before filling the struct, so it has to be set before the query.
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  const ::Window xwindow = info.info.x11.window;
  const ::Window root = DefaultRootWindow(display);
  ::Window root_ret = 0, child_ret = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned mask = 0;
  // The message needs the pointer in root coordinates. The query fails when the pointer is on
  // another screen, and returning here leaves the grab untouched.
  if (!XQueryPointer(display, root, &root_ret, &child_ret, &root_x, &root_y, &win_x, &win_y, &mask)) return false;

  // The press that started the drag holds an implicit grab; the window
  // manager takes the pointer over only once it is released.
  XUngrabPointer(display, CurrentTime);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xwindow;
  ev.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = root_x;
  ev.xclient.data.l[1] = root_y;
  ev.xclient.data.l[2] = direction;
  ev.xclient.data.l[3] = Button1;
  ev.xclient.data.l[4] = 1;  // a normal application
  const int sent = XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(display);
  // True means the request was sent, not that the window manager acted on it.
  return sent != 0;
}

namespace {

// The two outputs are meant for use only when this returns true.
bool x11_of(SDL_Window* window, Display*& display, ::Window& xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return display != nullptr && xwindow != 0;
}

}  // namespace

// Meant to run before the window is first shown. PropModeReplace discards any _NET_WM_STATE list
// set earlier.
bool x11_prepare_secondary(SDL_Window* window, bool click_through) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!x11_of(window, display, xwindow)) return false;
  // Read by the window manager when the window is mapped.
  const Atom states[] = {XInternAtom(display, "_NET_WM_STATE_ABOVE", False),
                         XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                         XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False)};
  XChangeProperty(display, xwindow, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(states), 3);
  // Starts from the window's existing hints, so setting the input hint does not lose the others;
  // null means there were none, and the zeroed local takes their place.
  XWMHints* hints = XGetWMHints(display, xwindow);
  XWMHints fresh{};
  XWMHints* h = hints ? hints : &fresh;
  h->flags |= InputHint;
  h->input = False;
  XSetWMHints(display, xwindow, h);
  // Xlib allocated `hints`, while `fresh` lives on the stack and must not be freed.
  if (hints) XFree(hints);
  // No activation when it first shows.
  const long zero = 0;
  // Xlib reads format 32 data as an array of long, even where long has 64 bits, so `zero` has to
  // be a long.
  XChangeProperty(display, xwindow, XInternAtom(display, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&zero), 1);
  if (click_through) {
    int event_base = 0, error_base = 0;
    if (XShapeQueryExtension(display, &event_base, &error_base)) {
      // Zero rectangles set an empty input region: the window is still drawn, but clicks go to
      // whatever lies beneath. Without the shape extension this step is skipped and the function
      // still returns true.
      XShapeCombineRectangles(display, xwindow, ShapeInput, 0, 0, nullptr, 0, ShapeSet, YXBanded);
    }
  }
  XFlush(display);
  return true;
}

// Gives root window coordinates, wherever the pointer is on that screen; `window` serves to reach
// the display.
std::optional<std::pair<int, int>> x11_pointer_position(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!x11_of(window, display, xwindow)) return std::nullopt;
  ::Window root_ret = 0, child_ret = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned mask = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root_ret, &child_ret, &root_x, &root_y, &win_x, &win_y,
                     &mask)) {
    return std::nullopt;
  }
  return std::make_pair(root_x, root_y);
}

void x11_raise_without_focus(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!x11_of(window, display, xwindow)) return;
  // Changes the stacking order and makes no focus request.
  XRaiseWindow(display, xwindow);
  XFlush(display);
}

}  // namespace vessarin::ui
