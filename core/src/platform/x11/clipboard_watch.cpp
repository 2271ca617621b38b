#include "platform/x11/clipboard_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/x11/connection.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::platform::x11 {

struct ClipboardTextWatch::State {
  SelectionLimits limits;
  int wake_fd = -1;
  std::thread thread;

  std::mutex mu;
  std::condition_variable changed;
  bool ready = false;    // the thread has its connection (or knows it has none)
  bool watching = false;
  bool stop = false;
  std::string text;
  // Raised by own_text, so a read that began before it does not overwrite it.
  std::uint64_t version = 0;
  // This program's owner window, learnt from the first owner change after
  // own_text; until then that change is taken as ours.
  unsigned long own_window = 0;
  bool own_pending = false;
  std::uint64_t asked = 0;
  std::uint64_t answered = 0;

  ~State() {
    if (wake_fd >= 0) ::close(wake_fd);
  }
  void wake() const {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  }
};

namespace {

// ISO 8859-1 (the STRING target) as UTF-8: each byte is its code point.
std::string latin1_to_utf8(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (unsigned char c : in) text::append_utf8(out, c);
  return out;
}

// The owner's text in the first form it offers of those that are text.
std::string read_owner_text(const SelectionLimits& limits) {
  auto reader = ClipboardReader::open(system_clock(), limits);
  if (!reader) return {};
  auto targets = reader->targets();
  if (!targets) return {};
  auto offered = [&](std::string_view name) {
    for (const std::string& t : *targets) {
      if (t == name) return true;
    }
    return false;
  };
  for (const char* utf8 : {"UTF8_STRING", "text/plain;charset=utf-8"}) {
    if (!offered(utf8)) continue;
    if (auto bytes = reader->read(utf8)) return std::move(*bytes);
  }
  for (const char* latin1 : {"STRING", "TEXT", "text/plain"}) {
    if (!offered(latin1)) continue;
    if (auto bytes = reader->read(latin1)) return latin1_to_utf8(*bytes);
  }
  return {};
}

// Reads the owner's text into the watch, unless the program put its own
// text there meanwhile.
void read_into(ClipboardTextWatch::State& s) {
  std::uint64_t version = 0;
  {
    std::lock_guard lock(s.mu);
    version = s.version;
  }
  std::string read = read_owner_text(s.limits);
  std::lock_guard lock(s.mu);
  if (s.version == version) s.text = std::move(read);
}

void watch(const std::shared_ptr<ClipboardTextWatch::State>& s) {
  auto conn = Connection::open();
  int event_base = 0;
  int error_base = 0;
  if (!conn || !XFixesQueryExtension(conn->get(), &event_base, &error_base)) {
    std::lock_guard lock(s->mu);
    s->ready = true;
    s->changed.notify_all();
    return;
  }
  Display* dpy = conn->get();
  const Atom clipboard = conn->atom("CLIPBOARD");
  XFixesSelectSelectionInput(dpy, conn->root(), clipboard,
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  XSync(dpy, False);
  {
    std::lock_guard lock(s->mu);
    s->watching = true;
    s->ready = true;
    s->changed.notify_all();
  }
  // The clipboard as it is when the watch begins.
  if (XGetSelectionOwner(dpy, clipboard) != kNoWindow) read_into(*s);
  enum class Next { Nothing, Keep, Empty, Read };
  for (;;) {
    if (XPending(dpy) == 0) {
      std::array<pollfd, 2> fds{pollfd{ConnectionNumber(dpy), POLLIN, 0}, pollfd{s->wake_fd, POLLIN, 0}};
      ::poll(fds.data(), fds.size(), -1);
      if ((fds[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        (void)!::read(s->wake_fd, &count, sizeof count);
      }
    }
    std::uint64_t asked = 0;
    {
      std::lock_guard lock(s->mu);
      if (s->stop) return;
      asked = s->asked;
    }
    // Every owner change made before the ask is in the queue after a sync.
    if (asked > 0) XSync(dpy, False);
    if (!conn->alive()) {
      std::lock_guard lock(s->mu);
      s->watching = false;
      s->answered = asked;
      s->changed.notify_all();
      return;
    }
    Next next = Next::Nothing;
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type != event_base + XFixesSelectionNotify) continue;
      const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev);
      std::lock_guard lock(s->mu);
      const bool gone = notify.subtype != XFixesSetSelectionOwnerNotify || notify.owner == kNoWindow;
      if (s->own_pending) {
        // Until this program's own window is seen taking the clipboard,
        // whatever came before it is older than its text.
        if (gone) continue;
        s->own_window = notify.owner;
        s->own_pending = false;
        next = Next::Keep;
      } else if (gone) {
        // An owner whose window or connection went leaves the clipboard empty.
        next = Next::Empty;
      } else if (notify.owner == s->own_window) {
        next = Next::Keep;
      } else {
        next = Next::Read;
      }
    }
    if (next == Next::Read) {
      read_into(*s);
    } else if (next == Next::Empty) {
      std::lock_guard lock(s->mu);
      s->text.clear();
    }
    std::lock_guard lock(s->mu);
    s->answered = std::max(s->answered, asked);
    s->changed.notify_all();
  }
}

}  // namespace

ClipboardTextWatch::ClipboardTextWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<ClipboardTextWatch> ClipboardTextWatch::start(SelectionLimits limits) {
  auto state = std::make_shared<State>();
  state->limits = limits;
  state->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake_fd < 0) {
    state->ready = true;
  } else {
    state->thread = std::thread([state] { watch(state); });
  }
  return std::unique_ptr<ClipboardTextWatch>(new ClipboardTextWatch(std::move(state)));
}

ClipboardTextWatch::~ClipboardTextWatch() {
  {
    std::lock_guard lock(state_->mu);
    state_->stop = true;
  }
  if (state_->thread.joinable()) {
    state_->wake();
    state_->thread.join();
  }
}

std::optional<std::string> ClipboardTextWatch::text(std::int64_t limit_ms) {
  std::unique_lock lock(state_->mu);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  if (!state_->changed.wait_until(lock, deadline, [&] { return state_->ready; })) return std::string();
  if (!state_->watching) return std::nullopt;
  const std::uint64_t id = ++state_->asked;
  state_->wake();
  const bool answered = state_->changed.wait_until(
      lock, deadline, [&] { return state_->answered >= id || !state_->watching || state_->stop; });
  // Not answered in time (a new owner's text still being read, or the
  // thread kept from running): nothing, rather than what may be the old
  // owner's text.
  if (!answered) return std::string();
  return state_->text;
}

void ClipboardTextWatch::own_text(std::string text) {
  std::lock_guard lock(state_->mu);
  state_->text = std::move(text);
  ++state_->version;
  if (state_->own_window == 0) state_->own_pending = true;
}

}  // namespace vessarin::platform::x11
