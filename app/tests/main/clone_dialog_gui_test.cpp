// The clone dialog in the real program on a private Xvfb, driven with
// xdotool: from the palette a repository served by `git daemon` clones and
// opens as the project; opened from the welcome card, a `git://` URL of a loopback
// listener that never answers shows "Cloning…" and Cancel closes the dialog
// at once with nothing opened; with a stub `gh` first on PATH the picker
// lists the account's three repositories, the private one with its lock
// (the screen is kept as a test artefact); with a stand-in `zenity` that
// reads its answer from a FIFO, Browse waits for it while frames go on.
// Every step waits for the frame that shows it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.hpp"

#include "support/fake_gh.hpp"
#include "support/loopback_git.hpp"
#include "support/panel_screen.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

class CloneDialogGui : public PanelScreenTest {
 protected:
  // The program with no project: started in a folder that is gone by the
  // time it looks, so the welcome card shows.
  void start_on_welcome(platform::EnvChanges env) {
    ASSERT_NO_FATAL_FAILURE(start_without_project(std::move(env)));
    ASSERT_NO_FATAL_FAILURE(focus_window());
  }
  platform::EnvChanges env_with_gh(const vessarin::testing::FakeGh& gh) const {
    platform::EnvChanges env = isolated_env(home_.path());
    const char* path = std::getenv("PATH");
    env.set["PATH"] = gh.bin().string() + ":" + (path ? path : "/usr/bin:/bin");
    env.set["FAKE_GH_DIR"] = gh.answers().parent_path().string();
    return env;
  }
  // Where the first run holding `text` is drawn in `frame`.
  static std::optional<ui::Rect> run_rect(const ReportedFrame& frame, const std::string& text) {
    for (const ReportedText& run : frame.texts) {
      if (squeeze_spaces(run.text).find(text) != std::string::npos) return run.rect;
    }
    return std::nullopt;
  }
  // Clicks the middle of the first run holding `text` once two frames in a
  // row draw it at the same place (the fitted dialog re-centres itself a
  // frame after its content changes).
  void click_text(const std::string& text) {
    std::optional<ui::Rect> before;
    for (int tries = 0; tries < 100; ++tries) {
      const auto drawn = wait_for_text(text);
      ASSERT_TRUE(drawn) << "never drawn: " << text;
      const std::optional<ui::Rect> now = run_rect(*drawn, text);
      if (now && before && *now == *before) {
        click(static_cast<int>((now->x0 + now->x1) / 2), static_cast<int>((now->y0 + now->y1) / 2));
        return;
      }
      before = now;
      nudge();
    }
    FAIL() << "never drawn still: " << text;
  }
  // Waits for `text`; the screen is kept as `label` when it never shows.
  bool shows(const std::string& text, const std::string& label) {
    if (wait_for_text(text)) return true;
    (void)x_->grab(artifacts_dir() / (name() + "-" + label + ".png"));
    return false;
  }
  bool gone_from_screen(const std::string& text) {
    return watch_.wait_for([&](const ReportedFrame& f) {
      return squeeze_spaces(f.all_text()).find(text) == std::string::npos;
    }).has_value();
  }
  // A stand-in `zenity` in bin/ of the test's home: each start notes its
  // pid in `starts` and answers what is written into the FIFO `answer`.
  platform::EnvChanges env_with_zenity(const vessarin::testing::FakeGh& gh) {
    const stdfs::path bin = home_.path() / "zenity-bin";
    stdfs::create_directories(bin);
    vessarin::testing::write_text(bin / "zenity", "#!/bin/sh\necho $$ >> '" + starts().string() +
                                                       "'\nexec cat '" + answer_fifo().string() + "'\n");
    stdfs::permissions(bin / "zenity", stdfs::perms::owner_all);
    EXPECT_EQ(::mkfifo(answer_fifo().c_str(), 0600), 0);
    platform::EnvChanges env = env_with_gh(gh);
    env.set["PATH"] = bin.string() + ":" + env.set["PATH"];
    return env;
  }
  stdfs::path starts() const { return home_.path() / "zenity-starts"; }
  stdfs::path answer_fifo() const { return home_.path() / "zenity-answer"; }
  // The pids of the stand-in's starts so far.
  std::vector<int> zenity_starts() const {
    std::vector<int> pids;
    std::ifstream in(starts());
    for (int pid = 0; in >> pid;) pids.push_back(pid);
    return pids;
  }
  bool zenity_started(std::size_t n) const {
    return vessarin::testing::wait_until([&] { return zenity_starts().size() >= n; });
  }
  // The open stand-in answers `text` (opening the FIFO waits for its reader).
  void answer_zenity(const std::string& text) {
    std::ofstream out(answer_fifo());
    out << text;
  }
  void open_from_welcome() {
    ASSERT_NO_FATAL_FAILURE(click_text("Clone a repository\u2026"));
    ASSERT_TRUE(wait_for_text("Pull a git repository onto this machine")) << "the dialog did not open";
    ASSERT_TRUE(gone_from_screen("Loading your GitHub repositories")) << "the listing did not end";
  }
};

