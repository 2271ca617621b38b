// The command palette in the real program on a private Xvfb, driven from the
// keyboard with xdotool in a temporary git repository: Ctrl+P, "main", Enter
// opens src/main.rs in the editor; Ctrl+Shift+P with "account & cloud" opens
// that settings page; "View: Search" shows Search and stores `tab` (read
// with jq); "Agent: Open Run Log" writes the run log and hands it to the
// system opener (a stub first on PATH notes what it is given); a PDF picked
// in file mode goes to the opener too. Every step waits for drawn frames.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "support/panel_screen.hpp"
#include "support/wait.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace {

class PaletteGuiRoad : public PanelScreenTest {
 protected:
  stdfs::path project() const { return home_.path() / "shop"; }
  stdfs::path opened() const { return home_.path() / "opened.txt"; }

  void make_repository() {
    stdfs::create_directories(project() / "src");
    stdfs::create_directories(project() / "docs");
    ASSERT_TRUE(fs::write_file_atomic(project() / "src" / "main.rs", "fn main() { let palette_marker = 41; }\n").ok());
    ASSERT_TRUE(fs::write_file_atomic(project() / "docs" / "manual.pdf", "%PDF-1.4\n%%EOF\n").ok());
    ASSERT_TRUE(fs::write_file_atomic(project() / "README.md", "# shop\n").ok());
    ASSERT_NO_FATAL_FAILURE(init_staged_repository(project()));
  }
  platform::EnvChanges env_with_opener() {
    const stdfs::path bin = home_.path() / "stub-bin";
    stdfs::create_directories(bin);
    const stdfs::path stub = bin / "xdg-open";
    EXPECT_TRUE(fs::write_file_atomic(stub, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened().string() + "'\n").ok());
    ::chmod(stub.c_str(), 0755);
    platform::EnvChanges env = isolated_env(home_.path());
    const char* path = std::getenv("PATH");
    env.set["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
    return env;
  }
  bool opener_was_given(const stdfs::path& file) {
    return vessarin::testing::wait_until([&] {
      const auto seen = fs::read_file(opened());
      return seen.ok() && seen->find(file.string() + "\n") != std::string::npos;
    });
  }
  // Opens the palette with `modifier`+p, waits for its hint, types `query`
  // and presses Enter.
  void pick(const std::string& modifier, const std::string& hint, const std::string& query) {
    ASSERT_NO_FATAL_FAILURE(chord(modifier, "p"));
    ASSERT_TRUE(wait_for_text(hint)) << "the palette did not open: " << hint;
    ASSERT_NO_FATAL_FAILURE(type(query));
    ASSERT_TRUE(input().burst({"key", "Return"}));
  }
  std::string stored_tab() {
    platform::ProcessSpec jq;
    jq.argv = {"jq", "-r", ".tab", (config_dir() / "settings.json").string()};
    jq.timeout = 30s;
    const auto ran = platform::run_process(jq);
    return ran.ok() && ran->success() ? std::string(text::trim(ran->stdout_text)) : std::string();
  }
};

TEST_F(PaletteGuiRoad, BothModesWorkFromTheKeyboard) {
  REQUIRE_PEER("git");
  REQUIRE_PEER("jq");
  ASSERT_NO_FATAL_FAILURE(make_repository());
  ASSERT_NO_FATAL_FAILURE(start(project(), env_with_opener()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());

  // File mode: the index lists the tracked files; "main" ranks src/main.rs first.
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "p"));
  ASSERT_TRUE(wait_for_text("file results")) << "no file rows";
  ASSERT_NO_FATAL_FAILURE(type("main"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  ASSERT_TRUE(wait_for_text("let palette_marker = 41;")) << "the editor did not show src/main.rs";

  // Command mode: a settings page.
  ASSERT_NO_FATAL_FAILURE(pick("ctrl+shift", "Type a command\u2026", "account & cloud"));
  ASSERT_TRUE(wait_for_text("Refresh Cloud status")) << "the settings did not open on Account & Cloud";
  ASSERT_TRUE(input().burst({"key", "Escape"}));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return squeeze_spaces(f.all_text()).find("Refresh Cloud status") == std::string::npos;
  }));

  // A side-bar view, stored as the `tab` setting.
  ASSERT_NO_FATAL_FAILURE(pick("ctrl+shift", "Type a command\u2026", "View: Search"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return stored_tab() == "Search"; })) << stored_tab();

  // The run log: written with its starter text, then handed to the opener.
  const stdfs::path log = project() / ".vessarin" / "logs" / "agent.log";
  ASSERT_NO_FATAL_FAILURE(pick("ctrl+shift", "Type a command\u2026", "Agent: Open Run Log"));
  ASSERT_TRUE(opener_was_given(log));
  const auto written = fs::read_file(log);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written,
            "No agent runs logged yet. Send a message in the agent panel and this file will fill with the run "
            "timeline.\n");

  // A document picked in file mode goes to the opener, not the editor.
  ASSERT_NO_FATAL_FAILURE(pick("ctrl", "Go to Git-tracked file\u2026", "manual"));
  ASSERT_TRUE(opener_was_given(project() / "docs" / "manual.pdf"));
}

// "Agent: Generate AGENTS.md" in a small npm project: the guide is written,
// its notice reaches the chat and the editor shows it; the open itself left
// the brain its setup runbook.
TEST_F(PaletteGuiRoad, GeneratesTheProjectGuideAndTheOpenWroteTheRunbook) {
  REQUIRE_PEER("git");
  REQUIRE_PEER("jq");
  stdfs::create_directories(project());
  ASSERT_TRUE(fs::write_file_atomic(project() / "package.json",
                                    R"({"name":"web","scripts":{"dev":"vite","test":"vitest"}})").ok());
  ASSERT_NO_FATAL_FAILURE(init_staged_repository(project()));
  ASSERT_NO_FATAL_FAILURE(start(project(), env_with_opener()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());

  ASSERT_NO_FATAL_FAILURE(pick("ctrl+shift", "Type a command\u2026", "Generate AGENTS.md"));
  const stdfs::path guide = project() / "AGENTS.md";
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return stdfs::exists(guide); }));
  ASSERT_TRUE(wait_for_text("Created " + guide.string())) << "no notice naming the guide";
  ASSERT_TRUE(wait_for_text("### Install dependencies")) << "the editor did not show the guide";
  const auto written = fs::read_file(guide);
  ASSERT_TRUE(written.ok());
  EXPECT_TRUE(written->starts_with("# Agent guide for shop\n")) << *written;

  platform::ProcessSpec jq;
  jq.argv = {"jq", "-r", ".artifacts[] | .title", (project() / ".vessarin" / "brain" / "artifacts.json").string()};
  jq.timeout = 30s;
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    const auto ran = platform::run_process(jq);
    return ran.ok() && ran->success() &&
           ran->stdout_text.find("Project setup bootstrap for shop") != std::string::npos;
  })) << "no runbook artifact";
}

}  // namespace
}  // namespace vessarin::app::testing
