// The conversation rows: the reveal's count, tail and colours, the bubble
// widths, the thinking header, the live line's effects, the run record rows
// and the attachment texts as tables; the rows themselves in headless frames
// (clicks, the reveal over time, bad input).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "chat_view/transcript/attachment_strips.hpp"
#include "chat_view/transcript/live_line.hpp"
#include "chat_view/transcript/message_row.hpp"
#include "chat_view/transcript/reveal.hpp"
#include "chat_view/transcript/run_outcome_row.hpp"
#include "chat_view/transcript/thinking_row.hpp"
#include "support/headless_ui.hpp"
#include "ui/fonts.hpp"
#include "ui/text_layout.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel::transcript {
namespace {

// Non-finite clock values, fed below as now or start so the tables fix what a broken clock yields:
// a bounded result or the whole text instead of garbage.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(RevealCharCount, Table) {
  struct Case {
    double now, start;
    std::uint32_t total, want;
  };
  // The rows fit a linear reveal whose length depends on the total: 200 and 40 characters are half
  // out at 1.1 s and 200 are done at 2.2 s, while 10 characters need just 0.55 s. A single
  // character is still hidden at 0.25 s and out by 0.5 s. A NaN on either side shows the whole
  // text, a start in the future shows nothing. The last row, half of UINT32_MAX rounded down, is a
  // value a float cannot hold, so the sum must be done in a wider type.
  const Case cases[] = {
      {1.1, 0, 200, 100},   {2.2, 0, 200, 200},   {5, 0, 200, 200},      {0, 0, 200, 0},
      {0.275, 0, 10, 5},    {0.55, 0, 10, 10},    {1.1, 0, 40, 20},      {0.25, 0, 1, 0},
      {0.5, 0, 1, 1},       {1, 2, 200, 0},       {kNaN, 0, 200, 200},   {1, kNaN, 200, 200},
      {1, -kInf, 200, 200}, {1, kInf, 200, 0},    {1.1, 0, 0, 0},        {1.1, 0, UINT32_MAX, UINT32_MAX / 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reveal_char_count(c.now, c.start, c.total), c.want) << c.now << " " << c.start << " " << c.total;
  }
}

// Splits UTF-8 into code points, because the katakana of the tail take three bytes each and a byte
// count would be three times too high. The loop ends because next_code_point moves pos forward.
std::vector<char32_t> tail_glyphs(const std::string& s) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < s.size()) out.push_back(ui::next_code_point(s, pos));
  return out;
}

TEST(FlickerTail, SameSlotSameTextAndOnlyTheAlphabet) {
  std::vector<char32_t> alphabet;
  for (std::size_t i = 0; i < kFlickerAlphabetSize; ++i) alphabet.push_back(flicker_glyph(i));
  // The size constant is kept apart from the alphabet string, so this catches an edit that changes
  // one without the other. The loop above trusts the constant for its indexes.
  EXPECT_EQ(text::char_count(kFlickerAlphabet), kFlickerAlphabetSize);
  EXPECT_EQ(alphabet.front(), U'ア');
  EXPECT_EQ(alphabet.back(), U'ン');
  // 1.09 s and 1.1 s lie in one 1/48 s slot (the 52nd).
  EXPECT_EQ(flicker_tail_text(1.1, 11, 5), flicker_tail_text(1.09, 11, 5));
  // 1.105 × 48 = 53.04 falls into the next slot, while 1.1 × 48 = 52.8 and 1.09 × 48 = 52.32 both
  // round down to 52.
  EXPECT_NE(flicker_tail_text(1.1, 11, 5), flicker_tail_text(1.105, 11, 5));
  int changed = 0;
  for (int slot = 0; slot < 20; ++slot) {
    // The extra 0.001 s puts the time clearly inside its slot of about 0.0208 s. Exactly on the
    // border, rounding of slot / 48.0 could land in the slot before.
    const std::string a = flicker_tail_text(slot / 48.0 + 0.001, 11, 5);
    const std::string b = flicker_tail_text((slot + 1) / 48.0 + 0.001, 11, 5);
    if (a != b) ++changed;
    const auto glyphs = tail_glyphs(a);
    ASSERT_EQ(glyphs.size(), 5u);
    for (char32_t g : glyphs) EXPECT_NE(std::find(alphabet.begin(), alphabet.end(), g), alphabet.end());
  }
  // Two of the 20 steps may repeat the text of the slot before by chance; more would mean that the
  // tail hardly flickers.
  EXPECT_GE(changed, 18);
  // Clock faults and huge counts give bounded texts.
  EXPECT_EQ(flicker_tail_text(kNaN, 7, 3), flicker_tail_text(0, 7, 3));
  EXPECT_EQ(flicker_tail_text(-5, 7, 3), flicker_tail_text(0, 7, 3));
  EXPECT_EQ(tail_glyphs(flicker_tail_text(kInf, 7, 3)).size(), 3u);
  EXPECT_LE(tail_glyphs(flicker_tail_text(1, 7, UINT32_MAX)).size(), 64u);
  EXPECT_EQ(flicker_tail_text(1, 7, 0), "");
}

