// The settings pages in the real program under a private Xvfb (read from the
// program's frame report): the activity bar's gear opens Settings on General,
// a click ticks "Reduced visual effects" and settings.json holds it at once;
// on Agents & Missions a click on "Require my review before shipping
// campaigns" stores agent_handles_campaigns false; the palette's "Settings:
// Safety" opens the Safety page with the OS-enforced mode and its grant rows,
// and "Revoke all sandbox grants" empties the record and counts it;
// on About, "Check for updates" in a build that cannot update says why; a
// portrait picked in the stand-in file dialog is stored fitted into 256 x 256
// and "Clear portraits" removes it. On About again, with no git on the PATH and a trusted key but no
// feed: "Copy diagnostics" puts the five lines on
// the clipboard (xclip reads them), the check fails in red pixels, and "Save
// a screenshot (PNG)" writes a picture without the settings window (tesseract
// reads "Keyboard shortcuts" on the screen before, not on the picture); and
// Help's "Report & feedback" opens an empty form after a typed summary. On
// Editor, the Indent row's value reads whole beside its slider (the slider
// found on the screen), before and after a click moves it to its end.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <signal.h>

#include <algorithm>
#include <span>
#include <sstream>
#include <string>

#include "main/shell/shell_state.hpp"
#include "main/sidebar/activity_button.hpp"
#include "settings/settings.hpp"
#include "support/files.hpp"
#include "support/wait.hpp"
#include "ui/image.hpp"
#include "util/env.hpp"
#include "support/frame_input.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"
#include "update/update_framework.hpp"

namespace vessarin::app::testing {
namespace {

constexpr int kFootItemX = static_cast<int>(kActivityBarWidth / 2);

class SettingsPagesGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("import");
    REQUIRE_PEER("xdotool");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
    stdfs::create_directories(home_.path() / "proj");
    stdfs::create_directories(config_dir());
  }
  void TearDown() override {
    if (!app_) return;
    ::kill(app_->pid(), SIGTERM);
    EXPECT_TRUE(app_->wait(15s));
  }
  // The folder put first on the program's PATH (stand-in programs).
  stdfs::path bin() const { return home_.path() / "bin"; }
  void write_stub(const std::string& name, const std::string& body) {
    vessarin::testing::write_text(bin() / name, "#!/bin/sh\n" + body);
    stdfs::permissions(bin() / name, stdfs::perms::owner_all);
  }
  // `env` is laid over the isolated one; `path_only_bin`: the PATH holds
  // the stand-in folder alone (no git).
  void launch(platform::EnvChanges extra = {}, bool path_only_bin = false) {
    platform::EnvChanges env = isolated_env(home_.path());
    stdfs::create_directories(bin());
    env.set["PATH"] = path_only_bin ? bin().string() : bin().string() + ":" + env::text("PATH").value_or("/usr/bin:/bin");
    for (auto& [k, v] : extra.set) env.set[k] = v;
    app_ = start_vessarin_on(*x_, home_.path() / "proj", std::move(env), &watch_);
    ASSERT_NE(app_, nullptr);
    follow_ = FrameWatches::follow(app_->pid(), watch_);
    xdo_ = XDo(x_->display());
    window_ = xdo_.window_of_pid(app_->pid());
    ASSERT_TRUE(window_) << "no window";
    ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
      return std::count_if(f.texts.begin(), f.texts.end(), [](const ReportedText& t) {
               return t.rect.x1 < kActivityBarWidth && t.rect.y0 > 40;
             }) >= 2;
    })) << "the activity bar was not drawn";
  }
  stdfs::path config_dir() const { return home_.path() / ".config" / "vessarin"; }
  void click(int x, int y, int button = 1) {
    const auto before = watch_.input();
    const auto shown = watch_.last() ? watch_.last()->frame : 0;
    ASSERT_TRUE(xdo_.click(*window_, x, y, button));
    // The wheel (buttons 4 and 5) is no click of the frame's input count: it
    // shows in the next frame drawn.
    if (button >= 4) {
      EXPECT_TRUE(watch_.wait_for([&](const ReportedFrame& f) { return f.frame > shown; }))
          << "no frame followed the wheel at " << x << "," << y;
      return;
    }
    EXPECT_TRUE(watch_.wait_for_input_past(before + 1)) << "no frame handled the click at " << x << "," << y;
  }
  // The last frame's first text that is `text` (or ends with it).
  std::optional<ReportedText> text(const std::string& wanted) const {
    const auto f = watch_.last();
    if (!f) return std::nullopt;
    for (const ReportedText& t : f->texts) {
      if (t.text.size() >= wanted.size() && t.text.compare(t.text.size() - wanted.size(), wanted.size(), wanted) == 0) {
        return t;
      }
    }
    return std::nullopt;
  }
  // The last frame's first text holding `part`.
  std::optional<ReportedText> text_holding(const std::string& part) const {
    const auto f = watch_.last();
    if (!f) return std::nullopt;
    for (const ReportedText& t : f->texts) {
      if (t.text.find(part) != std::string::npos) return t;
    }
    return std::nullopt;
  }
  // The activity bar's gear: 36 points below the feedback bubble at its foot.
  void open_settings_with_the_gear() {
    std::vector<int> rows;
    for (const ReportedText& t : watch_.last()->texts) {
      if (t.rect.x1 < kActivityBarWidth && t.rect.y0 > 40) rows.push_back(static_cast<int>((t.rect.y0 + t.rect.y1) / 2));
    }
    std::sort(rows.begin(), rows.end());
    ASSERT_FALSE(rows.empty());
    ASSERT_NO_FATAL_FAILURE(click(kFootItemX, rows.back() + 36));
    ASSERT_TRUE(watch_.wait_for(shows("Hide codec"))) << "the gear did not open Settings on General";
  }
  void click_centre(const ReportedText& t) {
    click(static_cast<int>((t.rect.x0 + t.rect.x1) / 2), static_cast<int>((t.rect.y0 + t.rect.y1) / 2));
  }
  std::optional<nlohmann::json> settings() const {
    auto raw = vessarin::testing::read_text(config_dir() / "settings.json");
    auto j = nlohmann::json::parse(raw, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
  }
  // Scrolls the page column (the wheel's `button`: 5 down, 4 up) until
  // `label` shows above the Close row.
  std::optional<ReportedText> scroll_to(const std::string& label, int button = 5) {
    for (int i = 0; i < 30; ++i) {
      const auto close = text("Close");
      const auto row = text(label);
      if (close && row && row->rect.y1 < close->rect.y0 - 40) return row;
      if (!close) return std::nullopt;
      // The wheel over the page column.
      click(static_cast<int>(close->rect.x0) - 100, static_cast<int>(close->rect.y0) - 120, button);
    }
    return text(label);
  }

  std::unique_ptr<Xvfb> x_;
  XDo xdo_{""};
  TempDir home_{"settings-pages-gui-home"};
  FrameWatch watch_;
  std::unique_ptr<platform::ChildProcess> app_;
  FrameWatches::Entry follow_;
  std::optional<std::string> window_;
};

