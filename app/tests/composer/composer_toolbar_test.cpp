// The composer's toolbar without a window and in headless frames: the add
// menu's width and entries, the session usage chip, the context meter, the
// sandbox chip, the live run's model, the hover glow (its settled shape and
// the effects switch), the CI monitoring popup; a pick in the add menu
// closing it, "Rewind..." opening the rewind dialog, "Remember..." asking the
// window for its form, and an entry whose effect is missing not offered.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "agent_panel/hosts/panel_composer_host.hpp"
#include "agent_panel/agent_panel.hpp"
#include "composer/accent_glow.hpp"
#include "composer_tools/ci_watch_strip.hpp"
#include "composer/composer_pane.hpp"
#include "composer/composer_toolbar.hpp"
#include "agent_panel/parts/panel_upkeep.hpp"
#include "rewind/rewind_dialog.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "support/choice_writes.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "ui/frame_report.hpp"
#include "chat_text/formats.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {
namespace composer_toolbar_test {

constexpr ui::Color32 kAccent = ui::Color32::rgb(80, 160, 255);

// Matches a substring of one drawn run, so a check that something is absent needs a needle that no
// other label on screen contains.
bool has_text(const std::vector<std::string>& texts, std::string_view needle) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(needle) != std::string::npos; });
}

// The centre of the first drawn run of glyphs that holds `needle`.
std::optional<ImVec2> text_centre(std::string_view needle) {
  // Reads the draw data of the frame rendered last, so a frame must have run first and the result
  // goes stale once the layout changes. The point is in screen coordinates and can be handed to a
  // click as it is.
  for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
    if (t.text.find(needle) != std::string::npos) {
      return ImVec2((t.rect.x0 + t.rect.x1) / 2, (t.rect.y0 + t.rect.y1) / 2);
    }
  }
  return std::nullopt;
}