TEST(FlickerTail, OpacitiesFadeFromFullToFortyFivePercent) {
  struct Case {
    std::uint32_t k, count;
    ui::Color32 want;
  };
  // Opacity falls evenly from 1 at k = 0 to 0.45 at k = count - 1. For k = 1 of 3 it is 0.725, and
  // the colour channels are scaled together with alpha: 86 → 62, 255 → 185, 128 → 93. Counts of 1
  // and 0 have no last step to divide by and must give the full colour.
  const Case cases[] = {
      {0, 3, ui::Color32::rgba(86, 255, 128, 255)},
      {1, 3, ui::Color32::rgba(62, 185, 93, 185)},  // 72.5 %
      {2, 3, ui::Color32::rgba(39, 115, 58, 115)},  // 45 %
      {4, 5, ui::Color32::rgba(39, 115, 58, 115)},
      {0, 1, ui::Color32::rgba(86, 255, 128, 255)},
      {0, 0, ui::Color32::rgba(86, 255, 128, 255)},
  };
  for (const Case& c : cases) EXPECT_EQ(flicker_tail_colour(c.k, c.count), c.want) << c.k << "/" << c.count;
}

TEST(MatrixFamily, HoldsEveryFlickerGlyphAndIsMissingWithoutTheAppFonts) {
  // Static, so the atlas stays alive beyond the headless UI that is handed a bare pointer to it.
  static ui::StartFonts app_fonts = ui::build_app_fonts();
  {
    // tail_font takes nothing but a size, so the font it finds depends on the headless UI in
    // force. The inner block ends this one before the second, with other fonts, is set up.
    app::testing::HeadlessUi h(400, 300, app_fonts.atlas.get());
    ImFont* font = tail_font(14);
    ASSERT_NE(font, nullptr);
    for (std::size_t i = 0; i < kFlickerAlphabetSize; ++i) EXPECT_TRUE(ui::has_glyph(font, flicker_glyph(i))) << i;
  }
  // The start fonts have no "matrix": the tail draws with the body font (its fallback glyph), no crash.
  app::testing::HeadlessUi h(400, 300, app::testing::vessarin_fonts());
  // The second half runs inside a frame because GetWindowDrawList needs a current window to paint
  // into.
  h.frame([&](ui::Context&) {
    ImGui::Begin("host");
    ImFont* font = tail_font(14);
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(ui::has_glyph(font, flicker_glyph(0)));
    EXPECT_GT(paint_tail_glyph(ImGui::GetWindowDrawList(), 10, 10, flicker_glyph(0), font, 14,
                               flicker_tail_colour(0, 1)),
              0.0f);
    ImGui::End();
  });
}

TEST(PromptBubbleLayout, WidthsAndLead) {
  struct Case {
    float available, width, lead;
  };
  // The width is 84 % of what is available, but at least 140, and never more than is available:
  // 200 gives 168, 150 would give 126 and is raised to 140, 139 stays 139. The lead is the rest,
  // 150 - 140 = 10, which pushes the bubble to the right. Zero, negative and NaN widths become 1
  // with no lead, so that later layout has a positive width to work with.
  const Case cases[] = {{120, 120, 0}, {139, 139, 0}, {150, 140, 10}, {200, 168, 32},
                        {1000, 840, 160}, {0, 1, 0}, {-5, 1, 0}, {NAN, 1, 0}};
  for (const Case& c : cases) {
    const PromptBubbleLayout l = prompt_bubble_layout(c.available);
    EXPECT_FLOAT_EQ(l.width, c.width) << c.available;
    EXPECT_FLOAT_EQ(l.lead, c.lead) << c.available;
  }
}

