// The diff view and the Change Review in headless frames over a state whose
// jobs run in the test's hand: the cards a snapshot gives, the row cap and
// the full diff, the navigation's targets and keys, the wheel releasing the
// pin, the empty states, a staged rename and a commit's file, the review's
// close request, the inline previews' caps, states, cache and "Open full
// diff", and the linked-id chips.
#include "source_control/diff_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <variant>

#include "source_control/review_preview.hpp"
#include "support/fake_source_control_backend.hpp"
#include "support/headless_ui.hpp"
#include "ui/visuals.hpp"

namespace vessarin::source_control {
namespace diff_view_test {

using app::testing::has_text;
using git::DiffRow;

// Builds one status entry. path is copied into c.path before it is moved into git_path; the other
// way round c.path would get a moved-from string. Left-out counts stay empty, which is not the
// same as a count of 0.
git::GitFileChange entry(std::string path, char index, char working_tree, std::optional<std::uint32_t> ins = {},
                         std::optional<std::uint32_t> del = {}) {
  git::GitFileChange c;
  c.path = path;
  c.git_path = std::move(path);
  c.index = index;
  c.working_tree = working_tree;
  c.insertions = ins;
  c.deletions = del;
  return c;
}

// `total` rows: a hunk header, then context rows with one added row at each
// of `changed`.
std::vector<DiffRow> rows_with(std::size_t total, std::vector<std::size_t> changed) {
  // total counts the header too, so row i carries line number i and a 0 in changed has no effect.
  // rows_with(5, {2}) gives the header, context 1, added "new 2", context 3 and context 4.
  std::vector<DiffRow> rows;
  rows.push_back(DiffRow::hunk("@@ -1," + std::to_string(total) + " +1," + std::to_string(total) + " @@"));
  for (std::size_t i = 1; i < total; ++i) {
    const auto n = static_cast<std::uint32_t>(i);
    // A plain search, so changed may come in any order; its positions are row indexes and line
    // numbers at once.
    const bool change = std::find(changed.begin(), changed.end(), i) != changed.end();
    rows.push_back(change ? DiffRow::added(n, "new " + std::to_string(i)) : DiffRow::context(n, n, "same"));
  }
  return rows;
}

// Six entries give five cards: both.txt is in conflicted and in unstaged, and the conflict card
// stands for both. The order is conflicted, staged, unstaged, untracked, so a.txt appears at 1 for
// its staged side and at 3 for its working tree side.
TEST(ReviewCards, AStagedAndModifiedPathGivesTwoCardsAndAConflictOne) {
  git::GitStatusSnapshot s;
  s.is_repo = true;
  s.conflicted = {entry("both.txt", 'U', 'U')};
  s.staged = {entry("a.txt", 'M', '.', 2, 1), entry("new.rs", 'R', '.', 0, 0)};
  s.staged[1].orig_path = "old.rs";
  s.unstaged = {entry("a.txt", '.', 'M', 3, 4), entry("both.txt", '.', 'M', 1, 1)};
  s.untracked = {entry("u.txt", '?', '?')};
  const auto cards = review_file_cards(s);
  ASSERT_EQ(cards.size(), 5u);
  EXPECT_EQ(cards[0].path, "both.txt");
  EXPECT_EQ(cards[0].kind, ReviewCardKind::Conflicted);
  EXPECT_EQ(cards[1].path, "a.txt");
  EXPECT_TRUE(cards[1].staged);
  EXPECT_EQ(cards[2].path, "new.rs");
  EXPECT_EQ(cards[2].orig_path, "old.rs");
  EXPECT_EQ(cards[3].path, "a.txt");
  EXPECT_FALSE(cards[3].staged);
  EXPECT_EQ(cards[4].kind, ReviewCardKind::Untracked);
  EXPECT_EQ(review_card_letter(cards[0]), '!');
  EXPECT_EQ(review_card_letter(cards[2]), 'R');
  EXPECT_EQ(review_card_letter(cards[3]), 'M');
  // An untracked entry comes in as '?' but its card shows 'U'; the 'U' of an unmerged entry shows
  // as '!' above.
  EXPECT_EQ(review_card_letter(cards[4]), 'U');
  // The totals add the entries, not the cards: insertions 2 + 0 + 3 + 1 and deletions 1 + 0 + 4 +
  // 1. The last term is the unstaged both.txt, which has no card of its own.
  const ReviewTotals t = review_totals(s);
  EXPECT_EQ(t.insertions, 6u);
  EXPECT_EQ(t.deletions, 6u);
  EXPECT_EQ(review_file_count(1), "1 file");
  EXPECT_EQ(review_file_count(5), "5 files");
}

// The glyph quads of `cp` the last frame drew: their top and bottom.
std::vector<std::pair<float, float>> glyph_rows(char32_t cp) {
  // Draw data holds no characters, so the font atlas is turned round: the top-left texture corner
  // of a glyph leads back to its code point. This works while the fonts that drew the frame are
  // still in the atlas.
  std::map<std::pair<float, float>, char32_t> by_uv;
  for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
    for (const ImFontGlyph& g : font->Glyphs) by_uv.emplace(std::make_pair(g.U0, g.V0), g.Codepoint);
  }
  std::vector<std::pair<float, float>> out;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l) {
    const ImDrawList* dl = data->CmdLists[l];
    // Walks the index buffer one index at a time, since other shapes lie between the glyphs. The
    // bound i + 5 keeps room for the six indexes of a quad.
    for (int i = 0; i + 5 < dl->IdxBuffer.Size; ++i) {
      const ImDrawIdx a = dl->IdxBuffer[i];
      // A quad starts with a, a + 1, a + 2. Filled rectangles start the same way, so the texture
      // corner looked up next decides whether this one is a glyph.
      if (dl->IdxBuffer[i + 1] != a + 1 || dl->IdxBuffer[i + 2] != a + 2) continue;
      const ImDrawVert& v0 = dl->VtxBuffer[a];
      const auto it = by_uv.find({v0.uv.x, v0.uv.y});
      if (it == by_uv.end() || it->second != cp) continue;
      // Vertex a is the top left corner and a + 2 the one opposite, so their y values are the
      // glyph's top and bottom.
      out.emplace_back(v0.pos.y, dl->VtxBuffer[a + 2].pos.y);
      // With the loop's own step this passes all six indexes of the quad, so its second triangle
      // is not looked at as a new start.
      i += 5;
    }
  }
  return out;
}