TEST_F(SettingsPagesGui, TheGearOpensGeneralAndItsRowsAndAgentsMissionsSave) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(open_settings_with_the_gear());

  const auto label = scroll_to("Reduced visual effects");
  ASSERT_TRUE(label) << watch_.last()->all_text();
  // The help text's first line, wrapped in the label column.
  const auto help = text_holding("Freeze codec grain");
  const auto close = text("Close");
  ASSERT_TRUE(help && close);
  const int y = static_cast<int>((label->rect.y0 + help->rect.y1) / 2);
  // The check box sits at the row's right end, left of the page's scroll
  // bar (whose right edge is the Close button's): the first click on it
  // ticks it.
  bool ticked = false;
  for (int x = static_cast<int>(close->rect.x1) - 20; x > close->rect.x1 - 100 && !ticked; x -= 6) {
    ASSERT_NO_FATAL_FAILURE(click(x, y));
    ticked = eventually([&] {
      const auto s = settings();
      return s && s->value("reduced_effects", false);
    }, 2s);
  }
  EXPECT_TRUE(ticked) << "settings.json never held reduced_effects";
  (void)x_->grab(artifacts_dir() / "settings-pages-general.png");

  // Agents & Missions: its check boxes are their own texts.
  const auto page = text("Agents & Missions");
  ASSERT_TRUE(page);
  ASSERT_NO_FATAL_FAILURE(click(static_cast<int>((page->rect.x0 + page->rect.x1) / 2),
                                static_cast<int>((page->rect.y0 + page->rect.y1) / 2)));
  ASSERT_TRUE(watch_.wait_for(shows("Let me pick the agent for each new chat")));
  // The page column keeps its scroll offset: back to the page's top.
  const auto review = scroll_to("Require my review before shipping campaigns", 4);
  ASSERT_TRUE(review);
  ASSERT_NO_FATAL_FAILURE(click(static_cast<int>(review->rect.x0) + 20, static_cast<int>((review->rect.y0 + review->rect.y1) / 2)));
  EXPECT_TRUE(eventually([&] {
    const auto s = settings();
    return s && s->contains("agent_handles_campaigns") && (*s)["agent_handles_campaigns"] == false;
  })) << "settings.json kept agent_handles_campaigns";
}