TEST(ThinkingHeader, TitlesAndDurations) {
  sessions::TranscriptEntry finished;
  finished.role = sessions::EntryRole::Reasoning;
  finished.thinking_ms = 4200;
  sessions::TranscriptEntry streaming;
  streaming.role = sessions::EntryRole::Reasoning;
  struct Case {
    const char* what;
    const sessions::TranscriptEntry* entry;
    std::optional<std::uint32_t> live;
    double start, now;
    std::optional<std::string> want;
  };
  // A finished entry shows its stored time whatever the start says. A live one shows now - start,
  // 3.3 - 2 = 1.3 s, and a start later than now is cut to 0 ms. A start of 0 counts as not set;
  // with that or a non-finite start the stored milliseconds are used if there are some, otherwise
  // there is no duration text.
  const Case cases[] = {
      {"finished", &finished, std::nullopt, 0, 10, "4.2s"},
      {"finished ignores the start", &finished, std::nullopt, 3, 10, "4.2s"},
      {"live since the start", &streaming, 5u, 2, 3.3, "1.3s"},
      {"live without start", &streaming, 5u, 0, 10, std::nullopt},
      {"live with stored ms and no start", &finished, 5u, 0, 10, "4.2s"},
      {"future start", &streaming, 5u, 20, 10, "0ms"},
      {"NaN start", &streaming, 5u, kNaN, 10, std::nullopt},
      {"infinite start", &finished, 5u, kInf, 10, "4.2s"},
      {"NaN clock", &streaming, 5u, 2, kNaN, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thinking_duration_text(c.now, ThinkingRowInputs{1, c.live, c.start}, *c.entry), c.want) << c.what;
  }
  // Read once and used for both arguments, so the gap is exactly 2 s and the result exactly 8.
  // With two readings of the clock the comparison would depend on how fast the test runs.
  const auto steady = std::chrono::steady_clock::now();
  // Carries a steady-clock moment over to the toolkit's clock: it lies 2 s before the steady now,
  // so on a toolkit clock that reads 10 it is 10 - 2 = 8.
  EXPECT_DOUBLE_EQ(toolkit_seconds_of(10, steady - std::chrono::seconds(2), steady), 8);
  EXPECT_EQ(thinking_title(true), "Thinking");
  EXPECT_EQ(thinking_title(false), "Thought");
}

TEST(LiveLineEffects, CursorAndSheen) {
  // An empty row: the cursor sits 10 points in (a row of at least 8, and 2).
  LiveLineEffects e = live_line_effects(0.1, 0, 14, 300);
  EXPECT_FLOAT_EQ(e.cursor_x, 10);
  EXPECT_TRUE(e.cursor_visible);
  // The cursor is 0.42 of the text size wide, 14 × 0.42 = 5.88, held between 4.5 and 7. The sizes
  // 5 and 30 further down would give 2.1 and 12.6 and hit the two limits.
  EXPECT_FLOAT_EQ(e.cursor_width, 5.88f);
  // Visible for 0.556 s of every 1.111 s.
  EXPECT_FALSE(live_line_effects(0.6, 100, 14, 300).cursor_visible);
  // 1.12 s is about 0.009 s into the second period, so the cursor is back, whereas 0.6 s lies past
  // the visible 0.556 s of the first.
  EXPECT_TRUE(live_line_effects(1.12, 100, 14, 300).cursor_visible);
  EXPECT_FLOAT_EQ(live_line_effects(0, 100, 30, 300).cursor_width, 7);
  EXPECT_FLOAT_EQ(live_line_effects(0, 100, 5, 300).cursor_width, 4.5f);
  // The sheen: at the start of its 2.6 s period a band at the row's left, gone after 0.988 s.
  e = live_line_effects(0, 100, 14, 300);
  EXPECT_TRUE(e.sheen);
  // The band reaches from 15.4 left to 12.6 right of its moving point. At time 0 that point is at
  // x = 0, so the left edge would be -15.4 and is cut to the row's start.
  EXPECT_FLOAT_EQ(e.sheen_x0, 0);
  EXPECT_FLOAT_EQ(e.sheen_x1, 12.6f);
  e = live_line_effects(0.494, 100, 14, 300);  // half-way: s = 0.5
  // 0.494 s is half of 0.988 s, so the moving point is at half of the row's width of 100. Here
  // both edges lie inside the row and nothing is cut.
  EXPECT_NEAR(e.sheen_x0, 50 - 15.4f, 1e-3);
  EXPECT_NEAR(e.sheen_x1, 50 + 12.6f, 1e-3);
  EXPECT_FALSE(live_line_effects(1.0, 100, 14, 300).sheen);
  EXPECT_TRUE(live_line_effects(2.6, 100, 14, 300).sheen);
  EXPECT_FALSE(live_line_effects(0.1, 100, 0, 300).sheen);
  EXPECT_FALSE(live_line_effects(kNaN, 100, 14, 300).sheen && live_line_effects(kNaN, 100, 14, 300).sheen_x1 < 0);
}

