// The agent side on its own, over a recording host instead of the App: what
// agents ask of the window reaches the project side only through the host
// (opening a project, the editor and the Explorer, source control, the
// layout save before a restart), and the agent side acts on what the host
// answers, not on what it asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/projects/file_index.hpp"
#include "main/projects/workspace_open.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_home.hpp"
#include "agent_panel/agent_panel.hpp"

namespace vessarin::app {
namespace {

namespace aa = agent::app_action;

// Opens a folder only when `opens` holds; records every ask.
class RecordingHost final : public AgentSideHost {
 public:
  std::optional<stdfs::path> active;
  bool opens = true;
  std::vector<stdfs::path> open_asks, editor_files, revealed, toasts_for;
  std::vector<std::string> toasts;
  int invalidations = 0, drains = 0, layout_saves = 0;

  const std::optional<stdfs::path>& workspace() const override { return active; }
  const FileIndex& file_index() const override { return index_; }
  std::vector<stdfs::path> warm_folders() const override { return {}; }
  const std::vector<ProjectListEntry>& cached_listing(double, bool) override { return listing_; }
  void request_open_workspace(const stdfs::path& folder, std::function<void()> then) override {
    open_asks.push_back(folder);
    if (opens) active = folder;
    then();
  }
  void open_in_editor(const stdfs::path& file) override { editor_files.push_back(file); }
  void reveal_in_explorer(const stdfs::path& file) override { revealed.push_back(file); }
  void invalidate_source_control() override { ++invalidations; }
  void run_commands() override { ++drains; }
  void flush_dock_settings(ui::Context&) override {}
  void push_toast(const std::string& text) override { toasts.push_back(text); }
  void save_workspace_ui_states() override { ++layout_saves; }
  std::shared_ptr<agent::phone_notify::PhoneNotifyHolders> phone_notify() const override { return nullptr; }

 private:
  FileIndex index_;
  std::vector<ProjectListEntry> listing_;
};

void write(const stdfs::path& file, const std::string& text) { std::ofstream(file) << text; }

class AgentSideAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = engine::Engine::create(engine::EngineOptions{});
    ASSERT_TRUE(created);
    engine_ = std::move(*created);
    settings_file_.emplace(home_.config(), nullptr);
    here_ = home_.path() / "here";
    there_ = home_.path() / "there";
    stdfs::create_directories(here_);
    stdfs::create_directories(there_);
    host_.active = here_;
    // A stored section lands at once, as the window's SetSettings does.
    SettingsStore store = [this](settings::SectionValue section) {
      settings::store_section(settings_, section);
      settings_file_->request_save();
    };
    side_.emplace(AgentSideParts{ui_.ctx(), *engine_, settings_, std::move(store), shell_, themes_, commands_,
                                 std::make_shared<perf::JobGate>(),
                                 std::make_shared<app_control::AppRequestChannel>(), choices_, host_});
  }
  void TearDown() override {
    if (side_) side_->stop_runs();
  }
  std::size_t queued() { return side_->panel().visible().prompts.operator_queue.size(); }
  void drain(const CommandHandlers& on) {
    for (const AppCommand& c : commands_->take_all()) on.run(c);
  }

  testing::ScopedTempHome home_{"agent-side-host"};
  testing::HeadlessUi ui_;
  std::unique_ptr<engine::Engine> engine_;
  settings::Settings settings_;
  std::optional<settings::SettingsFile> settings_file_;
  ShellState shell_;
  theme::ThemeState themes_;
  std::shared_ptr<CommandList> commands_ = std::make_shared<CommandList>();
  settings::ModelChoices choices_;
  RecordingHost host_;
  stdfs::path here_, there_;
  std::optional<AgentSide> side_;
};

TEST_F(AgentSideAlone, AnotherProjectOpensThroughTheHostAndTakesTheWorkOnlyWhenItOpened) {
  struct Case {
    bool opens;
    std::size_t queued;
    std::vector<std::string> toasts;
  };
  for (const Case& c : {Case{true, 1, {"Queued work in the newly opened project."}}, Case{false, 0, {}}}) {
    SCOPED_TRACE(c.opens);
    host_.active = here_;
    host_.opens = c.opens;
    host_.open_asks.clear();
    host_.toasts.clear();
    side_->panel().visible().prompts.operator_queue.clear();
    side_->apply_app_control(aa::OpenProject{there_.string(), "tidy the build", std::nullopt, false}, std::nullopt);
    ASSERT_EQ(host_.open_asks.size(), 1u);
    EXPECT_TRUE(workspace::paths_equal(host_.open_asks[0], there_));
    EXPECT_EQ(queued(), c.queued);
    EXPECT_EQ(host_.toasts, c.toasts);
  }
}

