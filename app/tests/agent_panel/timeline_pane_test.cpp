// The Timeline pane: estimates, offsets, pruning, the visible range and the
// height cache as tables; headless frames of the pane for the history header,
// measurement and scroll corrections, the reveal, the tail and the notice
// rows; and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "chat_text/notice_records.hpp"
#include "chat_view/transcript/notice_rows.hpp"
#include "chat_view/transcript/timeline_pane.hpp"
#include "markdown/render_cache.hpp"
#include "support/headless_ui.hpp"
#include "view_model/row_index.hpp"

namespace vessarin::agent_panel::transcript {
namespace {

using sessions::EntryRole;
using sessions::ToolStatus;
using sessions::TranscriptEntry;
using view_model::RowKind;

// Infinity and NaN stand in the tables below as bad widths, viewport bounds and font sizes; each
// such case names a finite result that the code must still give.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TranscriptEntry entry(EntryRole role, std::string text) {
  TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

TranscriptEntry tool(std::string name, std::string summary, std::string result, ToolStatus status) {
  TranscriptEntry e;
  e.role = EntryRole::Tool;
  // The id is built from the summary before the summary is moved out; a braced list is evaluated
  // left to right, so this order of members is needed. Tests that scroll to a call rely on the
  // form, as in "id-Edit a.txt". A running call has no duration, every other one has 12.
  e.tool = sessions::TranscriptTool{"id-" + summary, std::move(name), std::move(summary), std::move(result), status,
                                    status == ToolStatus::Running ? std::nullopt : std::optional<std::uint64_t>(12),
                                    {}, {}};
  return e;
}

// Takes the entry by value, so a caller can pass a named entry and use it again unchanged, as the
// notice table does with its entry of images.
TranscriptEntry with_records(TranscriptEntry e, chat_text::NoticeRecords r) {
  e.notice = std::make_shared<const chat_text::NoticeRecords>(std::move(r));
  return e;
}

// Ranges are half-open. An end of 0 means the one entry at `first`, so row(kind, 7) covers 7..8.
// Any other end is passed on as it is, even one below `first`, which lets the tests build reversed
// groups.
DisplayRow row(RowKind kind, std::size_t first, std::size_t end = 0) {
  return DisplayRow{kind, first, end == 0 ? first + 1 : end};
}

// The line break goes between lines and not after the last one, so lines(3) counts as three lines.
// Ten characters stay below the 30 a line holds at the least, so no line wraps and the estimate
// depends on n alone.
std::string lines(int n, std::size_t chars = 10) {
  std::string out;
  for (int i = 0; i < n; ++i) out += std::string(chars, 'a') + (i + 1 < n ? "\n" : "");
  return out;
}

TEST(TimelineEstimates, ByRowKind) {
  chat_text::DispatchCard running_card;
  // A running dispatch is expected at a fixed 58 points. The finished one grows with its summary:
  // two lines give 2 * 18 + 78 = 114.
  running_card.running = true;
  chat_text::DispatchCard done_card;
  done_card.summary = lines(2);
  chat_text::CampaignCardRecord campaign{"c1", false, false, lines(3)};
  chat_text::CampaignCardRecord finished_empty{"c2", true, true, ""};
  TranscriptEntry note_images = entry(EntryRole::Note, lines(2));
  note_images.images.push_back({"data:image/png;base64,", "image 1"});
  TranscriptEntry auth_error = entry(EntryRole::Error, lines(2));
  // The recovery provider alone moves an error row to another formula: the same two lines give 2 *
  // 14 + 112 = 140 points here and 2 * 18 + 16 = 52 without it.
  auth_error.auth_recovery = sessions::ProviderKind::Codex;
  // The cases below name these entries by position, so a new entry belongs at the end; one put in
  // the middle would shift the indices after it.
  const std::vector<TranscriptEntry> e = {
      entry(EntryRole::User, lines(3)),                                             // 0
      entry(EntryRole::Note, "plain"),                                              // 1
      with_records(entry(EntryRole::Note, ""), {.campaign = campaign}),             // 2
      with_records(entry(EntryRole::Note, ""), {.campaign = finished_empty}),       // 3
      with_records(entry(EntryRole::Note, ""), {.dispatch = running_card}),         // 4
      with_records(entry(EntryRole::Summary, "x"), {.dispatch = done_card}),        // 5
      note_images,                                                                  // 6
      entry(EntryRole::Reasoning, lines(9)),                                        // 7
      entry(EntryRole::Assistant, lines(4)),                                        // 8
      entry(EntryRole::Error, lines(2)),                                            // 9
      auth_error,                                                                   // 10
      tool("Edit", "Edit src/a.cpp", lines(20), ToolStatus::Done),                  // 11
      tool("Bash", "Bash make", lines(5), ToolStatus::Done),                        // 12
      tool("Read", "Read a.txt", lines(30), ToolStatus::Done),                      // 13: collapsed
      tool("Read", "Read b.txt", lines(30), ToolStatus::Failed),                    // 14
      tool("Grep", "Grep foo", lines(50), ToolStatus::Failed),                      // 15
      tool("Delegate", "Delegate Ann: task", lines(2), ToolStatus::Running),        // 16
      tool("Edit", "Edit empty", "", ToolStatus::Done),                             // 17
      tool("Grep", "Grep a", "", ToolStatus::Running),                              // 18
      tool("Grep", "Grep b", "", ToolStatus::Done),                                 // 19
      tool("Glob", "Glob c", "", ToolStatus::Done),                                 // 20
  };
  struct Case {
    DisplayRow r;
    float expected;
  };
  // Each height is written as lines times line height plus fixed parts. Tool results are capped:
  // the 20 lines of the Edit count as 12 (12 * 15 + 84 = 264), the failed Read's 30 as 18, the
  // failed Grep's 50 as 40, while the 5 lines of the Bash call lie below any cap. A group with a
  // running call adds 30 points for each of its calls, a finished one keeps only its 38-point
  // header. Rows that don't fit the entries get 24 points.
  const Case cases[] = {
      {row(RowKind::Prompt, 0), 3 * 18 + 40},
      {row(RowKind::Notice, 1), 28},
      {row(RowKind::Notice, 2), 3 * 14 + 48 + 158},
      {row(RowKind::Notice, 3), 48 + 128},
      {row(RowKind::Notice, 4), 58},
      {row(RowKind::Notice, 5), 2 * 18 + 78},
      {row(RowKind::Notice, 6), 2 * 18 + 200},
      {row(RowKind::Thinking, 7), 30},
      {row(RowKind::Reply, 8), 4 * 18 + 20},
      {row(RowKind::Error, 9), 2 * 18 + 16},
      {row(RowKind::Error, 10), 2 * 14 + 112},
      {row(RowKind::Tool, 11), 12 * 15 + 46 + 38},
      {row(RowKind::Tool, 12), 5 * 16 + 46 + 38},
      {row(RowKind::Tool, 13), 38},
      {row(RowKind::Tool, 14), 18 * 16 + 46 + 38},
      {row(RowKind::Tool, 15), 40 * 15 + 38},
      {row(RowKind::Tool, 16), 2 * 15 + 38},
      {row(RowKind::Tool, 17), 38},
      {row(RowKind::ToolGroup, 18, 21), 30 * 3 + 38},  // one call still runs
      {row(RowKind::ToolGroup, 19, 21), 38},
      {row(RowKind::Prompt, 99), 24},                  // past the entries
      {row(RowKind::ToolGroup, 20, 19), 24},           // reversed range
      {row(RowKind::ToolGroup, 19, 40), 24},           // past the end
      {row(RowKind::Tool, 0), 24},                     // no tool record
  };
  for (const Case& c : cases) {
    EXPECT_EQ(estimate_row_height(c.r, e, 400), c.expected) << static_cast<int>(c.r.row_kind) << " " << c.r.first;
  }
}

TEST(TimelineEstimates, LinesPerWidth) {
  struct Case {
    std::string text;
    float width;
    std::size_t lines;
  };
  // A width of 400 holds 50 characters, which is 8 points a character, so 240 holds 30: the 60
  // characters wrap to two lines and the short line after the break makes three. Zero, negative
  // and NaN widths all end at the floor of 30 characters, where 31 need a second line.
  const Case cases[] = {
      {"", 400, 1},
      {std::string(50, 'x'), 400, 1},            // cpl 50
      {std::string(51, 'x'), 400, 2},
      {std::string(31, 'x'), 0, 2},              // cpl at least 30
      {std::string(31, 'x'), -50, 2},
      {std::string(31, 'x'), kNaN, 2},
      {std::string(100000, 'x'), 1e9f, 1},
      {"a\n\nb", 400, 3},                        // an empty line counts one
      {std::string(60, 'x') + "\n" + std::string(10, 'y'), 240, 3},
      {"\u00e9\u00e9\u00e9", 400, 1},            // characters, not bytes
  };
  for (const Case& c : cases) EXPECT_EQ(estimated_lines(c.text, c.width), c.lines) << c.text.size() << " " << c.width;
}

TEST(TimelineOffsets, RunningSumWithEveryRowAtLeastOnePoint) {
  const std::vector<float> heights = {10, 0, -5, 2.5f, 30};
  // The result has one entry more than there are rows: row i spans offsets i to i + 1 and the last
  // entry is the total height. The rows of 0 and -5 points each count as 1, which gives the steps
  // 10, 11, 12 and keeps the offsets strictly rising.
  EXPECT_EQ(row_offsets(heights), (std::vector<float>{0, 10, 11, 12, 14.5f, 44.5f}));
  EXPECT_EQ(row_offsets({}), (std::vector<float>{0}));
  const std::vector<float> many(10000, 20);
  const std::vector<float> o = row_offsets(many);
  ASSERT_EQ(o.size(), 10001u);
  EXPECT_EQ(o.back(), 200000);
}

TEST(TimelineHeights, PruningKeepsTheNewest108) {
  for (std::size_t n : {0u, 108u, 109u, 500u}) {
    std::map<std::uint64_t, float> m;
    // Keys start at 1000 so that a key can't be mistaken for a position or a count. The newest
    // rows are those with the highest keys: of 500 rows the keys from 1000 + 500 - 108 = 1392 on
    // remain.
    for (std::size_t k = 0; k < n; ++k) m[1000 + k] = 1;
    prune_row_heights(m);
    EXPECT_EQ(m.size(), std::min<std::size_t>(n, 108));
    if (n > 108) {
      EXPECT_EQ(m.begin()->first, 1000 + n - 108);
    }
  }
}

TEST(TimelineRange, OverscanTargetsAndBadViewports) {
  const std::vector<float> offsets = row_offsets(std::vector<float>(100, 100));  // 0, 100, ..., 10000
  struct Case {
    float top, bottom, header;
    bool busy;
    std::optional<std::size_t> target;
    PaneRange expected;
  };
  // Ranges are half-open, and the overscan is 80 points while busy and 800 otherwise. The header's
  // height is taken off both bounds first: with 40, the top becomes 5000 - 40 - 80 = 4880 in row
  // 48, and the bottom 5600 - 40 + 80 = 5640 in row 56, hence {48, 57}. With the bounds swapped,
  // 5600 - 80 = 5520 gives row 55, and the end is raised to 56. A target stretches the range on
  // its own side and leaves the other bound alone.
  const Case cases[] = {
      {0, 600, 0, true, {}, {0, 7}},           // 600 + 80: rows up to the one ending past 680
      {0, 600, 0, false, {}, {0, 15}},         // 600 + 800
      {5000, 5600, 0, true, {}, {49, 57}},     // 4920 lies in row 49
      {5000, 5600, 40, true, {}, {48, 57}},
      {5000, 5600, 0, true, 2u, {2, 57}},      // widened to the target
      {5000, 5600, 0, true, 99u, {49, 100}},
      {20000, 20600, 0, true, {}, {0, 100}},   // below the end: everything
      {5600, 5000, 0, true, {}, {55, 56}},     // top below bottom: one row at least
      {kNaN, kNaN, 0, true, {}, {0, 100}},
      {-kInf, kInf, 0, true, {}, {0, 100}},
  };
  for (const Case& c : cases) {
    const PaneRange r = pane_visible_range(offsets, c.top, c.bottom, c.header, c.busy, c.target);
    EXPECT_EQ(r, c.expected) << c.top << " " << c.bottom << " -> " << r.first << ".." << r.last;
  }
  // Without rows the offsets hold just the leading 0, and the range must be empty, not the one row
  // that other bad viewports get.
  EXPECT_EQ(pane_visible_range(row_offsets({}), 0, 100, 0, false), (PaneRange{0, 0}));
}

TEST(TimelineHeights, WidthChangesKeepOrDropMeasurements) {
  const std::vector<TranscriptEntry> e = {entry(EntryRole::Assistant, "hi"), entry(EntryRole::Assistant, "yo")};
  const std::vector<DisplayRow> rows = {row(RowKind::Reply, 0), row(RowKind::Reply, 1)};
  struct Case {
    float second_width;
    bool kept;
  };
  // A new cache for each width, always first built at 400: a change of one point in either
  // direction keeps the measurements, one of 1.5 points drops them.
  for (const Case c : {Case{401, true}, Case{399, true}, Case{401.5f, false}, Case{398.5f, false}}) {
    PaneHeightCache cache;
    EXPECT_TRUE(refresh_height_cache(cache, rows, e, 0, 400));
    EXPECT_EQ(cache.heights, (std::vector<float>{38, 38}));
    bool dirty = false;
    // The arguments after the cache are the row's position, its key and the measured height. Row 1
    // starts at 38, below the viewport top of 0, so nothing has to shift, but the height differs
    // from its estimate and sets `dirty`.
    EXPECT_EQ(record_row_height(cache, 1, 1, 90, 0, dirty), 0);
    EXPECT_TRUE(dirty);
    EXPECT_FALSE(refresh_height_cache(cache, rows, e, 0, 400));  // same key: nothing rebuilt
    refresh_height_cache(cache, rows, e, 0, c.second_width);
    EXPECT_EQ(cache.measured.contains(1), c.kept) << c.second_width;
    // A dropped measurement brings back the estimate of 18 + 20 = 38, so the total is 76; a kept
    // one gives 38 + 90 = 128.
    EXPECT_EQ(cache.heights[1], c.kept ? 90 : 38) << c.second_width;
    EXPECT_EQ(cache.offsets.back(), c.kept ? 128 : 76);
  }
  // New rows appended keep the older ones' measurements by row key.
  PaneHeightCache cache;
  // The fourth argument is the key of the first row: with 5, row 0 has key 5 and row 1 has key 6.
  // The measurement below is therefore stored for position 0 under key 5.
  refresh_height_cache(cache, rows, e, 5, 400);
  bool dirty = false;
  record_row_height(cache, 0, 5, 70, 0, dirty);
  // The third row points at entry 1 again, which is enough for a longer row list. Row 0 finds its
  // 70 points through key 5, the other two take the estimate of 38.
  const std::vector<DisplayRow> more = {row(RowKind::Reply, 0), row(RowKind::Reply, 1), row(RowKind::Reply, 1)};
  EXPECT_TRUE(refresh_height_cache(cache, more, e, 5, 400));
  EXPECT_EQ(cache.heights, (std::vector<float>{70, 38, 38}));
}

TEST(TimelineHeights, GrowthAboveTheViewportShiftsTheScroll) {
  struct Case {
    std::size_t row;
    float measured;
    float viewport_top;  // after the header
    float shift;
  };
  // Rows of 100 at 0, 100, 200, ...
  const Case cases[] = {
      {1, 150, 300, 50},   // above the view: grows by 50
      {1, 60, 300, -40},   // above the view: shrinks
      {3, 150, 300, 0},    // at the view's top: inside
      {4, 150, 300, 0},    // inside
      {2, 100.4f, 300, 0}, // within half a point: no change
      {2, 150, 200.4f, 0}, // its top lies less than half a point above
  };
  for (const Case& c : cases) {
    // The cache is filled by hand, without a refresh: recording a height needs just the heights
    // and the offsets made from them, and the two must agree.
    PaneHeightCache cache;
    cache.heights.assign(6, 100);
    cache.offsets = row_offsets(cache.heights);
    bool dirty = false;
    EXPECT_EQ(record_row_height(cache, c.row, c.row, c.measured, c.viewport_top, dirty), c.shift) << c.row;
    // The measurement is stored in every case, also where the difference is too small to shift the
    // view.
    EXPECT_TRUE(cache.measured.contains(c.row));
  }
}

TEST(TimelineRows, ResolveAndTextStyles) {
  const std::vector<TranscriptEntry> e = {entry(EntryRole::User, "p"), tool("Grep", "Grep a", "", ToolStatus::Done),
                                          tool("Grep", "Grep b", "", ToolStatus::Done)};
  // A row that doesn't fit the entries resolves to nothing: an index past the three entries, a
  // tool row on a prompt, a reversed group, and a group that ends at 4.
  EXPECT_FALSE(resolve_display_row(row(RowKind::Reply, 3), e));
  EXPECT_FALSE(resolve_display_row(row(RowKind::Tool, 0), e));
  EXPECT_FALSE(resolve_display_row(row(RowKind::ToolGroup, 2, 1), e));
  EXPECT_FALSE(resolve_display_row(row(RowKind::ToolGroup, 1, 4), e));
  const auto g = resolve_display_row(row(RowKind::ToolGroup, 1, 3), e);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->group.size(), 2u);
  EXPECT_EQ(g->group_kind, view_model::ActivityClass::Explore);