TEST(AddMenu, WidthFromTheFirstSixLabels) {
  // The rule is the widest of the first six labels plus 28, kept within 158 to 280. So 150 gives
  // 178, 90 gives 118 and is raised to 158, and 300 gives 328 and is cut to 280. In the row with
  // seven labels the 400 would have given 280, but 140 + 28 = 168 is expected. With no labels the
  // lower bound stands.
  struct Case {
    std::vector<float> measured;
    float width;
  } cases[] = {
      {{40, 60, 90, 50, 70, 80}, 158},         // at least 158
      {{100, 150, 120, 90, 110, 60}, 178},
      {{100, 130, 120, 90, 110, 60}, 158},     // widest + 28
      {{100, 300, 120, 90, 110, 60}, 280},     // at most 280
      {{100, 140, 120, 90, 110, 60, 400}, 168},  // the seventh is not looked at
      {{}, 158},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(add_menu_width(c.measured), c.width) << c.measured.size();
}

TEST(AddMenu, SevenEntriesInOrderAllOffered) {
  const auto entries = add_menu_entries();
  // Fatal on a mismatch, because the loop and the fixed indices below read up to entry 6.
  ASSERT_EQ(entries.size(), 7u);
  const std::array<std::string_view, 7> labels{"Attach image",   "Attach file", "Paste screenshot",  "Remember...",
                                               "Review changes", "Rewind...",   "Plan a campaign..."};
  for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(entries[i].label, labels[i]);
  // The indices rely on the order just checked: 5 is "Rewind...", 3 is "Remember..." and 2 is
  // "Paste screenshot". Inserting an entry before them means moving these too.
  EXPECT_EQ(add_menu_entry_text(entries[5]), "\uE094  Rewind...");
  EXPECT_EQ(add_menu_entry_hover(entries[5]), "Undo an agent file change from a checkpoint");
  EXPECT_EQ(add_menu_entry_hover(entries[3]), "Save a durable project memory");
  EXPECT_EQ(add_menu_entry_hover(entries[2]),
            "Paste an image from the clipboard\n(e.g. a screenshot copied to the clipboard).");
  // An empty `waits_for` marks an entry as offered; the frame test further down uses the same
  // field to decide which labels must be drawn.
  for (const AddMenuEntry& e : entries) EXPECT_TRUE(e.waits_for.empty()) << e.label;
}

TEST(SessionUsageChip, TextsByTheSums) {
  struct Case {
    const char* name;
    // The facts are listed as session tokens, tokens read from the cache, cost and context use.
    // The cached share is taken of the total, so 1500 of 2000 reads 75%. A cost of 0 and a window
    // of 0 each drop their part of the text, and a total of 0 drops the whole chip.
    SessionUsageFacts facts;
    std::optional<std::string> text;
  };
  // Held in 64 bits so that `3 * max32` below is 12,884,901,885 and does not wrap; with a window
  // of `max32` that gives the 300% in the last case. The chip does not cap the percentage, unlike
  // the context meter.
  const std::uint64_t max32 = std::numeric_limits<std::uint32_t>::max();
  const Case cases[] = {
      {"nothing yet", {0, 0, 0, std::nullopt}, std::nullopt},
      {"cached, no cost", {2000, 1500, 0, std::nullopt}, "Session: 2k tok \u00b7 75% cached"},
      {"cost", {2000, 0, 0.5, std::nullopt}, "Session: 2k tok \u00b7 ~$0.500"},
      {"context", {1500, 0, 0, ContextUse{900, 1000}}, "Session: 1.5k tok \u00b7 ctx 900/1k (90%)"},
      {"window of 0", {1500, 0, 0, ContextUse{900, 0}}, "Session: 1.5k tok"},
      {"at the type's maximum", {max32, max32, 0, ContextUse{3 * max32, max32}},
       "Session: " + chat_text::format_token_count(max32) + " tok \u00b7 100% cached \u00b7 ctx " +
           chat_text::format_token_count(3 * max32) + "/" + chat_text::format_token_count(max32) + " (300%)"},
  };
  for (const Case& c : cases) {
    const std::optional<SessionUsageChip> chip = session_usage_chip(c.facts);
    // Stops the test when one side has a text and the other has none, so the dereference of
    // `c.text` below happens only when it holds a value.
    ASSERT_EQ(chip.has_value(), c.text.has_value()) << c.name;
    if (chip) {
      EXPECT_EQ(chip->text, *c.text) << c.name;
    }
  }
  // The hover splits the total into fresh and cached: 2000 - 1500 leaves 500 fresh, and the 1500
  // is written as 1.5k.
  const std::optional<SessionUsageChip> chip = session_usage_chip({2000, 1500, 0, std::nullopt});
  ASSERT_TRUE(chip);
  EXPECT_TRUE(chip->hover.starts_with(
      "Tokens processed this chat session: 2k.\n\u2248 500 fresh (full-rate input + output) + 1.5k cached "
      "re-reads (billed ~10%)."))
      << chip->hover;
}

TEST(SessionUsageChip, FactsFromTheChat) {
  ChatChannel chat;
  chat.usage.session_tokens = 2000;
  chat.usage.session_cache_read = 1500;
  // Session sums alone give no context: it takes a last usage report and a known window above 0.
  // The steps below add these one at a time, so each earlier check fails for one reason.
  EXPECT_FALSE(session_usage_facts(chat).context);
  agent::TokenUsage u;
  // Prompt, cache-read and cache-creation tokens all count as used context. Two counts at the
  // 32-bit maximum plus 1 come to 8,589,934,591, which fits only if the sum is made in 64 bits; a
  // 32-bit sum would wrap to a small number and show a nearly full window as almost empty.
  u.prompt_tokens = std::numeric_limits<std::uint32_t>::max();
  u.cache_read_tokens = std::numeric_limits<std::uint32_t>::max();
  u.cache_creation_tokens = 1;
  chat.report.last_usage = agent::ev::Usage{u};
  EXPECT_FALSE(session_usage_facts(chat).context) << "no window known";
  chat.report.context_window = {true, 0};
  EXPECT_FALSE(session_usage_facts(chat).context) << "a window of 0";
  chat.report.context_window = {true, 200000};
  const auto ctx = session_usage_facts(chat).context;
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->used, 2ull * std::numeric_limits<std::uint32_t>::max() + 1);
  EXPECT_EQ(ctx->window, 200000u);
}

