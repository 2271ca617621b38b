// The status bar drawn headless: what each group shows, the painted glyphs'
// lines, the clicks it answers, a narrow window, and the repaints of the
// spinner and the clock.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <cmath>

#include "status_bar/status_bar.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::app::status_bar {
namespace {

using vessarin::app::testing::has_text;
using vessarin::app::testing::HeadlessUi;
using vessarin::app::testing::vessarin_fonts;

// Content with every group filled. Three items go to the left (branch, counts, extension) and
// eight to the right, the number that ShowsEveryItem expects.
StatusBarContent full_content() {
  StatusBarContent c;
  c.inputs.scm = ScmRecord{"main", 3, 0, 3, true};
  CaretRecord caret;
  caret.language = "Rust";
  caret.line = 3;
  caret.column = 2;
  caret.carets = 2;
  caret.dirty = true;
  caret.lsp = lsp::LspStatusSummary{"Missing", "Install rust-analyzer", false, true};
  c.inputs.caret = caret;
  c.inputs.text_colour = ui::Color32::rgb(200, 200, 200);
  c.clock = "22:07";
  c.clock_hover = "Local time";
  c.readout = Readout{"25 fps  ui 40ms", Tone::Red};
  c.phone = phone_chip(0, settings::PhoneTransport::Tailscale, "", std::nullopt);
  ExtensionStatusItem item;
  item.extension_id = "hello";
  item.text = "Hello bar";
  item.extension_name = "Hello";
  c.items.push_back(item);
  return c;
}

// One frame of the bar in a 26-point strip along the bottom.
std::function<void(ui::Context&)> bar(const StatusBarContent& content, StatusBarResult& out) {
  // Holds both arguments by reference. The caller must keep them alive while frames are drawn, and
  // may change the content between frames without making a new callback.
  return [&content, &out](ui::Context& ctx) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // In a display 300 points high, the strip runs from y 274 to 300.
    ImGui::SetNextWindowPos(ImVec2(0, display.y - 26));
    ImGui::SetNextWindowSize(ImVec2(display.x, 26));
    // Without padding the bar gets the whole strip to draw in. The pop after End keeps the style
    // stack balanced.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("status", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    out = draw_status_bar(ctx, content);
    ImGui::End();
    ImGui::PopStyleVar();
  };
}

TEST(StatusBarFrame, ShowsEveryItem) {
  HeadlessUi ui(1200, 300, vessarin_fonts());
  const StatusBarContent content = full_content();
  StatusBarResult result;
  ui.frame(bar(content, result));
  ui.frame(bar(content, result));
  const std::vector<std::string> texts = ui.texts();
  for (const char* expected : {"main", "3", "Hello bar", "22:07", "25 fps  ui 40ms", "Rust", "LSP \u00b7 Missing",
                               "Ln 3, Col 2", "2 carets", "Unsaved", "Phone off"}) {
    EXPECT_TRUE(has_text(texts, expected)) << expected;
  }
  // Caret position, caret count, language, language server, unsaved mark, clock, readout and
  // phone.
  EXPECT_EQ(result.right_items, 8u);
  EXPECT_EQ(result.click, StatusClick::None);
}

TEST(StatusBarFrame, AbsentAndDetachedRepositories) {
  HeadlessUi ui(1200, 300, vessarin_fonts());
  StatusBarContent content = full_content();
  StatusBarResult result;
  content.inputs.scm.reset();
  ui.frame(bar(content, result));
  EXPECT_TRUE(has_text(ui.texts(), "No repo"));
  // A repository without a branch name, unlike the missing record above.
  content.inputs.scm = ScmRecord{std::nullopt, 0, 0, 0, true};
  ui.frame(bar(content, result));
  EXPECT_TRUE(has_text(ui.texts(), "detached"));
  content.inputs.scm = ScmRecord{"main", 0, 0, 0, true};
  ui.frame(bar(content, result));
  // No count chips: only the branch chip and the extension item.
  const float left_without = result.left_end;
  // The last value is false, which counts as no repository: neither the branch nor the 9 may show.
  content.inputs.scm = ScmRecord{"main", 9, 0, 0, false};
  ui.frame(bar(content, result));
  EXPECT_TRUE(has_text(ui.texts(), "No repo"));
  EXPECT_FALSE(has_text(ui.texts(), "9"));
  content.inputs.scm = ScmRecord{"main", 0, 0, 3, true};
  ui.frame(bar(content, result));
  // The other number is 0, but the chip still draws it beside the 3, hence the minimum width.
  EXPECT_GT(result.left_end, left_without + 38);  // the ahead/behind chip with both numbers
}

