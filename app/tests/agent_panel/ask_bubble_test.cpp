// The ask bubble: what its content sends for ticks and typed text, how an
// outcome reaches the waiting run's approval slot and the transcript, which
// answer approves the run's first edit, and the bubble in headless frames of
// the panel's pass (a click on a choice answers, Dismiss sends the fixed
// text, odd questions do not break the frame).
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/parts/ask_bubble.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_panel_pass.hpp"
#include "codec/codec_palette.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::agent_panel {
namespace {

using app::testing::HeadlessUi;

PendingQuestion ask_question(std::vector<std::string> options, bool multi = false,
                         std::optional<std::size_t> recommended = std::nullopt) {
  return make_pending_question("ask-1", "Which one?", std::move(options), multi, recommended);
}

TEST(AskContent, AnswerListAndCaptions) {
  PendingQuestion q = ask_question({"a", "b", "c", "d"}, true, 2);
  EXPECT_TRUE(ask_answer_list(q).empty());
  q.answer = "   ";
  EXPECT_TRUE(ask_answer_list(q).empty());  // blank text is no answer
  q.selected[1] = true;
  q.selected[3] = true;
  q.answer = "  my words  ";
  EXPECT_EQ(ask_answer_list(q), (std::vector<std::string>{"b", "d", "my words"}));
  EXPECT_EQ(ask_option_caption(q, 2), "c  (recommended)");
  EXPECT_EQ(ask_option_caption(q, 1), "b");
  PendingQuestion out_of_range = ask_question({"a", "b"}, false, 7);
  EXPECT_EQ(ask_option_caption(out_of_range, 0), "a");
  EXPECT_EQ(ask_option_caption(out_of_range, 1), "b");
}

TEST(AskOutcome, AnswerDismissalAndEmptyQuestion) {
  ChatChannel chat;
  chat.run.pending_question = ask_question({"Deny", "Allow once"});
  apply_ask_outcome(chat, std::nullopt, false);  // nothing reported: nothing happens
  EXPECT_TRUE(chat.run.pending_question.has_value());
  apply_ask_outcome(chat, std::string("Allow once"), false);
  EXPECT_EQ(chat.approval_slot->take(), "Allow once");
  ASSERT_EQ(chat.transcript.entries.size(), 1u);
  EXPECT_EQ(chat.transcript.entries[0].role, sessions::EntryRole::Note);
  EXPECT_EQ(chat.transcript.entries[0].text, "Asked: Which one?\nYou answered: Allow once");
  EXPECT_FALSE(chat.run.pending_question.has_value());
  EXPECT_FALSE(chat.run.edits_approved);

  chat.run.pending_question = ask_question({"x"});
  apply_ask_outcome(chat, std::nullopt, true);
  EXPECT_EQ(chat.approval_slot->take(), std::string(kDismissedAnswer));
  EXPECT_EQ(chat.transcript.entries.back().text, "Asked: Which one?\n(dismissed without answering)");

  chat.run.pending_question = make_pending_question("ask-2", "", {"x"}, false, std::nullopt);
  apply_ask_outcome(chat, std::string("x"), false);
  EXPECT_FALSE(chat.run.pending_question.has_value());
  EXPECT_FALSE(chat.approval_slot->has_value());
  EXPECT_EQ(chat.transcript.entries.size(), 2u);

  // An answer after the run ended: the slot keeps it for nobody, the chat is fine.
  chat.approval_slot = nullptr;
  chat.run.pending_question = ask_question({"x"});
  apply_ask_outcome(chat, std::string("x"), false);
  EXPECT_FALSE(chat.run.pending_question.has_value());
  EXPECT_EQ(chat.transcript.entries.size(), 3u);
}

TEST(AskOutcome, OnlyTheRunsFirstEditCardApprovesEdits) {
  const std::vector<std::string> card{"Reject", "Apply edit", "Always allow edits this run"};
  const std::string text = "This is the first file edit of the run. Apply it?\n\nEdit a.rs";
  struct Case {
    std::string id;
    std::string question;
    std::vector<std::string> options;
    std::string answer;
    bool approves;
  };
  const Case cases[] = {
      {"review-call_1", text, card, "Apply edit", true},
      {"review-call_1", text, card, "Always allow edits this run", true},
      {"review-call_1", text, card, "Reject", false},
      {"review-call_1", text, card, "Apply edit; Reject", false},
      {"call_1", text, card, "Apply edit", false},                              // a model's own AskUser
      {"review-call_1", "Apply this edit?", {"Reject", "Apply edit"}, "Apply edit", false},  // not the first edit
      {"call_9", "Pick one", {"Apply edit now"}, "Apply edit now", false},
  };
  for (const Case& c : cases) {
    ChatChannel chat;
    chat.run.pending_question = make_pending_question(c.id, c.question, c.options, false, std::nullopt);
    apply_ask_outcome(chat, c.answer, false);
    EXPECT_EQ(chat.run.edits_approved, c.approves) << c.id << " / " << c.answer;
  }
}

TEST(CodecPalette, LerpColorClampsAndKeepsAlphaOpaque) {
  const ui::Color32 a = ui::Color32::rgba(0, 100, 200, 10);
  const ui::Color32 b = ui::Color32::rgba(255, 0, 100, 20);
  EXPECT_EQ(codec::codec_lerp_color(a, b, -1), ui::Color32::rgb(0, 100, 200));
  EXPECT_EQ(codec::codec_lerp_color(a, b, 2), ui::Color32::rgb(255, 0, 100));
  EXPECT_EQ(codec::codec_lerp_color(a, b, 0.5f), ui::Color32::rgb(128, 50, 150));
  EXPECT_FLOAT_EQ(ask_bubble_width(100), 264);
  EXPECT_FLOAT_EQ(ask_bubble_width(400), 384);
  EXPECT_FLOAT_EQ(ask_bubble_width(900), 480);
}

// Where the last frame drew each run of text (its first glyph's top-left).
std::map<std::string, ImVec2> ask_text_positions() {
  std::map<std::string, ImVec2> out;
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return out;
  std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
  std::map<const ImFontGlyph*, float> space_of;
  for (int f = ImGui::GetIO().Fonts->Fonts.Size - 1; f >= 0; --f) {
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[f];
    const ImFontGlyph* sp = font->FindGlyphNoFallback(' ');
    for (const auto& g : font->Glyphs) {
      if (!g.Visible) continue;
      glyphs[{g.U0, g.V0}] = &g;
      space_of[&g] = sp ? sp->AdvanceX : font->FontSize / 2;
    }
  }
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* dl = data->CmdLists[l];
    std::string run;
    ImVec2 start{0, 0};
    float run_y = NAN, next_pen = NAN;
    auto flush = [&] {
      if (!run.empty() && !out.count(run)) out[run] = start;
      run.clear();
    };
    for (int i = 0; i + 5 < dl->IdxBuffer.Size; ++i) {
      const ImDrawIdx a = dl->IdxBuffer[i];
      if (dl->IdxBuffer[i + 1] != a + 1 || dl->IdxBuffer[i + 2] != a + 2) continue;
      const ImDrawVert& v0 = dl->VtxBuffer[a];
      auto g = glyphs.find({v0.uv.x, v0.uv.y});
      if (g == glyphs.end()) continue;
      const float pen = v0.pos.x - g->second->X0;
      const float y = v0.pos.y - g->second->Y0;
      const float gap = pen - next_pen;
      const float space = space_of[g->second];
      if (std::isnan(run_y) || std::fabs(y - run_y) > 0.5f || gap < -0.5f || gap > space * 4.5f) {
        flush();
        start = ImVec2(v0.pos.x, v0.pos.y);
      } else {
        for (int n = static_cast<int>(std::lround(gap / space)); n > 0; --n) run.push_back(' ');
      }
      text::append_utf8(run, static_cast<char32_t>(g->second->Codepoint));
      run_y = y;
      next_pen = pen + g->second->AdvanceX;
      i += 5;
    }
    flush();
  }
  return out;
}

