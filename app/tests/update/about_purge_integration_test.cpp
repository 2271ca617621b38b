// The About page's purge of saved chats through its feature, over a real
// project folder, counting the chat resets: a project without a sessions
// folder purges nothing and resets the chat once; a transcript that cannot
// be deleted and a sessions folder that cannot be listed are reported and
// leave the chat as it was; Cancel deletes nothing; the button waits while a
// run of the project is active. The permission cases run as an ordinary user
// (root deletes and lists through any permission).
#include <gtest/gtest.h>
#include <imgui.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sessions/session_store.hpp"
#include "settings/settings.hpp"
#include "support/fake_window_facts.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged_user.hpp"
#include "support/wait.hpp"
#include "update/updates_feature.hpp"

namespace vessarin::app::updates {
namespace {

namespace stdfs = std::filesystem;
using app::testing::has_text;

class AboutPurge : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::create_directories(project());
    facts_.emplace(settings_, project());
    UpdatesParts parts;
    // The purge's job runs on a thread of the test's, answered by a later frame.
    parts.post = [this](std::function<void()> job) {
      jobs_.emplace_back(std::move(job));
      return true;
    };
    parts.project_run_active = [this] { return run_active_; };
    parts.reset_session = [this] { ++resets_; };
    feature_.emplace(ui_.ctx(), commands_, *facts_, settings_, file_, std::move(parts));
    FeatureSetup setup{places_, handlers_};
    feature_->install(setup);
    ASSERT_NE(places_.settings_page(SettingsCategory::About), nullptr);
  }
  stdfs::path project() const { return tmp_.path() / "proj"; }
  stdfs::path sessions() const { return sessions::sessions_dir(project()); }
  std::function<void(ui::Context&)> page() {
    return [this](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(700, 1500));
      ImGui::Begin("about", nullptr, ImGuiWindowFlags_NoDecoration);
      places_.settings_page(SettingsCategory::About)->draw(ctx);
      ImGui::End();
    };
  }
  std::vector<std::string> frame() {
    ui_.frame(page());
    return ui_.texts();
  }
  void click(std::string_view word) {
    frame();
    ASSERT_TRUE(ui_.click_word(word, page())) << word << " is not drawn";
  }
  // "Purge saved chat transcripts", then "Confirm purge transcripts"; the
  // message the page shows after it.
  std::string purge() {
    click("Purge");
    click("Confirm");
    std::string message = "(no message)";
    (void)vessarin::testing::wait_until([&] {
      for (const std::string& t : frame()) {
        if (t.starts_with("Purged ") || t.starts_with("Purge failed: ")) {
          message = t;
          return true;
        }
      }
      return false;
    });
    return message;
  }
  void write(const std::string& name) { vessarin::testing::write_text(sessions() / name, "{}"); }

  vessarin::testing::TempDir tmp_{"about-purge"};
  app::testing::HeadlessUi ui_{800, 1500, app::testing::vessarin_fonts()};
  settings::Settings settings_;
  settings::SettingsFile file_{tmp_.path() / "config", nullptr};
  CommandList commands_;
  std::optional<app::testing::FakeWindowFacts> facts_;
  Registry places_;
  CommandHandlers handlers_;
  bool run_active_ = false;
  int resets_ = 0;
  std::vector<std::jthread> jobs_;
  std::optional<UpdatesFeature> feature_;
};

TEST_F(AboutPurge, WithoutASessionsFolderNothingIsPurgedAndTheChatIsReset) {
  ASSERT_FALSE(stdfs::exists(sessions()));
  EXPECT_EQ(purge(), "Purged 0 transcript file(s).");
  EXPECT_EQ(resets_, 1);
}

TEST_F(AboutPurge, TranscriptsAreDeletedCountedAndTheChatIsReset) {
  for (const char* name : {"index.json", "a.json", "b.json", "c.evicted.jsonl", "notes.txt"}) write(name);
  EXPECT_EQ(purge(), "Purged 3 transcript file(s).");
  EXPECT_EQ(resets_, 1);
  EXPECT_TRUE(stdfs::exists(sessions() / "notes.txt"));
  for (const char* gone : {"index.json", "a.json", "b.json", "c.evicted.jsonl"}) {
    EXPECT_FALSE(stdfs::exists(sessions() / gone)) << gone;
  }
}

TEST_F(AboutPurge, AFolderThatCannotBeWrittenOrListedIsReportedAndTheChatIsKept) {
  RUN_AS_UNPRIVILEGED_USER();
  const struct {
    const char* what;
    mode_t mode;
    stdfs::path failing;  // the path the message names
  } rows[] = {
      // Readable but not writable: its transcripts cannot be deleted.
      {"a transcript that cannot be deleted", 0555, sessions() / "a.json"},
      // Not readable: it cannot be listed, which is no empty purge.
      {"a folder that cannot be listed", 0, sessions()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    write("a.json");
    resets_ = 0;
    ASSERT_EQ(::chmod(sessions().c_str(), row.mode), 0);
    const std::string message = purge();
    ASSERT_EQ(::chmod(sessions().c_str(), 0755), 0);
    EXPECT_EQ(message, "Purge failed: " + row.failing.string() + ": Permission denied");
    EXPECT_TRUE(stdfs::exists(sessions() / "a.json"));
    EXPECT_EQ(resets_, 0);
  }
}

TEST_F(AboutPurge, TheButtonWaitsWhileARunOfTheProjectIsActive) {
  write("a.json");
  run_active_ = true;
  EXPECT_TRUE(has_text(frame(), "Stop the running agents first."));
  click("Purge");
  EXPECT_FALSE(has_text(frame(), "Confirm purge transcripts"));
  run_active_ = false;
  EXPECT_FALSE(has_text(frame(), "Stop the running agents first."));
  click("Purge");
  EXPECT_TRUE(has_text(frame(), "Confirm purge transcripts"));
  EXPECT_TRUE(stdfs::exists(sessions() / "a.json"));
}

TEST_F(AboutPurge, CancelDeletesNothing) {
  write("a.json");
  click("Purge");
  EXPECT_TRUE(has_text(frame(), "Confirm purge transcripts"));
  click("Cancel");
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Purge saved chat transcripts"));
  EXPECT_FALSE(has_text(texts, "Confirm purge transcripts"));
  EXPECT_TRUE(stdfs::exists(sessions() / "a.json"));
  EXPECT_EQ(resets_, 0);
}

}  // namespace
}  // namespace vessarin::app::updates