TEST(RunRecordRows, Table) {
  agent::RunRecord r;
  using Rows = std::vector<RunDetailRow>;
  // Four rows appear even for an empty record, each with a text for "nothing happened". The
  // evidence, cache and compact rows come in only once there is something to report. The vectors
  // are compared whole, so the order of the rows is fixed as well.
  EXPECT_EQ(run_record_rows(r), (Rows{{"Approvals", "0 allowed · 0 denied · 0 edits rejected"},
                                      {"Verify", "none"},
                                      {"Restore", "no file checkpoint"},
                                      {"First-edit review", "off"}}));
  // The largest 32-bit count must print as it is; a signed conversion on the way would show a
  // negative number.
  r.approvals = {UINT32_MAX, 2, 1};
  r.verify.ran = true;
  r.verify.mission_title = "Ship the rows";
  // Two pieces of evidence go in and just the first comes out as a row.
  r.verify.evidence = {"ctest passed", "second"};
  r.restore_label = "before edit 3";
  r.review_first_edit = true;
  r.cache_read = 1260;
  r.compact_events = 3;
  EXPECT_EQ(run_record_rows(r), (Rows{{"Approvals", "4294967295 allowed · 2 denied · 1 edits rejected"},
                                      {"Verify", "ran · Ship the rows"},
                                      {"Evidence", "ctest passed"},
                                      {"Restore", "before edit 3"},
                                      {"First-edit review", "on"},
                                      {"Cache", "1.3k cache"},
                                      {"Compact", "compact×3"}}));
  // Clears the title and the evidence of the step before, so the Verify row at index 1 depends on
  // nothing but the gate count set next.
  r.verify = {};
  r.verify.command_count = 2;
  EXPECT_EQ(run_record_rows(r)[1], (RunDetailRow{"Verify", "2 command gate(s) pending"}));
  // The two gates are still set here: once the verification ran, that wins over the pending text.
  r.verify.ran = true;
  EXPECT_EQ(run_record_rows(r)[1], (RunDetailRow{"Verify", "ran"}));

  EXPECT_EQ(cache_read_text(999), "999 cache");
  EXPECT_EQ(cache_read_text(1000), "1.0k cache");
  EXPECT_EQ(cache_read_text(1260), "1.3k cache");
  // 4294967295 / 1000 = 4294967.295, shown with one decimal. Thousands is the largest unit, there
  // is no step to millions.
  EXPECT_EQ(cache_read_text(UINT32_MAX), "4294967.3k cache");
  EXPECT_EQ(compact_events_text(1), "compacted");
  EXPECT_EQ(compact_events_text(3), "compact×3");
}

TEST(ContextEstimate, SharesAndTitle) {
  // The share is part over total, capped at 1, so 300 of 200 cannot draw a bar past its track. A
  // total of 0 must not reach the division: a part above 0 then counts as full, a part of 0 as
  // empty.
  EXPECT_FLOAT_EQ(context_share(50, 200), 0.25f);
  EXPECT_FLOAT_EQ(context_share(300, 200), 1.0f);
  EXPECT_FLOAT_EQ(context_share(5, 0), 1.0f);  // a total of 0: every bar full
  EXPECT_FLOAT_EQ(context_share(0, 0), 0.0f);
  EXPECT_FLOAT_EQ(context_share(UINT32_MAX, UINT32_MAX), 1.0f);
  EXPECT_EQ(context_estimate_title(12400), "Context estimate · ~12.4k tokens before provider overhead");
  EXPECT_EQ(context_estimate_title(0), "Context estimate · ~0 tokens before provider overhead");
}

TEST(AttachmentTexts, SizeKindAndPreview) {
  sessions::AttachedDocument d;
  d.name = "notes.txt";
  d.char_count = 1234;
  d.line_count = 1;
  // A line count of 1 is left out, as is 0 below; 40 is appended.
  EXPECT_EQ(attachment_size_text(d), "1.2k chars");
  d.line_count = 40;
  EXPECT_EQ(attachment_size_text(d), "1.2k chars · 40 lines");
  d.char_count = 12;
  d.line_count = 0;
  // Small counts are not switched to plain numbers: 12 / 1000 rounds to 0.0k.
  EXPECT_EQ(attachment_size_text(d), "0.0k chars");
  EXPECT_EQ(attachment_kind_text(d), "paste");
  d.source = sessions::DocumentSource::Workspace;
  // With no characters counted, the size text falls back to a word for the source, since the
  // contents are not known yet.
  d.char_count = 0;
  d.context_path = "src/main.cpp";
  EXPECT_EQ(attachment_size_text(d), "workspace file");
  EXPECT_EQ(attachment_kind_text(d), "file");
  EXPECT_EQ(attachment_preview_text(d), "(workspace file @src/main.cpp — contents load when you send)");
  d.source = sessions::DocumentSource::External;
  EXPECT_EQ(attachment_size_text(d), "document");
  d.text = std::make_shared<const std::string>("body");
  // The loaded text wins over the placeholder, although context_path is still set from the steps
  // above.
  EXPECT_EQ(attachment_preview_text(d), "body");
}

// ---- headless frames ----

class RowsFrames : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so open rows, running reveals and cached
  // markdown do not leak from one test into the next.
  app::testing::HeadlessUi h{900, 700, app::testing::vessarin_fonts()};
  markdown::MarkdownRenderCache cache{[](std::string_view) {}};

  // `body` in a full-window host, in a pane `width` points wide.
  std::function<void(ui::Context&)> in_host(float width, const std::function<void(ui::Context&)>& body) const {
    // The width is copied but body is held by reference, so the returned function may run only
    // while the caller's body is alive. frame and click hand it straight on within one call.
    return [width, &body](ui::Context& ctx) {
      // The host is pinned to the origin and has no title bar, so the fixed coordinates that tests
      // click at stay valid.
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 700));
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::BeginChild("pane", ImVec2(width, 680));
      body(ctx);
      ImGui::EndChild();
      ImGui::End();
    };
  }
  void frame(float width, const std::function<void(ui::Context&)>& body) { h.frame(in_host(width, body)); }
  // A click at (x, y) in a frame of the same host.
  void click(float width, float x, float y, const std::function<void(ui::Context&)>& body) {
    // The same body is drawn during the click, because an immediate-mode widget can react to the
    // pointer only in a frame that draws it.
    h.click(x, y, in_host(width, body));
  }
  std::string drawn() const {
    std::string all;
    // The line break keeps neighbouring texts apart, so a phrase searched for has to come from one
    // drawn text and cannot arise by joining two.
    for (const auto& t : h.texts()) all += t + "\n";
    return all;
  }
};

