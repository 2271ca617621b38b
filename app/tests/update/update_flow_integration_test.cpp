// The window's update flow over the installed copy's framework: a temporary
// installed root (in a folder with a space), a feed signed by a test key and
// served on loopback, and an updater stand-in that records its arguments.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "update/update_rig.hpp"
#include "update/update_state.hpp"
#include "util/encoding.hpp"

namespace vessarin::app::updates {
namespace {

namespace rig = vessarin::testing::update_rig;
namespace stdfs = std::filesystem;

// Scripts the answer to a GET of one path, sent whole and not chunked.
vessarin::testing::ScriptedResponse body(const std::string& path, const std::string& bytes) {
  vessarin::testing::ScriptedResponse r;
  r.method = "GET";
  r.path = path;
  r.pieces = {bytes};
  r.chunked = false;
  return r;
}

class UpdateFlowIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    // The key comes first because the feed is signed with it further down.
    key_ = rig::make_key(dir_.path(), "release");
    rig::make_installed_copy(root(), "0.2.10");
    // The updater stand-in writes one argument a line.
    rig::write_executable(root() / "current" / "bin" / "vessarin-update",
                          "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/../../"
                          "updater-args.part\"\nmv \"$(dirname \"$0\")/../../updater-args.part\" "
                          "\"$(dirname \"$0\")/../../updater-args\"\n");
    const std::string package = std::string(4000, 'z') + "end";
    // The feed states the package's size and SHA-256, so the package must be final before the feed
    // is built. Version 0.2.11 is one step above the installed 0.2.10.
    const std::string feed = rig::feed_json("0.2.11", "vessarin-0.2.11.zip", package.size(),
                                            encoding::sha256_hex(package));
    server_.add(body("/releases/feed.json", feed));
    // The signature covers the exact bytes served as the feed; any change to the feed after this
    // point would break it.
    server_.add(body("/releases/feed.json.sig", rig::sign(key_, dir_.path(), feed)));
    server_.add(body("/releases/vessarin-0.2.11.zip", package));
  }
  stdfs::path root() const { return dir_.path() / "installed root" / "vessarin"; }
  // The framework is told only the program's path, yet the updater must be handed the installed
  // root, so the layout has to follow from where the program lies.
  UpdateEnv env() const {
    update::UpdateSources s;
    s.feed_url = server_.base_url() + "/releases/";
    s.public_key = key_.public_base64;
    s.program = root() / "current" / "bin" / "vessarin";
    UpdateEnv e;
    e.app_version = "0.2.10";
    e.configured = true;
    // The sources are captured by value, so the factory stays usable after this function has
    // returned.
    e.make_framework = [s] { return update::make_update_framework(s); };
    return e;
  }
  // Jobs run at once on the test's thread.
  static JobPoster inline_poster() {
    // A job has finished before the call that posted it returns, so its result can be drained
    // straight away. True reports that the job was accepted.
    return [](std::function<void()> job) {
      job();
      return true;
    };
  }
  // Brings a flow to Installing with the package stored on disk. Each drain moves a job's answer
  // into the state; without the first one the download would not find Available.
  void check_and_download(UpdateFlow& flow) {
    start_manual_check(flow, env(), inline_poster(), ctx_);
    drain_update_results(flow);
    ASSERT_EQ(flow.state.status, UpdateStatus::Available) << flow.state.error;
    start_download(flow, env(), inline_poster(), ctx_);
    drain_update_results(flow);
    ASSERT_EQ(flow.state.status, UpdateStatus::Installing) << flow.state.error;
  }

  // Declared before the server and so destroyed after it, as members go in reverse order.
  vessarin::testing::TempDir dir_{"vessarin-window-update"};
  vessarin::testing::ScriptServer server_;
  rig::SigningKey key_;
  ui::Context ctx_;
};

