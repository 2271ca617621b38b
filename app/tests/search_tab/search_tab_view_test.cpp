// The search tab in headless frames: the empty states, typing into the field
// starts a search whose result shows with its status line, a click on a hit
// asks for the file at its line with the query, the per-file and row caps.
#include <gtest/gtest.h>

#include <imgui.h>

#include <optional>
#include <string>

#include "search_tab/search_tab.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "ui/frame_report.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app::search_tab {
namespace {

using ::vessarin::app::testing::has_text;
using ::vessarin::app::testing::HeadlessUi;
using ::vessarin::testing::TempDir;
using ::vessarin::testing::wait_until;
using ::vessarin::testing::write_text;

// The rig hosts one SearchTab in a window that fills a narrow viewport, and frame() is the step
// that draws the tab and collects any request to open a file. Searches run on the pool, so their
// results turn up some frames after the submit, and tests keep drawing until an expected text
// appears. Texts and click positions are read from the last drawn frame, so a frame has to come
// before any lookup.
struct SearchViewRig {
  TempDir dir;
  BlockingPool pool{4};
  HeadlessUi ui{360, 700, ::vessarin::app::testing::vessarin_fonts()};
  // Members are destroyed in reverse order, so the tab goes before the UI context and the pool it
  // was given, and the folder goes last.
  SearchTab tab{ui.ctx(), SearchTabServices{&pool, {}, {}}};
  std::optional<std::filesystem::path> workspace;
  std::optional<SearchOpenRequest> request;

