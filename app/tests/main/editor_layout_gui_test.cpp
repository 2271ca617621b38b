// The real program under a private Xvfb reopening a project's saved editor
// layout: the tabs of workspace-ui.json show in the frame report, and when
// the program ends the file is written again byte for byte the same; with no
// tab open, the watermark's labels read off the picture.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "support/files.hpp"
#include "support/frame_input.hpp"
#include "support/x11_harness.hpp"

namespace vessarin::app::testing {
namespace editor_layout_gui {

using vessarin::testing::write_text;

// Compared byte for byte at the end of the first test, so its indentation, key order and missing
// final newline all count. The paths are relative to the workspace, and the test creates each file
// named here.
constexpr const char* kLayout =
    "{\n  \"files\": [\n    \"src/main.rs\",\n    \"src/lib.rs\",\n    \"README.md\",\n    \"notes.txt\"\n  ],\n"
    "  \"active\": \"src/lib.rs\",\n  \"pinned\": [\n    \"src/lib.rs\"\n  ],\n"
    "  \"preview_windows\": [\n    \"README.md\"\n  ]\n}";

// The program over `ws` under `x`, its frames read by `watch`.
std::unique_ptr<platform::ChildProcess> start_program(const Xvfb& x, const TempDir& home, const stdfs::path& ws,
                                                      FrameWatch& watch) {
  auto env = isolated_env(home.path());
  env.set["DISPLAY"] = x.display();
  // With "-" the frame reports come out on the program's stdout, which the callback below hands to
  // `watch`.
  env.set["VESSARIN_FRAME_REPORT"] = "-";
  platform::ChildProcess::Options o;
  o.argv = {vessarin_binary().string(), ws.string()};
  o.env = std::move(env);
  o.pipe_stdin = false;
  o.cwd = home.path();
  // Holds `watch` by reference, so it must outlive the child; both tests declare it before `app`,
  // which is therefore destroyed first.
  o.on_stdout = [&watch](std::string_view bytes) { watch.take(bytes); };
  auto child = platform::ChildProcess::spawn(std::move(o));
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. The null returned next is what the callers assert on.
  EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().message);
  if (!child.ok()) return nullptr;
  return std::move(*child);
}

// Exit code 0 means the program caught SIGTERM and ended normally; a process killed by the signal
// would have no such code. A fatal failure in here leaves only this helper, and the calling test
// goes on.
void end_program(platform::ChildProcess& app) {
  ::kill(app.pid(), SIGTERM);
  ASSERT_TRUE(app.wait(15s)) << "SIGTERM did not end the program";
  EXPECT_EQ(app.exit_code(), std::optional<int>(0));
}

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
  auto app = start_program(*x, home, ws, watch);
  ASSERT_TRUE(app);
  // One frame must show all three names. The result is kept, not asserted at once, so that a
  // timeout still leaves a screenshot and the program is still ended.
  const bool shown = watch.wait_for([](const ReportedFrame& f) {
                            return shows("main.rs")(f) && shows("lib.rs")(f) && shows("notes.txt")(f);
                          }).has_value();
  (void)x->grab(artifacts_dir() / "editor-layout-reopened.png");
  EXPECT_TRUE(shown) << "the saved tabs did not show";
  // The program has to be gone before the file is read, since the layout is written as it ends.
  end_program(*app);
  EXPECT_EQ(vessarin::testing::read_text(ws / ".vessarin/workspace-ui.json"), kLayout);
}

TEST(EditorLayoutGui, AnEmptyEditorShowsTheWatermarkLabels) {
  REQUIRE_PEER("Xvfb");
  REQUIRE_PEER("xdotool");
  REQUIRE_PEER("import");
  REQUIRE_PEER("convert");
  REQUIRE_PEER("tesseract");
  auto x = Xvfb::start();
  ASSERT_NE(x, nullptr) << "Xvfb did not start";
  TempDir home("editor-watermark-home");
  const stdfs::path ws = home.path() / "project";
  stdfs::create_directories(ws);
  FrameWatch watch;
  auto app = start_program(*x, home, ws, watch);
  ASSERT_TRUE(app);
  ASSERT_TRUE(watch.wait_for(shows("Go to File")).has_value()) << "no watermark";
  const XDo xdo(x->display());
  const auto window = xdo.window_of_pid(app->pid());
  ASSERT_TRUE(window);
  const auto picture = grab_window(x->display(), *window, "editor-watermark.png");
  ASSERT_TRUE(picture);
  const auto last = watch.last();
  ASSERT_TRUE(last);
  // Large enough to hold any window position, so the word search is not narrowed to an area.
  const ui::Rect all{-1e9f, -1e9f, 1e9f, 1e9f};
  const std::pair<const char*, const char*> labels[] = {{"Toggle", "Terminal"}, {"Show", "All"}, {"Go", "to"}};
  for (const auto& [word, next] : labels) {
    const auto at = last->word_in(all, word, next);
    ASSERT_TRUE(at) << word;
    // The crop starts a little left of and above the reported position, clamped at the picture's
    // edge: a word at (500, 300) is read from (480, 288), one at x 12 from x 0.
    const auto read = read_text(*picture, std::max(0, at->first - 20), std::max(0, at->second - 12), 170, 24,
                                std::string("editor-watermark-") + word);
    ASSERT_TRUE(read) << word;
    // A substring is enough, as the crop can take in more than the two words.
    EXPECT_NE(read->find(std::string(word) + " " + next), std::string::npos) << *read;
  }
  end_program(*app);
}

}  // namespace editor_layout_gui
}  // namespace vessarin::app::testing