TEST(ContextMeter, ColoursAndHoverTexts) {
  // Each threshold belongs to the band above it: 0.6 is already amber and 0.85 already red, while
  // 0.59 and 0.84 keep the colour below.
  struct Case {
    double fraction;
    ui::Color32 colour;
  } cases[] = {
      {0.59, ui::Color32::rgb(76, 194, 106)},
      {0.6, ui::Color32::rgb(216, 162, 0)},
      {0.84, ui::Color32::rgb(216, 162, 0)},
      {0.85, ui::Color32::rgb(208, 87, 87)},
      {1.0, ui::Color32::rgb(208, 87, 87)},
  };
  for (const Case& c : cases) EXPECT_EQ(context_meter_colour(c.fraction), c.colour) << c.fraction;
  // The same two thresholds reached through a division, 600/1000 and 850/1000, so the meter must
  // not land just under them through rounding.
  EXPECT_EQ(context_meter(ContextUse{600, 1000})->fill, ui::Color32::rgb(216, 162, 0));
  EXPECT_EQ(context_meter(ContextUse{850, 1000})->fill, ui::Color32::rgb(208, 87, 87));

  const std::optional<ContextMeter> near = context_meter(ContextUse{900, 1000});
  ASSERT_TRUE(near);
  EXPECT_EQ(near->fill, ui::Color32::rgb(208, 87, 87));
  EXPECT_FLOAT_EQ(near->fraction, 0.9f);
  EXPECT_EQ(near->hover,
            "Context window 90% full \u2014 close to the model's limit. The harness will compact the older "
            "conversation automatically soon; start a fresh chat (New) to reset sooner.");
  // In double precision 0.29 * 100 comes out just under 29, so a percentage that was cut instead
  // of rounded would read 28 here.
  EXPECT_EQ(context_meter(ContextUse{290, 1000})->hover,
            "Context window 29% full. When it fills, the harness automatically compacts the older middle of the "
            "conversation to make room.");
  // Over the window the bar is full and reads 100.
  const std::optional<ContextMeter> over = context_meter(ContextUse{5000, 1000});
  EXPECT_FLOAT_EQ(over->fraction, 1.0f);
  EXPECT_NE(over->hover.find("100% full"), std::string::npos);
  EXPECT_FALSE(context_meter(ContextUse{900, 0}));
  EXPECT_FALSE(context_meter(std::nullopt));
}

TEST(ToolbarChips, SandboxAndLiveModel) {
  // Off yields no chip at all, not one with an empty text; the toolbar row test relies on this
  // when it switches the mode back.
  EXPECT_FALSE(sandbox_chip(settings::SandboxMode::Off));
  const auto advisory = sandbox_chip(settings::SandboxMode::Advisory);
  ASSERT_TRUE(advisory);
  EXPECT_EQ(advisory->glyph, 0xE40Au);
  EXPECT_EQ(advisory->text, "sandboxed (advisory)");
  const auto os = sandbox_chip(settings::SandboxMode::Os);
  ASSERT_TRUE(os);
  EXPECT_EQ(os->text, "OS-sandboxed");
  EXPECT_EQ(os->hover.substr(0, 23), "OS sandbox (bubblewrap)");

  ChatChannel chat;
  // A label far longer than the row has room for: the chip's text is limited to 22 characters,
  // while the hover keeps the whole name.
  chat.report.run_model_label = std::string(1000, 'm');
  // The label is already set here, so the chip is withheld only because the run flag is false.
  // Both are needed, as the last check shows with the flag set and the label gone.
  EXPECT_FALSE(live_model_label(chat)) << "not running";
  chat.run.running = true;
  const auto live = live_model_label(chat);
  ASSERT_TRUE(live);
  EXPECT_EQ(text::char_count(live->text), 22u);
  EXPECT_NE(live->hover.find(std::string(1000, 'm')), std::string::npos);
  chat.report.run_model_label.reset();
  EXPECT_FALSE(live_model_label(chat)) << "model not known yet";
}