TEST_F(CloneDialogGui, ASilentCloneShowsCloningAndCancelClosesAtOnce) {
  REQUIRE_PEER("git");
  vessarin::testing::FakeGh gh;
  gh.ready();
  vessarin::testing::SilentListener silent;
  ASSERT_NO_FATAL_FAILURE(start_on_welcome(env_with_gh(gh)));
  ASSERT_NO_FATAL_FAILURE(open_from_welcome());

  ASSERT_NO_FATAL_FAILURE(click_text("https://github.com/owner/repo.git"));
  ASSERT_NO_FATAL_FAILURE(type("git://127.0.0.1:" + std::to_string(silent.port) + "/r"));
  ASSERT_NO_FATAL_FAILURE(click_text("~/dev/repo"));
  ASSERT_NO_FATAL_FAILURE(type("~/dev/never"));
  ASSERT_NO_FATAL_FAILURE(click_text("Clone & open"));
  ASSERT_TRUE(shows("Cloning\u2026", "not-cloning")) << "the clone did not start";
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return silent.has_caller(); })) << "git never called";

  ASSERT_NO_FATAL_FAILURE(click_text("Cancel"));
  ASSERT_TRUE(gone_from_screen("Pull a git repository onto this machine")) << "Cancel did not close the dialog";
  // Nothing opened: the welcome card is still what the window shows.
  nudge();
  ASSERT_TRUE(wait_for_text("Clone a repository\u2026"));
}

TEST_F(CloneDialogGui, TheStubAccountsRepositoriesFillThePicker) {
  vessarin::testing::FakeGh gh;
  gh.ready();
  gh.answer("repo_list", "out", R"([
    {"nameWithOwner":"acme/widgets","url":"https://github.com/acme/widgets","sshUrl":"","description":"Widgets for all","isPrivate":false},
    {"nameWithOwner":"acme/vault","url":"https://github.com/acme/vault","sshUrl":"","description":"","isPrivate":true},
    {"nameWithOwner":"octo/tools","url":"https://github.com/octo/tools","sshUrl":"","description":null,"isPrivate":false}])");
  ASSERT_NO_FATAL_FAILURE(start_on_welcome(env_with_gh(gh)));
  ASSERT_NO_FATAL_FAILURE(open_from_welcome());
  ASSERT_TRUE(wait_for_text("From your GitHub account")) << "no picker";
  ASSERT_NO_FATAL_FAILURE(click_text("Select a repository\u2026"));
  const auto listed = watch_.wait_for([](const ReportedFrame& f) {
    const std::string all = squeeze_spaces(f.all_text());
    return all.find("acme/widgets") != std::string::npos && all.find("\uE308 acme/vault") != std::string::npos &&
           all.find("octo/tools") != std::string::npos;
  });
  (void)x_->grab(artifacts_dir() / (name() + "-picker.png"));
  ASSERT_TRUE(listed) << "the picker did not list the three repositories";

  // A pick fills the URL field.
  ASSERT_NO_FATAL_FAILURE(click_text("octo/tools"));
  ASSERT_TRUE(shows("https://github.com/octo/tools", "not-picked")) << "the pick did not fill the URL";
}