// Draws the same row twice, one under the other, and measures the glyph quads against the row
// bounds. Underscore, g, j and the bar reach below the baseline, where a row that is too low would
// cut them; A is the ordinary case.
TEST(DiffRows, EveryGlyphOfALineIsDrawnWholeInItsRow) {
  app::testing::HeadlessUi ui(800, 200, app::testing::vessarin_fonts());
  DiffRow row;
  row.kind = DiffRow::Kind::Added;
  row.new_line = 1;
  row.text = "A_B gj|";
  float top = 0;
  ui.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 200));
    ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
    // Without item spacing the second row starts exactly kDiffRowHeight below the first, which the
    // row_top sum below relies on.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    // Taken before the first row is drawn, as drawing moves the cursor down.
    top = ImGui::GetCursorScreenPos().y;
    const editor::highlight::HighlightedLines spans;
    for (int i = 0; i < 2; ++i) draw_diff_row(ctx, row, spans, DiffRowStyle{true, false, 600}, nullptr);
    ImGui::PopStyleVar();
    ImGui::End();
  });
  for (const char32_t cp : {U'_', U'g', U'j', U'|', U'A'}) {
    const auto quads = glyph_rows(cp);
    // Each of these characters stands once in the text, so two rows give two quads. The order of
    // the quads is the draw order, so index r is also the row.
    ASSERT_EQ(quads.size(), 2u) << static_cast<char>(cp);
    for (std::size_t r = 0; r < quads.size(); ++r) {
      const float row_top = top + static_cast<float>(r) * kDiffRowHeight;
      const auto [glyph_top, glyph_bottom] = quads[r];
      EXPECT_GE(glyph_top, row_top) << static_cast<char>(cp);
      EXPECT_LE(glyph_bottom, row_top + kDiffRowHeight) << static_cast<char>(cp) << " runs under its row";
      // On whole pixels and at least one tall: some pixel centre is inside,
      // so the glyph is drawn.
      EXPECT_EQ(glyph_top, std::round(glyph_top)) << static_cast<char>(cp);
      EXPECT_EQ(glyph_bottom, std::round(glyph_bottom)) << static_cast<char>(cp);
      EXPECT_GE(glyph_bottom - glyph_top, 1.0f) << static_cast<char>(cp);
    }
  }
}

