/*
 * Runs the themes part of the settings window without a display and checks what it leaves in the
 * theme state, the settings, the themes folder and the command list. The fixture plays the window:
 * it draws the section, keeps the returned layout for clicks, and passes stored sections to the
 * settings and the settings file. Most tests call start first, since it loads the registry and
 * picks the active theme, and then drive creation, selection or reload directly. Where a test
 * fills state.post, folder work is queued and takes effect only after the test runs the job and
 * makes a further call.
 */
#include "theme/theme_section.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "agent_panel/agent_panel.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "theme/theme_visuals.hpp"
#include "util/blocking_pool.hpp"
#include "util/fs.hpp"

namespace vessarin::theme {
namespace {

using vessarin::app::testing::HeadlessUi;
using vessarin::app::testing::vessarin_fonts;
using vessarin::testing::TempDir;

class ThemeSection : public ::testing::Test {
 protected:
  // Saves go to the writer job, as in the window: no frame writes the file.
  ThemeSection() {
    // Writes happen on the pool's threads, so a test has to flush the file before it reads
    // settings.json back.
    file.write_in_jobs([](std::function<void()> job) { BlockingPool::global().post(std::move(job)); });
  }
  // start_themes may rewrite settings.theme when the slug names no theme, so a test that wants a
  // missing slug kept must set it again afterwards.
  void start(std::optional<stdfs::path> dir, std::string theme = "hacker") {
    settings.theme = std::move(theme);
    start_themes(state, settings, std::move(dir));
  }
  // Matches a needle inside one drawn text; a sentence drawn in several pieces would not be found
  // as a whole.
  bool drew(const std::string& needle) {
    const auto texts = ui.texts();
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(needle) != std::string::npos; });
  }
  void draw_section(ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("settings");
    // Each draw replaces the layout, so click works with the rectangles of the latest frame.
    layout = draw_themes_section(ctx, state, settings, store, commands);
    ImGui::End();
  }
  void draw() {
    ui.frame([&](ui::Context& ctx) { draw_section(ctx); });
  }
  // Clicks the control the last frame drew as `item`; false when none was.
  bool click(const std::string& item) {
    // The centre is worked out before ui.click, whose callback draws the section again and
    // replaces layout. After that name and r may refer to freed items, so the loop has to return
    // at once and not go on.
    for (const auto& [name, r] : layout.items) {
      if (name != item) continue;
      ui.click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, [&](ui::Context& ctx) { draw_section(ctx); });
      return true;
    }
    return false;
  }

  // Declared first because file takes its path from it; members are destroyed in reverse order, so
  // the folder outlives the file object.
  TempDir tmp{"theme-section"};
  HeadlessUi ui{1000, 800, vessarin_fonts()};
  settings::SettingsFile file{tmp.path() / "config", nullptr};
  settings::Settings settings;
  // A stored section lands in the settings at once and asks the file for a
  // save, as the window's SetSettings does.
  app::SettingsStore store = [this](settings::SectionValue section) {
    settings::store_section(settings, section);
    // This only asks for a save. Nothing reaches the disk until save_if_pending is called with the
    // settings.
    file.request_save();
  };
  ThemeState state;
  app::CommandList commands;
  ThemeSectionLayout layout;
  NoticeSink notices{[this](const std::string& text) { notices_seen.push_back(text); }};
  // The sink above is built before this vector, which works because its lambda touches the vector
  // only when a notice arrives.
  std::vector<std::string> notices_seen;
};

TEST_F(ThemeSection, StartUpSeedsResolvesAndRepairsTheSetting) {
  start(tmp.path() / "themes", "../x");
  EXPECT_EQ(state.theme.slug, "hacker");
  EXPECT_EQ(settings.theme, "hacker");  // a slug that names no theme becomes the fallback's
  for (const char* slug : {"hacker", "atelier", "win95", "vim", "cyberpunk"}) {
    EXPECT_TRUE(stdfs::exists(tmp.path() / "themes" / (std::string(slug) + ".toml"))) << slug;
  }
  EXPECT_FALSE(state.status);
}

TEST_F(ThemeSection, BuiltinIsReadOnly) {
  // Without a folder the registry has just the built-in themes, so there is no file to restyle or
  // open and both buttons are left out.
  start(std::nullopt);
  draw();
  EXPECT_TRUE(drew("Active: Vessarin Dark"));
  EXPECT_TRUE(drew("(no themes directory)"));
  EXPECT_TRUE(drew("Built-in themes are read-only."));
  EXPECT_TRUE(drew("New theme from current"));
  EXPECT_FALSE(drew("Modify with AI"));
  EXPECT_FALSE(drew("Open in editor"));
  EXPECT_EQ(active_theme_file_text(state), "(no themes directory)");
}