  struct Case {
    float size;
    float body;
  };
  // Finite sizes are clamped to 10..18. Both infinities give the default of 12 and not the nearer
  // bound, so the test for a finite size has to come before the clamp.
  for (const Case c : {Case{kNaN, 12}, Case{kInf, 12}, Case{-kInf, 12}, Case{5, 10}, Case{40, 18}, Case{14, 14}}) {
    const PaneTextStyles s = pane_text_styles(settings::ChatFont::Monospace, c.size);
    EXPECT_EQ(s.body, c.body) << c.size;
    // Small text is two points below the body but at least 8; the smallest body of 10 just reaches
    // that floor.
    EXPECT_EQ(s.small, std::max(c.body - 2, 8.0f));
    EXPECT_EQ(s.heading, c.body + 5);
    EXPECT_TRUE(s.monospace_family);
  }
  // The first two arguments are the hidden and the shown steps, 17 + 60 = 77. The last one tells
  // whether the history is long enough for a header; when it is false there is no label, whatever
  // the show-all flag says.
  EXPECT_EQ(history_header_label(17, 60, false, true), "older history collapsed: 17 of 77 timeline steps");
  EXPECT_EQ(history_header_label(0, 77, true, true), "showing all 77 timeline steps");
  EXPECT_FALSE(history_header_label(0, 76, true, false));
  EXPECT_FALSE(history_header_label(0, 76, false, false));
}

TEST(NoticeRows, CardChoiceColoursAndProgression) {
  chat_text::DispatchCard card;
  chat_text::HookRecord hook{"RunFinished", "ok", chat_text::HookOutcome::Skipped};
  TranscriptEntry images = entry(EntryRole::Note, "");
  images.images.push_back({"data:,", "image 1"});
  struct Case {
    TranscriptEntry e;
    NoticeCard card;
  };
  // An entry can qualify for several cards, so the order of the choice matters: a campaign goes
  // before a dispatch, a dispatch before the run summary, the summary role before a hook, and a
  // hook before images. A plain note is what remains.
  const Case cases[] = {
      {with_records(entry(EntryRole::Summary, "Done"), {.dispatch = card}), NoticeCard::Dispatch},
      {with_records(entry(EntryRole::Note, ""), {.campaign = chat_text::CampaignCardRecord{}, .dispatch = card}),
       NoticeCard::Campaign},
      {entry(EntryRole::Summary, "Done"), NoticeCard::RunSummary},
      {with_records(entry(EntryRole::Summary, "Done"), {.hook = hook}), NoticeCard::RunSummary},
      {with_records(images, {.hook = hook}), NoticeCard::Hook},
      {images, NoticeCard::NoteWithImages},
      {entry(EntryRole::Note, "x"), NoticeCard::PlainNote},
  };
  for (const Case& c : cases) EXPECT_EQ(notice_card_kind(c.e), c.card);

  const chat_text::CampaignCardRecord listed_finished{"c", true, true, ""};
  const std::vector<std::string> pending = {"c"};
  // The same list is used in two places. As the second argument it makes campaign "c" Listed even
  // though its record is finished. As the last argument it doesn't contain "d", so that campaign
  // stays Idle.
  EXPECT_EQ(campaign_status(listed_finished, pending, std::nullopt, {}), CampaignStatus::Listed);
  EXPECT_EQ(campaign_border_colour(CampaignStatus::Listed, {}), ui::scale_color(ui::Color32::rgb(216, 162, 0), 0.85f));
  EXPECT_EQ(campaign_status(listed_finished, {}, std::nullopt, {}), CampaignStatus::Finished);
  EXPECT_EQ(campaign_status({"d", false, false, ""}, {}, std::string("d"), {}), CampaignStatus::Active);
  EXPECT_EQ(campaign_status({"d", false, false, ""}, {}, std::nullopt, pending), CampaignStatus::Idle);

  EXPECT_EQ(hook_status_colour(chat_text::HookOutcome::Skipped), ui::Color32::rgb(130, 134, 142));
  EXPECT_EQ(hook_frame_stroke(chat_text::HookOutcome::Skipped), ui::Color32::rgba(72, 74, 78, 140));
  EXPECT_EQ(hook_status_colour(chat_text::HookOutcome::Failed), ui::Color32::rgb(255, 180, 84));

  // A queued card takes the colour the caller passes in. The flag is cleared again before the next
  // check, where a running card that needs an answer gets a fixed colour instead.
  card.queued = true;
  EXPECT_EQ(dispatch_status_colour(card, ui::Color32::rgb(1, 2, 3)), ui::Color32::rgb(1, 2, 3));
  card.queued = false;
  card.running = true;
  card.needs_answer = true;
  EXPECT_EQ(dispatch_status_colour(card, {}), ui::Color32::rgb(90, 209, 230));

  EXPECT_EQ(progression_progress(10, 0), 1.0f);            // no time: the final value at once
  // 0.45 seconds after the start the progress is one half, so the whole run lasts 0.9 seconds. The
  // compare allows for rounding because 10.45 - 10 isn't exact.
  EXPECT_FLOAT_EQ(progression_progress(10.45, 10), 0.5f);
  // The shown value eases out: at half the time it is 1 - 0.5^3 = 0.875 of the way. A target that
  // isn't a number shows 0 and doesn't reach the bar.
  EXPECT_FLOAT_EQ(progression_xp_shown(0, 1, 0.5f), 0.875f);
  EXPECT_FLOAT_EQ(progression_xp_shown(0.2f, 0.6f, 1), 0.6f);
  EXPECT_EQ(progression_xp_shown(0.2f, kNaN, 1), 0.0f);
  chat_text::ProgressionRecord rec;
  rec.name = "Ann";
  rec.level = 3;
  rec.runs = 12;
  EXPECT_EQ(progression_title(rec), "Ann \u00b7 Lv 3 \u00b7 12 runs");
  rec.leveled_up = true;
  EXPECT_EQ(progression_title(rec), "LEVEL UP \u2014 Ann reached Lv 3 \u00b7 12 runs");
}

// -- Headless frames of the pane ----------------------------------------------

using app::testing::has_text;

// Holds what must last from frame to frame: the height cache, the markdown cache and the row
// index. `top` and `height` are the viewport handed to the pane. The fixture never applies a
// scroll correction itself, so a test reads it from `last` and moves `top` on its own.
struct PaneFixture {
  app::testing::HeadlessUi h{500, 700, app::testing::vessarin_fonts()};
  std::vector<TranscriptEntry> entries;
  view_model::RowIndex index;
  PaneHeightCache cache;
  markdown::MarkdownRenderCache markdown;
  ConversationSlots slots;
  TranscriptResponse last;
  float top = 0;
  float height = 600;

