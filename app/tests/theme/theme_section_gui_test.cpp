// The theme section in the probe's "theme_section" scene under a private
// Xvfb, driven by xdotool: a theme button switches the look, "New theme from
// current" opens the name row, Enter creates and selects the theme, and the
// restyle actions reach the host.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/probe_fixture.hpp"

namespace vessarin::app::testing {
namespace {

class ThemeSectionGui : public ProbeFixture {
 protected:
  // The centre of the control `name` from the scene's latest "items" line.
  std::optional<std::pair<int, int>> centre_of(const ProbeProcess& p, const std::string& name) {
    return centre_in(p.lines(), name);
  }
  // The same over lines already taken (wait_for's predicate holds the lines' lock).
  static std::optional<std::pair<int, int>> centre_in(const std::vector<ProbeProcess::Line>& lines,
                                                      const std::string& name) {
    const nlohmann::json* last = nullptr;
    for (const auto& l : lines)
      if (l.json.value("type", "") == "items") last = &l.json;
    if (!last) return std::nullopt;
    const auto& all = last->at("items");
    if (!all.contains(name)) return std::nullopt;
    const auto& r = all.at(name);
    return std::pair{static_cast<int>((r.at(0).get<float>() + r.at(2).get<float>()) / 2),
                     static_cast<int>((r.at(1).get<float>() + r.at(3).get<float>()) / 2)};
  }
  bool click(ProbeProcess& p, const std::string& win, const std::string& name) {
    if (!p.wait_for([&](const auto& lines) { return centre_in(lines, name).has_value(); }, 10s)) return false;
    const auto c = *centre_of(p, name);
    return xdo_->click(win, c.first, c.second);
  }
  // Waits for a "theme" line satisfying `pred`.
  bool theme_line(ProbeProcess& p, const std::function<bool(const nlohmann::json&)>& pred) {
    return p.wait_for(
        [&](const std::vector<ProbeProcess::Line>& ls) {
          for (const auto& l : ls)
            if (l.json.value("type", "") == "theme" && pred(l.json)) return true;
          return false;
        },
        30s);
  }
  bool host_call(ProbeProcess& p, const std::string& call) {
    return p.wait_for(
        [&](const std::vector<ProbeProcess::Line>& ls) {
          for (const auto& l : ls)
            if (l.json.value("type", "") == "host" && l.json.value("call", "") == call) return true;
          return false;
        },
        10s);
  }
};

TEST_F(ThemeSectionGui, SwitchCreateAndHandToTheAgent) {
  const stdfs::path dir = home_.path() / "themes";
  const stdfs::path fixture = home_.path() / "fixture.json";
  vessarin::testing::write_text(
      fixture, nlohmann::json{{"dir", dir.string()}, {"config", (home_.path() / "config").string()}}.dump());
  auto p = probe({"--scene", "theme_section", "--fixture", fixture.string(), "--size", "900x600", "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("items", 20s)) << p->stderr_text();
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(xdo_->focus(win));
  EXPECT_TRUE(theme_line(*p, [](const auto& j) { return j.value("slug", "") == "hacker" && j.value("themes", 0) == 5; }))
      << probe_lines_text(*p);
  EXPECT_FALSE(centre_of(*p, "modify_with_ai")) << "a built-in offers no restyle";

  // A click on "Windows 95" switches the look: light panels.
  ASSERT_TRUE(click(*p, win, "theme:win95"));
  ASSERT_TRUE(theme_line(*p, [](const auto& j) { return j.value("slug", "") == "win95" && j.value("setting", "") == "win95"; }))
      << probe_lines_text(*p);
  // The window shows it once the frame that switched is on the screen.
  std::optional<ui::RgbaImage> img;
  EXPECT_TRUE(eventually([&] {
    img = grab_window(x_->display(), win, name() + "-win95.png");
    return img && pixel(*img, 850, 560) == Rgb{192, 192, 192};
  })) << (img ? ::testing::PrintToString(pixel(*img, 850, 560)) : "no picture");

  // New theme from current, a name typed over "My theme", Enter.
  ASSERT_TRUE(click(*p, win, "new_theme"));
  ASSERT_TRUE(theme_line(*p, [](const auto& j) { return j.value("name_row", nlohmann::json()) == "My theme"; }));
  ASSERT_TRUE(click(*p, win, "name_field")) << probe_lines_text(*p);
  // The click leaves the caret after the short text once the field takes
  // typing: erase it, type the name.
  ASSERT_TRUE(theme_line(*p, [](const auto& j) {
    return j.value("name_row", nlohmann::json()) == "My theme" && j.value("typing", false);
  })) << probe_lines_text(*p);
  ASSERT_TRUE(xdo_->run({"key", "--delay", "40", "--repeat", "12", "BackSpace"}));
  ASSERT_TRUE(theme_line(*p, [](const auto& j) { return j.value("name_row", nlohmann::json()) == ""; }))
      << probe_lines_text(*p);
  ASSERT_TRUE(xdo_->run({"type", "--delay", "40", "Sunset Glow!!"}));
  ASSERT_TRUE(theme_line(*p, [](const auto& j) { return j.value("name_row", nlohmann::json()) == "Sunset Glow!!"; }))
      << probe_lines_text(*p);
  ASSERT_TRUE(xdo_->run({"key", "Return"}));
  ASSERT_TRUE(theme_line(*p, [](const auto& j) { return j.value("slug", "") == "sunset-glow"; })) << probe_lines_text(*p);
  EXPECT_TRUE(stdfs::exists(dir / "sunset-glow.toml"));
  EXPECT_TRUE(theme_line(*p, [](const auto& j) {
    return j.value("label", "") == "Sunset Glow!!" && j.value("setting", "") == "sunset-glow" &&
           j.value("status", "").rfind("Created \xE2\x80\x9CSunset Glow!!\xE2\x80\x9D", 0) == 0;
  })) << probe_lines_text(*p);

  // The created theme is editable: the restyle prompt goes to the host.
  ASSERT_TRUE(click(*p, win, "modify_with_ai")) << probe_lines_text(*p);
  ASSERT_TRUE(host_call(*p, "close_settings")) << probe_lines_text(*p);
  bool prompt = false, shown = false;
  for (const auto& l : p->of_type("host")) {
    if (l.json.value("call", "") == "composer") {
      prompt = l.json.value("text", "").rfind("Restyle my \"Sunset Glow!!\" theme", 0) == 0;
    }
    shown = shown || l.json.value("call", "") == "show_agent_panel";
  }
  EXPECT_TRUE(prompt && shown) << probe_lines_text(*p);
  ASSERT_TRUE(click(*p, win, "open_in_editor"));
  ASSERT_TRUE(host_call(*p, "open_in_editor"));
  for (const auto& l : p->of_type("host")) {
    if (l.json.value("call", "") == "open_in_editor") {
      EXPECT_EQ(l.json.value("path", ""), (dir / "sunset-glow.toml").string());
    }
  }
  p->command("close");
  ASSERT_TRUE(p->child().wait(15s));
}

}  // namespace
}  // namespace vessarin::app::testing