TEST(DiffViewTexts, TitlesChipsPrefixesAndTheVisibleRange) {
  EXPECT_EQ(diff_file_name("src/a/main.rs"), "main.rs");
  EXPECT_EQ(diff_file_name("win\\x.txt"), "x.txt");
  EXPECT_EQ(diff_file_name("plain"), "plain");
  // Commit ids are cut to seven characters, and a missing old id reads "(new)".
  EXPECT_EQ(compare_title("a.rs", std::string("0123456789"), "abcdef0123"), "a.rs (0123456) \u2192 a.rs (abcdef0)");
  EXPECT_EQ(compare_title("a.rs", std::nullopt, "abcdef0123"), "a.rs (new) \u2192 a.rs (abcdef0)");
  // The id is cut at its first dash; one without a dash stays whole.
  EXPECT_EQ(linked_id_text("m-1234-abc"), "m");
  EXPECT_EQ(linked_id_text("campaign"), "campaign");
  // Two number columns of five characters with a space between them, then the sign with a space on
  // both sides. A missing old number leaves its column blank, so 12 comes after nine spaces.
  EXPECT_EQ(diff_line_prefix(std::nullopt, 12, '+'), "         12 + ");
  EXPECT_EQ(diff_line_prefix(3, 4, ' '), "    3     4   ");
  // The end is one past the last row to draw. The numbers fit rows 18 pixels tall: 180 / 18 = 10
  // and 540 / 18 + 1 = 31. The second call reaches below the last row and is held to the 100 rows
  // there are.
  const VisibleRows v = visible_diff_rows(180, 540, 100);
  EXPECT_EQ(v.first, 10u);
  EXPECT_EQ(v.end, 31u);
  const VisibleRows tail = visible_diff_rows(1700, 2100, 100);
  EXPECT_EQ(tail.end, 100u);
}