sessions::TranscriptEntry row_entry(sessions::EntryRole role, std::string text) {
  sessions::TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

TEST_F(RowsFrames, EveryRoleDrawsAtAnyWidthWithBadInput) {
  std::vector<sessions::TranscriptEntry> entries = {
      row_entry(sessions::EntryRole::User, "Please fix the failing test in the parser."),
      row_entry(sessions::EntryRole::User, ""),
      row_entry(sessions::EntryRole::Assistant, "Done. **Fixed** the `parser`."),
      row_entry(sessions::EntryRole::Reasoning, std::string(2000, 'r')),
      row_entry(sessions::EntryRole::Tool, "Read"),
      row_entry(sessions::EntryRole::Note, "hook ran"),
      row_entry(sessions::EntryRole::Error, "HTTP 400"),
      row_entry(sessions::EntryRole::Summary, ""),
      row_entry(sessions::EntryRole::Summary, "·"),
      row_entry(sessions::EntryRole::Summary, " · x"),
      row_entry(sessions::EntryRole::Summary, "completed · 2s · 3:42 · tok · tool"),
  };
  // The entries are addressed by position from here on: 1 is the empty prompt, 8 and 9 are
  // summaries made of little more than a separator. Inserting a row above shifts these numbers.
  entries[1].images.push_back({"data:image/png;base64,", "image 1"});
  agent::ContextBreakdown zero;
  // A section of 0 next to one of the largest count, with total_tokens left unset, covers shares
  // and sums at both ends of the range.
  zero.sections = {{"System", 0, "none"}, {"History", UINT32_MAX, "all"}};
  entries[8].context_breakdown = zero;
  agent::RunRecord record;
  record.cache_read = UINT32_MAX;
  record.tokens_total = UINT32_MAX;
  entries[9].run_record = record;
  std::vector<ImageAttachment> images(1);
  images[0].name = "shot.png";
  images[0].texture.id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1));
  images[0].texture.width = 0;  // a texture without a size draws no picture
  // 1 and 120 are below the 140 points that a prompt bubble otherwise keeps as its minimum; 1000
  // is wider than the host window.
  for (float width : {1.0f, 120.0f, 200.0f, 1000.0f}) {
    // The second frame runs the rows against the state and cached markdown which the first one
    // left behind.
    for (int f = 0; f < 2; ++f) {
      frame(width, [&](ui::Context& ctx) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
          MessageRowInputs in;
          in.row_key = i;
          in.entry = &entries[i];
          in.markdown.cache = &cache;
          in.images = images;
          in.thinking_live = 5000;  // above the text's length
          in.thinking_start_seconds = kNaN;
          // A row returns the image that was clicked; with no pointer input in these frames the
          // result has to be empty.
          EXPECT_FALSE(draw_message_row(ctx, in)) << i;
        }
        draw_live_action_line(ctx, "", false);
        draw_live_action_line(ctx, std::string(3000, 'w'), false);
      });
    }
  }
}

TEST_F(RowsFrames, TheOutcomeRowOpensByAClickAndShowsTheRunRecord) {
  agent::RunRecord record;
  record.duration_ms = 4200;
  record.tokens_total = 12400;
  record.tool_calls = 7;
  record.cache_read = 1260;
  agent::ContextBreakdown breakdown;
  breakdown.total_tokens = 2000;
  breakdown.sections = {{"System prompt", 1500, "the system prompt"}, {"History", 500, "earlier turns"}};
  const std::string text = "stopped (max-turns-reached) · 4.2s · 3:42 PM · openai · gpt-5 · High · 12.4k tok";
  RunOutcomeResponse got;
  // got is overwritten in each drawn frame, so the checks see the latest state, and the click
  // position comes from a row that has already been laid out.
  auto draw = [&](ui::Context& ctx) { got = draw_run_outcome_row(ctx, text, &breakdown, &record); };
  frame(600, draw);
  EXPECT_TRUE(got.has_details);
  EXPECT_FALSE(got.expanded);
  EXPECT_NE(drawn().find("Prompt ended"), std::string::npos) << drawn();
  EXPECT_EQ(drawn().find("Run details"), std::string::npos);
  const float cx = (got.rect.x0 + got.rect.x1) / 2, cy = (got.rect.y0 + got.rect.y1) / 2;
  click(600, cx, cy, draw);
  // One more frame after the click, so that the texts read below come from a row that is open from
  // its start.
  frame(600, draw);
  EXPECT_TRUE(got.expanded);
  const std::string all = drawn();
  for (const char* want : {"Run details", "Finished:", "3:42 PM", "Provider:", "openai", "Model:", "gpt-5",
                           "Effort:", "High", "Tokens:", "Run record", "Approvals:", "Cache:", "1.3k cache",
                           "Context estimate", "System prompt ~1.5k", "History ~500"}) {
    EXPECT_NE(all.find(want), std::string::npos) << want << "\n" << all;
  }
}

