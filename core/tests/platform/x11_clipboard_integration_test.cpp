// The CLIPBOARD selection read from real X11 owners on a private Xvfb: xclip
// serving files under a chosen target (large ones through INCR), an owner of
// our own that never answers, a lowered byte cap, and no display at all; and
// the text watch that keeps each new owner's text at hand for a paste.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#undef Status
#undef Bool
#undef None
#undef Always

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "platform/x11/clipboard.hpp"
#include "platform/x11/clipboard_watch.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/xvfb.hpp"
#include "util/time.hpp"

namespace vessarin::platform::x11 {
namespace {

class X11Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("xclip");
    server = std::make_unique<testing::XvfbServer>("640x480x24");
    ASSERT_TRUE(server->ok()) << server->error();
    if (const char* old = std::getenv("DISPLAY")) old_display = old;
    setenv("DISPLAY", server->display().c_str(), 1);
  }
  void TearDown() override {
    server.reset();
    if (old_display) {
      setenv("DISPLAY", old_display->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

  // xclip owns CLIPBOARD with `bytes` under `target` until the server goes.
  void offer(const std::string& target, const std::string& bytes) {
    const auto file = dir / "offer.bin";
    std::ofstream(file, std::ios::binary) << bytes;
    ProcessSpec spec;
    spec.argv = {"sh", "-c", "xclip -selection clipboard -t \"$1\" -i \"$2\" >/dev/null 2>&1 </dev/null", "sh",
                 target, file.string()};
    spec.timeout = std::chrono::seconds(30);
    auto r = run_process(spec);
    ASSERT_TRUE(r);
    // The owner is in place once the selection has one.
    Display* dpy = XOpenDisplay(server->display().c_str());
    ASSERT_NE(dpy, nullptr);
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    EXPECT_TRUE(vessarin::testing::wait_until([&] { return XGetSelectionOwner(dpy, clipboard) != 0; }))
        << "xclip never took the clipboard";
    XCloseDisplay(dpy);
  }

  std::unique_ptr<testing::XvfbServer> server;
  std::optional<std::string> old_display;
  testing::TempDir dir{"vessarin-x11clip"};
};

std::string noise(std::size_t n) {
  std::mt19937 gen(42);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

TEST_F(X11Clipboard, ReadsTargetsAndBytesFromARealOwner) {
  const std::string bytes = "\x89PNG\r\n\x1a\n" + noise(5000);
  offer("image/png", bytes);
  auto reader = ClipboardReader::open(system_clock());
  ASSERT_TRUE(reader) << reader.error().message;
  auto targets = reader->targets();
  ASSERT_TRUE(targets) << targets.error().message;
  EXPECT_NE(std::find(targets->begin(), targets->end(), "image/png"), targets->end());
  auto got = reader->read("image/png");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, bytes);
}

TEST_F(X11Clipboard, LargeDataArrivesThroughIncrAndTheCapHolds) {
  const std::string bytes = noise(40u * 1024 * 1024);
  offer("image/png", bytes);
  {
    auto reader = ClipboardReader::open(system_clock());
    ASSERT_TRUE(reader);
    auto got = reader->read("image/png");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->size(), bytes.size());
    EXPECT_TRUE(*got == bytes);
  }
  SelectionLimits small;
  small.max_bytes = 1024 * 1024;
  auto capped = ClipboardReader::open(system_clock(), small);
  ASSERT_TRUE(capped);
  auto refused = capped->read("image/png");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::InvalidData);
}

TEST_F(X11Clipboard, AnOwnerThatNeverAnswersEndsAtTheDeadline) {
  // An owner of our own that takes CLIPBOARD and then reads no event.
  Display* owner = XOpenDisplay(server->display().c_str());
  ASSERT_NE(owner, nullptr);
  const Window w = XCreateSimpleWindow(owner, DefaultRootWindow(owner), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(owner, XInternAtom(owner, "CLIPBOARD", False), w, CurrentTime);
  XSync(owner, False);

  ManualClock clock;
  auto reader = ClipboardReader::open(clock);
  ASSERT_TRUE(reader);
  auto pending = std::async(std::launch::async, [&] { return reader->targets(); });
  // The clock is stepped past the deadline; the reader gives up on its own.
  while (pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) clock.advance_ms(1000);
  auto result = pending.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::TimedOut);
  XCloseDisplay(owner);
}

// An owner of our own that takes CLIPBOARD on `dpy` and then reads no event.
Window take_silently(Display* dpy) {
  const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False), w, CurrentTime);
  XSync(dpy, False);
  return w;
}

TEST_F(X11Clipboard, TheTextWatchFollowsEachOwnerAndNeverGivesAnOldOwnersText) {
  auto watch = ClipboardTextWatch::start(SelectionLimits{.request_timeout_ms = 300});
  const auto now = [&] { return watch->text(10000).value_or("(not watching)"); };
  EXPECT_EQ(now(), "");
  offer("UTF8_STRING", "first text \xc3\xbc");
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return now() == "first text \xc3\xbc"; })) << now();
  // Latin-1 text comes as UTF-8.
  offer("STRING", "caf\xe9");
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return now() == "caf\xc3\xa9"; })) << now();

  // An owner that never answers: nothing, at once and after its read gave up.
  Display* silent = XOpenDisplay(server->display().c_str());
  ASSERT_NE(silent, nullptr);
  take_silently(silent);
  EXPECT_EQ(watch->text(50), "");
  EXPECT_EQ(now(), "");
  XCloseDisplay(silent);
  Display* look = XOpenDisplay(server->display().c_str());
  ASSERT_NE(look, nullptr);
  EXPECT_TRUE(vessarin::testing::wait_until(
      [&] { return XGetSelectionOwner(look, XInternAtom(look, "CLIPBOARD", False)) == 0; }));
  XCloseDisplay(look);

  // Text this program put there is the text, however its own window answers.
  watch->own_text("mine");
  Display* ours = XOpenDisplay(server->display().c_str());
  ASSERT_NE(ours, nullptr);
  const Window own = take_silently(ours);
  EXPECT_EQ(now(), "mine");
  // Its window taking the clipboard again is still its own text.
  watch->own_text("mine again");
  XSetSelectionOwner(ours, XInternAtom(ours, "CLIPBOARD", False), own, CurrentTime);
  XSync(ours, False);
  EXPECT_EQ(now(), "mine again");
  // Another program's copy is read again.
  offer("UTF8_STRING", "third");
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return now() == "third"; })) << now();
  XCloseDisplay(ours);
}

TEST_F(X11Clipboard, NoOwnerAndNoDisplay) {
  auto reader = ClipboardReader::open(system_clock());
  ASSERT_TRUE(reader);
  auto targets = reader->targets();
  ASSERT_TRUE(targets);
  EXPECT_TRUE(targets->empty());
  unsetenv("DISPLAY");
  EXPECT_FALSE(ClipboardReader::open(system_clock()));
  EXPECT_FALSE(ClipboardTextWatch::start()->text(10000));
}

}  // namespace
}  // namespace vessarin::platform::x11
