// The composer's @-mention completion: the word it completes, the rows it
// shows, the file list that follows the shown project, and the picker in
// headless frames of the composer.
#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent_panel/hosts/panel_composer_host.hpp"
#include "agent_panel/agent_panel.hpp"
#include "composer/composer_pane.hpp"
#include "composer_tools/mention_picker.hpp"
#include "agent_panel/parts/workspace_files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vessarin::agent_panel {
namespace mention_picker_test {

namespace fs = std::filesystem;

// Checks mention completion from plain text to the drawn picker. The first tests call the
// functions that find the @ word, turn it into a query, insert a path and shorten long rows. The
// FileIndex tests run the background listing, whose results reach the panel when drain_events is
// called. The frame tests put a ready list into the panel, set the composer's text, and then
// alternate key presses with frames, since a key takes effect in the frame drawn after it.
TEST(MentionWord, TheLastWordWhenItIsAnAtToken) {
  // The number is the byte offset of the @, not a character count: the wide space takes three
  // bytes, so 4 + 3 = 7, and the no-break space takes two, so 4 + 2 = 6. Both count as word
  // breaks. An @ inside a word, or a bracket, quote or comma in the token, means there is no
  // mention.
  const struct {
    const char* text;
    std::optional<MentionWord> want;
  } cases[] = {
      {"fix @src/ma", MentionWord{4, "src/ma"}},
      {"@", MentionWord{0, ""}},
      {"a@b.c", std::nullopt},
      {"@a then", std::nullopt},
      {"see @src)", std::nullopt},
      {"mail @a@b", std::nullopt},
      {"quote @\"x", std::nullopt},
      {"list @a,b", std::nullopt},
      {"line\n@x", MentionWord{5, "x"}},
      {"wide\u3000@x", MentionWord{7, "x"}},
      {"nbsp\u00a0@y", MentionWord{6, "y"}},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(last_mention_word(c.text), c.want) << c.text;
  // A 10 KB token is one word.
  const std::string long_token = "@" + std::string(10240, 'a');
  const std::optional<MentionWord> w = last_mention_word("x " + long_token);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->token.size(), 10240U);
}

TEST(MentionWord, QueriesCommandModeAndInsertion) {
  // The query is lower-cased and uses forward slashes, the separator the listed paths use, so a
  // path typed in Windows style still matches.
  EXPECT_EQ(mention_query_of("SRC\\MAIN"), "src/main");
  EXPECT_EQ(mention_query_of("a\\b"), "a/b");
  EXPECT_TRUE(composer_command_mode("/tidy @x"));
  // A leading slash makes a command just while the text is one line; with a second line the text
  // is ordinary and mentions work in it.
  EXPECT_FALSE(composer_command_mode("/tidy\nthen @x"));
  EXPECT_FALSE(composer_command_mode("fix @x"));
  // The word from offset 4 to the end is replaced, @ included. The space added after the path ends
  // the word, so the picker does not open again on its own insertion.
  EXPECT_EQ(insert_mention("fix @src/ma", 4, "src/main.rs"), "fix @src/main.rs ");
  EXPECT_EQ(insert_mention("@", 0, "a.txt"), "@a.txt ");
}

TEST(PathPickerRows, LongPathsKeepTheirStartAndEnd) {
  const std::string seventy(70, 'p');
  // Seventy characters is the longest path left whole.
  EXPECT_EQ(shorten_picker_path(seventy), seventy);
  std::string seventy_one;
  for (int i = 0; i < 71; ++i) seventy_one += static_cast<char>('a' + i % 26);
  const std::string shown = shorten_picker_path(seventy_one);
  // The first 27 and the last 42 characters stay, and with the ellipsis that makes 27 + 1 + 42 =
  // 70. The letters vary so that a cut in the wrong place changes the result.
  EXPECT_EQ(shown, seventy_one.substr(0, 27) + "\u2026" + seventy_one.substr(71 - 42));
  // Characters, not bytes: 71 two-byte letters.
  std::string wide;
  for (int i = 0; i < 71; ++i) wide += "\u00e9";
  // At two bytes a letter, 27 letters are 54 bytes and 42 letters are 84. Cutting by bytes could
  // split a letter in half.
  EXPECT_EQ(shorten_picker_path(wide), std::string(wide, 0, 54) + "\u2026" + std::string(wide, 0, 84));
}

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before an index job can look for it.
  std::ofstream(p, std::ios::binary) << text;
}