TEST_F(RowsFrames, ASummaryWithoutARunRecordHasNoBadgeAndNoRecordSection) {
  const std::string text = "completed · 4.2s · 3:42 PM · openai · gpt-5";
  RunOutcomeResponse got;
  auto draw = [&](ui::Context& ctx) { got = draw_run_outcome_row(ctx, text, nullptr, nullptr); };
  frame(600, draw);
  ASSERT_TRUE(got.has_details);
  click(600, (got.rect.x0 + got.rect.x1) / 2, (got.rect.y0 + got.rect.y1) / 2, draw);
  frame(600, draw);
  ASSERT_TRUE(got.expanded);
  const std::string all = drawn();
  EXPECT_NE(all.find("Prompt finished"), std::string::npos) << all;
  EXPECT_NE(all.find("Run details"), std::string::npos) << all;
  EXPECT_EQ(all.find("Run record"), std::string::npos) << all;
  EXPECT_EQ(all.find(" tok"), std::string::npos) << all;  // no usage badge

  // Two pieces and nothing else: a duration chip, no details, not clickable.
  frame(600, [&](ui::Context& ctx) { got = draw_run_outcome_row(ctx, "completed · 2s", nullptr, nullptr); });
  EXPECT_FALSE(got.has_details);
  EXPECT_NE(drawn().find("2s"), std::string::npos);
}

TEST_F(RowsFrames, AFreshAnswerTypesItselfOutThenBecomesMarkdown) {
  std::string text;
  // Words of three characters, 67 of them, give 201, and the resize cuts that to 200. The text is
  // plain ASCII, so bytes equal characters and the reveal takes the full 2.2 s.
  for (int i = 0; text.size() < 200; ++i) text += "w" + std::to_string(i % 10) + " ";
  text.resize(200);
  const std::vector<sessions::TranscriptEntry> entries = {row_entry(sessions::EntryRole::Assistant, text)};
  // Kept outside the lambda so that the same slots are handed to each frame; a fresh set per frame
  // would have nothing to carry over.
  RowSlots slots;
  auto draw = [&](ui::Context& ctx) {
    FocusAnswerInputs in;
    in.entries = entries;
    in.width = 500;
    in.is_fresh = true;
    in.markdown.cache = &cache;
    draw_focus_answer(ctx, in, slots);
  };
  auto shown_chars = [&] {
    std::size_t n = 0;
    for (const auto& t : h.texts()) n += text::char_count(t);
    return n;
  };
  // The reveal starts on the first frame it is drawn; frames are 1/60 s apart.
  frame(500, draw);
  EXPECT_LE(shown_chars(), 5u);
  for (int f = 1; f < 30; ++f) frame(500, draw);  // 0.5 s
  // 200 × 0.5 / 2.2 is about 45 characters, plus the 5 glyphs of the tail. The tolerance of 12
  // covers being a frame early or late, which is about 1.5 characters.
  EXPECT_NEAR(static_cast<double>(shown_chars()), 45 + 5, 12);
  for (int f = 30; f < 66; ++f) frame(500, draw);  // 1.1 s: 100 characters and 5 tail glyphs
  EXPECT_NEAR(static_cast<double>(shown_chars()), 100 + 5, 12);
  for (int f = 66; f < 138; ++f) frame(500, draw);  // 2.3 s: the markdown
  EXPECT_NEAR(static_cast<double>(shown_chars()), 200, 40);
  EXPECT_NE(drawn().find("w9"), std::string::npos);
}

TEST_F(RowsFrames, AnswersThatNeverWereFreshOrWithReducedEffectsShowAtOnce) {
  const std::vector<sessions::TranscriptEntry> entries = {
      row_entry(sessions::EntryRole::Assistant, "All tests pass now and the parser accepts empty input."),
      row_entry(sessions::EntryRole::Assistant, "")};
  RowSlots slots;
  for (bool reduced : {false, true}) {
    frame(500, [&](ui::Context& ctx) {
      FocusAnswerInputs in;
      in.entries = entries;
      in.width = 500;
      // The two passes test one reason each: first an answer that is not fresh with effects on,
      // then a fresh one with effects reduced. Either way a single frame must show the whole text.
      in.is_fresh = reduced;
      in.reduced_effects = reduced;
      in.markdown.cache = &cache;
      draw_focus_answer(ctx, in, slots);
      in.index = 1;  // empty text: nothing
      draw_focus_answer(ctx, in, slots);
      in.index = 7;  // out of range: nothing
      draw_focus_answer(ctx, in, slots);
    });
    EXPECT_NE(drawn().find("parser accepts empty input."), std::string::npos) << drawn();
  }
}