  void frame() {
    ui.frame([&](ui::Context& ctx) {
      const ImGuiViewport* vp = ImGui::GetMainViewport();
      ImGui::SetNextWindowPos(vp->Pos);
      ImGui::SetNextWindowSize(vp->Size);
      ImGui::Begin("search_host", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
      // An empty result leaves the earlier request in place, so one made in the middle of a click
      // survives the frames after it. A test that expects a second request has to reset the first.
      if (auto r = tab.ui(ctx, workspace)) request = r;
      ImGui::End();
    });
  }
  bool drew(std::string_view text) { return has_text(ui.texts(), text); }
  // The search is case-sensitive and returns the first drawn piece that contains the needle, so
  // the wanted text must come first in draw order.
  std::optional<ui::Rect> rect_of(std::string_view needle) {
    for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
      if (t.text.find(needle) != std::string::npos) return t.rect;
    }
    return std::nullopt;
  }
  // Hover, press and release each get their own frame, so the UI sees them as separate steps.
  void click(const ui::Rect& r) {
    ui.move((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
  }
  // A text already on screen ends the wait at once, so pass one that only the awaited state shows.
  bool frames_until(std::string_view text) {
    return wait_until([&] {
      frame();
      return drew(text);
    });
  }
};

TEST(SearchTabView, EmptyStatesFollowTheWorkspaceAndTheQuery) {
  SearchViewRig rig;
  rig.frame();
  EXPECT_TRUE(rig.drew("No workspace open"));
  EXPECT_TRUE(rig.drew("SEARCH"));
  rig.workspace = rig.dir.path();
  rig.frame();
  EXPECT_TRUE(rig.drew("Search your workspace"));
  EXPECT_TRUE(rig.drew("Type to search across this workspace"));
  rig.tab.query() = "nothing-here";
  rig.tab.submit(rig.dir.path());
  ASSERT_TRUE(rig.frames_until("No matches found"));
  EXPECT_TRUE(rig.drew("0 results in 0 files"));
}

TEST(SearchTabView, TypingSearchesAndAClickOpensTheHitAtItsLine) {
  SearchViewRig rig;
  write_text(rig.dir.path() / "src" / "alpha.txt", "first\n  one needle here\n");
  rig.workspace = rig.dir.path();
  rig.frame();
  // The SEARCH heading doesn't match because of its case, so the first match is taken as the
  // field.
  const std::optional<ui::Rect> field = rig.rect_of("Search");
  ASSERT_TRUE(field);
  rig.click(*field);
  rig.ui.text("needle");
  rig.frame();
  EXPECT_EQ(rig.tab.query(), "needle");
  // There is no submit call here: typing alone has to start the search.
  ASSERT_TRUE(rig.frames_until("1 results in 1 file"));
  EXPECT_TRUE(rig.drew("- live results"));
  EXPECT_TRUE(rig.drew("alpha.txt"));
  // This word occurs in the hit's line but not in the query or the file name, so the click can't
  // land on the field or the header.
  const std::optional<ui::Rect> hit = rig.rect_of("here");
  ASSERT_TRUE(hit);
  rig.click(*hit);
  ASSERT_TRUE(rig.request);
  EXPECT_EQ(rig.request->path, rig.dir.path() / "src" / "alpha.txt");
  // Lines count from 1, and the needle is on the second.
  EXPECT_EQ(rig.request->line, 2u);
  EXPECT_EQ(rig.request->text, "needle");
  ASSERT_TRUE(rig.tab.active_hit());
  EXPECT_EQ(rig.tab.active_hit()->second, 2u);
  // The file's header opens it without a line.
  rig.request.reset();
  const std::optional<ui::Rect> header = rig.rect_of("alpha.txt");
  ASSERT_TRUE(header);
  rig.click(*header);
  ASSERT_TRUE(rig.request);
  EXPECT_FALSE(rig.request->line);
  EXPECT_FALSE(rig.request->text);
}

TEST(SearchTabView, PerFileAndRowCaps) {
  SearchViewRig rig;
  std::string many;
  for (int i = 0; i < 13; ++i) many += "hit\n";
  write_text(rig.dir.path() / "many.txt", many);
  rig.workspace = rig.dir.path();
  rig.tab.query() = "hit";
  rig.tab.submit(rig.dir.path());
  // Twelve of the 13 hits are listed and one is left for the closing row, while the status line
  // still counts all 13.
  ASSERT_TRUE(rig.frames_until("1 more matches in this file"));
  EXPECT_TRUE(rig.drew("13 results in 1 file"));

  // 200 files of two hits: 600 rows, 100 behind the button; 400 hits cap.
  TempDir wide;
  // The file names don't contain the query, so only the two lines in each file count: 200 * 2 =
  // 400, exactly the cap, which is enough to show the plus.
  for (int i = 0; i < 200; ++i) write_text(wide.path() / ("f" + std::to_string(i) + ".txt"), "hit\nhit\n");
  rig.workspace = wide.path();
  rig.frame();
  rig.tab.query() = "hit";
  rig.tab.submit(wide.path());
  ASSERT_TRUE(rig.frames_until("400+ results in 200 files"));
  EXPECT_TRUE(rig.drew("- capped at 400"));
  const std::optional<ui::Rect> more = rig.rect_of("Show 100 more");
  ASSERT_TRUE(more);
  rig.click(*more);
  EXPECT_TRUE(rig.tab.show_all_results());
  rig.frame();
  EXPECT_FALSE(rig.drew("Show 100 more"));
}

TEST(SearchTabView, BadInputDrawsCalmly) {
  SearchViewRig rig;
  // The byte 0xff is never valid in UTF-8, so the name can't be drawn as it stands. The hyphen
  // also ends the hex escape.
  write_text(rig.dir.path() / std::string("odd\xff-hit.txt"), "a hit\n");
  rig.workspace = rig.dir.path();
  rig.tab.query() = "hit";
  rig.tab.submit(rig.dir.path());
  // The file name counts as a hit as well as the line inside, which makes two.
  ASSERT_TRUE(rig.frames_until("2 results in 1 file"));
  // A 10 KB query searches (and finds nothing) like any other.
  rig.tab.query() = std::string(10'000, 'q');
  rig.tab.submit(rig.dir.path());
  ASSERT_TRUE(rig.frames_until("No matches found"));
  // The long query is kept in full, not shortened.
  EXPECT_EQ(rig.tab.last_query().size(), 10'000u);
}

}  // namespace
}  // namespace vessarin::app::search_tab
