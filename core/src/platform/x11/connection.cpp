/*
 * Opens X connections and keeps a process-wide, mutex-guarded book of what went wrong on them,
 * keyed by Display pointer. Connection::open installs the shared error handler once and enters the
 * new display in the book. From then on Xlib's callbacks write into that entry, sync_errors and
 * alive read it, and the destructor removes it. The two property readers at the end take a bare
 * Display and leave the book alone.
 */
#include "platform/x11/connection.hpp"

#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "util/env.hpp"

namespace vessarin::platform::x11 {

namespace {

// Protocol errors of our own connections, by display. Xlib's error handler is
// process-wide; ours records errors of the displays listed here and passes
// every other display's errors on to the handler that was there before, so
// the window toolkit's own connection behaves as it always did.
struct ErrorBook {
  std::mutex mu;
  // A key here marks a display as ours; its value stays nullopt until an error is recorded.
  std::unordered_map<Display*, std::optional<int>> first_error;
  std::unordered_map<Display*, bool> broken;
  XErrorHandler previous = nullptr;
};

ErrorBook& book() {
  static ErrorBook* b = new ErrorBook();  // never destroyed: handlers may run late
  return *b;
}

int record_error(Display* dpy, XErrorEvent* event) {
  XErrorHandler previous = nullptr;
  {
    ErrorBook& b = book();
    std::lock_guard lock(b.mu);
    auto it = b.first_error.find(dpy);
    if (it != b.first_error.end()) {
      // The first code wins: if 3 and then 9 arrive before sync_errors is called, 3 is kept and 9
      // dropped.
      if (!it->second) it->second = event->error_code;
      return 0;
    }
    previous = b.previous;
  }
  // Called with the mutex released, so the other handler never runs under our lock.
  return previous != nullptr ? previous(dpy, event) : 0;
}

// Called by Xlib when the connection breaks; returning (instead of exiting,
// Xlib's default) leaves the display unusable but the process alive.
void note_broken(Display* dpy, void*) {
  ErrorBook& b = book();
  std::lock_guard lock(b.mu);
  b.broken[dpy] = true;
}

void install_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    XErrorHandler previous = XSetErrorHandler(record_error);
    ErrorBook& b = book();
    std::lock_guard lock(b.mu);
    // With record_error as its own predecessor, an error on a display not in the book would
    // recurse without end.
    b.previous = previous == record_error ? nullptr : previous;
  });
}

std::string no_x11_text(const std::optional<std::string>& display) {
  if (!display || display->empty()) {
    if (env::non_empty("WAYLAND_DISPLAY"))
      return "desktop control needs an X11 display, but this is a Wayland session without one (DISPLAY is not set); "
             "Wayland-only sessions are not supported — run Vessarin in an X11 session or under Xwayland";
    return "no X display: DISPLAY is not set. Desktop control needs an X11 session (Wayland-only sessions are not "
           "supported)";
  }
  return "cannot open the X display \"" + *display +
         "\". Desktop control needs a running X11 server (Wayland-only sessions are not supported)";
}

}  // namespace

Result<Connection> Connection::open() {
  const std::optional<std::string> name = env::text("DISPLAY");
  if (!name || name->empty()) return Error(ErrorKind::NotFound, no_x11_text(name));
  install_error_handler();
  Display* dpy = XOpenDisplay(name->c_str());
  if (dpy == nullptr) return Error(ErrorKind::NotFound, no_x11_text(name));
  {
    ErrorBook& b = book();
    std::lock_guard lock(b.mu);
    // Until this entry exists, record_error passes the display's errors on to the previous
    // handler.
    b.first_error[dpy] = std::nullopt;
    b.broken[dpy] = false;
  }
  XSetIOErrorExitHandler(dpy, note_broken, nullptr);
  return Connection(dpy);
}

// The book is keyed by the pointer, so a move changes nothing there; the null left behind makes
// the source's destructor a no-op.
Connection::Connection(Connection&& other) noexcept : dpy_(std::exchange(other.dpy_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    this->~Connection();
    dpy_ = std::exchange(other.dpy_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  if (dpy_ == nullptr) return;
  XCloseDisplay(dpy_);
  ErrorBook& b = book();
  std::lock_guard lock(b.mu);
  b.first_error.erase(dpy_);
  b.broken.erase(dpy_);
  dpy_ = nullptr;
}

bool Connection::alive() const {
  ErrorBook& b = book();
  std::lock_guard lock(b.mu);
  auto it = b.broken.find(dpy_);
  return it == b.broken.end() || !it->second;
}

std::optional<int> Connection::sync_errors() {
  // XSync has to run before the lock is taken: it can call record_error on this same thread, which
  // would deadlock on the mutex.
  if (alive()) XSync(dpy_, False);
  ErrorBook& b = book();
  std::lock_guard lock(b.mu);
  auto it = b.first_error.find(dpy_);
  if (it == b.first_error.end()) return std::nullopt;
  std::optional<int> out = it->second;
  it->second.reset();
  // A broken connection with no recorded error still counts as a failure, and since the broken
  // flag is not reset, later calls report one too.
  if (!out && b.broken[dpy_]) out = BadImplementation;
  return out;
}

std::vector<unsigned long> read_long_property(Display* dpy, Window w, Atom property, Atom type) {
  std::vector<unsigned long> out;
  Atom actual_type = 0;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so at most 65536 items come back.
  const int rc = XGetWindowProperty(dpy, w, property, 0, 1 << 16, False, type, &actual_type, &actual_format, &count,
                                    &after, &data);
  if (rc == Success && data != nullptr && actual_format == 32 && actual_type == type) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);  // Xlib widens format 32 to long
    out.assign(values, values + count);
  }
  if (data != nullptr) XFree(data);
  return out;
}

std::string window_title(Display* dpy, Window w) {
  Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom actual_type = 0;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // Here 1 << 14 units of four bytes allow a title of up to 65536 bytes.
  if (XGetWindowProperty(dpy, w, net_wm_name, 0, 1 << 14, False, utf8, &actual_type, &actual_format, &count, &after,
                         &data) == Success &&
      data != nullptr && actual_type == utf8 && actual_format == 8) {
    title.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  if (!title.empty()) return title;

  XTextProperty text{};
  if (XGetWMName(dpy, w, &text) != 0 && text.value != nullptr) {
    char** list = nullptr;
    int n = 0;
    // A positive result is the number of characters that could not be converted, and the list is
    // still usable; only negative results are failures. Those fall back to the property's raw
    // bytes, which need not be UTF-8.
    if (Xutf8TextPropertyToTextList(dpy, &text, &list, &n) >= Success && list != nullptr) {
      if (n > 0 && list[0] != nullptr) title = list[0];
      XFreeStringList(list);
    } else {
      title.assign(reinterpret_cast<const char*>(text.value), text.nitems);
    }
    XFree(text.value);
  }
  return title;
}

}  // namespace vessarin::platform::x11