TEST(FileIndex, FollowsTheShownProjectAndKeepsOnlyTheLastAskedList) {
  const vessarin::testing::TempDir a("vessarin-mentions-a");
  const vessarin::testing::TempDir b("vessarin-mentions-b");
  write(a.path() / "src" / "main.rs", "fn main() {}");
  write(b.path() / "b.txt", "b");
  ui::Context ctx;
  AgentPanel panel = AgentPanel::create(ctx);
  restart_file_index(panel.services, panel.file_list, ctx, a.path());
  // The loading flag and the folder are set by the call itself, before a result is in, so the
  // picker can say at once that it is scanning.
  EXPECT_TRUE(panel.file_list.file_index_loading);
  ASSERT_TRUE(panel.file_list.file_index_folder);
  EXPECT_EQ(*panel.file_list.file_index_folder, a.path());
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    // The job's result waits in a queue until the panel drains its events, so the wait has to
    // drain on each try or the flag would stay set.
    panel.drain_events(ctx, a.path());
    return !panel.file_list.file_index_loading;
  }));
  EXPECT_EQ(panel.file_list.file_index, std::vector<std::string>{"src/main.rs"});
  // The same folder again: nothing starts, the list stays.
  restart_file_index(panel.services, panel.file_list, ctx, a.path());
  EXPECT_FALSE(panel.file_list.file_index_loading);
  EXPECT_EQ(panel.file_list.file_index.size(), 1U);
  // A list of a folder no longer asked for is dropped.
  restart_file_index(panel.services, panel.file_list, ctx, b.path());
  // The old list goes as soon as the folder changes, so paths from the first project are not
  // offered for the second.
  EXPECT_TRUE(panel.file_list.file_index.empty());
  // Imitates a late result for the first folder. It names the folder it was made for, which no
  // longer matches the one asked for; accepting it would end the loading with stale.txt in the
  // list.
  panel.services.jobs.file_index->send(FileIndexResult{a.path(), {"stale.txt"}});
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    panel.drain_events(ctx, b.path());
    return !panel.file_list.file_index_loading;
  }));
  EXPECT_EQ(panel.file_list.file_index, std::vector<std::string>{"b.txt"});
  // No workspace: everything cleared.
  restart_file_index(panel.services, panel.file_list, ctx, std::nullopt);
  EXPECT_FALSE(panel.file_list.file_index_folder);
  EXPECT_TRUE(panel.file_list.file_index.empty());
  EXPECT_FALSE(panel.file_list.file_index_loading);
}

TEST(FileIndex, AFolderRemovedBeforeTheJobRunsGivesAnEmptyList) {
  // Held by pointer so the folder can be deleted in the middle of the test; root is a copy of the
  // path that stays valid after that.
  auto gone = std::make_unique<vessarin::testing::TempDir>("vessarin-mentions-gone");
  const fs::path root = gone->path();
  write(root / "x.txt", "x");
  ui::Context ctx;
  AgentPanel panel = AgentPanel::create(ctx);
  // The gate holds the job back until the folder is gone.
  panel.file_list.background_gate->raise_not_before(perf::elapsed_ms_since_start() + 300);
  restart_file_index(panel.services, panel.file_list, ctx, root);
  gone.reset();
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    panel.drain_events(ctx, root);
    // Loading must end for a missing folder too, or the picker would go on saying that it scans.
    return !panel.file_list.file_index_loading;
  }));
  EXPECT_TRUE(panel.file_list.file_index.empty());
}

// The composer 240 points down a 560 x 480 window, so the picker has room above it.
struct PickerFixture {
  app::testing::HeadlessUi h{560, 480, app::testing::vessarin_fonts()};
  vessarin::testing::TempDir w{"vessarin-mentions-ws"};
  ui::Context ctx;
  AgentPanel panel = AgentPanel::create(ctx);
  PickerFixture() {
    panel.visible().session_key = "s1";
    panel.visible().project_folder = w.path();
    // The index is filled by hand for the project's folder, so these tests wait for no background
    // job and the four files need not exist on disk.
    panel.file_list.file_index_folder = w.path();
    panel.file_list.file_index = {"docs/readme.md", "main.rs", "src/main.rs", "src/lib.rs"};
  }
  void frame() {
    h.frame([this](ui::Context& c) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(560, 480));
      ImGui::Begin("composer_host", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::SetCursorScreenPos(ImVec2(8, 240));
      PanelComposerHost host(panel);
      (void)draw_composer(host, c, std::optional<fs::path>(w.path()), 540, ui::Color32::rgb(80, 160, 255));
      ImGui::End();
    });
  }
  void focus_field() {
    panel.composer.focus.focus_composer_requested = true;
    // Focus is asked for by a flag that the drawing code acts on, so it takes some frames before
    // the field reports it. A failed ASSERT here leaves this helper but not the test that called
    // it.
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_TRUE(panel.composer.focus.composer_focused);
  }
  bool shows(std::string_view text) const { return app::testing::has_text(h.texts(), text); }
};