TEST_F(UpdateFlowIntegration, CheckDownloadAndHandOverToTheUpdater) {
  UpdateFlow flow;
  check_and_download(flow);
  ASSERT_TRUE(stdfs::exists(root() / "packages" / "vessarin-0.2.11.zip"));
  // Both hooks write to one list, so the order of saving and closing is checked as well as their
  // number.
  std::vector<std::string> steps;
  ApplyHooks hooks;
  hooks.save_settings = [&] { steps.push_back("save"); };
  hooks.any_run_active = [] { return false; };
  hooks.close_window = [&] { steps.push_back("close"); };
  hooks.pid = 4242;
  // The inline poster answers the search for the package within this call, so a single call saves,
  // starts the updater and closes the window.
  apply_downloaded_update(flow, env(), hooks, inline_poster(), ctx_);
  apply_downloaded_update(flow, env(), hooks, inline_poster(), ctx_);  // a later pass hands over nothing more
  EXPECT_EQ(steps, (std::vector<std::string>{"save", "close"}));
  EXPECT_EQ(flow.state.status, UpdateStatus::Installing);
  // The updater is a process of its own, so its file has to be waited for. The script writes a
  // .part file and renames it, so the file is complete once it appears.
  ASSERT_TRUE(vessarin::testing::wait_for_file(root() / "updater-args"));
  const std::string args = vessarin::testing::read_text(root() / "updater-args");
  // The first line is the script's own path. With one argument a line, the space in the root's
  // path would show if it had split an argument in two.
  const std::string want = (root() / "current" / "bin" / "vessarin-update").string() + "\napply\n--package\n" +
                           (root() / "packages" / "vessarin-0.2.11.zip").string() + "\n--waitPid\n4242\n--root\n" +
                           root().string() + "\n--packageDir\n" + (root() / "packages").string() + "\n";
  EXPECT_EQ(args, want);
}

TEST_F(UpdateFlowIntegration, ABusyRunRefusesTheHandOverAndKeepsThePackage) {
  UpdateFlow flow;
  check_and_download(flow);
  bool closed = false;
  ApplyHooks hooks;
  hooks.any_run_active = [] { return true; };
  hooks.close_window = [&] { closed = true; };
  apply_downloaded_update(flow, env(), hooks, inline_poster(), ctx_);
  // The refusal is an ordinary failed state with a fixed text, and it comes before the window is
  // closed or the updater started.
  EXPECT_EQ(flow.state, UpdateState::failed(std::string(kRunsActiveText)));
  EXPECT_FALSE(closed);
  EXPECT_FALSE(stdfs::exists(root() / "updater-args"));
  // The next start finds it pending, as the start-up hook asks.
  auto framework = env().make_framework();
  ASSERT_TRUE(framework) << framework.error().message;
  // There are two layers here: the Result tells whether the folder could be read, and the optional
  // inside it whether a package is waiting.
  auto pending = (*framework)->pending_package();
  ASSERT_TRUE(pending) << pending.error().message;
  ASSERT_TRUE(*pending);
  EXPECT_EQ((*pending)->version, "0.2.11");
}

TEST_F(UpdateFlowIntegration, AnUpdaterThatCannotStartLeavesItsErrorAndTheWindowOpen) {
  UpdateFlow flow;
  check_and_download(flow);
  // Without an execute bit the file is still there but cannot be run, not even by root, so the
  // failure comes from starting it.
  stdfs::permissions(root() / "current" / "bin" / "vessarin-update", stdfs::perms::owner_read | stdfs::perms::owner_write);
  bool closed = false;
  ApplyHooks hooks;
  // No run hook is set here, and the flow still gets as far as starting the updater.
  hooks.close_window = [&] { closed = true; };
  apply_downloaded_update(flow, env(), hooks, inline_poster(), ctx_);
  EXPECT_EQ(flow.state.status, UpdateStatus::Failed);
  // Only the presence of a text is checked, since its wording may depend on the system.
  EXPECT_FALSE(flow.state.error.empty());
  EXPECT_FALSE(closed);
  EXPECT_FALSE(flow.handed_over);
}

}  // namespace
}  // namespace vessarin::app::updates