  TranscriptInputs inputs() {
    // The rows are rebuilt from the entries first, since the counts and flags below are read from
    // the index. A test that changes entries or `show_all` must do so before this call.
    view_model::build_display_rows(index, entries);
    TranscriptInputs in;
    in.entries = entries;
    in.rows = index.rows;
    in.collapsed = index.hidden_before;
    in.show_all = index.show_all;
    in.long_history = index.visible_count > view_model::kAllVisibleItems;
    in.markdown.cache = &markdown;
    return in;
  }
  void frame(const TranscriptInputs& in) {
    // The slots start empty in each frame, so a target reached earlier can't satisfy a later
    // check. The height cache is kept on purpose, as measurements have to carry over.
    slots = ConversationSlots{};
    h.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(500, 700));
      ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
      last = draw_transcript(ctx, top, top + height, in, cache, slots);
      ImGui::End();
    });
  }
  void frame() { frame(inputs()); }
};

TEST(TimelineFrames, EmptyTranscriptShowsOnlyTheEmptyState) {
  PaneFixture f;
  f.frame();
  EXPECT_TRUE(has_text(f.h.texts(), "Start a conversation"));
  EXPECT_EQ(f.last.drawn_rows, 0u);
  EXPECT_TRUE(f.cache.heights.empty());
}