TEST(MentionPickerFrames, TabInsertsTheSelectedPathAndGivesTheFieldItsFocusBack) {
  PickerFixture f;
  f.panel.visible().prompts.composer_text = "fix @src/ma";
  f.focus_field();
  EXPECT_TRUE(f.shows("file context"));
  EXPECT_TRUE(f.shows("Pick a file to insert an @path token"));
  EXPECT_TRUE(f.shows("@src/main.rs"));
  // The query src/ma filters the list, so a path without it has no row.
  EXPECT_FALSE(f.shows("@docs/readme.md"));
  f.h.key(ui::Key::Tab);
  f.frame();
  EXPECT_EQ(f.panel.visible().prompts.composer_text, "fix @src/main.rs ");
  EXPECT_FALSE(f.panel.composer.focus.tools.mention_query);
  // Inserting the path must hand the keyboard back to the field. That is checked after a few
  // frames, by which time the picker must also be gone.
  for (int i = 0; i < 3; ++i) f.frame();
  EXPECT_TRUE(f.panel.composer.focus.composer_focused);
  EXPECT_FALSE(f.shows("file context"));
}

TEST(MentionPickerFrames, ArrowsWrapAndEscapeOnlyForgetsTheQuery) {
  PickerFixture f;
  f.panel.visible().prompts.composer_text = "@";
  f.focus_field();
  EXPECT_TRUE(f.shows("@main.rs"));
  EXPECT_EQ(f.panel.composer.focus.tools.mention_selected, 0U);
  // An empty query lists all four files, so the selection runs from 0 to 3: Up from 0 wraps to 3,
  // and Down from 3 wraps back to 0.
  f.h.key(ui::Key::Up);
  f.frame();
  EXPECT_EQ(f.panel.composer.focus.tools.mention_selected, 3U);
  f.h.key(ui::Key::Down);
  f.frame();
  EXPECT_EQ(f.panel.composer.focus.tools.mention_selected, 0U);
  f.frame();  // a key pressed again needs a frame without it between
  f.h.key(ui::Key::Down, ui::Mods{false, true, false, false});  // Shift does not matter
  f.frame();
  EXPECT_EQ(f.panel.composer.focus.tools.mention_selected, 1U);
  f.h.key(ui::Key::Escape);
  f.frame();
  EXPECT_FALSE(f.panel.composer.focus.tools.mention_query);
  // Escape drops the query but leaves the text alone. The @ is still the last word, so the next
  // frame finds the mention again and the picker returns with its first row selected.
  EXPECT_EQ(f.panel.visible().prompts.composer_text, "@");
  f.frame();
  EXPECT_TRUE(f.shows("file context"));
  EXPECT_EQ(f.panel.composer.focus.tools.mention_selected, 0U);
  // With Ctrl held the keys are not the picker's.
  f.frame();
  f.h.key(ui::Key::Down, ui::Mods::ctrl_only());
  f.frame();
  EXPECT_EQ(f.panel.composer.focus.tools.mention_selected, 0U);
}

TEST(MentionPickerFrames, TheStatusLinesAndABusyChat) {
  PickerFixture f;
  f.panel.visible().prompts.composer_text = "see @zzz";
  f.frame();  // the popup fits itself to its content on its first frame
  f.frame();
  EXPECT_TRUE(f.shows("No matching files"));
  // The list itself is unchanged and still has no match; the loading flag alone switches the line,
  // since a result may yet come.
  f.panel.file_list.file_index_loading = true;
  f.frame();
  EXPECT_TRUE(f.shows("Scanning workspace paths..."));
  f.panel.file_list.file_index_loading = false;
  // This query does match files, so the picker's absence in the next frame is due to the running
  // chat and not to an empty result.
  f.panel.visible().prompts.composer_text = "see @main";
  f.panel.visible().run.running = true;
  f.frame();
  EXPECT_FALSE(f.shows("file context"));
  f.panel.visible().run.running = false;
  f.frame();
  f.frame();
  EXPECT_TRUE(f.shows("file context"));
}

}  // namespace mention_picker_test
}  // namespace vessarin::agent_panel