TEST_F(SettingsPagesGui, APortraitChosenInGeneralIsStoredFittedAndClearPortraitsRemovesIt) {
  // The picture the stand-in file dialog answers: 1024 x 512, red (the well
  // holds the built-in operator picture before, which is not).
  ui::RgbaImage face;
  face.width = 1024;
  face.height = 512;
  face.pixels.resize(static_cast<std::size_t>(1024) * 512 * 4);
  for (std::size_t i = 0; i < face.pixels.size(); i += 4) {
    face.pixels[i] = 230;
    face.pixels[i + 1] = 30;
    face.pixels[i + 2] = 40;
    face.pixels[i + 3] = 255;
  }
  const stdfs::path picture = home_.path() / "face.png";
  ASSERT_TRUE(ui::write_image_file(picture, face));
  write_stub("zenity", "echo '" + picture.string() + "'\n");
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(open_settings_with_the_gear());

  const auto set_operator = scroll_to("Set operator portrait");
  ASSERT_TRUE(set_operator) << watch_.last()->all_text();
  ASSERT_TRUE(text("Custom operator and agent portraits for the codec wells."));
  // The codec's operator well, above its "OPERATOR" label, before the pick.
  const auto well_redness = [&](const ui::RgbaImage& shot) {
    const auto f = watch_.last();
    const auto label = text("OPERATOR");
    if (!f || !label) return -1000;
    const int cx = static_cast<int>(f->x + (label->rect.x0 + label->rect.x1) / 2);
    const int cy = static_cast<int>(f->y + label->rect.y0 - 40);
    int sum = 0;
    for (int dy = -5; dy <= 5; ++dy) {
      for (int dx = -5; dx <= 5; ++dx) {
        const Rgb c = pixel(shot, cx + dx, cy + dy);
        sum += c.r - (c.g + c.b) / 2;
      }
    }
    return sum / 121;
  };
  const auto before = x_->grab();
  ASSERT_TRUE(before);
  const int dark = well_redness(*before);
  ASSERT_GT(dark, -1000) << "no codec well";
  ASSERT_NO_FATAL_FAILURE(click_centre(*set_operator));
  const stdfs::path stored = config_dir() / "portraits" / "operator.png";
  ASSERT_TRUE(vessarin::testing::wait_for_file(stored)) << "operator.png was not written";
  ASSERT_TRUE(eventually([&] {
    const std::string bytes = vessarin::testing::read_text(stored);
    const auto size = ui::measure_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return size && *size == ui::ImageSize{256, 128};
  })) << "operator.png is not the picture fitted into 256 x 256";
  // The codec's well shows it from the frame the job's answer asked for.
  const auto written = watch_.last()->frame;
  ASSERT_NO_FATAL_FAILURE(click_centre(*text("Codec portraits")));
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) { return f.frame > written; }));
  const auto shown = x_->grab(artifacts_dir() / "settings-pages-portrait.png");
  ASSERT_TRUE(shown);
  EXPECT_GT(well_redness(*shown), dark + 30) << "the operator well still shows the old picture";
  const auto clear = scroll_to("Clear portraits");
  ASSERT_TRUE(clear);
  ASSERT_NO_FATAL_FAILURE(click_centre(*clear));
  ASSERT_TRUE(eventually([&] { return !stdfs::exists(stored); })) << "Clear portraits left operator.png";
  // The well is emptied in the same logic step that deleted the file.
  const auto cleared_at = watch_.last()->frame;
  ASSERT_NO_FATAL_FAILURE(click_centre(*text("Codec portraits")));
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) { return f.frame > cleared_at; }));
  const auto emptied = x_->grab();
  ASSERT_TRUE(emptied);
  const int bright = well_redness(*shown), now = well_redness(*emptied);
  EXPECT_LT(now, bright - 30) << "the operator well kept the portrait: " << dark << " " << bright << " " << now;
}

