// The file index with real git on the blocking pool: two hundred restarts
// while the gate is closed cost one job's git, a workspace deleted while its
// job waits ends in an error, a git that reports the index lock is asked
// again; and in a whole App in headless frames: a fresh open indexes the
// workspace, a warm project keeps its list, and a reply naming `main.rs`
// draws a file link once the index holds src/main.rs.
#include "main/projects/file_index.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "git/base/git_test_repo.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/peers.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "ui/frame_report.hpp"
#include "util/text.hpp"
#include "agent_panel/agent_panel.hpp"

namespace vessarin::app {
namespace {

using testing::HeadlessUi;
using testing::ScopedTempHome;
using vessarin::testing::wait_until;
using vessarin::git::testing::git_ok;
using vessarin::testing::write_text;

// A repository at `repo` with `files` committed.
void make_repo(const stdfs::path& repo, const std::vector<std::string>& files) {
  git::testing::isolate_git_config();
  stdfs::create_directories(repo);
  git_ok(repo, {"init", "-q"});
  for (const std::string& f : files) write_text(repo / f, f + "\n");
  git_ok(repo, {"add", "-A"});
  git_ok(repo, {"commit", "-q", "-m", "files"});
}

std::vector<std::string> rels(const std::vector<git::FileIndexEntry>& entries) {
  std::vector<std::string> out;
  for (const git::FileIndexEntry& e : entries) out.push_back(e.rel);
  return out;
}

// The window's services with the gate's clock in the test's hand and git
// counted (calls and how many ran at once).
struct CountedServices {
  std::shared_ptr<perf::JobGate> gate = std::make_shared<perf::JobGate>();
  std::shared_ptr<std::atomic<std::uint64_t>> now = std::make_shared<std::atomic<std::uint64_t>>(1'000);
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> running = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> most_at_once = std::make_shared<std::atomic<int>>(0);
  FileIndexServices services;

  CountedServices() {
    services = window_file_index_services(gate, ui::Context{});
    services.now_ms = [now = now] { return now->load(); };
    services.run_git = [calls = calls, running = running, most = most_at_once, real = services.run_git](
                           const stdfs::path& folder, const std::vector<std::string>& args) {
      ++*calls;
      const int at_once = ++*running;
      int seen = most->load();
      while (seen < at_once && !most->compare_exchange_weak(seen, at_once)) {
      }
      git::GitOutput out = real(folder, args);
      --*running;
      return out;
    };
  }
  void close_gate() { gate->raise_not_before(now->load() + 1'000'000); }
  void open_gate() { now->store(gate->not_before_ms()); }
};

// Applies (as the logic pass does) until the index has a result.
bool wait_applied(FileIndex& index) {
  return wait_until([&] {
    (void)index.apply_results();
    return !index.indexing();
  });
}

class FileIndexGit : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_PEER("git"); }
  vessarin::testing::TempDir tmp{"vessarin-file-index-app", vessarin::testing::TempDir::memory_base()};
  stdfs::path repo = tmp.path() / "repo";
};

TEST_F(FileIndexGit, TwoHundredRestartsWhileTheGateIsClosedRunOneJobsGit) {
  make_repo(repo, {"a.txt", "src/main.rs"});
  CountedServices counted;
  counted.close_gate();
  FileIndex index;
  index.open_workspace(repo, counted.services);
  for (int i = 0; i < 199; ++i) index.start(counted.services);
  EXPECT_EQ(index.generation(), 200U);
  counted.open_gate();
  ASSERT_TRUE(wait_applied(index));
  EXPECT_EQ(index.revision(), 1U);
  EXPECT_EQ(rels(index.entries()), (std::vector<std::string>{"a.txt", "src/main.rs"}));
  EXPECT_TRUE(wait_until([&] { return counted.gate->running_jobs() == 0; }));
  EXPECT_EQ(counted.calls->load(), 2);  // rev-parse and ls-files of the newest job
  EXPECT_LE(counted.most_at_once->load(), 2);
}

TEST_F(FileIndexGit, AWorkspaceDeletedWhileItsJobWaitsEndsInAnError) {
  make_repo(repo, {"a.txt"});
  CountedServices counted;
  counted.close_gate();
  FileIndex index;
  index.open_workspace(repo, counted.services);
  stdfs::remove_all(repo);
  counted.open_gate();
  ASSERT_TRUE(wait_applied(index));
  ASSERT_TRUE(index.error());
  // The error names the folder that went away, not a missing Git.
  EXPECT_EQ(*index.error(), "Git could not run in " + repo.string() + ": the folder does not exist.");
  EXPECT_TRUE(index.entries().empty());
  EXPECT_EQ(index.revision(), 1U);
  EXPECT_TRUE(wait_until([&] { return counted.gate->running_jobs() == 0; }));
}

TEST_F(FileIndexGit, TheWindowsGitIsAskedAgainWhileTheIndexLockIsHeld) {
  make_repo(repo, {"a.txt"});
  platform::ProcessSpec which;
  which.argv = {"sh", "-c", "command -v git"};
  const auto found = platform::run_process(which);
  ASSERT_TRUE(found.ok());
  const std::string real_git(text::trim(found->stdout_text));
  const stdfs::path bin = tmp.path() / "bin", count = tmp.path() / "count";
  write_text(bin / "git", "#!/bin/sh\nn=$(cat '" + count.string() + "' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '" +
                              count.string() +
                              "'\nif [ $n -le 2 ]; then echo \"fatal: Unable to create '$PWD/.git/index.lock': File "
                              "exists.\" >&2; exit 128; fi\nexec '" + real_git + "' \"$@\"\n");
  ::chmod((bin / "git").c_str(), 0755);
  testing::ScopedEnv env;
  const char* path = std::getenv("PATH");
  env.set("PATH", bin.string() + ":" + (path ? path : ""));
  FileIndex index;
  index.open_workspace(repo, window_file_index_services(std::make_shared<perf::JobGate>(), ui::Context{}));
  ASSERT_TRUE(wait_applied(index));
  EXPECT_FALSE(index.error()) << *index.error();
  EXPECT_EQ(rels(index.entries()), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(text::trim(vessarin::testing::read_text(count)), "4");
}

// A whole App in headless frames.
class AppFileIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("git");
    ui_.emplace(1280, 800, testing::vessarin_fonts());
    // Outside the home (a recent project), so no nested-project warning covers the panel.
    repo_ = projects_.path() / "proj";
    make_repo(repo_, {"src/main.rs", "src/lib.rs", "docs/lib.rs", "README.md"});
    app_ = App::create(ui_->ctx(), LaunchArgs{{home_.path().string()}});  // a folder outside any repository
    ASSERT_TRUE(app_);
    frame();
  }
  void frame() {
    ui_->frame([&](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    });
  }
  const FileIndex& index() const { return app_->projects().active_project().file_index; }
  bool frames_until_indexed() {
    return wait_until([&] {
      frame();
      return !index().indexing();
    });
  }