TEST(TimelineFrames, HistoryHeaderAt76And77Steps) {
  struct Case {
    int steps;
    bool show_all;
    std::string_view header;  // empty: none
  };
  // All 76 steps are shown without a header. One more step folds the list down to the newest 60,
  // which hides 17 at once.
  const Case cases[] = {
      {76, false, ""},
      {77, false, "older history collapsed: 17 of 77 timeline steps"},
      {77, true, "showing all 77 timeline steps"},
  };
  for (const Case& c : cases) {
    PaneFixture f;
    for (int i = 0; i < c.steps; ++i) f.entries.push_back(entry(EntryRole::Assistant, "reply " + std::to_string(i)));
    f.index.show_all = c.show_all;
    f.frame();
    const auto texts = f.h.texts();
    if (c.header.empty()) {
      EXPECT_FALSE(has_text(texts, "timeline steps")) << c.steps;
      EXPECT_EQ(f.last.header, 0);
    } else {
      EXPECT_TRUE(has_text(texts, c.header)) << c.steps;
      EXPECT_GT(f.last.header, 20);
      EXPECT_TRUE(has_text(texts, c.show_all ? "Collapse" : "Expand"));
    }
  }
}

TEST(TimelineFrames, RowsAreMeasuredAndGrowthAboveTheViewShiftsIt) {
  PaneFixture f;
  for (int i = 0; i < 40; ++i) f.entries.push_back(entry(EntryRole::User, "prompt " + std::to_string(i)));
  f.frame();
  // Every drawn row is measured; rows past the range keep their estimates.
  EXPECT_GT(f.last.drawn_rows, 0u);
  EXPECT_EQ(f.cache.measured.size(), f.last.drawn_rows);
  const float estimate = estimate_row_height(f.index.rows[39], f.entries, 500);
  // The estimate can only be checked while the last row lies outside the range; if the overscan
  // reaches it, it has been measured.
  if (f.last.range.last < 40) {
    EXPECT_EQ(f.cache.heights[39], estimate);
  }
  // Settled: another frame changes nothing and asks for no correction.
  f.frame();
  EXPECT_FALSE(f.last.scroll_correction);
  // Scrolled down, a row above the view grows: the view moves with it.
  f.top = f.cache.offsets[30];
  f.frame();
  f.frame();
  EXPECT_FALSE(f.last.scroll_correction);
  const float before = f.cache.heights[28];
  // Row 28 ends above the view but within the idle overscan of 800 points, so it is still laid out
  // and its new height is noticed.
  f.entries[28].text = lines(6, 5);
  f.frame();
  ASSERT_TRUE(f.last.scroll_correction);
  // The correction is an absolute scroll position; less the current top it equals the growth of
  // the row.
  EXPECT_NEAR(*f.last.scroll_correction - f.top, f.cache.heights[28] - before, 0.01f);
  // A row inside the view that grows does not move it.
  f.frame();
  // `top` still has its old value while the growth of row 28 pushed the later rows down, so row 31
  // starts below the top of the view.
  f.entries[31].text = lines(6, 5);
  f.frame();
  EXPECT_FALSE(f.last.scroll_correction);
}

