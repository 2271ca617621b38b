/*
 * Reads the X11 clipboard by asking its owner to convert the CLIPBOARD selection into a property
 * on a private window, then fetching that property. Listing targets and reading data share one
 * request path, which waits for the owner's reply, takes the property and, when the reply
 * announces an incremental transfer, goes on chunk by chunk. The window and the atoms have to
 * exist before the first request. Requests share one property and one event queue, so they must
 * run one after another.
 */
#include "platform/x11/clipboard.hpp"

#include <poll.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/x11/connection.hpp"

namespace vessarin::platform::x11 {

namespace {

// Longs asked for per XGetWindowProperty call (4 MB of 8-bit data).
constexpr long kChunkLongs = 1L << 20;
// Upper bound on one sleep in wait_for, so the connection and the deadline are looked at again
// about every 5 ms while nothing arrives.
constexpr int kPollSliceMs = 5;

// The format decides which container is filled: items for 32, bytes otherwise. A type of 0 means
// the property did not exist.
struct PropertyData {
  Atom type = 0;
  int format = 0;
  std::string bytes;               // 8- and 16-bit data as it came
  std::vector<unsigned long> items;  // 32-bit data (atoms), one per item
};

}  // namespace

// The window is never mapped; it serves as the requestor and holds the property the owner writes
// to. The clock is borrowed, so it must outlive the reader.
struct ClipboardReader::State {
  const Clock* clock = nullptr;
  SelectionLimits limits;
  Connection conn;
  Window window = 0;
  Atom clipboard = 0;
  Atom targets_atom = 0;
  Atom incr = 0;
  Atom property = 0;

  explicit State(Connection c) : conn(std::move(c)) {}
  // This body runs before conn is destroyed, so the connection is still open for the window's
  // removal.
  ~State() {
    if (window != 0) {
      XDestroyWindow(conn.get(), window);
      XFlush(conn.get());
    }
  }

  // The next event matching `match`, or none once the deadline passed or the
  // server went away. Other events are dropped: the window is ours alone.
  template <typename Match>
  std::optional<XEvent> wait_for(std::int64_t deadline, Match match) {
    Display* dpy = conn.get();
    for (;;) {
      // Queued events are drained before the deadline is checked, so a reply that has already
      // arrived still counts when time is up.
      while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (match(ev)) return ev;
      }
      if (!conn.alive()) return std::nullopt;
      if (clock->monotonic_ms() >= deadline) return std::nullopt;
      pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
      ::poll(&fd, 1, kPollSliceMs);
    }
  }

  // Reads the whole of our property (deleting it after), refusing data past
  // the byte cap before it is fetched.
  Result<PropertyData> take_property(std::uint64_t already) {
    Display* dpy = conn.get();
    PropertyData out;
    long offset = 0;
    for (;;) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy, window, property, offset, kChunkLongs, False, AnyPropertyType, &type, &format,
                             &count, &after, &data) != Success) {
        return Error(ErrorKind::Io, "the clipboard's data could not be read");
      }
      if (offset == 0) {
        out.type = type;
        out.format = format;
      }
      // Xlib returns 32-bit items as longs, 8 bytes each on 64-bit Linux, yet sizes and offsets on
      // the wire count 4 bytes per item.
      const std::uint64_t unit = format == 32 ? 4 : static_cast<std::uint64_t>(format) / 8;
      const std::uint64_t have = format == 32 ? out.items.size() * 4 : out.bytes.size();
      // `after` is what the server still holds, so the first call already reveals the full size:
      // with a 10 MB limit, a 12 MB property gives 4 MB here plus 8 MB after and is refused at
      // once.
      if (already + have + count * unit + after > limits.max_bytes) {
        if (data) XFree(data);
        XDeleteProperty(dpy, window, property);
        return Error(ErrorKind::InvalidData, "the clipboard's data is larger than the limit");
      }
      if (data != nullptr && count > 0) {
        if (format == 32) {
          const auto* longs = reinterpret_cast<const unsigned long*>(data);
          out.items.insert(out.items.end(), longs, longs + count);
        } else {
          out.bytes.append(reinterpret_cast<const char*>(data), count * unit);
        }
      }
      if (data) XFree(data);
      if (after == 0 || count == 0) break;
      // Offsets count 4-byte units: a full chunk of 4194304 single bytes moves the offset by
      // 1048576.
      offset += static_cast<long>(count * unit / 4);
    }
    XDeleteProperty(dpy, window, property);
    XFlush(dpy);
    return out;
  }

  // Asks the owner to convert CLIPBOARD to `target` into our property.
  Result<PropertyData> convert(Atom target) {
    Display* dpy = conn.get();
    if (XGetSelectionOwner(dpy, clipboard) == kNoWindow) return Error(ErrorKind::NotFound, "the clipboard is empty");
    // Clears whatever an earlier request left, so old data cannot be taken for this answer.
    XDeleteProperty(dpy, window, property);
    XConvertSelection(dpy, clipboard, target, property, window, CurrentTime);
    XFlush(dpy);
    const Window me = window;
    auto ev = wait_for(clock->monotonic_ms() + limits.request_timeout_ms, [me](const XEvent& e) {
      return e.type == SelectionNotify && e.xselection.requestor == me;
    });
    if (!ev) return Error(ErrorKind::TimedOut, "the clipboard's owner did not answer");
    if (ev->xselection.property == kNoWindow) return Error(ErrorKind::NotFound, "the clipboard's owner refused");
    auto first = take_property(0);
    // take_property has already deleted the INCR announcement, and that deletion is the owner's
    // cue to send the first chunk.
    if (!first || first->type != incr) return first;
    return take_incr(*first);
  }

  // INCR: the owner sends chunks, each as a new value of our property once
  // we deleted the last; an empty chunk ends it.
  Result<PropertyData> take_incr(const PropertyData& announced) {
    // The announcement carries a lower bound of the total size, so a transfer that is bound to
    // exceed the limit ends before any chunk is read.
    if (!announced.items.empty() && announced.items.front() > limits.max_bytes) {
      return Error(ErrorKind::InvalidData, "the clipboard's data is larger than the limit");
    }
    PropertyData out;
    const Window me = window;
    const Atom prop = property;
    for (;;) {
      // The deadline starts afresh for each chunk, so it limits the owner's silence and not the
      // whole transfer. The state test skips the notifications our own deletions cause.
      auto ev = wait_for(clock->monotonic_ms() + limits.request_timeout_ms, [me, prop](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == me && e.xproperty.atom == prop &&
               e.xproperty.state == PropertyNewValue;
      });
      if (!ev) return Error(ErrorKind::TimedOut, "the clipboard's owner stopped sending");
      auto chunk = take_property(out.bytes.size());
      if (!chunk) return chunk.error();
      if (out.type == 0) {
        out.type = chunk->type;
        out.format = chunk->format;
      }
      if (chunk->bytes.empty() && chunk->items.empty()) return out;
      out.bytes += chunk->bytes;
      out.items.insert(out.items.end(), chunk->items.begin(), chunk->items.end());
    }
  }
};