TEST_F(AgentSideAlone, TheActiveProjectTakesWorkWithoutAnOpenAndAFileIsNoFolder) {
  side_->apply_app_control(aa::OpenProject{here_.string(), "again", std::nullopt, false}, std::nullopt);
  EXPECT_TRUE(host_.open_asks.empty());
  EXPECT_EQ(queued(), 1u);
  write(here_ / "notes.txt", "x");
  side_->apply_app_control(aa::OpenProject{(here_ / "notes.txt").string(), "no", std::nullopt, false}, std::nullopt);
  EXPECT_TRUE(host_.open_asks.empty());
  ASSERT_EQ(host_.toasts.size(), 2u);
  EXPECT_EQ(host_.toasts[1], "Could not open " + (here_ / "notes.txt").string() + ": that path is not a folder.");
}

TEST_F(AgentSideAlone, ANamedFileGoesToTheEditorAndTheExplorerOrIsAnsweredInTheStatusLine) {
  write(here_ / "main.cpp", "int main() {}\n");
  CommandHandlers on;
  side_->install(on);
  commands_->check_with(&on);
  commands_->push(cmd::OpenNamedFile{"missing.cpp"});
  drain(on);
  EXPECT_TRUE(host_.editor_files.empty());
  EXPECT_EQ(side_->panel().notice(), "Could not open file: missing.cpp does not exist");
  commands_->push(cmd::OpenNamedFile{"main.cpp"});
  drain(on);
  EXPECT_EQ(host_.editor_files, std::vector<stdfs::path>{here_ / "main.cpp"});
  EXPECT_EQ(host_.revealed, std::vector<stdfs::path>{here_ / "main.cpp"});
  EXPECT_EQ(shell_.centre_view, CentreView::Editor);
}

TEST_F(AgentSideAlone, AQuitForRestartSavesTheLayoutsAndNothingIsStartedAfterIt) {
  side_->apply_app_control(aa::OpenPanel{"source-control"}, std::nullopt);
  EXPECT_EQ(host_.invalidations, 1);
  EXPECT_TRUE(shell_.sidebar_visible);
  side_->handle_app_request(app_control::QuitForRestartRequest{});
  EXPECT_EQ(host_.layout_saves, 1);
  side_->apply_app_control(aa::OpenPanel{"source-control"}, std::nullopt);
  side_->apply_app_control(aa::OpenProject{there_.string(), "late", std::nullopt, false}, std::nullopt);
  EXPECT_EQ(host_.invalidations, 1);
  EXPECT_TRUE(host_.open_asks.empty());
}

// Two changes to one settings section in one drain both stay: the agent side
// stores each section at once, so the second change starts from the first's
// value instead of a copy taken before it. A prompt shows the panel (agents
// section) and the panel's settings save its worktree choice (the same section)
// and its concurrency.
TEST_F(AgentSideAlone, TwoChangesToOneSettingsSectionInOneDrainAreBothKept) {
  CommandHandlers on;
  side_->install(on);
  commands_->check_with(&on);
  settings_.agent_panel_visible = false;
  side_->panel().services.settings_mirror.worktree_isolation = true;
  side_->panel().services.settings_mirror.mission_concurrency = 3;
  commands_->push(cmd::SubmitPrompt{"tidy the build", ""});
  commands_->push(cmd::SavePanelSettings{});
  drain(on);
  EXPECT_TRUE(settings_.agent_panel_visible);
  EXPECT_TRUE(settings_.worktree_isolation);
  EXPECT_EQ(settings_.mission_concurrency, 3u);
  EXPECT_TRUE(settings_file_->save_pending());
  // A toggle after them hides the panel again and keeps the rest.
  commands_->push(cmd::ToggleAgentPanel{});
  drain(on);
  EXPECT_FALSE(settings_.agent_panel_visible);
  EXPECT_TRUE(settings_.worktree_isolation);
}

}  // namespace
}  // namespace vessarin::app