TEST_F(ThemeSection, CreatingATheme) {
  start(tmp.path() / "themes", "vim");
  // The label is the trimmed name with its punctuation, while the slug is lower case with a dash
  // between words and none at the end: "Sunset Glow!!" gives "sunset-glow".
  state.new_theme_name = "  Sunset Glow!!  ";
  draw();
  EXPECT_TRUE(drew("Name your new theme:"));
  EXPECT_TRUE(drew("Create"));
  create_theme_from_current(state, settings, store, ui.ctx());
  EXPECT_FALSE(state.new_theme_name);
  EXPECT_EQ(state.theme.slug, "sunset-glow");
  EXPECT_EQ(state.theme.label, "Sunset Glow!!");
  EXPECT_EQ(state.theme.background, "#282828");  // a copy of the active theme
  EXPECT_EQ(settings.theme, "sunset-glow");
  EXPECT_EQ(*state.status, "Created \xE2\x80\x9CSunset Glow!!\xE2\x80\x9D. Use \xE2\x80\x9CModify with AI\xE2\x80\x9D to restyle it.");
  file.save_if_pending(settings);  // the window's save point, the next logic pass
  // Waits for the posted write; without it the read below could come before the file exists.
  file.flush();
  auto saved = fs::read_file(tmp.path() / "config" / "settings.json");
  ASSERT_TRUE(saved.ok());
  EXPECT_NE(saved->find("\"sunset-glow\""), std::string::npos);
  EXPECT_EQ(active_theme_file_text(state), "sunset-glow.toml");

  draw();
  EXPECT_TRUE(drew("Restyle this theme with the agent"));
  EXPECT_TRUE(drew("Modify with AI"));
  EXPECT_TRUE(drew("Open in editor"));

  state.new_theme_name = "Sunset";
  create_theme_from_current(state, settings, store, ui.ctx());
  // The same name again must not overwrite the first file: the slug becomes "sunset-2" and the
  // label stays "Sunset".
  state.new_theme_name = "Sunset";
  create_theme_from_current(state, settings, store, ui.ctx());
  EXPECT_EQ(state.theme.slug, "sunset-2");
  EXPECT_EQ(state.theme.label, "Sunset");
  // The two bytes of the accented letter are not kept in the slug, and together with the space
  // they leave a single dash.
  state.new_theme_name = "Caf\xC3\xA9 Noir";
  create_theme_from_current(state, settings, store, ui.ctx());
  EXPECT_EQ(state.theme.slug, "caf-noir");
}

// The section asks the window for what lies outside the themes by pushing
// commands, in the order the window carries them out.
TEST_F(ThemeSection, TheRestyleAndEditorButtonsPushTheirCommands) {
  start(tmp.path() / "themes", "vim");
  state.new_theme_name = "Sunset";
  create_theme_from_current(state, settings, store, ui.ctx());
  // Both buttons are drawn only for an editable theme, so the clicks below depend on the created
  // one being active.
  ASSERT_EQ(state.theme.slug, "sunset");
  struct Case {
    const char* item;
    std::vector<app::AppCommand> want;
  };
  const Case cases[] = {
      {"modify_with_ai",
       {app::cmd::PutPromptInComposer{restyle_prompt("Sunset")}, app::cmd::ShowAgentPanel{},
        app::cmd::CloseSettingsWindow{}}},
      {"open_in_editor",
       {app::cmd::OpenFile{tmp.path() / "themes" / "sunset.toml", std::nullopt, std::nullopt},
        app::cmd::CloseSettingsWindow{}}},
  };
  // Drawing first gives click a current layout. take_all empties the list, so the second case
  // starts from nothing, and since no window carries out the close command here, the section can
  // be drawn again.
  for (const Case& c : cases) {
    draw();
    EXPECT_TRUE(commands.empty()) << c.item;  // drawing alone asks for nothing
    ASSERT_TRUE(click(c.item)) << c.item;
    EXPECT_EQ(commands.take_all(), c.want) << c.item;
  }
}

