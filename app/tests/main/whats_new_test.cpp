// The release notes of the running version and the What's new dialog in
// headless frames: where the notes start and end, the line under the
// heading, a changelog without the version's notes, long notes that scroll
// and are prepared once, and a settings file that cannot be written.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "main/app_start_steps.hpp"
#include "whats_new/whats_new.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "util/blocking_pool.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

TEST(ReleaseNotes, WhereTheNotesStartAndEnd) {
  struct Case {
    const char* what;
    std::string changelog;
    std::optional<std::string> notes;
  };
  const std::vector<Case> cases = {
      {"between two sections", "# Changelog\n\n## [0.2.10] - 2026-09-14\n- one\n- two\n\n## [0.2.9]\n- old\n",
       "- one\n- two"},
      {"the last section runs to the end", "# Changelog\n\n## [0.2.9]\n- old\n\n## [0.2.10]\n- new\n\n### Fixed\n- a fix\n",
       "- new\n\n### Fixed\n- a fix"},
      {"level-three headings stay inside", "## [0.2.10]\n### Added\n- x\n### Fixed\n- y\n## [0.2.9]\n", "### Added\n- x\n### Fixed\n- y"},
      {"CRLF line ends trimmed", "# Changelog\r\n\r\n## [0.2.10]\r\n\r\n- crlf\r\n\r\n## [0.2.9]\r\n- old\r\n", "- crlf"},
      {"a blank body has none", "## [0.2.10]\r\n\r\n   \r\n\t\r\n## [0.2.9]\r\n- old\r\n", std::nullopt},
      {"a heading right under it ends the section", "## [0.2.10]\n## [0.2.9]\n- old\n", std::nullopt},
      {"no section has none", "# Changelog\n\n## [0.2.9]\n- old\n", std::nullopt},
      {"a heading at the very end has none", "# Changelog\n\n## [0.2.10]", std::nullopt},
      {"another version's prefix is not it", "## [0.2.1]\n- one\n## [0.2.100]\n- two\n", std::nullopt},
      {"empty text", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(release_notes_for(c.changelog, "0.2.10"), c.notes) << c.what;
  // The build's own changelog has its version's notes.
  ASSERT_TRUE(release_notes_for_running_version().has_value());
  EXPECT_FALSE(release_notes_for_running_version()->empty());
}

TEST(WhatsNewSubtitle, NamesTheVersionSeenLast) {
  struct Case {
    const char* seen;
    const char* line;
  };
  const Case cases[] = {
      {"", "Release notes for this build."},
      {"   ", "Release notes for this build."},
      {"0.2.10", "Release notes for this build."},
      {"0.2.9", "You were on 0.2.9."},
  };
  for (const Case& c : cases) EXPECT_EQ(whats_new_subtitle(c.seen, "0.2.10"), c.line) << '"' << c.seen << '"';
}

class WhatsNewDialog : public ::testing::Test {
 protected:
  // Saves go to the writer job, as in the window: no frame writes the file.
  void SetUp() override {
    ui_.emplace(1280, 800, vessarin_fonts());
    file_.write_in_jobs([](std::function<void()> job) { BlockingPool::global().post(std::move(job)); });
    file_.save_pending_from(&settings_);  // as the window's: a flush makes the save asked for
  }
  void frame() {
    ui_->frame([&](ui::Context& ctx) {
      layout_ = draw_whats_new(ctx, show_, WhatsNewInputs{changelog_, "0.2.10", settings_, store_, cache_,
                                                          "https://vessarin.dev/changelog/"});
    });
  }
  // The file once the writer job has written the last save.
  std::optional<std::string> stored_version() {
    file_.flush();
    auto text = fs::read_file(dir_.path() / "settings.json");
    if (!text.ok()) return std::nullopt;
    const auto at = text->find("\"last_seen_version\": \"");
    if (at == std::string::npos) return std::string();
    const auto from = at + 22;
    return text->substr(from, text->find('"', from) - from);
  }

  vessarin::testing::TempDir dir_{"whats-new"};
  settings::SettingsFile file_{dir_.path(), nullptr};
  settings::Settings settings_;
  // As the window's SetSettings: the section stored, a save asked for.
  WhatsNewStore store_ = [this](settings::StartupSettings seen) {
    settings::section_of<settings::StartupSettings>(settings_) = std::move(seen);
    file_.request_save();
  };
  markdown::MarkdownRenderCache cache_{[this](std::string_view target) { opened_.emplace_back(target); }};
  std::vector<std::string> opened_;
  std::string changelog_ = "# Changelog\n\n## [0.2.10]\n- The settings window.\n\n## [0.2.9]\n- old\n";
  bool show_ = true;
  std::optional<HeadlessUi> ui_;
  WhatsNewLayout layout_;
};

TEST_F(WhatsNewDialog, HeadingLineNotesLinkAndButton) {
  for (const char* seen : {"", "0.2.9"}) {
    settings_.last_seen_version = seen;
    show_ = true;
    frame();
    frame();
    const auto texts = ui_->texts();
    EXPECT_TRUE(has_text(texts, "What's new in 0.2.10"));
    EXPECT_TRUE(has_text(texts, *seen ? "You were on 0.2.9." : "Release notes for this build.")) << seen;
    EXPECT_TRUE(has_text(texts, "The settings window."));
    EXPECT_TRUE(has_text(texts, "Read the full changelog online"));
    EXPECT_TRUE(has_text(texts, "Got it"));
    EXPECT_FALSE(has_text(texts, "old")) << "only this version's notes";
  }
  // The body is 560 points wide inside the dialog's 12-point margins.
  EXPECT_FLOAT_EQ(layout_.dialog.width(), kWhatsNewWidth + 24);
  EXPECT_FLOAT_EQ(layout_.notes.width(), kWhatsNewWidth);
  // Short notes: the area is as tall as they are, at least 64 points.
  EXPECT_LT(layout_.notes.height(), kWhatsNewNotesMaxHeight);
  EXPECT_GE(layout_.notes.height(), kWhatsNewNotesMinHeight);
  EXPECT_FLOAT_EQ(layout_.got_it.x1, layout_.notes.x1);
  // The link opens the changelog page through the cache's opener; the dialog stays.
  ui_->click((layout_.link.x0 + layout_.link.x1) / 2, (layout_.link.y0 + layout_.link.y1) / 2,
             [&](ui::Context& ctx) {
               layout_ = draw_whats_new(ctx, show_, WhatsNewInputs{changelog_, "0.2.10", settings_, store_, cache_,
                                                                   "https://vessarin.dev/changelog/"});
             });
  EXPECT_EQ(opened_, std::vector<std::string>{"https://vessarin.dev/changelog/"});
  EXPECT_TRUE(show_);
}

TEST_F(WhatsNewDialog, WithoutNotesNothingShowsAndTheVersionIsRecordedAtOnce) {
  changelog_ = "# Changelog\n\n## [0.2.9]\n- old\n";
  settings_.last_seen_version = "0.2.9";
  frame();
  EXPECT_FALSE(show_);
  EXPECT_FALSE(layout_.shown);
  EXPECT_FALSE(has_text(ui_->texts(), "What's new"));
  EXPECT_EQ(settings_.last_seen_version, "0.2.10");
  EXPECT_EQ(stored_version(), std::optional<std::string>("0.2.10"));
}

TEST_F(WhatsNewDialog, LongNotesScrollInsideAndArePreparedOnce) {
  std::string notes;
  for (int i = 0; notes.size() < 200 * 1024; ++i) {
    notes += "- Entry " + std::to_string(i) + ": a change described in a sentence long enough to wrap once or twice "
             "at the dialog's width, as release notes do.\n";
  }
  changelog_ = "# Changelog\n\n## [0.2.10]\n" + notes + "\n## [0.2.9]\n- old\n";
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_TRUE(show_);
  EXPECT_FLOAT_EQ(layout_.notes.height(), kWhatsNewNotesMaxHeight);
  EXPECT_GT(layout_.notes_content_height, 10 * kWhatsNewNotesMaxHeight);
  EXPECT_LT(layout_.dialog.height(), 560) << "the dialog does not grow with its notes";
  EXPECT_EQ(cache_.parse_count(), 1u);
  // A turn of the wheel over the notes scrolls them: a later entry comes into view.
  ui_->move((layout_.notes.x0 + layout_.notes.x1) / 2, (layout_.notes.y0 + layout_.notes.y1) / 2);
  frame();
  EXPECT_FALSE(has_text(ui_->texts(), "Entry 40:"));
  for (int i = 0; i < 6; ++i) {
    ui_->wheel(-5);
    frame();
  }
  EXPECT_FALSE(has_text(ui_->texts(), "Entry 0:"));
  EXPECT_EQ(cache_.parse_count(), 1u);
}

TEST_F(WhatsNewDialog, AnUnwritableSettingsFileStillClosesTheDialog) {
  // A folder where the file should be: no save can replace it, whoever runs.
  std::filesystem::create_directories(dir_.path() / "settings.json" / "in-the-way");
  settings_.last_seen_version = "0.2.9";
  frame();
  frame();
  ui_->key(ui::Key::Escape);
  frame();
  EXPECT_FALSE(show_);
  EXPECT_EQ(settings_.last_seen_version, "0.2.10") << "kept in memory for the next save";
  file_.flush();
  EXPECT_TRUE(file_.last_write_error()) << "the writer job's failure waits for the window";
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "settings.json"));
  frame();
  EXPECT_FALSE(has_text(ui_->texts(), "What's new"));
}

}  // namespace
}  // namespace vessarin::app::testing
