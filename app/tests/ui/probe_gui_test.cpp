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

// Whether the probe draws no frame over `quiet` from now: the absence under
// test, so a fixed time of waiting.
bool stays_idle(const ProbeProcess& p, std::chrono::milliseconds quiet) {
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(quiet);  // the time in which nothing may happen
  return count_frames_after(p.lines(), from) == 0;
}

TEST_F(ProbeGui, AnIdleWindowDrawsNothingAndADelayedRepaintDrawsExactlyOneFrame) {
  auto p = probe({"--scene", "repaint", "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("item", 20s)) << p->stderr_text();
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  // Mapping the window brings a few frames (exposure, focus); once a frame
  // has the focus nothing is left to draw.
  ASSERT_TRUE(xdo_->focus(win));
  ASSERT_TRUE(p->wait_for(
      [](const std::vector<ProbeProcess::Line>& ls) {
        for (const auto& l : ls)
          if (l.json.value("type", "") == "frame" && l.json.value("focused", nlohmann::json()) == true) return true;
        return false;
      },
      30s))
      << probe_lines_text(*p);
  EXPECT_TRUE(stays_idle(*p, 2s)) << "frames drawn while idle" << probe_lines_text(*p);

  const auto rect = p->of_type("item").at(0).json.at("rect");
  const int bx = static_cast<int>((rect[0].get<float>() + rect[2].get<float>()) / 2);
  const int by = static_cast<int>((rect[1].get<float>() + rect[3].get<float>()) / 2);
  // The click returns after the frame that handled it, which asked for the
  // delayed repaint.
  ASSERT_TRUE(xdo_->click(win, bx, by));
  ASSERT_TRUE(p->wait_for_type("worker", 30s)) << p->stderr_text() << probe_lines_text(*p);
  const auto asked_at = p->of_type("worker").at(0).at;
  ASSERT_TRUE(p->wait_for(
      [](const std::vector<ProbeProcess::Line>& ls) {
        for (const auto& l : ls)
          if (l.json.value("type", "") == "frame" && has_cause(l.json, "probe worker")) return true;
        return false;
      },
      30s));
  // That frame is the last one: two idle seconds follow without any.
  EXPECT_TRUE(stays_idle(*p, 2s)) << "frames drawn after the delayed repaint" << probe_lines_text(*p);
  std::vector<ProbeProcess::Line> worker_frames;
  for (const auto& l : p->of_type("frame")) {
    if (has_cause(l.json, "probe worker")) worker_frames.push_back(l);
  }
  ASSERT_EQ(worker_frames.size(), 1u);
  EXPECT_GE(worker_frames[0].at - asked_at, 200ms);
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
  // The button's label: drawn in its rectangle, as the frame report says,
  // and read off the probe's own picture (the probe's one check that the
  // pixels show a text).
  const auto rect = p->of_type("item").at(0).json.at("rect");
  const auto drawn = p->frames().last();
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->text_in(ui::Rect{rect[0].get<float>(), rect[1].get<float>(), rect[2].get<float>(),
                                    rect[3].get<float>()}),
            "Repaint later");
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
  // Commands are carried out in order after a frame; the screenshot after
  // the bad sizes shows in the frame that receives its picture, so by then
  // the sizes before it have been carried out (or ignored).
  for (const char* bad : {"size 0 0", "size -5 300", "size nan nan", "size inf 200", "screenshot"}) p->command(bad);
  ASSERT_TRUE(p->wait_for(
      [](const std::vector<ProbeProcess::Line>& ls) {
        for (const auto& l : ls)
          if (l.json.value("type", "") == "frame" && has_cause(l.json, "screenshot delivery")) return true;
        return false;
      },
      20s))
      << probe_lines_text(*p);
  EXPECT_EQ(p->of_type("command").size(), 5u) << probe_lines_text(*p);
  auto g = xdo_->geometry(win);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 800);
  EXPECT_EQ(g->height, 600);
  // The report of that frame follows its lines (the scene writes one per frame).
  const std::size_t frames = p->of_type("frame").size();
  const auto drawn = p->frames().wait_for([frames](const ReportedFrame& f) { return f.frame >= frames; });
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->width, 800);
  EXPECT_EQ(drawn->height, 600);
  p->command("size 640 480");
  EXPECT_TRUE(eventually([&] { return (g = xdo_->geometry(win)) && g->width == 640 && g->height == 480; }))
      << (g ? std::to_string(g->width) + "x" + std::to_string(g->height) : "no geometry");
  EXPECT_TRUE(p->frames().wait_for([](const ReportedFrame& f) { return f.width == 640 && f.height == 480; }))
      << "no frame drawn at 640 x 480";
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
      30s))
      << probe_lines_text(*p);
  ASSERT_TRUE(xdo_->chord("ctrl+shift", "s"));
  // One character per call, each handled by a frame before the next:
  // xdotool types each through a key it maps for the moment, and a mapping
  // changed again before the program read the key would turn the first
  // character into the second.
  for (const char* ch : {"é", "€"}) ASSERT_TRUE(xdo_->type(ch));
  // Every key sent has been handled by a frame, whose lines came before its
  // report: a second chord or character would be among them.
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
    return eventually([&] { return (wm_state(win).find(atom) != std::string::npos) == present; });
  }

  std::unique_ptr<WindowManager> wm_;
};

