// The window layer under a private Xvfb, driven through vessarin-ui-probe:
// idling and repaints counted from its frame lines, its own screenshot
// against an X grab, keys and text typed with xdotool, window commands seen
// by the window manager (openbox), a drag of the probe's strip.
#include <gtest/gtest.h>

#include <cmath>

#include "support/probe_fixture.hpp"

namespace vessarin::app::testing {
namespace {

constexpr Rgb kStrip{40, 60, 90};

class ProbeGui : public ProbeFixture {};

std::size_t count_frames_after(const std::vector<ProbeProcess::Line>& lines, std::chrono::steady_clock::time_point t) {
  std::size_t n = 0;
  for (const auto& l : lines) n += l.json.value("type", "") == "frame" && l.at > t;
  return n;
}

bool has_cause(const nlohmann::json& frame, const std::string& text) {
  for (const auto& c : frame.value("causes", nlohmann::json::array())) {
    if (c.get<std::string>().find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(ProbeGui, AnIdleWindowDrawsNothingAndADelayedRepaintDrawsExactlyOneFrame) {
  auto p = probe({"--scene", "repaint", "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("item", 20s)) << p->stderr_text();
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  // Mapping the window brings a few frames (exposure, focus); then it idles.
  ASSERT_TRUE(xdo_->focus(win));
  ASSERT_TRUE(p->wait_for(
      [](const std::vector<ProbeProcess::Line>& ls) {
        for (const auto& l : ls)
          if (l.json.value("type", "") == "frame" && l.json.value("focused", nlohmann::json()) == true) return true;
        return false;
      },
      5s))
      << probe_lines_text(*p);
  std::this_thread::sleep_for(700ms);
  const auto quiet_from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(count_frames_after(p->lines(), quiet_from), 0u) << "frames drawn while idle";

  const auto rect = p->of_type("item").at(0).json.at("rect");
  const int bx = static_cast<int>((rect[0].get<float>() + rect[2].get<float>()) / 2);
  const int by = static_cast<int>((rect[1].get<float>() + rect[3].get<float>()) / 2);
  // Without a window manager nothing gives the window focus; the toolkit
  // reads the pointer of a focused window.
  ASSERT_TRUE(xdo_->focus(win));
  ASSERT_TRUE(xdo_->click(win, bx, by));
  ASSERT_TRUE(p->wait_for_type("worker", 5s)) << p->stderr_text() << probe_lines_text(*p);
  const auto asked_at = p->of_type("worker").at(0).at;
  ASSERT_TRUE(p->wait_for(
      [](const std::vector<ProbeProcess::Line>& ls) {
        for (const auto& l : ls)
          if (l.json.value("type", "") == "frame" && has_cause(l.json, "probe worker")) return true;
        return false;
      },
      5s));
  std::this_thread::sleep_for(2s);
  std::vector<ProbeProcess::Line> worker_frames;
  std::chrono::steady_clock::time_point last_frame{};
  for (const auto& l : p->of_type("frame")) {
    if (has_cause(l.json, "probe worker")) worker_frames.push_back(l);
    last_frame = l.at;
  }
  ASSERT_EQ(worker_frames.size(), 1u);
  EXPECT_GE(worker_frames[0].at - asked_at, 200ms);
  // That frame was the last one: two idle seconds followed without any.
  EXPECT_EQ(last_frame, worker_frames[0].at);
  p->command("close");
  ASSERT_TRUE(p->child().wait(15s));
  EXPECT_EQ(p->child().exit_code(), std::optional<int>(0)) << p->stderr_text();
}

TEST_F(ProbeGui, ItsScreenshotEqualsAGrabOfTheWindowInFlatRegionsAndItsTextReads) {
  REQUIRE_PEER("tesseract");
  REQUIRE_PEER("convert");
  const stdfs::path png = artifacts_dir() / (name() + "-probe.png");
  stdfs::remove(png);
  auto p = probe({"--scene", "repaint", "--frames", "3", "--png", png.string(), "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("screenshot", 20s)) << p->stderr_text();
  const auto line = p->of_type("screenshot").at(0).json;
  EXPECT_TRUE(line.value("ok", false));
  auto own = Xvfb::load_png(png);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->width, 800);
  EXPECT_EQ(own->height, 600);
  const std::string win = window_of(*p);
  auto grabbed = grab_window(x_->display(), win, name() + "-import.png");
  ASSERT_TRUE(grabbed);
  ASSERT_EQ(grabbed->width, own->width);
  ASSERT_EQ(grabbed->height, own->height);
  // The strip and the empty body below the button.
  struct Region {
    int x0, y0, x1, y1;
  };
  for (const Region r : {Region{300, 4, 780, 24}, Region{20, 300, 780, 580}}) {
    int differ = 0;
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x) differ += !(pixel(*own, x, y) == pixel(*grabbed, x, y));
    EXPECT_EQ(differ, 0) << "region " << r.x0 << "," << r.y0;
  }
  EXPECT_GT(share_of_colour(*own, 300, 4, 780, 24, kStrip), 0.99);
  // The button's label, read off the probe's own picture.
  const auto rect = p->of_type("item").at(0).json.at("rect");
  auto text = read_text(*own, static_cast<int>(rect[0].get<float>()), static_cast<int>(rect[1].get<float>()),
                        static_cast<int>(rect[2].get<float>() - rect[0].get<float>()),
                        static_cast<int>(rect[3].get<float>() - rect[1].get<float>()), name() + "-button");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Repaint"), std::string::npos) << *text;
}

TEST_F(ProbeGui, ATinyWindowAndBadSizesAreHandled) {
  // A 100 x 100 window draws and photographs itself, then closes.
  const stdfs::path png = artifacts_dir() / (name() + "-tiny.png");
  {
    auto p = probe({"--scene", "repaint", "--size", "100x100", "--frames", "2", "--png", png.string()});
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->child().wait(30s));
    EXPECT_EQ(p->child().exit_code(), std::optional<int>(0)) << p->stderr_text();
    auto img = Xvfb::load_png(png);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 100);
    EXPECT_EQ(img->height, 100);
  }
  // Inner sizes of 0, below 0 or not a number are ignored; a good one after them applies.
  auto p = probe({"--scene", "repaint", "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("frame", 20s)) << p->stderr_text();
  const std::string win = window_of(*p);
  for (const char* bad : {"size 0 0", "size -5 300", "size nan nan", "size inf 200"}) p->command(bad);
  ASSERT_TRUE(p->wait_for_type("command", 5s, 4));
  std::this_thread::sleep_for(500ms);
  auto g = xdo_->geometry(win);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 800);
  EXPECT_EQ(g->height, 600);
  p->command("size 640 480");
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < until && (g = xdo_->geometry(win)) && g->width != 640) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 640);
  EXPECT_EQ(g->height, 480);
}

TEST_F(ProbeGui, AChordAndTypedTextArriveOnceEach) {
  auto p = probe({"--scene", "input", "--hold"});
  ASSERT_NE(p, nullptr);
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(xdo_->focus(win));
  // Keys count from the moment the window itself reports the focus.
  ASSERT_TRUE(p->wait_for(
      [](const std::vector<ProbeProcess::Line>& ls) {
        for (const auto& l : ls)
          if (l.json.value("type", "") == "focus" && l.json.value("focused", nlohmann::json()) == true) return true;
        return false;
      },
      5s))
      << probe_lines_text(*p);
  ASSERT_TRUE(xdo_->chord("ctrl+shift", "s"));
  // One character per call: xdotool types each through a key it maps for the
  // moment, and a mapping changed again before the program read the key
  // would turn the first character into the second.
  for (const char* ch : {"é", "€"}) {
    ASSERT_TRUE(xdo_->type(ch));
    std::this_thread::sleep_for(250ms);
  }
  ASSERT_TRUE(p->wait_for(
      [](const std::vector<ProbeProcess::Line>& ls) {
        std::string text;
        for (const auto& l : ls)
          if (l.json.value("type", "") == "text") text += l.json.value("text", "");
        return text.find("€") != std::string::npos;
      },
      10s))
      << p->stderr_text() << probe_lines_text(*p);
  std::this_thread::sleep_for(500ms);
  int chords = 0;
  std::string text;
  for (const auto& l : p->lines()) {
    if (l.json.value("type", "") == "key" && l.json.value("chord", "") == "ctrl+shift+S") ++chords;
    if (l.json.value("type", "") == "text") text += l.json.value("text", "");
  }
  EXPECT_EQ(chords, 1) << probe_lines_text(*p);
  EXPECT_EQ(text, "é€");
}

class ProbeUnderWindowManager : public ProbeGui {
 protected:
  void SetUp() override {
    ProbeGui::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    REQUIRE_PEER("openbox");
    REQUIRE_PEER("xprop");
    wm_ = WindowManager::start(x_->display(), home_.path());
    ASSERT_NE(wm_, nullptr) << "openbox did not start";
  }

  std::string wm_state(const std::string& win) {
    return run_on_display(x_->display(), {"xprop", "-id", win, "_NET_WM_STATE"}).value_or("");
  }
  // Waits until the window's state does (or does not) name `atom`.
  bool wait_state(const std::string& win, const std::string& atom, bool present) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      if ((wm_state(win).find(atom) != std::string::npos) == present) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The toolkit reads the pointer of a focused window only.
  void focus(ProbeProcess& p, const std::string& win) {
    ASSERT_TRUE(xdo_->focus(win));
    const std::size_t seen = p.lines().size();
    p.command("size 800 600");  // a frame that reports the focus
    ASSERT_TRUE(p.wait_for(
        [seen](const std::vector<ProbeProcess::Line>& ls) {
          for (std::size_t i = seen; i < ls.size(); ++i)
            if (ls[i].json.value("type", "") == "frame" && ls[i].json.value("focused", nlohmann::json()) == true)
              return true;
          return false;
        },
        5s));
  }

  std::unique_ptr<WindowManager> wm_;
};

TEST_F(ProbeUnderWindowManager, MinimizeRestoreAndMaximizeShowInTheWindowState) {
  auto p = probe({"--scene", "repaint", "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("frame", 20s)) << p->stderr_text();
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  p->command("maximize");
  EXPECT_TRUE(wait_state(win, "_NET_WM_STATE_MAXIMIZED_HORZ", true)) << wm_state(win);
  EXPECT_TRUE(wait_state(win, "_NET_WM_STATE_MAXIMIZED_VERT", true)) << wm_state(win);
  p->command("restore");
  EXPECT_TRUE(wait_state(win, "_NET_WM_STATE_MAXIMIZED_HORZ", false)) << wm_state(win);
  p->command("minimize");
  EXPECT_TRUE(wait_state(win, "_NET_WM_STATE_HIDDEN", true)) << wm_state(win);
  p->command("restore");
  EXPECT_TRUE(wait_state(win, "_NET_WM_STATE_HIDDEN", false)) << wm_state(win);
  // The window's own facts follow: a frame line reports it maximised.
  p->command("maximize");
  EXPECT_TRUE(p->wait_for(
      [](const std::vector<ProbeProcess::Line>& ls) {
        for (const auto& l : ls)
          if (l.json.value("type", "") == "frame" && l.json.value("maximized", nlohmann::json()) == true) return true;
        return false;
      },
      5s));
}

TEST_F(ProbeUnderWindowManager, DraggingTheProbesStripMovesTheWindow) {
  auto p = probe({"--scene", "repaint", "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("frame", 20s)) << p->stderr_text();
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  std::this_thread::sleep_for(300ms);
  const auto before = xdo_->geometry(win);
  ASSERT_TRUE(before);
  focus(*p, win);
  ASSERT_TRUE(xdo_->drag(win, 400, 14, 150, 100));
  ASSERT_TRUE(p->wait_for_type("command", 5s)) << "the strip did not start a move";
  std::optional<WindowGeometry> after;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < until) {
    after = xdo_->geometry(win);
    if (after && after->x != before->x) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(after);
  EXPECT_NEAR(after->x - before->x, 150, 30) << before->x << " -> " << after->x;
  EXPECT_NEAR(after->y - before->y, 100, 30) << before->y << " -> " << after->y;
  (void)grab_window(x_->display(), "root", name() + "-after-drag.png");
}

TEST_F(ProbeUnderWindowManager, DraggingTheProbesCornerGripResizesTheWindow) {
  auto p = probe({"--scene", "repaint", "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("frame", 20s)) << p->stderr_text();
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  std::this_thread::sleep_for(300ms);
  const auto before = xdo_->geometry(win);
  ASSERT_TRUE(before);
  // The grip: 14 points square, 6 in from the bottom-right corner.
  focus(*p, win);
  ASSERT_TRUE(xdo_->drag(win, before->width - 13, before->height - 13, 100, 80));
  ASSERT_TRUE(p->wait_for_type("command", 5s)) << "the grip did not start a resize" << probe_lines_text(*p);
  std::optional<WindowGeometry> after;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < until) {
    after = xdo_->geometry(win);
    if (after && after->width != before->width) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(after);
  EXPECT_NEAR(after->width - before->width, 100, 30) << before->width << " -> " << after->width;
  EXPECT_NEAR(after->height - before->height, 80, 30) << before->height << " -> " << after->height;
  EXPECT_EQ(after->x, before->x);
}

}  // namespace
}  // namespace vessarin::app::testing
