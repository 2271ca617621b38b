#include "platform/x11/input.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <optional>
#include <thread>
#include <vector>

#include "platform/x11/connection.hpp"
#include "platform/x11/key_chord.hpp"
#include "platform/x11/unicode.hpp"

namespace vessarin::platform::x11 {

namespace {

constexpr const char* kRefused = "XTest input was refused by the X server";

// When every spare key code is lent to a character typed in this same call,
// the codes are taken back for new characters only after this pause, so
// applications have read the events that used them.
constexpr std::chrono::milliseconds kRelendSettle{150};

Result<Connection> open_with_xtest() {
  auto conn = Connection::open();
  if (!conn) return conn.error();
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (XTestQueryExtension(conn->get(), &event_base, &error_base, &major, &minor) == 0)
    return Error(ErrorKind::NotFound, "the X server has no XTEST extension, so input cannot be synthesised");
  return conn;
}

struct KeyStroke {
  KeyCode code = 0;
  bool shift = false;
};

// Key codes without symbols that we gave a character, oldest use first.
// Applications look a key up when they read its event, which may be well
// after it was sent, so a lent code keeps its character until the code is
// needed for another one or the control session ends (return_lent_keys).
// The mutex also serialises keyboard-map changes between concurrent calls.
struct LentKeys {
  std::mutex mu;
  std::string display;
  std::vector<std::pair<KeyCode, KeySym>> lent;
};

LentKeys& lent_keys() {
  static LentKeys* book = new LentKeys();
  return *book;
}

// The core keyboard map for one call, lending key codes that have no symbols
// to characters the keyboard lacks.
class Keyboard {
 public:
  explicit Keyboard(Connection& conn) : conn_(conn), lock_(lent_keys().mu) {
    LentKeys& book = lent_keys();
    const std::string display = DisplayString(conn_.get());
    if (book.display != display) {
      book.display = display;
      book.lent.clear();
    }
    XDisplayKeycodes(conn_.get(), &min_, &max_);
    KeySym* syms = XGetKeyboardMapping(conn_.get(), static_cast<KeyCode>(min_), max_ - min_ + 1, &per_);
    if (syms != nullptr && per_ > 0) map_.assign(syms, syms + static_cast<std::size_t>(max_ - min_ + 1) * per_);
    if (syms != nullptr) XFree(syms);
    // Codes someone else has changed since we lent them are no longer ours.
    std::erase_if(book.lent, [this](const auto& entry) { return per_ <= 0 || at(entry.first, 0) != entry.second; });
    for (int code = max_; code >= min_ && per_ > 0; --code) {
      bool empty = true;
      for (int level = 0; level < per_; ++level) empty = empty && at(code, level) == 0;
      // Key code 8 is reserved by some servers; spares come from the top.
      if (empty && code > 8) spare_.push_back(static_cast<KeyCode>(code));
    }
  }

  // A key that produces `sym`: on its first level, else its second (with
  // Shift) when `allow_shift`.
  std::optional<KeyStroke> find(KeySym sym, bool allow_shift) {
    for (int code = min_; code <= max_ && per_ > 0; ++code) {
      if (at(code, 0) == sym) {
        touch(static_cast<KeyCode>(code));
        return KeyStroke{static_cast<KeyCode>(code), false};
      }
    }
    for (int code = min_; code <= max_ && per_ > 1; ++code) {
      if (at(code, 1) == sym) return KeyStroke{static_cast<KeyCode>(code), allow_shift};
    }
    return std::nullopt;
  }

  // Gives `sym` a spare key code, or the least recently used lent code that
  // this call has not used. nullopt when neither is left.
  std::optional<KeyStroke> lend(KeySym sym) {
    if (per_ <= 0) return std::nullopt;
    std::optional<KeyCode> code;
    if (!spare_.empty()) {
      code = spare_.back();
      spare_.pop_back();
    } else {
      for (const auto& [lent_code, lent_sym] : lent_keys().lent) {
        if (!used_.contains(lent_code)) {
          code = lent_code;
          break;
        }
      }
    }
    if (!code) return std::nullopt;
    std::vector<KeySym> row(static_cast<std::size_t>(per_), 0);
    row[0] = sym;
    if (per_ > 1) row[1] = sym;
    XChangeKeyboardMapping(conn_.get(), *code, per_, row.data(), 1);
    std::copy(row.begin(), row.end(), map_.begin() + static_cast<std::ptrdiff_t>((*code - min_) * per_));
    auto& lent = lent_keys().lent;
    std::erase_if(lent, [&](const auto& entry) { return entry.first == *code; });
    lent.emplace_back(*code, sym);
    used_.insert(*code);
    return KeyStroke{*code, false};
  }