TEST(TimelineFrames, AReplyIsDrawnOnce) {
  PaneFixture f;
  f.entries = {entry(EntryRole::User, "go"), entry(EntryRole::Assistant, "Updated the notes.")};
  f.frame();
  f.frame();
  std::size_t seen = 0;
  for (const auto& t : f.h.texts()) {
    // Counts repeats inside one text as well, so a reply drawn twice in a single run of text is
    // noticed too.
    for (std::size_t at = t.find("Updated the notes."); at != std::string::npos; at = t.find("Updated the notes.", at + 1)) {
      ++seen;
    }
  }
  EXPECT_EQ(seen, 1u);
}

TEST(TimelineFrames, ARevealingReplyIsNotCached) {
  PaneFixture f;
  f.entries = {entry(EntryRole::User, "go"), entry(EntryRole::Assistant, std::string(400, 'w'))};
  TranscriptInputs in = f.inputs();
  // With 100 of 400 characters revealed the row is shorter than it will be. A height stored now
  // would outlast the reveal, so the row's key must stay out of the cache until the count reaches
  // the full length.
  in.streaming_entry = 1;
  in.revealed_chars = 100;
  f.frame(in);
  EXPECT_TRUE(f.cache.measured.contains(0));
  EXPECT_FALSE(f.cache.measured.contains(1));
  in.revealed_chars = 400;
  f.frame(in);
  EXPECT_TRUE(f.cache.measured.contains(1));
}

