// The terminal surface in a real window under a private Xvfb, drawn by
// vessarin-ui-probe's "terminal" scene over real bash: keys typed by xdotool
// run `ls` in the workspace, and a drag over the listing selects text that
// Ctrl+C puts on the clipboard where xclip reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "support/probe_fixture.hpp"
#include "support/probe_process.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

using namespace std::chrono_literals;

class TerminalSurfaceGui : public ProbeFixture {
 protected:
  static bool screen_holds(const std::vector<ProbeProcess::Line>& lines, const std::string& needle) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      if (it->json.value("type", "") != "screen") continue;
      for (const auto& l : it->json.at("lines")) {
        if (l.get<std::string>().find(needle) != std::string::npos) return true;
      }
      return false;
    }
    return false;
  }
};

TEST_F(TerminalSurfaceGui, TypedKeysRunLsAndADragCopiesTheListing) {
  REQUIRE_PEER("bash");
  REQUIRE_PEER("xclip");
  const stdfs::path ws = home_.path() / "ws";
  stdfs::create_directories(ws);
  for (const char* name : {"alpha-file.txt", "beta-file.txt"}) {
    if (FILE* f = std::fopen((ws / name).c_str(), "w")) std::fclose(f);
  }
  const nlohmann::json fixture{{"workspace", ws.string()}, {"font_size", 14}};
  auto p = probe({"--scene", "terminal", "--fixture", fixture_file(fixture, "terminal").string(), "--size", "900x600",
                  "--hold"});
  ASSERT_TRUE(p && p->wait_for_type("screen", 30s)) << (p ? p->stderr_text() : "");
  ASSERT_TRUE(p->wait_for([](const auto& lines) { return screen_holds(lines, "ws"); }, 30s)) << probe_lines_text(*p);
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(xdo_->focus(win));
  // A click into the grid gives it the keyboard, as a person does.
  ASSERT_FALSE(p->of_type("layout").empty());
  const auto layout = p->of_type("layout").at(0).json;
  const float origin_x = layout.at("x").get<float>(), origin_y = layout.at("y").get<float>();
  ASSERT_TRUE(xdo_->click(win, static_cast<int>(origin_x) + 200, static_cast<int>(origin_y) + 300));
  ASSERT_TRUE(xdo_->type("ls"));
  ASSERT_TRUE(xdo_->key("Return"));
  ASSERT_TRUE(p->wait_for([](const auto& lines) { return screen_holds(lines, "alpha-file.txt"); }, 30s))
      << probe_lines_text(*p);

  // Find the listing's row, then drag over its first characters.
  int row = -1;
  for (const auto& l : p->of_type("screen")) {
    const auto& rows = l.json.at("lines");
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (rows[r].get<std::string>().starts_with("alpha-file.txt")) row = static_cast<int>(r);
    }
  }
  ASSERT_GE(row, 0);
  const float line_height = layout.at("line_height").get<float>(), cell = layout.at("cell_width").get<float>();
  // The canvas begins under the toolbar frame and its rule, 8 points down.
  const int x = static_cast<int>(origin_x + 1);  // the left half of the first cell
  const int y = static_cast<int>(origin_y + 8 + (static_cast<float>(row) + 0.5f) * line_height);
  ASSERT_TRUE(xdo_->drag(win, x, y, static_cast<int>(cell * 8), 0));
  ASSERT_TRUE(xdo_->chord("ctrl", "c"));
  std::string copied;
  // The clipboard is read again until the copy reaches it.
  (void)vessarin::testing::wait_until([&] {
    const std::string cmd = "DISPLAY=" + x_->display() + " xclip -o -selection clipboard 2>/dev/null";
    copied.clear();
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, f)) copied += buf;
      ::pclose(f);
    }
    return copied.find("alpha") != std::string::npos;
  });
  EXPECT_TRUE(copied.starts_with("alpha")) << copied;
}

}  // namespace
}  // namespace vessarin::app::testing