  // Every lent code is in use by this call: wait until applications have read
  // the events sent so far, then let this call lend them again.
  void settle() {
    conn_.sync_errors();
    std::this_thread::sleep_for(kRelendSettle);
    used_.clear();
  }

  std::optional<KeyStroke> find_or_lend(KeySym sym, bool allow_shift) {
    if (auto stroke = find(sym, allow_shift)) return stroke;
    if (auto stroke = lend(sym)) return stroke;
    settle();
    return lend(sym);
  }

 private:
  KeySym at(int code, int level) const {
    return map_[static_cast<std::size_t>(code - min_) * per_ + level];
  }

  // A lent code typed again becomes the most recently used.
  void touch(KeyCode code) {
    auto& lent = lent_keys().lent;
    auto it = std::find_if(lent.begin(), lent.end(), [code](const auto& e) { return e.first == code; });
    if (it == lent.end()) return;
    auto entry = *it;
    lent.erase(it);
    lent.push_back(entry);
    used_.insert(code);
  }

  Connection& conn_;
  std::unique_lock<std::mutex> lock_;
  int min_ = 8;
  int max_ = 7;
  int per_ = 0;
  std::vector<KeySym> map_;
  std::vector<KeyCode> spare_;
  std::set<KeyCode> used_;
};

KeySym keysym_for(char32_t cp) {
  switch (cp) {
    case U'\n':
    case U'\r':
      return XK_Return;
    case U'\t':
      return XK_Tab;
    case U'\b':
      return XK_BackSpace;
    case 0x1b:
      return XK_Escape;
    default:
      break;
  }
  // Latin-1 characters have keysyms equal to their code points; every other
  // character has the Unicode keysym 0x01000000 + code point.
  if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff)) return static_cast<KeySym>(cp);
  return static_cast<KeySym>(0x01000000u | cp);
}

// Sends one key press and release, spacing presses of the same key so
// toolkits do not take the second for auto-repeat.
class KeySender {
 public:
  explicit KeySender(Connection& conn) : conn_(conn) {}

  bool tap(const KeyStroke& stroke, KeyCode shift) {
    if (stroke.code == last_) {
      XSync(conn_.get(), False);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    bool ok = true;
    if (stroke.shift && shift != 0) ok = XTestFakeKeyEvent(conn_.get(), shift, True, 0) != 0 && ok;
    ok = XTestFakeKeyEvent(conn_.get(), stroke.code, True, 0) != 0 && ok;
    ok = XTestFakeKeyEvent(conn_.get(), stroke.code, False, 0) != 0 && ok;
    if (stroke.shift && shift != 0) ok = XTestFakeKeyEvent(conn_.get(), shift, False, 0) != 0 && ok;
    last_ = stroke.code;
    return ok;
  }

 private:
  Connection& conn_;
  KeyCode last_ = 0;
};

std::vector<KeySym> text_keysyms(std::string_view text) {
  std::vector<char32_t> cps = code_points(text);
  std::vector<KeySym> out;
  out.reserve(cps.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    // A Windows line end is one Return, not two.
    if (cps[i] == U'\r' && i + 1 < cps.size() && cps[i + 1] == U'\n') continue;
    out.push_back(keysym_for(cps[i]));
  }
  return out;
}

}  // namespace

Status move_cursor(std::int32_t x, std::int32_t y) {
  auto conn = open_with_xtest();
  if (!conn) return conn.error();
  if (XTestFakeMotionEvent(conn->get(), -1, x, y, 0) == 0) return Error("XTestFakeMotionEvent failed");
  if (conn->sync_errors()) return Error("XTestFakeMotionEvent failed");
  return {};
}

Status mouse_click(MouseButton button) {
  auto conn = open_with_xtest();
  if (!conn) return conn.error();
  const unsigned int b = button == MouseButton::Left ? 1 : 3;
  const bool sent = XTestFakeButtonEvent(conn->get(), b, True, 0) != 0 && XTestFakeButtonEvent(conn->get(), b, False, 0) != 0;
  if (!sent || conn->sync_errors()) return Error(kRefused);
  return {};
}