TEST(TimelineFrames, TailRows) {
  struct Case {
    std::vector<TranscriptEntry> entries;
    bool busy, connecting;
    std::string_view tail;  // empty: none
  };
  const Case cases[] = {
      {{entry(EntryRole::User, "go")}, true, true, "Connecting to the agent"},
      {{entry(EntryRole::User, "go"), entry(EntryRole::Reasoning, "hmm")}, true, true, ""},  // thinking shows it
      {{entry(EntryRole::User, "go"), tool("Grep", "Grep foo", "", ToolStatus::Running)}, true, false, "Search"},
      {{entry(EntryRole::User, "go"), tool("Grep", "Grep foo", "", ToolStatus::Running)}, false, false, ""},
  };
  for (const Case& c : cases) {
    PaneFixture f;
    f.entries = c.entries;
    TranscriptInputs in = f.inputs();
    in.busy = c.busy;
    in.connecting = c.connecting;
    in.reduced_effects = true;
    // The same inputs serve all 30 frames, so only the pane's own state moves on between them.
    for (int i = 0; i < 30; ++i) f.frame(in);  // the live line types itself out
    const auto texts = f.h.texts();
    if (c.tail.empty()) {
      EXPECT_FALSE(has_text(texts, "Connecting")) << c.entries.size();
    } else if (c.tail == "Search") {
      // Some live line is drawn under the running call: more text than the row alone.
      EXPECT_GE(f.last.drawn_rows, 2u);
    } else {
      EXPECT_TRUE(has_text(texts, c.tail));
    }
  }
}