TEST_F(ThemeSection, CreationFailuresAndBrokenNeighbours) {
  start(std::nullopt);
  state.new_theme_name = "x";
  create_theme_from_current(state, settings, store, ui.ctx());
  // The name row closes on failure too; the reason is left in the status and the active theme does
  // not change.
  EXPECT_FALSE(state.new_theme_name);
  EXPECT_EQ(*state.status, "Couldn't create theme: no themes directory");
  EXPECT_EQ(state.theme.slug, "hacker");

  ThemeState other;
  settings::Settings s2;
  start_themes(other, s2, tmp.path() / "t2");
  // Written after start_themes, so it is the reading of the folder during creation that meets the
  // error. The value is a string where a boolean is expected.
  ASSERT_TRUE(fs::write_file_atomic(tmp.path() / "t2" / "broken.toml", "dark = \"yes\"\n").ok());
  other.new_theme_name = "Fresh";
  const app::SettingsStore store2 = [&s2](settings::SectionValue section) { settings::store_section(s2, section); };
  create_theme_from_current(other, s2, store2, ui.ctx());
  EXPECT_EQ(other.theme.slug, "fresh");  // created and selected
  ASSERT_TRUE(other.status);
  // The neighbour's error takes the place of the "Created" message although the new theme was
  // selected. Only the start is compared, since the rest is the parser's wording.
  EXPECT_EQ(other.status->rfind("Theme `broken.toml` failed to parse: ", 0), 0u) << *other.status;
}

TEST_F(ThemeSection, SelectThemeKeepsTheSlugAsGiven) {
  start(tmp.path() / "themes");
  // The lookup ignores case, but the setting stores the text it was given.
  select_theme(state, settings, store, ui.ctx(), "HACKER");
  EXPECT_EQ(state.theme.slug, "hacker");
  EXPECT_EQ(settings.theme, "HACKER");
  EXPECT_FALSE(state.status);
  ASSERT_TRUE(fs::write_file_atomic(tmp.path() / "themes" / "odd.toml", "accent = \"blue\"\n").ok());
  (void)themes::load_theme_registry(state.registry);
  // A bad colour is a warning and not a failure: the theme is selected and the status tells about
  // the fallback. The next clean selection clears it.
  select_theme(state, settings, store, ui.ctx(), "odd");
  EXPECT_EQ(*state.status, "Theme color `accent` = \"blue\" isn't a valid #rrggbb \xE2\x80\x94 using a fallback.");
  draw();
  EXPECT_TRUE(drew("isn't a valid"));
  select_theme(state, settings, store, ui.ctx(), "win95");
  EXPECT_FALSE(state.status);
  EXPECT_FALSE(ui.ctx().visuals().dark);
}

TEST_F(ThemeSection, ReloadTakesTheFlagOnce) {
  start(tmp.path() / "themes", "mine");
  EXPECT_EQ(state.theme.slug, "hacker");
  // start has just replaced the missing slug with "hacker", so it is put back. Unlike start-up, a
  // reload leaves the setting alone.
  settings.theme = "mine";  // the operator's choice, kept while the file is missing
  EXPECT_FALSE(reload_themes_if_changed(state, settings, ui.ctx(), notices));

  const stdfs::path mine = tmp.path() / "themes" / "mine.toml";
  ASSERT_TRUE(fs::write_file_atomic(mine, "label = \"Mine\"\nbackground = \"blue\"\n").ok());
  // The test raises the flag by hand; without it the reload above did nothing and returned false.
  // The call lowers it again, so one change gives one reload.
  state.changed->store(true);
  EXPECT_TRUE(reload_themes_if_changed(state, settings, ui.ctx(), notices));
  EXPECT_FALSE(state.changed->load());
  EXPECT_EQ(state.theme.label, "Mine");
  EXPECT_EQ(ui.ctx().visuals().window_fill, ui::Color32::rgb(255, 0, 200));
  EXPECT_EQ(*state.status, "Theme color `background` = \"blue\" isn't a valid #rrggbb \xE2\x80\x94 using a fallback.");

  ASSERT_TRUE(fs::write_file_atomic(mine, "label = \"Mine\"\nbackground = \"#102030\"\n").ok());
  ASSERT_TRUE(fs::write_file_atomic(tmp.path() / "themes" / "a.toml", "dark = \"yes\"\n").ok());
  ASSERT_TRUE(fs::write_file_atomic(tmp.path() / "themes" / "b.toml", "dark = 1\n").ok());
  state.changed->store(true);
  EXPECT_TRUE(reload_themes_if_changed(state, settings, ui.ctx(), notices));
  // Both a.toml and b.toml fail, yet one notice is sent, built from the error in the status. The
  // failures do not hold back the valid edit of mine.toml, whose colour is applied below.
  ASSERT_EQ(notices_seen.size(), 1u);  // one notice, the first error
  EXPECT_EQ(notices_seen[0], theme_reload_notice(*state.status, "mine"));
  EXPECT_NE(notices_seen[0].find("Active theme remains `mine`."), std::string::npos);
  EXPECT_EQ(ui.ctx().visuals().window_fill, ui::Color32::rgb(0x10, 0x20, 0x30));

  stdfs::remove(mine);
  stdfs::remove(tmp.path() / "themes" / "a.toml");
  stdfs::remove(tmp.path() / "themes" / "b.toml");
  state.changed->store(true);
  EXPECT_TRUE(reload_themes_if_changed(state, settings, ui.ctx(), notices));
  // Because the setting still says "mine", the theme can return when its file does.
  EXPECT_EQ(state.theme.slug, "hacker");  // fallback while the file is gone
  EXPECT_EQ(settings.theme, "mine");
  EXPECT_FALSE(state.status);
}