TEST(AccentGlow, SettledAndRestingShapes) {
  const ui::Rect r{10, 20, 42, 52};
  // At progress 1 the outline lies 2.5 points outside the rectangle, so x0 goes from 10 to 7.5 and
  // x1 from 42 to 44.5; at progress 0 it lies 1 point outside. The line width goes from 1 to 1.8
  // over the same range.
  const AccentGlowShape settled = accent_glow_shape(r, ui::Color32::rgb(200, 100, 40), 1);
  EXPECT_FLOAT_EQ(settled.outline.x0, 7.5f);
  EXPECT_FLOAT_EQ(settled.outline.y0, 17.5f);
  EXPECT_FLOAT_EQ(settled.outline.x1, 44.5f);
  EXPECT_FLOAT_EQ(settled.outline.y1, 54.5f);
  EXPECT_FLOAT_EQ(settled.width, 1.8f);
  EXPECT_FLOAT_EQ(settled.radius, 7);
  // The colour channels are scaled by the opacity too: 200, 100 and 40 at 75% become 150, 75 and
  // 30, and 255 * 0.75 = 191.25 becomes 191. At 45% the alpha is 114.75, which rounds up to 115.
  EXPECT_EQ(settled.colour, ui::Color32::rgba(150, 75, 30, 191));  // 75 %
  const AccentGlowShape start = accent_glow_shape(r, ui::Color32::rgb(200, 100, 40), 0);
  EXPECT_FLOAT_EQ(start.outline.x0, 9);
  EXPECT_FLOAT_EQ(start.width, 1);
  EXPECT_EQ(start.colour, ui::Color32::rgba(90, 45, 18, 115));  // 45 %
}

TEST(AccentGlow, EasesInOnHoverAndSuppressedEffectsPaintNothing) {
  app::testing::HeadlessUi h(300, 200, app::testing::vessarin_fonts());
  // Starts outside the range of the glow's progress, so a pass that never painted can't be taken
  // for one that returned 0.
  float b = -1;
  std::size_t painted = 0;
  bool suppress = false;
  bool hovered = false;
  // Captures the flags by reference, so changing `hovered` or `suppress` between frames steers the
  // next one. Painting and resting use the same key, because the progress of the easing is kept
  // per key from frame to frame.
  const auto pass = [&](ui::Context& c) {
    publish_suppress_chrome_fx(c, suppress);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("glow_host", nullptr, ImGuiWindowFlags_NoDecoration);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The vertices added to the window's draw list between here and the end of the branch are the
    // glow's alone, which makes their number a direct measure of whether it painted.
    const int before = dl->VtxBuffer.Size;
    if (hovered) {
      b = paint_accent_glow(c, ui::Rect{20, 20, 52, 52}, kAccent, "test-hover");
    } else {
      rest_accent_glow(c, "test-hover");
    }
    painted = static_cast<std::size_t>(dl->VtxBuffer.Size - before);
    ImGui::End();
  };
  h.frame(pass);
  EXPECT_EQ(painted, 0u);
  hovered = true;
  h.frame(pass);
  EXPECT_GT(b, 0);
  EXPECT_LT(b, 1) << "the first hovered frame is still easing in";
  EXPECT_GT(painted, 0u);
  float last = b;
  // Bounded at 20 frames so that a glow that never settles fails the check after the loop instead
  // of hanging. Within it the progress may stand still but must not fall.
  for (int i = 0; i < 20 && b < 1; ++i) {
    h.frame(pass);
    EXPECT_GE(b, last);
    last = b;
  }
  EXPECT_FLOAT_EQ(b, 1);
  // Set while the glow is fully settled and still hovered, so the 0 must come from the switch and
  // not from the easing.
  suppress = true;
  h.frame(pass);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(painted, 0u);
}