ClipboardReader::ClipboardReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ClipboardReader::ClipboardReader(ClipboardReader&&) noexcept = default;
ClipboardReader& ClipboardReader::operator=(ClipboardReader&&) noexcept = default;
ClipboardReader::~ClipboardReader() = default;

Result<ClipboardReader> ClipboardReader::open(const Clock& clock, SelectionLimits limits) {
  auto conn = Connection::open();
  if (!conn) return conn.error();
  auto state = std::make_unique<State>(std::move(*conn));
  state->clock = &clock;
  state->limits = limits;
  Display* dpy = state->conn.get();
  state->window = XCreateSimpleWindow(dpy, state->conn.root(), 0, 0, 1, 1, 0, 0, 0);
  // PropertyNotify arrives only with this mask, and take_incr depends on it; SelectionNotify needs
  // no mask.
  XSelectInput(dpy, state->window, PropertyChangeMask);
  state->clipboard = state->conn.atom("CLIPBOARD");
  state->targets_atom = state->conn.atom("TARGETS");
  state->incr = state->conn.atom("INCR");
  state->property = state->conn.atom("VESSARIN_CLIPBOARD");
  if (auto err = state->conn.sync_errors()) {
    return Error(ErrorKind::Io, "the clipboard window could not be made (X error " + std::to_string(*err) + ")");
  }
  return ClipboardReader(std::move(state));
}

Result<std::vector<std::string>> ClipboardReader::targets() {
  Display* dpy = state_->conn.get();
  // No owner means an empty list here, whereas convert() would report NotFound.
  if (XGetSelectionOwner(dpy, state_->clipboard) == kNoWindow) return std::vector<std::string>{};
  auto data = state_->convert(state_->targets_atom);
  if (!data) return data.error();
  std::vector<std::string> names;
  for (unsigned long atom : data->items) {
    if (atom == 0) continue;
    char* name = XGetAtomName(dpy, static_cast<Atom>(atom));
    if (name == nullptr) continue;
    names.emplace_back(name);
    XFree(name);
  }
  state_->conn.sync_errors();  // an unknown atom is an owner's fault, not ours
  return names;
}

Result<std::string> ClipboardReader::read(const std::string& target) {
  auto data = state_->convert(state_->conn.atom(target.c_str()));
  if (!data) return data.error();
  // 32-bit data sits in items and leaves bytes empty, so without this check it would pass for an
  // empty text.
  if (data->format == 32) return Error(ErrorKind::InvalidData, "the clipboard's data is not bytes");
  return std::move(data->bytes);
}

}  // namespace vessarin::platform::x11