TEST_F(ThemeSection, WithJobsTheFolderIsReadByAJobAndItsAnswerAppliedInALaterStep) {
  start(tmp.path() / "themes", "mine");
  settings.theme = "mine";
  std::vector<std::function<void()>> jobs;
  state.post = [&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); };
  const stdfs::path mine = tmp.path() / "themes" / "mine.toml";
  ASSERT_TRUE(fs::write_file_atomic(mine, "label = \"Mine\"\nbackground = \"#102030\"\n").ok());
  state.changed->store(true);
  EXPECT_FALSE(reload_themes_if_changed(state, settings, ui.ctx(), notices)) << "the step only starts the read";
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(state.theme.slug, "hacker");
  // No second job is queued while the first is outstanding; the flag raised here must survive
  // until the first answer has been applied.
  state.changed->store(true);  // a change while the job runs waits for it
  EXPECT_FALSE(reload_themes_if_changed(state, settings, ui.ctx(), notices));
  ASSERT_EQ(jobs.size(), 1u);
  jobs.front()();
  jobs.clear();
  EXPECT_TRUE(reload_themes_if_changed(state, settings, ui.ctx(), notices));
  EXPECT_EQ(state.theme.label, "Mine");
  EXPECT_EQ(ui.ctx().visuals().window_fill, ui::Color32::rgb(0x10, 0x20, 0x30));
  // False because no new answer is ready, but by now the remembered change has put another read in
  // the queue that was cleared above.
  EXPECT_FALSE(reload_themes_if_changed(state, settings, ui.ctx(), notices));
  EXPECT_EQ(jobs.size(), 1u) << "the change seen meanwhile is read next";
}

TEST_F(ThemeSection, WithJobsCreateWritesByAJobAndTheNextDrawSelectsTheTheme) {
  start(tmp.path() / "themes", "vim");
  std::vector<std::function<void()>> jobs;
  state.post = [&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); };
  state.new_theme_name = "Dusk";
  create_theme_from_current(state, settings, store, ui.ctx());
  EXPECT_FALSE(state.new_theme_name) << "the row closes at once";
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_FALSE(stdfs::exists(tmp.path() / "themes" / "dusk.toml")) << "the frame wrote nothing";
  EXPECT_EQ(state.theme.slug, "vim");
  jobs.front()();
  EXPECT_TRUE(stdfs::exists(tmp.path() / "themes" / "dusk.toml"));
  // The job writes the file but leaves the selection to the next draw, which picks up the result,
  // switches the theme and stores the setting.
  draw();
  EXPECT_EQ(state.theme.slug, "dusk");
  EXPECT_EQ(settings.theme, "dusk");
  EXPECT_EQ(*state.status, created_theme_status("Dusk"));
}

TEST_F(ThemeSection, ButtonsCompareSlugsExactly) {
  start(std::nullopt);
  std::vector<ThemeSpec> list = themes::builtin_themes();
  // Differs from the built-in slug only by case. With no click, drawing must report no choice and
  // must not correct the string.
  std::string current = "HACKER";
  ui.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 300));
    ImGui::Begin("buttons");
    EXPECT_FALSE(draw_theme_buttons(ctx, list, current));
    ImGui::End();
  });
  EXPECT_EQ(current, "HACKER");
  EXPECT_TRUE(drew("Vessarin Dark"));
  EXPECT_TRUE(drew("Cyberpunk"));
}

TEST(ThemeTexts, RestylePrompt) {
  // The button test builds its expected command with restyle_prompt itself and would pass with any
  // wording, so the full text is pinned here.
  EXPECT_EQ(restyle_prompt("Sunset"),
            "Restyle my \"Sunset\" theme using the theme-designer skill \xE2\x80\x94 edit its theme file and I'll see "
            "each change live. Here's the look I want: [describe the colors and mood, e.g. \"warm dark theme, soft "
            "amber accent, easy on the eyes\", then send]");
}

}  // namespace
}  // namespace vessarin::theme