TEST_F(CloneDialogGui, FromThePaletteARepositoryClonesAndOpens) {
  REQUIRE_PEER("git");
  vessarin::testing::FakeGh gh;
  gh.ready();
  const stdfs::path served = home_.path() / "served";
  ASSERT_TRUE(vessarin::testing::make_served_repo(served / "widgets.git"));
  vessarin::testing::GitDaemon daemon(served);
  ASSERT_TRUE(daemon.up()) << "git daemon did not start";
  ASSERT_NO_FATAL_FAILURE(start_on_welcome(env_with_gh(gh)));

  ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
  ASSERT_TRUE(wait_for_text("Type a command\u2026")) << "the palette did not open";
  ASSERT_NO_FATAL_FAILURE(type("Clone Repository"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  ASSERT_TRUE(wait_for_text("Pull a git repository onto this machine")) << "the dialog did not open";
  ASSERT_TRUE(gone_from_screen("Loading your GitHub repositories")) << "the listing did not end";

  ASSERT_NO_FATAL_FAILURE(click_text("https://github.com/owner/repo.git"));
  ASSERT_NO_FATAL_FAILURE(type(daemon.url("widgets.git")));
  ASSERT_NO_FATAL_FAILURE(click_text("~/dev/repo"));
  ASSERT_NO_FATAL_FAILURE(type("~/dev/widgets"));
  ASSERT_NO_FATAL_FAILURE(click_text("Clone & open"));
  // The clone opens as the project: the dialog goes and the composer shows.
  ASSERT_TRUE(gone_from_screen("Pull a git repository onto this machine")) << "the dialog stayed";
  ASSERT_TRUE(shows("Ask, plan, or @mention files", "not-opened")) << "the clone did not open";
  EXPECT_TRUE(stdfs::exists(home_.path() / "dev" / "widgets" / ".git"));
}

TEST_F(CloneDialogGui, BrowseWaitsForTheFolderDialogWhileFramesGoOn) {
  vessarin::testing::FakeGh gh;
  gh.ready();
  const stdfs::path src = home_.path() / "src";
  stdfs::create_directories(src);
  ASSERT_NO_FATAL_FAILURE(start_on_welcome(env_with_zenity(gh)));
  ASSERT_NO_FATAL_FAILURE(open_from_welcome());
  ASSERT_NO_FATAL_FAILURE(click_text("Browse\u2026"));
  ASSERT_TRUE(zenity_started(1)) << "Browse started no dialog";

  // The stand-in waits: the window goes on drawing the dialog, frame after
  // frame, and a second Browse starts no second dialog.
  const auto before = watch_.last();
  ASSERT_TRUE(before);
  for (int i = 0; i < 3; ++i) nudge();
  const auto later = watch_.wait_for([&](const ReportedFrame& f) {
    return f.frame > before->frame + 2 && squeeze_spaces(f.all_text()).find("Pull a git repository") != std::string::npos;
  });
  ASSERT_TRUE(later) << "no frames while the folder dialog was open";
  ASSERT_NO_FATAL_FAILURE(click_text("Browse\u2026"));
  nudge();
  EXPECT_EQ(zenity_starts().size(), 1u);

  // The answer, with zenity's line end, fills the destination.
  answer_zenity(src.string() + "\n");
  ASSERT_TRUE(shows((src / "repo").string(), "not-browsed")) << "the answer did not fill the field";
}

TEST_F(CloneDialogGui, ABrowseAnswerForAClosedDialogOrNoFolderOrAKilledDialogChangesNothing) {
  vessarin::testing::FakeGh gh;
  gh.ready();
  const stdfs::path src = home_.path() / "src";
  stdfs::create_directories(src);
  ASSERT_NO_FATAL_FAILURE(start_on_welcome(env_with_zenity(gh)));
  ASSERT_NO_FATAL_FAILURE(open_from_welcome());
  // The next Browse starts only once the dialog before it posted its answer,
  // so the frame that handles a move after that start has taken the answer.
  const auto field_kept = [&] {
    nudge();
    const auto drawn = watch_.last();
    return drawn && squeeze_spaces(drawn->all_text()).find((src / "repo").string()) == std::string::npos;
  };
  ASSERT_NO_FATAL_FAILURE(click_text("Browse\u2026"));
  ASSERT_TRUE(zenity_started(1));
  ASSERT_NO_FATAL_FAILURE(click_text("Cancel"));
  ASSERT_TRUE(gone_from_screen("Pull a git repository onto this machine"));
  // Opened again before the answer comes: the answer was the closed one's.
  ASSERT_NO_FATAL_FAILURE(open_from_welcome());
  answer_zenity(src.string() + "\n");
  ASSERT_NO_FATAL_FAILURE(click_text("Browse\u2026"));
  ASSERT_TRUE(zenity_started(2)) << "the closed dialog's answer held the next Browse";
  EXPECT_TRUE(field_kept()) << "a closed dialog's answer reached the new one";

  // Killed: no answer, and Browse works again.
  ASSERT_EQ(::kill(zenity_starts()[1], SIGKILL), 0);
  ASSERT_NO_FATAL_FAILURE(click_text("Browse\u2026"));
  ASSERT_TRUE(zenity_started(3)) << "the dialog was not usable after its picker died: "
                                 << (watch_.last() ? watch_.last()->all_text() : std::string());
  // Not a folder: nothing taken.
  answer_zenity((home_.path() / "nowhere").string() + "\n");
  ASSERT_NO_FATAL_FAILURE(click_text("Browse\u2026"));
  ASSERT_TRUE(zenity_started(4));
  EXPECT_TRUE(field_kept());
  EXPECT_TRUE(shows("Pull a git repository onto this machine", "dialog-gone"));
  // The window closes with the fourth dialog still open: its stand-in is
  // ended with it (TearDown waits for the program's exit).
}

}  // namespace
}  // namespace vessarin::app::testing