void ask_pass(ui::Context& ctx, AgentPanel& panel, const AgentPanel::PassInputs& in) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(500, 700));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("agent_host", nullptr, ImGuiWindowFlags_NoDecoration);
  ImGui::PopStyleVar();
  (void)panel.ui(ctx, in);
  ImGui::End();
}

std::optional<ImVec2> ask_find_text(std::string_view needle) {
  for (const auto& [text, pos] : ask_text_positions()) {
    const std::size_t at = text.find(needle);
    if (at == std::string::npos) continue;
    // A needle inside a run: its place measured in the run's own font.
    const float before = at == 0 ? 0 : ImGui::CalcTextSize(text.substr(0, at).c_str()).x;
    return ImVec2(pos.x + before + 4, pos.y + 4);
  }
  return std::nullopt;
}

TEST(AskBubblePass, ClickingAChoiceAnswersTheRun) {
  HeadlessUi h(500, 700, app::testing::vessarin_fonts());
  AgentPanel panel = AgentPanel::create(h.ctx());
  testing::TempDir dir("ask-pass");
  AgentPanel::PassInputs in;
  in.workspace = dir.path();
  panel.visible().run.pending_question = make_pending_question(
      "approve-call_1", "Approve this command? It deletes files.\n\n$ rm -rf build",
      {"Deny", "Allow once", "Always allow `rm` in this workspace"}, false, std::nullopt);
  const auto pass = [&](ui::Context& ctx) { ask_pass(ctx, panel, in); };
  for (int i = 0; i < 30; ++i) h.frame(pass);  // fully open
  EXPECT_TRUE(ask_find_text("The agent has a question").has_value());
  EXPECT_TRUE(ask_find_text("Always allow `rm` in this workspace").has_value());
  const auto allow = ask_find_text("Allow once");
  ASSERT_TRUE(allow.has_value());
  h.click(allow->x, allow->y, pass);
  EXPECT_EQ(panel.visible().approval_slot->take(), "Allow once");
  EXPECT_FALSE(panel.visible().run.pending_question.has_value());
  ASSERT_FALSE(panel.visible().transcript.entries.empty());
  EXPECT_EQ(panel.visible().transcript.entries.back().text,
            "Asked: Approve this command? It deletes files.\n\n$ rm -rf build\nYou answered: Allow once");
  h.frame(pass);
  EXPECT_FALSE(ask_find_text("The agent has a question").has_value());
}