TEST_F(RowsFrames, TheLiveLineRestartsOnANewText) {
  std::string text = "Reviewing project files...";
  auto draw = [&](ui::Context& ctx) { draw_live_action_line(ctx, text, false); };
  for (int f = 0; f < 140; ++f) frame(600, draw);  // 2.3 s: complete
  EXPECT_NE(drawn().find("Reviewing project files..."), std::string::npos) << drawn();
  text = "Running checks…";
  frame(600, draw);
  // One frame after the change nothing of the new text may be out yet. Had the old reveal gone on,
  // it would be complete by now and show the new words at once.
  EXPECT_EQ(drawn().find("Running"), std::string::npos) << drawn();
  for (int f = 0; f < 60; ++f) frame(600, draw);
  // The text was given with the single ellipsis character and is drawn with three dots.
  EXPECT_NE(drawn().find("Running checks..."), std::string::npos) << drawn();
  // Reduced effects: whole at once.
  text = "Thinking through the work…";
  frame(600, [&](ui::Context& ctx) { draw_live_action_line(ctx, text, true); });
  EXPECT_NE(drawn().find("Thinking through the work..."), std::string::npos) << drawn();
}

TEST_F(RowsFrames, AClickOnAPromptsDocumentOrImageReachesTheHost) {
  sessions::TranscriptEntry prompt = row_entry(sessions::EntryRole::User, "Look at these");
  sessions::AttachedDocument doc;
  doc.name = "spec-notes.md";
  doc.text = std::make_shared<const std::string>("notes");
  prompt.documents.push_back(doc);
  std::vector<ImageAttachment> images(1);
  images[0].name = "shot.png";
  images[0].texture.id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1));
  // With a real size the picture is drawn and can be clicked, unlike the texture of width 0 in the
  // bad-input test.
  images[0].texture.width = 100;
  images[0].texture.height = 50;
  std::optional<ImageAttachment> clicked;
  ui::Rect chip, thumb;
  auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    MessageRowInputs in;
    in.entry = &prompt;
    in.images = images;
    auto got = draw_message_row(ctx, in);
    // The result is kept rather than overwritten, since one click may span several frames and a
    // later one returns nothing.
    if (got) clicked = got;
    ImGui::End();
  };
  h.frame(draw);
  // The bubble is at the right: its image follows the text, the document chip the image.
  const PromptBubbleLayout layout = prompt_bubble_layout(900 - 2 * ImGui::GetStyle().WindowPadding.x);
  // The lead is 16 % of the width here, so it passes 100 only in a pane wider than 625 points.
  // This makes sure the column scanned below is that of a bubble set to the right.
  EXPECT_GT(layout.lead, 100);
  const float left = ImGui::GetStyle().WindowPadding.x + layout.lead + 12;
  // Find the thumbnail and the chip by scanning down the bubble's left column.
  std::optional<std::pair<float, float>> image_at;
  for (float y = 10; y < 200 && !clicked; y += 6) {
    h.click(left + 20, y, draw);
    if (clicked) image_at = std::pair{left + 20, y};
  }
  ASSERT_TRUE(clicked);
  EXPECT_EQ(clicked->name, "shot.png");
  // The click on the image must not have left a document request behind, otherwise the scan below
  // would take it for a hit on the chip.
  EXPECT_FALSE(take_pending_document_preview(h.ctx()));
  // Starts 30 points below the spot that hit the image and goes on in steps of 4, small enough not
  // to jump over the chip.
  for (float y = image_at->second + 30; y < 260; y += 4) {
    h.click(left + 20, y, draw);
    if (auto d = take_pending_document_preview(h.ctx())) {
      EXPECT_EQ(d->name, "spec-notes.md");
      // Taking the request also removes it, so the host opens one preview per click.
      EXPECT_FALSE(take_pending_document_preview(h.ctx()));
      return;
    }
  }
  ADD_FAILURE() << "the document chip was not found";
}