TEST(StatusBarFrame, ANarrowWindowLeavesOutTheRightGroup) {
  HeadlessUi ui(300, 300, vessarin_fonts());
  const StatusBarContent content = full_content();
  StatusBarResult result;
  ui.frame(bar(content, result));
  EXPECT_TRUE(has_text(ui.texts(), "main"));
  // The bar drops items on the right that do not fit, while the branch on the left stays.
  EXPECT_LT(result.right_items, 8u);
  EXPECT_FALSE(has_text(ui.texts(), "Phone off"));
}

TEST(StatusBarFrame, AnswersClicks) {
  HeadlessUi ui(1200, 300, vessarin_fonts());
  const StatusBarContent content = full_content();
  StatusBarResult result;
  StatusBarResult clicked;
  // Each frame overwrites `result`, so an answer could be lost to a later frame of the same click.
  // The first lambda line draws, the second keeps a real click.
  auto draw = [&](ui::Context& ctx) {
    bar(content, result)(ctx);
    if (result.click != StatusClick::None) clicked = result;
  };
  // The words must have been drawn before they can be found and clicked.
  ui.frame(draw);
  ui.frame(draw);
  struct Case {
    const char* word;
    StatusClick click;
  };
  for (const Case& c : {Case{"fps", StatusClick::Readout}, Case{"Phone", StatusClick::Phone},
                        Case{"main", StatusClick::Branch}, Case{"Hello", StatusClick::Extension}}) {
    clicked = {};
    ASSERT_TRUE(ui.click_word(c.word, draw)) << c.word;
    EXPECT_EQ(clicked.click, c.click) << c.word;
  }
  clicked = {};
  // The caret position is plain text: the click lands on it but asks for nothing.
  ASSERT_TRUE(ui.click_word("Ln", draw));
  EXPECT_EQ(clicked.click, StatusClick::None);
}

// The lines one glyph painted without anti-aliasing: each is a quad whose
// end points are the midpoints of its sides.
struct Segment {
  ImVec2 a, b;
};
// Reads back the vertices that the glyph adds to the current window's draw list, so it must be
// called between Begin and End.
std::vector<Segment> painted_lines(StatusGlyph glyph, ui::Rect box) {
  std::vector<Segment> out;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImDrawListFlags flags = dl->Flags;
  // With anti-aliasing off, the toolkit writes exactly four vertices for a line, which the loop
  // below relies on. The old flags are put back right after painting.
  dl->Flags = ImDrawListFlags_None;
  // Vertices before this index belong to the window itself.
  const int first = dl->VtxBuffer.Size;
  paint_status_glyph(ui::Painter(dl), box, glyph, ui::Color32::rgb(255, 255, 255));
  dl->Flags = flags;
  for (int v = first; v + 3 < dl->VtxBuffer.Size; v += 4) {
    const ImVec2 p0 = dl->VtxBuffer[v].pos, p1 = dl->VtxBuffer[v + 1].pos;
    const ImVec2 p2 = dl->VtxBuffer[v + 2].pos, p3 = dl->VtxBuffer[v + 3].pos;
    out.push_back({ImVec2((p0.x + p3.x) / 2, (p0.y + p3.y) / 2), ImVec2((p1.x + p2.x) / 2, (p1.y + p2.y) / 2)});
  }
  return out;
}

// Finds a line whichever end it was drawn from, so the painter is free to reverse its strokes.
bool has_line(const std::vector<Segment>& lines, ImVec2 a, ImVec2 b) {
  // The toolkit draws a line through the centres of its end pixels.
  auto near = [](ImVec2 p, ImVec2 q) { return std::abs(p.x - q.x - 0.5f) < 0.01f && std::abs(p.y - q.y - 0.5f) < 0.01f; };
  for (const Segment& s : lines) {
    if ((near(s.a, a) && near(s.b, b)) || (near(s.a, b) && near(s.b, a))) return true;
  }
  return false;
}