TEST(TimelineFrames, ASkippedHookNoteDrawsItsHookRow) {
  PaneFixture f;
  f.entries = {entry(EntryRole::User, "go"),
               with_records(entry(EntryRole::Note, "no"), {.hook = chat_text::HookRecord{"RunFinished", "nothing to do",
                                                                                  chat_text::HookOutcome::Skipped}})};
  f.frame();
  f.frame();
  const auto texts = f.h.texts();
  EXPECT_TRUE(has_text(texts, "RunFinished hook"));
  EXPECT_TRUE(has_text(texts, "skipped"));
}

TEST(TimelineFrames, TargetsAreScrolledToAndFlashed) {
  PaneFixture f;
  // 61 entries stay under the limit at which history folds, so row and entry indices are the same
  // and the range can be compared with entry 50.
  for (int i = 0; i < 60; ++i) f.entries.push_back(entry(EntryRole::User, "prompt " + std::to_string(i)));
  f.entries.push_back(tool("Edit", "Edit a.txt", "", ToolStatus::Done));
  f.top = 0;
  TranscriptInputs in = f.inputs();
  in.busy = true;  // small overscan: the target lies far outside
  in.scroll_entry = 50;
  in.flash_entry = 50;
  in.flash = 1;
  f.frame(in);
  EXPECT_TRUE(f.slots.entry_reached);
  EXPECT_TRUE(f.slots.highlight_shown);
  EXPECT_LE(f.last.range.first, 50u);
  in = f.inputs();
  in.scroll_call = "id-Edit a.txt";
  f.top = f.cache.offsets.back() - 300;
  f.frame(in);
  EXPECT_EQ(f.slots.scroll_reached, "id-Edit a.txt");
  EXPECT_FALSE(f.slots.entry_reached);
}

