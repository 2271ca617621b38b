// GitHub's "Sign in" in the real program on a private Xvfb: the Account
// Manager's GitHub entry types gh's own login into the open workspace's
// Console terminal, where a stand-in `gh` first on PATH records the words it
// was run with; the Console shows with its terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/files.hpp"
#include "support/panel_screen.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace github_sign_in_gui {

namespace vt = ::vessarin::testing;

class GitHubSignInGui : public PanelScreenTest {
 protected:
  std::optional<ui::Rect> run_equal(const std::string& text) const {
    const auto last = watch_.last();
    if (!last) return std::nullopt;
    for (const ReportedText& t : last->texts) {
      if (t.text == text) return t.rect;
    }
    return std::nullopt;
  }
  void click_rect(const ui::Rect& r) {
    click(static_cast<int>((r.x0 + r.x1) / 2), static_cast<int>((r.y0 + r.y1) / 2));
  }
};

TEST_F(GitHubSignInGui, SignInTypesGhsLoginIntoTheConsolesTerminal) {
  REQUIRE_PEER("bash");
  const stdfs::path shop = home_.path() / "shop";
  const stdfs::path bin = home_.path() / "bin";
  stdfs::create_directories(shop);
  stdfs::create_directories(bin);
  const stdfs::path calls = home_.path() / "gh-calls.txt";
  // Signed out: `gh auth status` fails; every call is recorded.
  vt::write_text(bin / "gh", "#!/bin/sh\necho \"$*\" >> '" + calls.string() +
                                 "'\nif [ \"$1\" = auth ] && [ \"$2\" = status ]; then\n"
                                 "  echo 'You are not logged into any GitHub hosts.' >&2\n  exit 1\nfi\nexit 0\n");
  ::chmod((bin / "gh").c_str(), 0755);
  // The Console's shell is a login shell, whose profile sets PATH anew: the
  // stand-in goes first there too.
  const std::string first_on_path = "export PATH='" + bin.string() + "':\"$PATH\"\n";
  vt::write_text(home_.path() / ".bash_profile", first_on_path);
  vt::write_text(home_.path() / ".bashrc", first_on_path);
  platform::EnvChanges env = isolated_env(home_.path());
  const char* path = std::getenv("PATH");
  env.set["PATH"] = bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  env.set["SHELL"] = "/bin/bash";
  start(shop, env);
  wait_ready();
  ASSERT_NO_FATAL_FAILURE(focus_window());

  // The palette's "Open Account Manager…", then the GitHub entry.
  ASSERT_TRUE(input().burst({"key", "ctrl+shift+p"}));
  ASSERT_TRUE(wait_for_text("Type a command\u2026", 30s)) << "the palette did not open";
  type("Open Account Manager");
  ASSERT_TRUE(input().burst({"key", "Return"}));
  ASSERT_TRUE(wait_for_text("SUBSCRIPTIONS", 30s)) << "the Account Manager did not open";
  ASSERT_TRUE(vt::wait_until([&] {
    nudge();
    return run_equal("GitHub  \u00b7  Not connected").has_value();
  })) << "no signed-out GitHub entry";
  click_rect(*run_equal("GitHub  \u00b7  Not connected"));
  ASSERT_TRUE(vt::wait_until([&] {
    nudge();
    return run_equal("Sign in").has_value();
  })) << "the GitHub entry offers no Sign in";
  click_rect(*run_equal("Sign in"));

  // The login runs in the Console's terminal, in the workspace's shell.
  ASSERT_TRUE(vt::wait_until(
      [&] { return vt::read_text(calls).find("auth login --web --git-protocol https") != std::string::npos; }, 60s))
      << "gh was run with: " << vt::read_text(calls) << "; the window drew: " << (watch_.last() ? watch_.last()->all_text() : "");
  EXPECT_TRUE(wait_for_text("TERMINAL", 30s)) << "the Console did not show its terminal";
  stop();
}

}  // namespace github_sign_in_gui
}  // namespace vessarin::app::testing
