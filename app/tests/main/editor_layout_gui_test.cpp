// The real program under a private Xvfb reopening a project's saved editor
// layout: the tabs of workspace-ui.json show in the frame report, and when
// the program ends the file is written again byte for byte the same.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "support/files.hpp"
#include "support/frame_input.hpp"
#include "support/x11_harness.hpp"

namespace vessarin::app::testing {
namespace editor_layout_gui {

using vessarin::testing::read_text;
using vessarin::testing::write_text;

constexpr const char* kLayout =
    "{\n  \"files\": [\n    \"src/main.rs\",\n    \"src/lib.rs\",\n    \"README.md\",\n    \"notes.txt\"\n  ],\n"
    "  \"active\": \"src/lib.rs\",\n  \"pinned\": [\n    \"src/lib.rs\"\n  ],\n"
    "  \"preview_windows\": [\n    \"README.md\"\n  ]\n}";

TEST(EditorLayoutGui, ASavedLayoutReopensAndIsWrittenBackUnchanged) {
  REQUIRE_PEER("Xvfb");
  auto x = Xvfb::start();
  ASSERT_NE(x, nullptr) << "Xvfb did not start";
  TempDir home("editor-layout-home");
  const stdfs::path ws = home.path() / "project";
  write_text(ws / "src/main.rs", "fn main() {}\n");
  write_text(ws / "src/lib.rs", "pub fn lib() {}\n");
  write_text(ws / "README.md", "# Readme\n");
  write_text(ws / "notes.txt", "notes\n");
  write_text(ws / ".vessarin/workspace-ui.json", kLayout);

  FrameWatch watch;
  auto env = isolated_env(home.path());
  env.set["DISPLAY"] = x->display();
  env.set["VESSARIN_FRAME_REPORT"] = "-";
  platform::ChildProcess::Options o;
  o.argv = {vessarin_binary().string(), ws.string()};
  o.env = std::move(env);
  o.pipe_stdin = false;
  o.cwd = home.path();
  o.on_stdout = [&watch](std::string_view bytes) { watch.take(bytes); };
  auto child = platform::ChildProcess::spawn(std::move(o));
  ASSERT_TRUE(child.ok()) << (child.ok() ? "" : child.error().message);
  std::unique_ptr<platform::ChildProcess> app = std::move(*child);

  const bool shown = watch.wait_for([](const ReportedFrame& f) {
                            return shows("main.rs")(f) && shows("lib.rs")(f) && shows("notes.txt")(f);
                          }).has_value();
  (void)x->grab(artifacts_dir() / "editor-layout-reopened.png");
  EXPECT_TRUE(shown) << "the saved tabs did not show";
  ::kill(app->pid(), SIGTERM);
  ASSERT_TRUE(app->wait(15s)) << "SIGTERM did not end the program";
  EXPECT_EQ(app->exit_code(), std::optional<int>(0));
  EXPECT_EQ(read_text(ws / ".vessarin/workspace-ui.json"), kLayout);
}

}  // namespace editor_layout_gui
}  // namespace vessarin::app::testing