TEST(AskBubblePass, DismissSendsTheFixedText) {
  HeadlessUi h(500, 700, app::testing::vessarin_fonts());
  AgentPanel panel = AgentPanel::create(h.ctx());
  AgentPanel::PassInputs in;
  panel.visible().run.pending_question = make_pending_question("call_7", "Which colour?", {}, false, std::nullopt);
  const auto pass = [&](ui::Context& ctx) { ask_pass(ctx, panel, in); };
  for (int i = 0; i < 30; ++i) h.frame(pass);
  // No options: no "Or type your own answer:" line.
  EXPECT_FALSE(ask_find_text("Or type your own answer").has_value());
  const auto dismiss = ask_find_text("Dismiss");

  ASSERT_TRUE(dismiss.has_value());
  h.click(dismiss->x, dismiss->y, pass);
  EXPECT_EQ(panel.visible().approval_slot->take(), std::string(kDismissedAnswer));
  EXPECT_EQ(panel.visible().transcript.entries.back().text, "Asked: Which colour?\n(dismissed without answering)");
}

TEST(AskBubblePass, WithEffectsSuppressedTheBubbleStillSettlesByItsOffset) {
  HeadlessUi h(500, 700, app::testing::vessarin_fonts());
  AgentPanel panel = AgentPanel::create(h.ctx());
  panel.visible().run.pending_question = make_pending_question("q2", "Which colour?", {"red"}, false, std::nullopt);
  const ui::Rect panel_rect{0, 0, 500, 700};
  const auto pass = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 700));
    ImGui::Begin("agent_host", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_ask_bubble(ctx, panel.visible(), panel.windows.ask_bubble_t, panel.codec_side, panel_rect, true);
    ImGui::End();
  };
  // The anchor's bottom is 96 points down; the bubble sits 14 below it and
  // starts 4 points lower while it fades in.
  h.frame(pass);
  ImGuiWindow* bubble = ImGui::FindWindowByName("ask_user_bubble_overlay");
  ASSERT_NE(bubble, nullptr);
  EXPECT_GE(bubble->Pos.y, 113.0f);  // the toolkit floors window positions
  for (int i = 0; i < 120; ++i) h.frame(pass);
  EXPECT_FLOAT_EQ(bubble->Pos.y, 110.0f);
}

TEST(AskBubblePass, OddQuestionsKeepTheFrameWhole) {
  HeadlessUi h(500, 700, app::testing::vessarin_fonts());
  AgentPanel panel = AgentPanel::create(h.ctx());
  AgentPanel::PassInputs in;
  const auto pass = [&](ui::Context& ctx) { ask_pass(ctx, panel, in); };
  // A question without text is only cleared.
  panel.visible().run.pending_question = make_pending_question("q0", "", {"a"}, false, std::nullopt);
  h.frame(pass);
  EXPECT_FALSE(panel.visible().run.pending_question.has_value());
  EXPECT_TRUE(panel.visible().transcript.entries.empty());
  // 200 options and a 100 KB question: drawn in the bounded scroll area.
  std::vector<std::string> many;
  for (int i = 0; i < 200; ++i) many.push_back("option " + std::to_string(i));
  panel.visible().run.pending_question =
      make_pending_question("q1", std::string(100 * 1024, 'q'), many, true, 500);
  for (int i = 0; i < 5; ++i) h.frame(pass);
  EXPECT_TRUE(panel.visible().run.pending_question.has_value());
  EXPECT_TRUE(ask_find_text("Send answer").has_value());
  ImGuiWindow* bubble = ImGui::FindWindowByName("ask_user_bubble_overlay");
  ASSERT_NE(bubble, nullptr);
  EXPECT_LE(bubble->Size.y, 700.0f);
}

}  // namespace
}  // namespace vessarin::agent_panel