// Jobs wait until the test runs them.
struct HeldJobs {
  std::deque<std::function<void()>> jobs;
  void run_all() {
    while (!jobs.empty()) {
      // The job leaves the queue before it runs, so a job that posts more work just appends to the
      // queue, and the loop runs that too in the same call.
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }
};

// Runs a SourceControl over a fake backend. Posted jobs wait in pool, the backend answers from
// status, rows and failures, and requests records what it was asked. A test fills those fields,
// calls open(), acts on sc and reads the texts that frame() returns or the facts in last.
class DiffView : public ::testing::Test {
 protected:
  DiffView() {
    status.is_repo = true;
    status.branch = "main";
    status.top = "/ws";
    auto fake = std::make_shared<app::testing::FakeSourceControlBackend>();
    SourceControlServices s;
    s.backend = fake;
    fake->on_post = [this](std::function<void()> job) { pool.jobs.push_back(std::move(job)); };
    // Reads the field when called, so a test can change status and have the next refresh see it.
    fake->on_read_status = [this](const stdfs::path&) { return status; };
    fake->on_read_history = [](const stdfs::path&) { return git::HistoryResult{true, {}, {}}; };
    fake->on_load_diff = [this](const git::DiffRequest& request) -> scm::DiffReply {
      // Recorded before the answer is chosen, so failed diffs count too. A diff served from the
      // cache does not get here, which is how tests tell a cached preview from a computed one.
      requests.push_back(request);
      if (auto f = failures.find(request.key.path); f != failures.end()) return scm::DiffFailed{request.key, f->second};
      // The lookup adds an empty list for an unknown path, so a file with no rows set is a
      // successful diff without rows, not a failure.
      return scm::DiffReady{request.key, rows[request.key.path], {}};
    };
    fake->on_start_watcher = [](const stdfs::path&, git::WatchBatchHandler,
                         const git::ExtraWatches&) -> Result<std::unique_ptr<git::DebouncedWatcher>> {
      // Opening a workspace has to work without a watcher. It also means that no file event
      // refreshes the status here; a test calls invalidate() for that.
      return Error("no watcher in tests");
    };
    sc.emplace(ui.ctx(), std::move(s));
  }
  void settle() {
    // Jobs put replies in the channel, and draining those can post further jobs, so both are
    // emptied in turn until nothing is left. The limit of 100 rounds ends a test whose jobs keep
    // posting instead of letting it hang.
    for (int i = 0; i < 100 && (!pool.jobs.empty() || sc->channel()->size() > 0); ++i) {
      pool.run_all();
      (void)sc->drain();
    }
  }
  void open() {
    sc->open_workspace("/ws");
    settle();
  }
  void draw(ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 700));
    ImGui::Begin("centre", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    last = draw_diff_view(ctx, *sc);
    ImGui::End();
  }
  // Settles before drawing, not after: work that this frame's drawing posts is still held when the
  // texts are returned, and its result shows in the next frame(). That is why several tests draw
  // twice.
  std::vector<std::string> frame() {
    settle();
    ui.frame([this](ui::Context& ctx) { draw(ctx); });
    return ui.texts();
  }
  // Does not settle first, so jobs posted by a click wait for the next frame() or settle().
  bool click(std::string_view word, bool last_one = false) {
    return ui.click_word(word, [this](ui::Context& ctx) { draw(ctx); }, last_one);
  }
  std::string dump() const { return ::testing::PrintToString(ui.texts()); }

  app::testing::HeadlessUi ui{1000, 700, app::testing::vessarin_fonts()};
  HeldJobs pool;
  git::GitStatusSnapshot status;
  std::map<std::string, std::vector<DiffRow>> rows;
  std::map<std::string, std::string> failures;
  std::vector<git::DiffRequest> requests;
  // Built in the constructor body, once the backend's callbacks are set. It is declared after the
  // ui, the pool and the answer fields, so it is destroyed before them.
  std::optional<SourceControl> sc;
  DiffViewFrame last;
};