TEST(CiMonitorPopup, NoRunsAndARunLine) {
  app::testing::HeadlessUi h(500, 400, app::testing::vessarin_fonts());
  std::vector<CiWatchedRun> runs;
  bool auto_fix = false;
  // `runs` is captured by reference, so filling it later changes what the next frame draws without
  // a new pass.
  const auto pass = [&](ui::Context& c) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(248, 400));
    ImGui::Begin("ci_host", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_ci_monitor_popup(c, runs, auto_fix);
    ImGui::End();
  };
  h.frame(pass);
  auto shown = h.texts();
  EXPECT_TRUE(has_text(shown, "CI monitoring"));
  EXPECT_TRUE(has_text(shown, "In progress: 0"));
  // The trailing space matters: the needle looks for a run line such as "run 123", not for the
  // letters alone.
  EXPECT_FALSE(has_text(shown, "run ")) << ::testing::PrintToString(shown);
  EXPECT_TRUE(has_text(shown, "Auto-fix CI & address comments"));
  EXPECT_TRUE(has_text(shown, "Merging stays manual"));

  // The job number comes from the job that watches the run.
  jobs::BackgroundJobInfo job;
  // The run's id is taken from this command, so "gh run watch 123" gives "123"; the elapsed time
  // and job number come from the job's own fields.
  job.command = "gh run watch 123";
  job.job_id = 7;
  job.elapsed = 5;
  runs = ci_watched_runs(std::span<const jobs::BackgroundJobInfo>(&job, 1));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (CiWatchedRun{"123", 5, "gh run watch 123", 7}));
  EXPECT_EQ(ci_monitor_run_line(runs[0]), "run 123 \u00b7 5.0s \u00b7 job 7");
  h.frame(pass);
  shown = h.texts();
  EXPECT_TRUE(has_text(shown, "In progress: 1"));
  EXPECT_TRUE(has_text(shown, "run 123 \u00b7 5.0s \u00b7 job 7")) << ::testing::PrintToString(shown);
}

class ToolbarFrames : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, not in the order written here. `ctx` stands
  // before `panel` in the class because the panel is created from it; moving it below would hand
  // over an object not yet built.
  ToolbarFrames() : h(900, 700, app::testing::vessarin_fonts()), panel(AgentPanel::create(ctx)) {
    panel.services.run_services = std::make_shared<PanelRunServices>();
  }
  // One frame of the window: the composer at x 20 with a width of 860, then the rewind dialog,
  // drawn after `End` so that it is not inside the host window. A click in the composer that opens
  // the dialog is therefore seen by the dialog's host in the same pass.
  void pass(ui::Context& c) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("toolbar_host", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(20, 200));
    PanelComposerHost host(panel);
    (void)draw_composer(host, c, workspace.path(), 860, kAccent);
    ImGui::End();
    rewind::rewind_dialog_host(panel.visible(), panel.windows.rewind_dialog_open, panel.windows.rewind_dialog, c, workspace.path());
    // Asked with no popup begun, so it is true for whichever popup is open, not just the add menu.
    // Tests that need the menu itself also look for its labels.
    menu_open = ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId);
  }
  // Finds the label in the last frame, then clicks through further passes. A failed ASSERT leaves
  // only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
  void click_text(std::string_view label) {
    const std::optional<ImVec2> at = text_centre(label);
    ASSERT_TRUE(at) << label << " in " << ::testing::PrintToString(h.texts());
    h.click(at->x, at->y, [&](ui::Context& c) { pass(c); });
  }
  void open_menu() {
    h.frame([&](ui::Context& c) { pass(c); });
    // The add button leads the toolbar row, left of the run-settings chip
    // and centred on the same line.
    const std::optional<ImVec2> chip = text_centre("Connect a model");
    ASSERT_TRUE(chip) << ::testing::PrintToString(h.texts());
    // The chip supplies only the height. The x is fixed at 46, counted from the composer's left
    // edge at 20, so it must change with the position set in `pass`.
    h.click(20 + 10 + 16, chip->y, [&](ui::Context& c) { pass(c); });
    ASSERT_TRUE(menu_open);
    // A popup is measured in its first frame and shown from the next.
    h.frame([&](ui::Context& c) { pass(c); });
    ASSERT_TRUE(has_text(h.texts(), "Rewind...")) << ::testing::PrintToString(h.texts());
  }

  // The effort a route does not offer is saved from a frame, by a job.
  app::testing::ChoiceWritesInJobs choice_writes;
  app::testing::HeadlessUi h;
  ui::Context ctx;
  vessarin::testing::TempDir workspace;
  AgentPanel panel;
  bool menu_open = false;
};