// Waits for a frame line of the repaint scene, after the first `from`
// lines, whose viewport fact `fact` is `value`.
bool frame_says(ProbeProcess& p, std::size_t from, const std::string& fact, bool value) {
  return p.wait_for(
      [&](const std::vector<ProbeProcess::Line>& ls) {
        for (std::size_t i = from; i < ls.size(); ++i)
          if (ls[i].json.value("type", "") == "frame" && ls[i].json.value(fact, nlohmann::json()) == value) return true;
        return false;
      },
      60s);
}

TEST_F(ProbeUnderWindowManager, MinimizeRestoreAndMaximizeShowInTheWindowState) {
  auto p = probe({"--scene", "repaint", "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("frame", 20s)) << p->stderr_text();
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  // Each command once the window has seen the state the one before left
  // (a restore of a window that does not know itself minimised does nothing).
  std::size_t from = p->lines().size();
  p->command("maximize");
  EXPECT_TRUE(wait_state(win, "_NET_WM_STATE_MAXIMIZED_HORZ", true)) << wm_state(win);
  EXPECT_TRUE(wait_state(win, "_NET_WM_STATE_MAXIMIZED_VERT", true)) << wm_state(win);
  ASSERT_TRUE(frame_says(*p, from, "maximized", true)) << probe_lines_text(*p);
  from = p->lines().size();
  p->command("restore");
  EXPECT_TRUE(wait_state(win, "_NET_WM_STATE_MAXIMIZED_HORZ", false)) << wm_state(win);
  ASSERT_TRUE(frame_says(*p, from, "maximized", false)) << probe_lines_text(*p);
  from = p->lines().size();
  p->command("minimize");
  EXPECT_TRUE(wait_state(win, "_NET_WM_STATE_HIDDEN", true)) << wm_state(win);
  ASSERT_TRUE(frame_says(*p, from, "minimized", true)) << probe_lines_text(*p);
  from = p->lines().size();
  p->command("restore");
  EXPECT_TRUE(wait_state(win, "_NET_WM_STATE_HIDDEN", false)) << wm_state(win);
  ASSERT_TRUE(frame_says(*p, from, "minimized", false)) << probe_lines_text(*p);
  // The window's own facts follow: a frame line reports it maximised.
  from = p->lines().size();
  p->command("maximize");
  EXPECT_TRUE(frame_says(*p, from, "maximized", true)) << probe_lines_text(*p);
}

TEST_F(ProbeUnderWindowManager, DraggingTheProbesStripMovesTheWindow) {
  auto p = probe({"--scene", "repaint", "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("frame", 20s)) << p->stderr_text();
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  // The toolkit reads the pointer of a focused window only; the window
  // manager has placed the window before a frame of it has the focus.
  ASSERT_TRUE(xdo_->focus(win));
  const auto before = xdo_->geometry(win);
  ASSERT_TRUE(before);
  ASSERT_TRUE(xdo_->drag_by_window_manager(win, 400, 14, 150, 100));
  ASSERT_TRUE(p->wait_for_type("command", 30s)) << "the strip did not start a move";
  const auto after = xdo_->geometry(win);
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
  ASSERT_TRUE(xdo_->focus(win));
  const auto before = xdo_->geometry(win);
  ASSERT_TRUE(before);
  // The grip: 14 points square, 6 in from the bottom-right corner.
  ASSERT_TRUE(xdo_->drag_by_window_manager(win, before->width - 13, before->height - 13, 100, 80));
  ASSERT_TRUE(p->wait_for_type("command", 30s)) << "the grip did not start a resize" << probe_lines_text(*p);
  const auto after = xdo_->geometry(win);
  ASSERT_TRUE(after);
  EXPECT_NEAR(after->width - before->width, 100, 30) << before->width << " -> " << after->width;
  EXPECT_NEAR(after->height - before->height, 80, 30) << before->height << " -> " << after->height;
  EXPECT_EQ(after->x, before->x);
}

}  // namespace
}  // namespace vessarin::app::testing