Status send_wheel(std::int32_t ticks) {
  auto conn = open_with_xtest();
  if (!conn) return conn.error();
  const unsigned int b = ticks > 0 ? 5 : 4;
  const std::int64_t n = std::min<std::int64_t>(ticks < 0 ? -static_cast<std::int64_t>(ticks) : ticks, kMaxWheelTicks);
  bool sent = true;
  for (std::int64_t i = 0; i < n && sent; ++i) {
    sent = XTestFakeButtonEvent(conn->get(), b, True, 0) != 0 && XTestFakeButtonEvent(conn->get(), b, False, 0) != 0;
  }
  if (!sent || conn->sync_errors()) return Error(kRefused);
  return {};
}

Status type_text(std::string_view text) {
  auto conn = open_with_xtest();
  if (!conn) return conn.error();
  const std::vector<KeySym> syms = text_keysyms(text);
  Keyboard keyboard(*conn);
  KeySender sender(*conn);
  const KeyCode shift = XKeysymToKeycode(conn->get(), XK_Shift_L);
  bool sent = true;
  for (KeySym sym : syms) {
    std::optional<KeyStroke> stroke = keyboard.find_or_lend(sym, true);
    if (!stroke) return Error("the keyboard map has no free key code to type a character that is not on the keyboard");
    sent = sender.tap(*stroke, shift) && sent;
  }
  if (!sent || conn->sync_errors()) return Error(kRefused);
  return {};
}

Status press_key_chord(std::string_view keys) {
  auto chord = parse_key_chord(keys);
  if (!chord) return chord.error();
  auto conn = open_with_xtest();
  if (!conn) return conn.error();
  Keyboard keyboard(*conn);
  auto code_of = [&](std::uint32_t sym) -> std::optional<KeyCode> {
    std::optional<KeyStroke> stroke = keyboard.find_or_lend(sym, false);
    if (!stroke) return std::nullopt;
    return stroke->code;
  };
  std::vector<KeyCode> modifiers;
  for (std::uint32_t sym : chord->modifiers) {
    std::optional<KeyCode> code = code_of(sym);
    if (!code) return Error("the keyboard map has no key code for a key of this chord");
    modifiers.push_back(*code);
  }
  std::optional<KeyCode> key = code_of(chord->key);
  if (!key) return Error("the keyboard map has no key code for a key of this chord");

  Display* dpy = conn->get();
  bool sent = true;
  for (KeyCode m : modifiers) sent = XTestFakeKeyEvent(dpy, m, True, 0) != 0 && sent;
  sent = XTestFakeKeyEvent(dpy, *key, True, 0) != 0 && sent;
  sent = XTestFakeKeyEvent(dpy, *key, False, 0) != 0 && sent;
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) sent = XTestFakeKeyEvent(dpy, *it, False, 0) != 0 && sent;
  if (!sent || conn->sync_errors()) return Error(kRefused);
  return {};
}

void return_lent_keys() {
  LentKeys& book = lent_keys();
  std::lock_guard lock(book.mu);
  if (book.lent.empty()) return;
  auto conn = Connection::open();
  if (!conn || book.display != DisplayString(conn->get())) {
    book.lent.clear();
    return;
  }
  int min = 0;
  int max = 0;
  int per = 0;
  XDisplayKeycodes(conn->get(), &min, &max);
  KeySym* syms = XGetKeyboardMapping(conn->get(), static_cast<KeyCode>(min), max - min + 1, &per);
  if (syms != nullptr && per > 0) {
    std::vector<KeySym> empty(static_cast<std::size_t>(per), 0);
    for (const auto& [code, sym] : book.lent) {
      // Only codes that still carry our character: the keyboard map may have
      // been changed by someone else meanwhile.
      if (code >= min && code <= max && syms[static_cast<std::size_t>(code - min) * per] == sym)
        XChangeKeyboardMapping(conn->get(), code, per, empty.data(), 1);
    }
  }
  if (syms != nullptr) XFree(syms);
  conn->sync_errors();
  book.lent.clear();
}

}  // namespace vessarin::platform::x11