TEST_F(RowsFrames, ALongReasoningOpensWithoutLayingOutEveryFrameAgain) {
  sessions::TranscriptEntry reasoning = row_entry(sessions::EntryRole::Reasoning, "");
  // Ten million bytes of numbered words, a size at which laying out the whole text in each frame
  // would be plainly noticeable.
  for (int i = 0; reasoning.text.size() < 10'000'000; ++i) reasoning.text += "step " + std::to_string(i) + " ";
  reasoning.thinking_ms = 4200;
  ui::Rect header;
  auto draw = [&](ui::Context& ctx) {
    draw_thinking_row(ctx, ThinkingRowInputs{3, std::nullopt, 0}, reasoning);
    ImGui::Dummy(ImVec2(1, 1));
  };
  frame(600, draw);
  EXPECT_NE(drawn().find("Thought"), std::string::npos) << drawn();
  EXPECT_NE(drawn().find("4.2s"), std::string::npos) << drawn();
  // The space after the 1 keeps "step 10" and the like from matching. The closed row must not draw
  // the body; the same search has to succeed once the row is open.
  EXPECT_EQ(drawn().find("step 1 "), std::string::npos);
  click(600, 20, 12, draw);
  frame(600, draw);
  // The message is cut to 300 characters because the open row can draw a great deal of text.
  EXPECT_NE(drawn().find("step 1 "), std::string::npos) << drawn().substr(0, 300);
}

}  // namespace
}  // namespace vessarin::agent_panel::transcript

namespace vessarin::agent_panel::transcript {
namespace {

// The strips write their slots only on the operator's acts.
TEST(AttachmentStrips, ClicksFillTheCallersSlots) {
  app::testing::HeadlessUi h(600, 300, app::testing::vessarin_fonts());
  std::vector<sessions::AttachedDocument> docs(2);
  docs[0].name = "pasted.txt";
  docs[0].char_count = 1234;
  docs[0].text = std::make_shared<const std::string>("pasted body");
  docs[1].name = "main.cpp";
  docs[1].source = sessions::DocumentSource::Workspace;
  docs[1].context_path = "src/main.cpp";
  std::vector<ImageAttachment> images(2);
  for (std::size_t i = 0; i < images.size(); ++i) {
    images[i].name = "image " + std::to_string(i + 1);
    images[i].texture.id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(i + 1));
    images[i].texture.width = 200;
    images[i].texture.height = 100;
  }
  // draw reads this and images_part by reference, so the test switches the mode between clicks
  // without building a new lambda.
  bool removable = true;
  TextStripSlots text_slots;
  ImageStripSlots image_slots;
  bool images_part = false;
  auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 300));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    if (images_part) {
      draw_image_strip(ctx, ui::text_id("images"), images, removable, image_slots);
    } else {
      draw_text_attachment_strip(ctx, ui::text_id("docs"), docs, removable, text_slots);
    }
    ImGui::End();
  };
  h.frame(draw);
  const float pad = ImGui::GetStyle().WindowPadding.x;
  // A click on the card's icon previews the content.
  h.click(pad + 14, pad + 14, draw);
  ASSERT_TRUE(text_slots.preview);
  EXPECT_EQ(text_slots.preview->title, "pasted.txt");
  EXPECT_EQ(text_slots.preview->text, "pasted body");
  EXPECT_FALSE(text_slots.remove);
  // Further right on the first card: its remove button.
  for (float x = pad + 40; x < 400 && !text_slots.remove; x += 3) h.click(x, pad + 18, draw);
  ASSERT_TRUE(text_slots.remove);
  EXPECT_EQ(*text_slots.remove, 0u);
  // A secondary click opens the actions of the card under the pointer.
  h.move(pad + 14, pad + 14);
  h.frame(draw);
  h.press(1);
  h.frame(draw);
  h.release(1);
  h.frame(draw);
  ASSERT_TRUE(text_slots.context_menu);
  EXPECT_EQ(*text_slots.context_menu, 0u);

  // Not removable: no remove can arise.
  text_slots = {};
  removable = false;
  for (float x = pad + 40; x < 400; x += 6) h.click(x, pad + 18, draw);
  EXPECT_FALSE(text_slots.remove);
  // Proves that the scan did hit the card, so the missing remove request means something.
  ASSERT_TRUE(text_slots.preview);

  // Images: the centre opens larger, the corner's close button removes.
  images_part = true;
  removable = true;
  h.frame(draw);
  const float area = pad + 4;  // the thumbnail's frame margin
  h.click(area + 20, area + 50, draw);
  ASSERT_TRUE(image_slots.open_larger);
  EXPECT_EQ(image_slots.open_larger->name, "image 1");
  EXPECT_FALSE(image_slots.remove);
  // Aims at the middle of the close button, which sits 2 points in from the thumbnail's right edge
  // and 4 below its top.
  h.click(area + kThumbnailSide - 2 - kCloseButtonSide / 2, area + 4 + kCloseButtonSide / 2, draw);
  ASSERT_TRUE(image_slots.remove);
  EXPECT_EQ(*image_slots.remove, 0u);
  image_slots = {};
  removable = false;
  h.click(area + kThumbnailSide - 2 - kCloseButtonSide / 2, area + 4 + kCloseButtonSide / 2, draw);
  EXPECT_FALSE(image_slots.remove);
  // With no close button there, the same spot belongs to the picture and opens it larger.
  EXPECT_TRUE(image_slots.open_larger);
}

}  // namespace
}  // namespace vessarin::agent_panel::transcript
