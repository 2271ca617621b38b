// A drag source as a file manager is one: an X client of the test that owns
// the drag selection, sends the enter, position and drop messages to a
// window and answers the selection as a text/uri-list of files, so a window
// test drops files on the real window. Include it last: Xlib's macros
// (Status, None, Bool) must not reach the headers above it, and a test that
// includes it stays out of the unity batches.
#pragma once

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vessarin::app::testing {

class XdndSource {
 public:
  explicit XdndSource(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (!d_) return;
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    for (const char* name : {"XdndAware", "XdndSelection", "XdndEnter", "XdndPosition", "XdndStatus", "XdndDrop",
                             "XdndFinished", "XdndLeave", "XdndActionCopy", "text/uri-list", "TARGETS"}) {
      atoms_.push_back(XInternAtom(d_, name, False));
    }
  }
  ~XdndSource() {
    if (!d_) return;
    XDestroyWindow(d_, window_);
    XCloseDisplay(d_);
  }
  XdndSource(const XdndSource&) = delete;
  XdndSource& operator=(const XdndSource&) = delete;

  bool ok() const { return d_ != nullptr; }

  // Drags `files` over `target` (a top-level window that takes drops) to the
  // root point (x, y) and drops them there; true once the window said it
  // accepts the drop and, having read the list, that it has finished.
  bool drop(unsigned long target, int x, int y, const std::vector<std::filesystem::path>& files,
            std::chrono::seconds limit = std::chrono::seconds(20)) {
    if (!d_) return false;
    list_.clear();
    for (const auto& f : files) list_ += "file://" + f.string() + "\r\n";
    XSetSelectionOwner(d_, atom(kSelection), window_, CurrentTime);
    if (XGetSelectionOwner(d_, atom(kSelection)) != window_) return false;
    const auto until = std::chrono::steady_clock::now() + limit;
    send(target, kEnter, {static_cast<long>(window_), 5L << 24, static_cast<long>(atom(kUriList)), 0, 0});
    send(target, kPosition, {static_cast<long>(window_), 0, static_cast<long>(x) << 16 | y, CurrentTime,
                             static_cast<long>(atom(kCopy))});
    if (!wait_for(kStatus, until) || !(last_.xclient.data.l[1] & 1)) {
      send(target, kLeave, {static_cast<long>(window_), 0, 0, 0, 0});
      XFlush(d_);
      return false;
    }
    send(target, kDrop, {static_cast<long>(window_), 0, CurrentTime, 0, 0});
    return wait_for(kFinished, until);
  }

 private:
  enum Name { kAware, kSelection, kEnter, kPosition, kStatus, kDrop, kFinished, kLeave, kCopy, kUriList, kTargets };
  Atom atom(Name n) const { return atoms_[static_cast<std::size_t>(n)]; }

  void send(unsigned long target, Name type, std::vector<long> l) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d_;
    e.xclient.window = target;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    for (std::size_t i = 0; i < 5; ++i) e.xclient.data.l[i] = l[i];
    XSendEvent(d_, target, False, NoEventMask, &e);
    XFlush(d_);
  }

  // Serves selection requests until a client message of `type` arrives.
  bool wait_for(Name type, std::chrono::steady_clock::time_point until) {
    while (std::chrono::steady_clock::now() < until) {
      while (XPending(d_) > 0) {
        XNextEvent(d_, &last_);
        if (last_.type == SelectionRequest) answer(last_.xselectionrequest);
        if (last_.type == ClientMessage && last_.xclient.message_type == atom(type)) return true;
      }
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      (void)::poll(&p, 1, 50);
    }
    return false;
  }

  void answer(const XSelectionRequestEvent& r) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = r.display;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = r.property == None ? r.target : r.property;
    if (r.target == atom(kUriList)) {
      XChangeProperty(d_, r.requestor, reply.xselection.property, atom(kUriList), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list_.data()), static_cast<int>(list_.size()));
    } else if (r.target == atom(kTargets)) {
      const Atom offered[] = {atom(kTargets), atom(kUriList)};
      XChangeProperty(d_, r.requestor, reply.xselection.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 2);
    } else {
      reply.xselection.property = None;
    }
    XSendEvent(d_, r.requestor, False, NoEventMask, &reply);
    XFlush(d_);
  }

  ::Display* d_ = nullptr;
  ::Window window_ = 0;
  std::vector<Atom> atoms_;
  std::string list_;
  XEvent last_{};
};

}  // namespace vessarin::app::testing