TEST_F(ToolbarFrames, RewindClosesTheMenuAndOpensTheDialog) {
  ASSERT_NO_FATAL_FAILURE(open_menu());
  EXPECT_FALSE(panel.windows.rewind_dialog_open);
  ASSERT_NO_FATAL_FAILURE(click_text("Rewind..."));
  // The flag is set by the click's own passes, but the dialog's text is read only after one more
  // frame.
  EXPECT_TRUE(panel.windows.rewind_dialog_open);
  h.frame([&](ui::Context& c) { pass(c); });
  EXPECT_TRUE(has_text(h.texts(), "Rewind - conversation and files")) << ::testing::PrintToString(h.texts());
  EXPECT_FALSE(has_text(h.texts(), "Remember...")) << "the menu stayed open";
}

TEST_F(ToolbarFrames, RememberAsksTheWindowForItsForm) {
  ASSERT_NO_FATAL_FAILURE(open_menu());
  ASSERT_NO_FATAL_FAILURE(click_text("Remember..."));
  // Nothing in `pass` takes commands out, so the request is still in the panel's list and can be
  // found. The test covers the asking; no form appears here.
  EXPECT_NE(panel.commands->find<app::cmd::OpenRememberForm>(), nullptr);
  EXPECT_FALSE(menu_open);
  EXPECT_FALSE(panel.windows.rewind_dialog_open);
}

TEST_F(ToolbarFrames, ReviewChangesAsksTheWindowForTheChangeReview) {
  ASSERT_NO_FATAL_FAILURE(open_menu());
  ASSERT_NO_FATAL_FAILURE(click_text("Review changes"));
  EXPECT_NE(panel.commands->find<app::cmd::ShowChangeReview>(), nullptr);
  EXPECT_FALSE(menu_open);
}

// Only the entries whose effect exists are offered, with no separator left
// hanging between them.
TEST_F(ToolbarFrames, AnEntryWhoseEffectIsMissingIsNotOffered) {
  ASSERT_NO_FATAL_FAILURE(open_menu());
  const auto texts = h.texts();
  for (const AddMenuEntry& e : add_menu_entries()) {
    // Compared in both directions: an entry with nothing to wait for must be drawn, and one that
    // waits for something must not be.
    EXPECT_EQ(has_text(texts, e.label), e.waits_for.empty()) << e.label;
  }
  EXPECT_TRUE(menu_open);
}