TEST_F(SettingsPagesGui, ThePalettesSettingsSafetyOpensTheSafetyPage) {
  // An operator who chose the OS-enforced sandbox with one extra folder.
  const stdfs::path toolchain = home_.path() / "toolchain";
  stdfs::create_directories(toolchain);
  settings::Settings s = settings::Settings::defaults();
  s.onboarding_done = true;
  s.sandbox_mode = settings::SandboxMode::Os;
  s.sandbox_grant_dirs = {toolchain.string()};
  settings::SettingsFile file(config_dir(), nullptr);
  ASSERT_TRUE(s.save(file));
  // Two folders the sandbox granted in earlier runs.
  vessarin::testing::write_text(config_dir() / "sandbox-grants.json", R"(["/opt/one", "/opt/two"])");
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(xdo_.run({"windowfocus", "--sync", *window_}));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return f.focused; })) << "the window took no focus";
  FrameInput input(x_->display(), watch_);
  ASSERT_TRUE(input.chord("ctrl+shift", "p"));
  ASSERT_TRUE(watch_.wait_for(shows("Type a command\u2026"))) << "the palette did not open";
  ASSERT_TRUE(input.type("Settings: Safety"));
  ASSERT_TRUE(input.burst({"key", "Return"}));
  ASSERT_TRUE(watch_.wait_for(shows("OS-enforced \u2014 bubblewrap isolation"))) << watch_.last()->all_text();
  EXPECT_TRUE(watch_.wait_for(shows(toolchain.string())));
  EXPECT_TRUE(text_holding("Grant a folder"));
  EXPECT_TRUE(text_holding("Revoke all sandbox grants"));
  EXPECT_TRUE(text_holding("Ask before risky shell commands"));
  (void)x_->grab(artifacts_dir() / "settings-pages-safety.png");
  // The revoke runs off the frame: its count shows once the record is emptied.
  const auto revoke = text("Revoke all sandbox grants");
  ASSERT_TRUE(revoke);
  ASSERT_NO_FATAL_FAILURE(click(static_cast<int>((revoke->rect.x0 + revoke->rect.x1) / 2),
                                static_cast<int>((revoke->rect.y0 + revoke->rect.y1) / 2)));
  // (The status may wrap after its count.)
  EXPECT_TRUE(watch_.wait_for(shows("revoked 2"))) << watch_.last()->all_text();
  const std::string record = vessarin::testing::read_text(config_dir() / "sandbox-grants.json");
  EXPECT_EQ(record.rfind("[]", 0), 0u) << record;
}

TEST_F(SettingsPagesGui, AboutShowsTheBuildAndACheckWithoutAFeedFails) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(xdo_.run({"windowfocus", "--sync", *window_}));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return f.focused; })) << "the window took no focus";
  FrameInput input(x_->display(), watch_);
  ASSERT_TRUE(input.chord("ctrl+shift", "p"));
  ASSERT_TRUE(watch_.wait_for(shows("Type a command\u2026"))) << "the palette did not open";
  ASSERT_TRUE(input.type("Settings: About"));
  ASSERT_TRUE(input.burst({"key", "Return"}));
  ASSERT_TRUE(watch_.wait_for(shows("Vessarin 0.2.10"))) << watch_.last()->all_text();
  const auto check = text("Check for updates");
  ASSERT_TRUE(check);
  ASSERT_NO_FATAL_FAILURE(click(static_cast<int>((check->rect.x0 + check->rect.x1) / 2),
                                static_cast<int>((check->rect.y0 + check->rect.y1) / 2)));
  // A build without a feed or without a trusted key cannot update: the row says why.
  EXPECT_TRUE(watch_.wait_for(shows("Update failed: "))) << watch_.last()->all_text();
}