TEST(StatusGlyphs, PaintTheirLines) {
  HeadlessUi ui(400, 300, vessarin_fonts());
  const float cx = 107, cy = 57;
  // A box of 14 by 14, from (100,50) to (114,64). The expected lines are written as offsets from
  // its centre.
  const ui::Rect box{cx - 7, cy - 7, cx + 7, cy + 7};
  struct Case {
    StatusGlyph glyph;
    std::vector<std::pair<ImVec2, ImVec2>> lines;
  };
  const Case cases[] = {
      {StatusGlyph::Branch, {{{cx - 4, cy + 3.5f}, {cx - 4, cy - 3.5f}}, {{cx - 4, cy - 1}, {cx + 4, cy - 3.5f}}}},
      {StatusGlyph::Warning, {{{cx, cy - 2.5f}, {cx, cy + 2}}}},
      {StatusGlyph::ArrowDown, {{{cx, cy - 4}, {cx, cy + 4}}, {{cx - 3, cy + 1}, {cx, cy + 4}}, {{cx + 3, cy + 1}, {cx, cy + 4}}}},
      {StatusGlyph::ArrowUp, {{{cx, cy + 4}, {cx, cy - 4}}, {{cx - 3, cy - 1}, {cx, cy - 4}}, {{cx + 3, cy - 1}, {cx, cy - 4}}}},
  };
  // Painting needs an open window's draw list, so the checks run inside the frame.
  ui.frame([&](ui::Context&) {
    ImGui::Begin("glyphs");
    for (const Case& c : cases) {
      const std::vector<Segment> lines = painted_lines(c.glyph, box);
      for (const auto& [a, b] : c.lines) {
        EXPECT_TRUE(has_line(lines, a, b)) << static_cast<int>(c.glyph) << ": " << a.x << "," << a.y << " - " << b.x
                                           << "," << b.y;
      }
    }
    // The phone's outline lies 2 points inside its box.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Here anti-aliasing stays as the window has it, so only the outermost x positions are
    // compared, not single lines.
    const int first = dl->VtxBuffer.Size;
    paint_status_glyph(ui::Painter(dl), box, StatusGlyph::Phone, ui::Color32::rgb(255, 255, 255));
    float x0 = 1e9f, x1 = -1e9f;
    for (int v = first; v < dl->VtxBuffer.Size; ++v) {
      x0 = std::min(x0, dl->VtxBuffer[v].pos.x);
      x1 = std::max(x1, dl->VtxBuffer[v].pos.x);
    }
    // The edges should lie near 102 and 112. The 1.5 leaves room for the stroke's width and its
    // soft border.
    EXPECT_NEAR(x0, box.x0 + 2, 1.5f);
    EXPECT_NEAR(x1, box.x1 - 2, 1.5f);
    ImGui::End();
  });
}

// Gives nothing when no repaint is asked for, and a negative number when the deadline has already
// passed.
std::optional<double> deadline_in_ms(const ui::Context& ctx) {
  const std::optional<ui::Context::Clock::time_point> at = ctx.repaint_deadline();
  if (!at) return std::nullopt;
  return std::chrono::duration<double, std::milli>(*at - ui::Context::Clock::now()).count();
}

// The repaint asked for while `step` ran lies `delay` after a moment inside
// it: checked against the clock read before and after, so however slowly
// the machine runs the step, the answer does not depend on it.
template <typename Step>
void expect_repaint_after(const ui::Context& ctx, std::chrono::milliseconds delay, Step&& step) {
  const ui::Context::Clock::time_point before = ui::Context::Clock::now();
  step();
  const ui::Context::Clock::time_point after = ui::Context::Clock::now();
  const std::optional<ui::Context::Clock::time_point> at = ctx.repaint_deadline();
  // Ends only this helper on failure, which keeps the lines below from reading an empty optional.
  ASSERT_TRUE(at);
  // For a delay of 120 ms the deadline must lie between 119 ms after the first reading and 121 ms
  // after the second.
  EXPECT_GE(*at, before + delay - std::chrono::milliseconds(1));
  EXPECT_LE(*at, after + delay + std::chrono::milliseconds(1));
}

TEST(StatusBarRepaints, TheSpinnerEvery120Milliseconds) {
  HeadlessUi ui(1200, 300, vessarin_fonts());
  StatusBarContent content = full_content();
  content.preparing = true;
  StatusBarResult result;
  expect_repaint_after(ui.ctx(), std::chrono::milliseconds(120), [&] { ui.frame(bar(content, result)); });
  EXPECT_TRUE(has_text(ui.texts(), "Preparing project..."));
  (void)ui.ctx().take_repaint_deadline();
  // The old deadline was taken above, so one found after this frame would have been asked for by
  // the bar without its spinner.
  content.preparing = false;
  ui.frame(bar(content, result));
  EXPECT_FALSE(has_text(ui.texts(), "Preparing project..."));
  EXPECT_FALSE(deadline_in_ms(ui.ctx()));
}

TEST(StatusBarRepaints, TheClockAtTheNextMinuteOnlyWithFocus) {
  ui::Context ctx;
  // The value leaves 50 when divided by 60, so 60 - 50 = 10 seconds remain.
  const std::time_t at = 1798495670;  // 22:07:50 UTC: the minute changes in 10 s
  // Without focus no repaint may be asked for, so an idle window is not woken every minute.
  request_clock_repaint(ctx, at, false);
  EXPECT_FALSE(ctx.repaint_deadline());
  expect_repaint_after(ctx, std::chrono::seconds(10), [&] { request_clock_repaint(ctx, at, true); });
}

}  // namespace
}  // namespace vessarin::app::status_bar
