// Kept apart from the frame loop: the X11 headers define macros (Status,
// None, Bool) that clash with our own names.
#include "ui/x11_window.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace vessarin::ui {

std::optional<DroppedReleases::SystemKey> x11_key_message(const SDL_Event& e) {
  if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return std::nullopt;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  if (x.type != KeyPress && x.type != KeyRelease) return std::nullopt;
  return DroppedReleases::SystemKey{x.xkey.keycode, x.type == KeyPress};
}

bool x11_begin_move_resize(SDL_Window* window, int direction) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  const ::Window xwindow = info.info.x11.window;
  const ::Window root = DefaultRootWindow(display);
  ::Window root_ret = 0, child_ret = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned mask = 0;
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
  return sent != 0;
}

}  // namespace vessarin::ui