TEST_F(SettingsPagesGui, AboutsDiagnosticsUpdateFailureAndScreenshotInTheRealWindow) {
  REQUIRE_PEER("xclip");
  REQUIRE_PEER("tesseract");
  REQUIRE_PEER("convert");
  platform::EnvChanges env;
  // A key the build trusts (any 32 bytes), and no feed to ask.
  env.set[std::string(update::kPublicKeyVariable)] = std::string(43, 'A') + "=";
  ASSERT_NO_FATAL_FAILURE(launch(std::move(env), true));
  ASSERT_NO_FATAL_FAILURE(open_settings_with_the_gear());
  const auto about = text("About");
  ASSERT_TRUE(about) << watch_.last()->all_text();
  ASSERT_NO_FATAL_FAILURE(click_centre(*about));
  ASSERT_TRUE(watch_.wait_for(shows("Vessarin 0.2.10"))) << watch_.last()->all_text();

  // "Copy diagnostics": the five lines, read back from the X clipboard.
  const auto copy = text("Copy diagnostics");
  ASSERT_TRUE(copy);
  ASSERT_NO_FATAL_FAILURE(click_centre(*copy));
  std::string clip;
  EXPECT_TRUE(eventually([&] {
    clip = run_on_display(x_->display(), {"xclip", "-o", "-selection", "clipboard"}).value_or("");
    return clip.starts_with("Vessarin 0.2.10\n");
  })) << "the clipboard holds: " << clip;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at <= clip.size();) {
    const std::size_t end = std::min(clip.find('\n', at), clip.size());
    lines.push_back(clip.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 5u) << clip;
  EXPECT_TRUE(lines[1].starts_with("build: ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("os: ")) << lines[2];
  EXPECT_EQ(lines[3], "git: NOT INSTALLED (or not on PATH)");
  EXPECT_EQ(lines[4], "config: " + (config_dir() / "settings.json").string());

  // "Check for updates" without a feed: the row's text, in its red.
  const auto check = text("Check for updates");
  ASSERT_TRUE(check);
  ASSERT_NO_FATAL_FAILURE(click_centre(*check));
  ASSERT_TRUE(watch_.wait_for(shows("Update failed: No update feed is set for this build.")))
      << watch_.last()->all_text();
  const auto failed = text("Update failed: No update feed is set for this build.");
  ASSERT_TRUE(failed);
  const auto shot = x_->grab(artifacts_dir() / "settings-pages-update-failed.png");
  ASSERT_TRUE(shot);
  const int fx = static_cast<int>(watch_.last()->x), fy = static_cast<int>(watch_.last()->y);
  EXPECT_GT(share_of_colour(*shot, fx + static_cast<int>(failed->rect.x0), fy + static_cast<int>(failed->rect.y0),
                            fx + static_cast<int>(failed->rect.x1), fy + static_cast<int>(failed->rect.y1),
                            Rgb{208, 87, 87}, 12),
            0.01)
      << "the failure is not drawn in red";

  // With Settings open the screen shows the shortcuts' heading.
  const auto heading = scroll_to("Keyboard shortcuts");
  ASSERT_TRUE(heading) << watch_.last()->all_text();
  const int hx = static_cast<int>(heading->rect.x0) - 8, hy = static_cast<int>(heading->rect.y0) - 6;
  const int hw = static_cast<int>(heading->rect.x1 - heading->rect.x0) + 16;
  const int hh = static_cast<int>(heading->rect.y1 - heading->rect.y0) + 12;
  const auto open = x_->grab();
  ASSERT_TRUE(open);
  const int ox = static_cast<int>(watch_.last()->x), oy = static_cast<int>(watch_.last()->y);
  const std::string on_screen = read_text(*open, ox + hx, oy + hy, hw, hh, "settings-open-shortcuts").value_or("");
  EXPECT_NE(on_screen.find("Keyboard shortcuts"), std::string::npos) << "tesseract read: " << on_screen;
  // "Save a screenshot (PNG)": Settings closes first, the picture lands in
  // the screenshots folder without it.
  const auto save = scroll_to("Save a screenshot (PNG)");
  ASSERT_TRUE(save);
  ASSERT_NO_FATAL_FAILURE(click_centre(*save));
  const stdfs::path folder = config_dir() / "screenshots";
  std::optional<stdfs::path> png;
  ASSERT_TRUE(eventually([&] {
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(folder, ec)) {
      if (e.path().extension() == ".png" && e.file_size(ec) > 0) png = e.path();
    }
    return png.has_value() && Xvfb::load_png(*png).has_value();
  })) << "no PNG in " << folder;
  const auto saved = Xvfb::load_png(*png);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(text("Keyboard shortcuts")) << "Settings stayed open";
  const std::string on_picture = read_text(*saved, hx, hy, hw, hh, "screenshot-shortcuts").value_or("");
  EXPECT_EQ(on_picture.find("Keyboard shortcuts"), std::string::npos) << "the picture shows Settings: " << on_picture;
}

TEST_F(SettingsPagesGui, HelpsReportAndFeedbackOpensAnEmptyFormAfterATypedSummary) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(xdo_.run({"windowfocus", "--sync", *window_}));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return f.focused; })) << "the window took no focus";
  FrameInput input(x_->display(), watch_);
  // The palette's "Report & feedback", a summary typed into its field.
  ASSERT_TRUE(input.chord("ctrl+shift", "p"));
  ASSERT_TRUE(watch_.wait_for(shows("Type a command\u2026"))) << "the palette did not open";
  ASSERT_TRUE(input.type("Report & feedback"));
  ASSERT_TRUE(watch_.wait_for(shows("Report & feedback")));
  ASSERT_TRUE(input.burst({"key", "Return"}));
  ASSERT_TRUE(watch_.wait_for(shows("Feedback details"))) << watch_.last()->all_text();
  const auto summary = text_holding("e.g. Add a keyboard shortcut");
  ASSERT_TRUE(summary) << watch_.last()->all_text();
  ASSERT_NO_FATAL_FAILURE(click_centre(*summary));
  ASSERT_TRUE(input.type("Crash on open"));
  ASSERT_TRUE(watch_.wait_for(shows("Crash on open"))) << watch_.last()->all_text();
  // Out of the field (so the text is the form's), then closed with the
  // title strip's close button: 18 points in from the strip's right end,
  // the strip as wide as the form, its title centred on it.
  ASSERT_NO_FATAL_FAILURE(click_centre(*text("Feedback details")));
  const auto close_report = [&] {
    const auto title = text("Report & feedback");
    const auto intro = text_holding("Tell us about a bug");
    ASSERT_TRUE(title && intro) << watch_.last()->all_text();
    const float centre = (title->rect.x0 + title->rect.x1) / 2;
    const float right = intro->rect.x0 + 2 * (centre - intro->rect.x0);
    ASSERT_NO_FATAL_FAILURE(click(static_cast<int>(right - 18), static_cast<int>((title->rect.y0 + title->rect.y1) / 2)));
    ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
      return f.all_text().find("Feedback details") == std::string::npos;
    })) << "the report window stayed open";
  };
  ASSERT_NO_FATAL_FAILURE(close_report());
  // The palette's opens it with the summary kept.
  ASSERT_TRUE(input.chord("ctrl+shift", "p"));
  ASSERT_TRUE(watch_.wait_for(shows("Type a command\u2026"))) << "the palette did not open";
  ASSERT_TRUE(input.type("Report & feedback"));
  ASSERT_TRUE(input.burst({"key", "Return"}));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    const std::string t = f.all_text();
    return t.find("Feedback details") != std::string::npos && t.find("Crash on open") != std::string::npos;
  })) << "the palette's report window lost the summary: " << watch_.last()->all_text();
  ASSERT_NO_FATAL_FAILURE(close_report());
  ASSERT_NO_FATAL_FAILURE(open_settings_with_the_gear());
  const auto help = text("Help");
  ASSERT_TRUE(help) << watch_.last()->all_text();
  ASSERT_NO_FATAL_FAILURE(click_centre(*help));
  ASSERT_TRUE(watch_.wait_for(shows("Getting started"))) << watch_.last()->all_text();
  const auto report = scroll_to("Report & feedback");
  ASSERT_TRUE(report) << watch_.last()->all_text();
  ASSERT_NO_FATAL_FAILURE(click_centre(*report));
  const auto fresh = watch_.wait_for([](const ReportedFrame& f) {
    const std::string t = f.all_text();
    return t.find("Feedback details") != std::string::npos && t.find("Getting started") == std::string::npos;
  });
  ASSERT_TRUE(fresh) << "Help did not open the report window: " << watch_.last()->all_text();
  EXPECT_EQ(fresh->all_text().find("Crash on open"), std::string::npos) << "the old summary is still in the form";
  EXPECT_NE(fresh->all_text().find("e.g. Add a keyboard shortcut"), std::string::npos) << fresh->all_text();
}