TEST(TimelineFrames, ATargetCallFarAboveTheViewIsDrawnAndReached) {
  PaneFixture f;
  f.entries.push_back(tool("Edit", "Edit a.txt", "", ToolStatus::Done));
  for (int i = 0; i < 60; ++i) f.entries.push_back(entry(EntryRole::User, "prompt " + std::to_string(i)));
  // This frame fills the offsets, which the next line reads; before it the cache is empty and has
  // no last offset.
  f.frame();
  f.top = f.cache.offsets.back() - 300;  // the view at the end, the call at the start
  TranscriptInputs in = f.inputs();
  in.busy = true;  // small overscan
  in.scroll_call = "id-Edit a.txt";
  // The pane gets only the call's id, so it has to find row 0 itself and widen the range to it; a
  // range around the view alone would never draw the call.
  f.frame(in);
  EXPECT_EQ(f.last.range.first, 0u);
  EXPECT_EQ(f.slots.scroll_reached, "id-Edit a.txt");
}

TEST(TimelineFrames, ATargetCallWithItsEntryIndexIsDrawnAndReached) {
  PaneFixture f;
  f.entries.push_back(tool("Edit", "Edit a.txt", "", ToolStatus::Done));
  for (int i = 0; i < 60; ++i) f.entries.push_back(entry(EntryRole::User, "prompt " + std::to_string(i)));
  f.frame();
  f.top = f.cache.offsets.back() - 300;  // the view at the end, the call at the start
  TranscriptInputs in = f.inputs();
  in.busy = true;  // small overscan
  in.scroll_call = "id-Edit a.txt";
  in.scroll_call_entry = 0;  // the row is found by the index the host resolved
  f.frame(in);
  EXPECT_EQ(f.last.range.first, 0u);
  EXPECT_EQ(f.slots.scroll_reached, "id-Edit a.txt");
}

TEST(TimelineFrames, BadInputDrawsWithoutFailing) {
  PaneFixture f;
  // The entries go far past the folding limit, so the row list must stay at 60 however long the
  // transcript is.
  for (int i = 0; i < 10000; ++i) f.entries.push_back(entry(i % 2 ? EntryRole::Assistant : EntryRole::User, "x"));
  for (const float font : {kNaN, kInf, 5.0f, 40.0f}) {
    TranscriptInputs in = f.inputs();
    in.font_size = font;
    f.frame(in);
  }
  // Only the newest 60 steps are rows; a few near the view are laid out.
  EXPECT_EQ(f.index.rows.size(), 60u);
  EXPECT_LE(f.last.drawn_rows, 60u);
  // Rows past the entries count 24 points and are skipped; a reversed group too.
  TranscriptInputs in = f.inputs();
  // The 60 good rows are copied so that two bad ones can follow at positions 60 and 61. The copy
  // has to live until the frame is drawn.
  std::vector<DisplayRow> rows(in.rows.begin(), in.rows.end());
  rows.push_back(row(RowKind::Reply, 20000));
  rows.push_back(row(RowKind::ToolGroup, 9, 3));
  in.rows = rows;
  // The viewport runs from 1,000,000 up to 999,500: it is reversed and lies far below the last row
  // at the same time.
  f.top = 1e6f;
  f.height = -500;  // a viewport top below its bottom
  f.frame(in);
  EXPECT_EQ(f.cache.heights[60], 24);
  EXPECT_EQ(f.cache.heights[61], 24);
}

}  // namespace
}  // namespace vessarin::agent_panel::transcript