TEST_F(ToolbarFrames, TheRowShowsTheSandboxAndUsageChips) {
  panel.services.settings_mirror.sandbox_mode = settings::SandboxMode::Advisory;
  ChatChannel& chat = panel.visible();
  chat.usage.session_tokens = 2000;
  chat.usage.session_cache_read = 1500;
  h.frame([&](ui::Context& c) { pass(c); });
  auto shown = h.texts();
  EXPECT_TRUE(has_text(shown, "sandboxed (advisory)")) << ::testing::PrintToString(shown);
  EXPECT_TRUE(has_text(shown, "Session: 2k tok \u00b7 75% cached")) << ::testing::PrintToString(shown);
  panel.services.settings_mirror.sandbox_mode = settings::SandboxMode::Off;
  // The cached count stays at 1500, so the chip has to disappear on the total alone.
  chat.usage.session_tokens = 0;
  h.frame([&](ui::Context& c) { pass(c); });
  shown = h.texts();
  // The shorter needle is part of both sandbox texts, "sandboxed (advisory)" and "OS-sandboxed",
  // so neither may remain.
  EXPECT_FALSE(has_text(shown, "sandboxed")) << ::testing::PrintToString(shown);
  EXPECT_FALSE(has_text(shown, "Session:")) << ::testing::PrintToString(shown);
}

}  // namespace composer_toolbar_test
}  // namespace vessarin::agent_panel

namespace vessarin::agent_panel {
namespace composer_toolbar_test {

TEST_F(ToolbarFrames, OnTheGrokRouteTheUsageButtonOpensTheUsagePage) {
  std::vector<std::string> opened;
  // Replaces the opener with one that records the target, so the click is observed without a
  // browser being started.
  panel.markdown_cache.set_opener([&](std::string_view target) { opened.emplace_back(target); });
  panel.services.selected_account.reset();
  panel.services.provider_family = settings::ActiveProvider::Grok;
  h.frame([&](ui::Context& c) { pass(c); });
  const std::optional<ImVec2> at = text_centre("\uE628");
  ASSERT_TRUE(at) << ::testing::PrintToString(h.texts());
  h.click(at->x, at->y, [&](ui::Context& c) { pass(c); });
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], kGrokUsageUrl);
  // The setting names another page.
  panel.services.settings_mirror.grok_usage_url = "https://usage.example/x";
  h.frame([&](ui::Context& c) { pass(c); });
  // Reuses the position found earlier: only the target has changed, not the row's layout. The size
  // of 2 below confirms that the button was hit again.
  h.click(at->x, at->y, [&](ui::Context& c) { pass(c); });
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], "https://usage.example/x");

  // Another route shows no usage button.
  panel.services.provider_family = settings::ActiveProvider::Codex;
  h.frame([&](ui::Context& c) { pass(c); });
  EXPECT_FALSE(text_centre("\uE628"));
}

TEST_F(ToolbarFrames, ALongModelAndCountsAtTheirMaximumStayInTheRow) {
  ChatChannel& chat = panel.visible();
  // Without this flag there is no live model chip, and the long label would never reach the row.
  chat.run.running = true;
  chat.report.run_model_label = std::string(1000, 'q');
  chat.usage.session_tokens = std::numeric_limits<std::uint32_t>::max();
  chat.usage.session_cache_read = std::numeric_limits<std::uint32_t>::max();
  agent::TokenUsage u;
  // The three counts add up to three times the 32-bit maximum against a window of one, which gives
  // the context part of the usage chip a very long text.
  u.prompt_tokens = u.cache_read_tokens = u.cache_creation_tokens = std::numeric_limits<std::uint32_t>::max();
  chat.report.last_usage = agent::ev::Usage{u};
  chat.report.context_window = {true, std::numeric_limits<std::uint32_t>::max()};
  h.frame([&](ui::Context& c) { pass(c); });
  h.frame([&](ui::Context& c) { pass(c); });
  for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
    // Nothing of the row is drawn past the box's right edge (20 + 860).
    EXPECT_LE(t.rect.x1, 880.5f) << t.text;
  }
  // The label is cut to at most 22 characters, so 23 in a row would mean the cut was skipped.
  // Asking for only 10 leaves the row free to shorten it further.
  EXPECT_TRUE(has_text(h.texts(), std::string(10, 'q'))) << ::testing::PrintToString(h.texts());
  EXPECT_FALSE(has_text(h.texts(), std::string(23, 'q')));
}

}  // namespace composer_toolbar_test
}  // namespace vessarin::agent_panel