TEST_F(SettingsPagesGui, TheIndentValueReadsWholeBesideItsSlider) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(open_settings_with_the_gear());
  const auto page = text("Editor");
  ASSERT_TRUE(page) << watch_.last()->all_text();
  ASSERT_NO_FATAL_FAILURE(click_centre(*page));
  ASSERT_TRUE(watch_.wait_for(shows("Auto-pair brackets and quotes"))) << watch_.last()->all_text();

  // The row's label and value from the frame report, and the slider between
  // them from the screen: the run of pixels unlike the page's ground that
  // starts right of the label, along the value's middle.
  struct Row {
    ui::Rect label, value;
    int slider_x0 = 0, slider_x1 = 0;  // on the screen
    float fx = 0, fy = 0;              // the window's corner on the screen
  };
  const auto find_row = [&](const std::string& shown) -> std::optional<Row> {
    const auto f = watch_.wait_for(shows(shown));
    if (!f) return std::nullopt;
    std::optional<ReportedText> value;
    std::optional<ReportedText> label;
    for (const ReportedText& t : f->texts) {
      if (t.text == shown) value = t;
    }
    if (!value) return std::nullopt;
    const float cy = (value->rect.y0 + value->rect.y1) / 2;
    for (const ReportedText& t : f->texts) {
      if (t.text == "Indent" && std::abs((t.rect.y0 + t.rect.y1) / 2 - cy) < 8 && t.rect.x1 < value->rect.x0) label = t;
    }
    if (!label) return std::nullopt;
    Row row{label->rect, value->rect, 0, 0, f->x, f->y};
    std::optional<Row> found;
    (void)eventually([&] {
      const auto shot = x_->grab();
      if (!shot) return false;
      const int y = static_cast<int>(row.fy + cy);
      const int from = static_cast<int>(row.fx + row.label.x1) + 3;
      // Past the value, so a value drawn inside the slider is found in it.
      const int to = static_cast<int>(row.fx + row.value.x1) + 200;
      const Rgb ground = pixel(*shot, from, y);
      const auto differs = [&](int x) {
        const Rgb c = pixel(*shot, x, y);
        return std::abs(c.r - ground.r) + std::abs(c.g - ground.g) + std::abs(c.b - ground.b) > 12;
      };
      int x = from;
      while (x < to && !differs(x)) ++x;
      row.slider_x0 = x;
      // The slider ends where the ground shows for a few pixels on end.
      int bare = 0;
      for (; x < to && bare < 4; ++x) {
        bare = differs(x) ? 0 : bare + 1;
        if (bare == 0) row.slider_x1 = x;
      }
      if (row.slider_x1 - row.slider_x0 < 100) return false;
      found = row;
      return true;
    }, 20s);
    (void)x_->grab(artifacts_dir() / ("settings-pages-indent-" + shown.substr(0, 1) + ".png"));
    return found;
  };
  // Whole: the value's one text is a number of columns, all its digits.
  const auto whole_number = [](const std::string& shown) {
    const std::size_t space = shown.find(' ');
    if (space == 0 || space == std::string::npos || shown.substr(space) != " cols") return -1;
    for (std::size_t i = 0; i < space; ++i) {
      if (shown[i] < '0' || shown[i] > '9') return -1;
    }
    return std::stoi(shown.substr(0, space));
  };
  const auto check_row = [&](const std::string& shown, int width) {
    EXPECT_EQ(whole_number(shown), width);
    const auto row = find_row(shown);
    ASSERT_TRUE(row) << "no Indent row with its slider reading " << shown << ": " << watch_.last()->all_text();
    // The slider is about as wide as it is laid out (140 points).
    EXPECT_NEAR(row->slider_x1 - row->slider_x0 + 1, 140, 8) << shown;
    const int value_x0 = static_cast<int>(row->fx + row->value.x0);
    EXPECT_GT(value_x0, row->slider_x1) << shown << " overlaps the slider ending at " << row->slider_x1;
  };
  ASSERT_NO_FATAL_FAILURE(check_row("4 cols", 4));

  // A click at the slider's right end moves it to the widest indent; the
  // value still reads whole beside it and the setting is stored.
  const auto at = find_row("4 cols");
  ASSERT_TRUE(at);
  ASSERT_NO_FATAL_FAILURE(click(at->slider_x1 - 2 - static_cast<int>(at->fx),
                                static_cast<int>((at->value.y0 + at->value.y1) / 2)));
  ASSERT_TRUE(watch_.wait_for(shows("8 cols"))) << watch_.last()->all_text();
  ASSERT_NO_FATAL_FAILURE(check_row("8 cols", 8));
  EXPECT_TRUE(eventually([&] {
    const auto s = settings();
    return s && s->contains("editor") && (*s)["editor"].value("indent_width", 0) == 8;
  })) << "settings.json does not hold the indent width 8";
}

}  // namespace
}  // namespace vessarin::app::testing