  ScopedTempHome home_{"file-index-app"};
  vessarin::testing::TempDir projects_{"file-index-projects"};
  std::optional<HeadlessUi> ui_;
  stdfs::path repo_;
  std::unique_ptr<App> app_;
};

TEST_F(AppFileIndex, AFreshOpenIndexesTheWorkspaceAndAWarmProjectKeepsItsList) {
  ASSERT_TRUE(frames_until_indexed());
  EXPECT_TRUE(index().error()) << "the start folder is no repository";
  app_->projects().open_workspace(repo_);
  EXPECT_TRUE(index().indexing());
  ASSERT_TRUE(frames_until_indexed());
  EXPECT_FALSE(index().error()) << *index().error();
  EXPECT_EQ(rels(index().entries()), (std::vector<std::string>{"README.md", "docs/lib.rs", "src/lib.rs", "src/main.rs"}));
  EXPECT_EQ(index().unique_names(), (git::FileNames{{"main.rs", "src/main.rs"}, {"readme.md", "README.md"}}));

  const stdfs::path other = projects_.path() / "other";
  make_repo(other, {"o.txt"});
  app_->projects().open_workspace(other);
  ASSERT_TRUE(frames_until_indexed());
  EXPECT_EQ(rels(index().entries()), (std::vector<std::string>{"o.txt"}));
  // Back to the warm project: its list is there at once, and no job starts.
  app_->projects().open_workspace(repo_);
  EXPECT_FALSE(index().indexing());
  EXPECT_EQ(index().generation(), 1U);
  EXPECT_EQ(index().entries().size(), 4U);
}

// Where the last frame drew the first word that holds `needle`.
std::optional<ui::Rect> drawn_rect(const std::string& needle) {
  for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
    if (t.text.find(needle) == std::string::npos) continue;
    std::vector<std::string> words;
    for (std::size_t start = 0; start <= t.text.size();) {
      std::size_t end = t.text.find(' ', start);
      if (end == std::string::npos) end = t.text.size();
      if (end > start) words.push_back(t.text.substr(start, end - start));
      start = end + 1;
    }
    for (std::size_t k = 0; k < words.size() && 2 * k + 1 < t.words.size(); ++k) {
      if (words[k].find(needle) != std::string::npos) return ui::Rect{t.words[2 * k], t.rect.y0, t.words[2 * k + 1], t.rect.y1};
    }
    return t.rect;
  }
  return std::nullopt;
}

TEST_F(AppFileIndex, AReplyNamingMainRsDrawsAFileLinkOnceTheIndexHoldsIt) {
  ASSERT_TRUE(frames_until_indexed());
  // Both gate slots held: the new project's job waits until they are given
  // back. The first open's other gated job (the composer's file list) may
  // still hold a slot: each is taken once it is free.
  perf::JobGate& gate = app_->job_gate();
  for (int slot = 0; slot < 2; ++slot) {
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      frame();
      return gate.try_enter(perf::elapsed_ms_since_start() + perf::kInputQuietMs);
    }));
  }
  app_->projects().open_workspace(repo_);
  agent_panel::AgentPanel& panel = app_->agent_side().panel();
  sessions::TranscriptEntry reply;
  reply.role = sessions::EntryRole::Assistant;
  reply.text = "The entry point is in `main.rs`; see `lib.rs` too.";
  panel.visible().transcript.entries.push_back(reply);
  const std::string link = std::string(view_model::kFileScheme) + "src/main.rs";
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_TRUE(drawn_rect("main.rs")) << "the reply is drawn";
  EXPECT_FALSE(panel.markdown_cache.is_hooked(link)) << "no index yet: the name stays code";

  gate.leave();
  gate.leave();
  ASSERT_TRUE(frames_until_indexed());
  frame();
  EXPECT_TRUE(panel.markdown_cache.is_hooked(link));
  // lib.rs is in two folders: it stays code.
  EXPECT_FALSE(panel.markdown_cache.is_hooked(std::string(view_model::kFileScheme) + "src/lib.rs"));
  const std::optional<ui::Rect> at = drawn_rect("main.rs");
  ASSERT_TRUE(at);
  const float x = (at->x0 + at->x1) / 2, y = (at->y0 + at->y1) / 2;
  ui_->click(x, y, [&](ui::Context& ctx) {
    app_->logic(ctx);
    app_->ui(ctx);
  });
  frame();
  EXPECT_EQ(panel.windows.file_preview_path, std::make_optional(repo_ / "src/main.rs"));
}

}  // namespace
}  // namespace vessarin::app