TEST_F(DiffView, TwentyFiveThousandRowsShowTheCapUntilTheFullDiffIsAsked) {
  status.unstaged = {entry("big.txt", '.', 'M')};
  rows["big.txt"] = rows_with(25'000, {5});
  open();
  sc->select_change("big.txt", false);
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Large diff: showing 20000 of 25000 rows")) << dump();
  // The header row counts too: rows_with gives 25000 rows in all, of which the first 20000 are
  // shown.
  EXPECT_EQ(last.shown_rows, 20'000u);
  EXPECT_TRUE(has_text(texts, "big.txt"));
  EXPECT_TRUE(has_text(texts, "working tree"));
  ASSERT_TRUE(click("Show"));
  texts = frame();
  EXPECT_TRUE(sc->full_diff());
  EXPECT_FALSE(has_text(texts, "Large diff")) << dump();
  EXPECT_EQ(last.shown_rows, 25'000u);
}

// Steps through changes at rows 1, 100 and 20500. The first two lie inside the shown part; the
// third lies past the cap, so going to it has to turn the full diff on.
TEST_F(DiffView, NavigationTargetsAndTheFullDiffPastTheCap) {
  status.unstaged = {entry("big.txt", '.', 'M')};
  rows["big.txt"] = rows_with(25'000, {1, 100, 20'500});
  open();
  sc->select_change("big.txt", false);
  settle();
  ASSERT_EQ(sc->change_anchors().size(), 3u);
  // The first change starts at row 1: no negative target.
  EXPECT_EQ(sc->pending_scroll(), 0u);
  sc->next_change();
  // A target is three rows above its change, which leaves some context in view: 100 gives 97, and
  // 20500 gives 20497 below.
  EXPECT_EQ(sc->pending_scroll(), 97u);
  EXPECT_FALSE(sc->full_diff());
  sc->next_change();
  EXPECT_EQ(sc->current_change(), 2u);
  EXPECT_EQ(sc->pending_scroll(), 20'497u);
  // Row 20500 is not among the first 20000, so without the full diff there would be nothing to
  // scroll to.
  EXPECT_TRUE(sc->full_diff());
  sc->next_change();  // past the last: nothing
  EXPECT_EQ(sc->current_change(), 2u);
  // ImGui applies a requested scroll offset when the window next begins, so the position is read
  // after a second frame.
  frame();
  frame();
  EXPECT_EQ(last.shown_rows, 25'000u);
  EXPECT_FLOAT_EQ(last.scroll, 20'497 * kDiffRowHeight);
  EXPECT_GE(20'497u, last.drawn.first);
  EXPECT_LT(20'497u, last.drawn.end);
}

TEST_F(DiffView, AltUpAndDownInOneFrameMoveBackThenForwardAndTheFirstChangeDisablesPrevious) {
  status.unstaged = {entry("a.txt", '.', 'M')};
  rows["a.txt"] = rows_with(200, {10, 50, 120});
  open();
  sc->select_change("a.txt", false);
  auto texts = frame();
  // The label counts from 1 while current_change() counts from 0.
  EXPECT_TRUE(has_text(texts, "Change 1 of 3")) << dump();
  // The previous button is disabled at the first change.
  ASSERT_TRUE(click("\uE13C"));
  // The click found the button, yet the index did not move.
  EXPECT_EQ(sc->current_change(), 0u);
  ASSERT_TRUE(click("\uE136", true));
  EXPECT_EQ(sc->current_change(), 1u);
  ui.key(ui::Key::Up, ui::Mods::alt_only());
  ui.key(ui::Key::Down, ui::Mods::alt_only());
  texts = frame();
  // Back to 0, then forward to 1.
  EXPECT_EQ(sc->current_change(), 1u);
  frame();  // the keys go up
  ui.key(ui::Key::Down, ui::Mods::alt_only());
  texts = frame();
  EXPECT_EQ(sc->current_change(), 2u);
  EXPECT_EQ(sc->pending_scroll(), 117u);
  // The label is read one frame after the key, so it does not matter whether a frame handles keys
  // before or after it draws the label.
  texts = frame();
  EXPECT_TRUE(has_text(texts, "Change 3 of 3")) << dump();
}

TEST_F(DiffView, TheWheelAfterAJumpReleasesThePin) {
  status.unstaged = {entry("a.txt", '.', 'M')};
  rows["a.txt"] = rows_with(2'000, {10, 1'500});
  open();
  sc->select_change("a.txt", false);
  frame();
  sc->next_change();
  frame();
  frame();
  // The target is still set after two frames: it is a pin that holds the view in place, not a
  // request used up by the first draw.
  EXPECT_EQ(sc->pending_scroll(), 1'497u);
  EXPECT_FLOAT_EQ(last.scroll, 1'497 * kDiffRowHeight);
  // ImGui sends the wheel to the window under the mouse, so the pointer has to be over the diff
  // first.
  ui.move(500, 500);
  ui.wheel(2);
  frame();
  EXPECT_FALSE(sc->pending_scroll());
  // One more frame, because the wheel's own movement shows once the pin is gone. A positive wheel
  // value scrolls up, so the offset gets smaller.
  frame();
  EXPECT_LT(last.scroll, 1'497 * kDiffRowHeight);
}

TEST_F(DiffView, EmptyStatesCleanTreeAndNoRepository) {
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Not a git repository")) << dump();
  // Nothing has been opened up to here. The counts are set before open(), which is when the status
  // is read.
  status.ahead = 2;
  status.behind = 1;
  open();
  texts = frame();
  EXPECT_TRUE(has_text(texts, "Nothing to review")) << dump();
  EXPECT_TRUE(has_text(texts, "branch main")) << dump();
  EXPECT_TRUE(has_text(texts, "ahead 2 \u00b7 behind 1")) << dump();
  EXPECT_TRUE(has_text(texts, "read-only review notes stay disabled until a diff exists"));
}

TEST_F(DiffView, AStagedRenameShowsItsBadgeAndWhereItCameFrom) {
  status.staged = {entry("src/new_name.rs", 'R', '.', 0, 0)};
  status.staged[0].orig_path = "src/old_name.rs";
  rows["src/new_name.rs"] = rows_with(3, {});
  open();
  // true asks for the staged side; the entry is in the staged list alone.
  sc->select_change("src/new_name.rs", true);
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "new_name.rs")) << dump();
  EXPECT_TRUE(has_text(texts, "staged"));
  EXPECT_TRUE(has_text(texts, "R"));
  EXPECT_TRUE(has_text(texts, "renamed from src/old_name.rs")) << dump();
  EXPECT_TRUE(has_text(texts, "File review controls"));
}

TEST_F(DiffView, ACommitsFileWithoutAParentIsNew) {
  status.unstaged = {entry("a.txt", '.', 'M')};
  rows["a.txt"] = rows_with(5, {2});
  open();
  // Without a parent commit there is no old side, so the title says "(new)". The new id is cut to
  // abcdef0.
  sc->open_commit_file("a.txt", "abcdef0123456", std::nullopt);
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "a.txt (new) \u2192 a.txt (abcdef0)")) << dump();
  EXPECT_TRUE(has_text(texts, "full file \u00b7 changes highlighted"));
  // A file out of a commit offers no review controls, unlike the staged change in the test above.
  EXPECT_FALSE(has_text(texts, "File review controls"));
}

TEST_F(DiffView, FailuresPendingAndNoRows) {
  status.unstaged = {entry("bad.bin", '.', 'M'), entry("empty.txt", '.', 'M')};
  failures["bad.bin"] = "fatal: something broke";
  open();
  // The diff job is now in the pool. The next draw goes through ui.frame directly, not the
  // fixture's frame(), so the job has not run when the view is drawn.
  sc->select_change("bad.bin", false);
  // Before the job ran: computing.
  ui.frame([this](ui::Context& ctx) { draw(ctx); });
  EXPECT_TRUE(has_text(ui.texts(), "Computing diff...")) << dump();
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Could not render this diff")) << dump();
  EXPECT_TRUE(has_text(texts, "fatal: something broke"));
  // No rows and no failure are set for this path, so the diff succeeds with an empty list and gets
  // its own message.
  sc->select_change("empty.txt", false);
  texts = frame();
  EXPECT_TRUE(has_text(texts, "No diff rows")) << dump();
}

TEST_F(DiffView, CloseDiffKeepsTheKeyAndCloseReviewAsksToHide) {
  status.unstaged = {entry("a.txt", '.', 'M')};
  rows["a.txt"] = rows_with(5, {2});
  open();
  sc->select_change("a.txt", false);
  frame();
  // This local hides the fixture's list of diff requests for the rest of the test.
  auto requests = sc->take_review_requests();
  EXPECT_TRUE(requests.show);
  EXPECT_FALSE(sc->take_review_requests().show);  // taken once
  // Closing takes two steps with the same icon. The first click drops the selection but keeps the
  // diff key, and asks neither to show nor to hide; the second, made in the review, asks to hide
  // and drops the key.
  ASSERT_TRUE(click("\uE4F6"));
  EXPECT_FALSE(sc->selected_change());
  EXPECT_TRUE(sc->current_diff_key());
  requests = sc->take_review_requests();
  EXPECT_FALSE(requests.show);
  EXPECT_FALSE(requests.hide);
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Change Review")) << dump();
  EXPECT_TRUE(has_text(texts, "1 file")) << dump();
  ASSERT_TRUE(click("\uE4F6"));
  requests = sc->take_review_requests();
  EXPECT_TRUE(requests.hide);
  EXPECT_FALSE(requests.show);
  EXPECT_FALSE(sc->current_diff_key());
}

// c.txt is listed as conflicted and as unstaged but gets one card; a.txt gets one for each side.
// That makes three cards, and "3 files" counts the cards, not the two paths. The totals are 2 + 1
// added and 0 + 3 deleted.
TEST_F(DiffView, TheReviewListsEachCardWithTotalsAndLinkedIds) {
  status.conflicted = {entry("c.txt", 'U', 'U')};
  status.staged = {entry("a.txt", 'M', '.', 2, 0)};
  status.unstaged = {entry("a.txt", '.', 'M', 1, 3), entry("c.txt", '.', 'M')};
  open();
  sc->set_linked_mission_ids({"camp-1", "m42-x"});
  const auto texts = frame();
  EXPECT_EQ(last.cards, 3u);
  EXPECT_TRUE(has_text(texts, "3 files")) << dump();
  EXPECT_TRUE(has_text(texts, "+3"));
  EXPECT_TRUE(has_text(texts, "-3"));
  EXPECT_TRUE(has_text(texts, "camp")) << dump();
  EXPECT_TRUE(has_text(texts, "m42"));
  EXPECT_TRUE(has_text(texts, "!"));
}

TEST_F(DiffView, APreviewOfALongNewFileIsCappedAndOpeningTwiceStartsOneWorker) {
  status.untracked = {entry("long.txt", '?', '?')};
  // One header and 1000 added rows, so the notice speaks of 1001 rows. An inline preview stops at
  // 700, far below the 20000 of the diff view.
  std::vector<DiffRow> long_rows{DiffRow::hunk("@@ -0,0 +1,1000 @@")};
  for (std::uint32_t i = 1; i <= 1000; ++i) long_rows.push_back(DiffRow::added(i, "line"));
  rows["long.txt"] = long_rows;
  open();
  frame();
  ASSERT_TRUE(click("long.txt"));
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Large diff: showing 700 of 1001 rows")) << dump();
  EXPECT_TRUE(has_text(texts, "Open full diff"));
  EXPECT_EQ(requests.size(), 1u);
  ASSERT_TRUE(click("long.txt"));
  texts = frame();
  EXPECT_FALSE(has_text(texts, "Open full diff"));
  ASSERT_TRUE(click("long.txt"));
  frame();
  // Closes and opens the card again without settling in between. Together with the earlier clicks
  // the card has been opened three times, and still one diff was computed.
  ASSERT_TRUE(click("long.txt"));
  ASSERT_TRUE(click("long.txt"));
  frame();
  EXPECT_EQ(requests.size(), 1u);
}

TEST_F(DiffView, SkippedAndUnavailableCardsAndAnEmptyFilesOneHunk) {
  status.untracked = {entry("blob.bin", '?', '?'), entry("huge.txt", '?', '?'), entry("empty.txt", '?', '?')};
  failures["blob.bin"] = "Untracked binary file";
  failures["huge.txt"] = "File is too large to preview (2000000 bytes; limit 1000000).";
  rows["empty.txt"] = {DiffRow::hunk("@@ -0,0 +1,1 @@")};
  open();
  for (const char* path : {"blob.bin", "huge.txt", "empty.txt"}) set_review_card_open(ui.ctx(), false, path, true);
  // Drawing the open cards asks for their previews; the second frame() runs those jobs and draws
  // the answers.
  frame();
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Preview skipped")) << dump();
  EXPECT_TRUE(has_text(texts, "Untracked binary file"));
  EXPECT_TRUE(has_text(texts, "File is too large to preview (2000000 bytes; limit 1000000).")) << dump();
  EXPECT_TRUE(has_text(texts, "Added line 1")) << dump();
}

TEST_F(DiffView, ASixtyFifthCardEvictsTheLeastRecentlyOpened) {
  for (int i = 0; i < 65; ++i) {
    const std::string p = "f" + std::to_string(i) + ".txt";
    status.untracked.push_back(entry(p, '?', '?'));
    rows[p] = {DiffRow::hunk("@@ -0,0 +1,1 @@"), DiffRow::added(1, "x")};
  }
  open();
  for (int i = 0; i < 65; ++i) {
    const git::DiffKey key = sc->diff_key_for("f" + std::to_string(i) + ".txt", false, std::nullopt);
    // Settled one by one, so the order of use is fixed: f0.txt is the oldest when the 65th entry
    // arrives and the cache, which holds 64, has to drop one.
    sc->request_preview(key);
    settle();
  }
  EXPECT_EQ(sc->diff_cache().size(), 64u);
  EXPECT_FALSE(sc->diff_cache().contains(sc->diff_key_for("f0.txt", false, std::nullopt)));
  EXPECT_TRUE(sc->diff_cache().contains(sc->diff_key_for("f64.txt", false, std::nullopt)));
}

TEST_F(DiffView, AThemeToggleComputesOpenPreviewsAgainAndAStagedCardOpensTheStagedDiff) {
  status.staged = {entry("s.txt", 'M', '.', 1, 0)};
  rows["s.txt"] = rows_with(4, {2});
  open();
  set_review_card_open(ui.ctx(), true, "s.txt", true);
  frame();
  frame();
  EXPECT_EQ(requests.size(), 1u);
  // The visuals are copied, changed and set again as a whole. The frame after that finds the open
  // preview out of date and asks again, and the one after it runs the job, which brings the count
  // to 2.
  ui::Visuals v = ui.ctx().visuals();
  v.dark = !v.dark;
  ui.ctx().set_visuals(v);
  frame();
  auto texts = frame();
  EXPECT_EQ(requests.size(), 2u);
  ASSERT_TRUE(click("Open")) << dump();
  ASSERT_TRUE(sc->selected_change());
  // a path alone does not tell the sides apart, so the card has to pass its staged flag on to the
  // diff it opens.
  EXPECT_TRUE(sc->selected_change()->staged);
  EXPECT_EQ(sc->selected_change()->path, "s.txt");
  texts = frame();
  EXPECT_TRUE(has_text(texts, "staged")) << dump();
}

TEST_F(DiffView, BadInputHugeDiffsLongLinesAndATreeThatTurnsClean) {
  status.unstaged = {entry("huge.txt", '.', 'M')};
  std::vector<DiffRow> huge = rows_with(200'000, {3});
  huge[4] = DiffRow::added(4, std::string(1'000'000, 'x'));
  rows["huge.txt"] = huge;
  open();
  sc->select_change("huge.txt", false);
  settle();
  sc->set_full_diff(true);
  frame();
  EXPECT_EQ(last.shown_rows, 200'000u);
  // Showing all 200000 rows must not mean drawing them: the drawn range stays near what fits in a
  // window 700 pixels high.
  EXPECT_LT(last.drawn.end - last.drawn.first, 60u);
  // The repository turns clean while the review is open.
  sc->close_diff();
  frame();
  status.unstaged.clear();
  // Posts a new status read. frame() settles first, so the clean status has arrived by the time
  // the review is drawn.
  sc->invalidate();
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Nothing to review")) << dump();
}

}  // namespace diff_view_test
}  // namespace vessarin::source_control
