/*
 * Picks and draws the card for one tool result, peeling off wrappers first.
 * `draw_tool_result_card` handles an untrusted fence, then a mission footnote, and calls itself on
 * the text inside, so the card is chosen from the bare content. `choose_tool_card` then maps the
 * tool's table entry, and for some kinds the text, to a card kind and a child id word, and the
 * switch passes both to the matching card. Results without a kind go to the fallback, which looks
 * at the text alone. State kept between frames, such as the delegate report's height, hangs on ids
 * derived from `card_id`, so callers need to pass the same id each frame.
 */
#include "tool_cards/result_card.hpp"

#include <imgui.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "chat_text/text_helpers.hpp"
#include "markdown/show_markdown.hpp"
#include "tool_cards/brief_card.hpp"
#include "tool_cards/card_frame.hpp"
#include "tool_cards/code_search_card.hpp"
#include "tool_cards/compact_card.hpp"
#include "tool_cards/diff_card.hpp"
#include "tool_cards/document_card.hpp"
#include "tool_cards/file_list_card.hpp"
#include "tool_cards/json_card.hpp"
#include "tool_cards/key_value_card.hpp"
#include "tool_cards/mission_claim_card.hpp"
#include "tool_cards/patch_card.hpp"
#include "tool_cards/plain_result.hpp"
#include "tool_cards/read_card.hpp"
#include "tool_cards/repo_map_card.hpp"
#include "tool_cards/search_output.hpp"
#include "tool_cards/shell_card.hpp"
#include "tool_cards/tools_unlocked_card.hpp"
#include "tool_cards/verification_card.hpp"
#include "tool_cards/web_cards.hpp"
#include "tools/base/redaction.hpp"
#include "tools/base/tool_table.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/widgets.hpp"

namespace vessarin::tool_cards {

namespace {

// The two newlines are part of the mark, so "[mission] " in the middle of a line or right at the
// start of a result doesn't split it.
constexpr std::string_view kMissionMark = "\n\n[mission] ";

std::string_view dispatch_trim_end(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r' ||
                        s.back() == '\f' || s.back() == '\v'))
    s.remove_suffix(1);
  return s;
}

std::string_view dispatch_trim_start(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r' ||
                        s.front() == '\f' || s.front() == '\v'))
    s.remove_prefix(1);
  return s;
}

// Only a JSON object or array gets the JSON card; a bare value such as 42 goes on to the length
// test. The order of tests has to match `fallback_card`, which reports the same choice without
// drawing.
void draw_card_fallback(ui::Context& ctx, std::string_view tool_name, std::string_view text) {
  if (auto value = parse_card_json(text); value && (value->is_object() || value->is_array())) {
    draw_json_result_card(ctx, tool_name, *value);
  } else if (is_short_result(text)) {
    draw_compact_result_card(ctx, tool_name, text);
  } else {
    draw_plain_result_body(ctx, text);
  }
}

// The report keeps the height its content had last frame, up to 240 points.
void draw_delegate_report(ui::Context& ctx, ui::WidgetId card_id, std::string_view text,
                          markdown::MarkdownRenderCache& cache, const view_model::PathIndex* path_index,
                          std::uint64_t index_generation) {
  const ui::Visuals& v = ctx.visuals();
  const ui::WidgetId scroll_id = ui::with_word(card_id, "scroll");
  const ui::WidgetId height_id = ui::with_word(scroll_id, "height");
  // The content's height is known only after it is laid out, so this frame uses the stored one. A
  // report 90 points tall is drawn at 240 first, stores 90 and asks for a repaint, and the next
  // frame fits it.
  const float last = ctx.memory().get_or_insert(height_id, kDelegateReportHeight);
  CardFrameStyle style;
  style.stroke = ui::scale_color(v.noninteractive.bg_stroke.color, 0.6f);
  style.fill = ui::scale_color(v.extreme_bg, 0.5f);
  style.radius = 4;
  card_frame(style, [&](float) {
    ui::ScrollAreaOptions o;
    o.height = std::clamp(last, 1.0f, kDelegateReportHeight);
    const ui::ScrollResponse r = ui::scroll_area(ctx, "delegate_" + std::to_string(scroll_id), o, [&] {
      markdown::show_delegate_report(ctx, cache, text, card_id, path_index, index_generation);
    });
    // Clamping before the comparison matters: a 500-point report wants 240, equals the stored
    // value and simply scrolls, without asking for a repaint.
    const float want = std::clamp(r.content_height, 1.0f, kDelegateReportHeight);
    // The half-point tolerance keeps tiny layout differences from causing repaint after repaint.
    if (std::fabs(want - last) > 0.5f) {
      ctx.memory().insert(height_id, want);
      ctx.request_repaint("delegate report height");
    }
  });
}

void draw_untrusted_notice(ui::Context& ctx, std::string_view notice) {
  const ui::Visuals& v = ctx.visuals();
  ui::Frame frame;
  frame.margins(ui::Margin{7, 7, 5, 5})
      .filled(paint_colour(ui::scale_color(kCardAmber, v.dark ? 0.14f : 0.09f)))
      .stroked(ui::Stroke{1, paint_colour(ui::scale_color(kCardAmber, 0.55f))})
      .rounded(4)
      .fixed_width(card_width());
  frame.show([&] { draw_icon_note(ctx, ui::code_point(ui::Icon::ShieldWarning), notice, kCardAmber); });
}

}  // namespace

bool multi_edit_reads_as_diff(std::string_view text) {
  const std::vector<std::string_view> lines = card_lines(text);
  // This return also protects the search below, which starts at `begin() + 1`.
  if (lines.empty()) return false;
  const std::string_view first = lines.front();
  if (!first.starts_with("Edited ") && !first.starts_with("Wrote ") && !first.starts_with("MultiEdit: applied")) {
    return false;
  }
  // The space after the sign is required, so "+x" or a "---" rule doesn't count as a diff line.
  return std::any_of(lines.begin() + 1, lines.end(), [](std::string_view l) {
    return l.size() >= 2 && (l.starts_with("+ ") || l.starts_with("- "));
  });
}

CardChoice choose_tool_card(std::string_view tool, std::string_view text) {
  using tools::ResultCard;
  const tools::ToolDescriptor* called = tools::find_tool(tool);
  // A tool name the table doesn't know is treated as `Plain`, so it ends in the fallback card. It
  // also means `called` is non-null in the cases below that read `called->card`.
  switch (called == nullptr ? ResultCard::Plain : called->card) {
    case ResultCard::Plain: return {};
    case ResultCard::Diff: return {ResultCard::Diff, "diff"};
    case ResultCard::Patch: return {ResultCard::Patch, "edit"};
    case ResultCard::DiffOrPatch:
      return multi_edit_reads_as_diff(text) ? CardChoice{ResultCard::Diff, "diff"}
                                            : CardChoice{ResultCard::Patch, "edit"};
    case ResultCard::Shell: return {ResultCard::Shell, "bash"};
    case ResultCard::Read: return {ResultCard::Read, "read"};
    case ResultCard::Verify: return {ResultCard::Verify, "verify"};
    case ResultCard::DelegateReport: return {ResultCard::DelegateReport, "scroll"};
    case ResultCard::MarkdownDocument: return {ResultCard::MarkdownDocument, "md"};
    case ResultCard::MissionClaim:
      // A short answer, such as a one-line refusal, has too little for the claim card and goes to
      // the fallback instead.
      return is_short_result(text) ? CardChoice{} : CardChoice{ResultCard::MissionClaim, "claim"};
    case ResultCard::MissionResume:
      return is_short_result(text) ? CardChoice{} : CardChoice{ResultCard::MissionResume, "resume"};
    case ResultCard::Grep:
    case ResultCard::FileList:
    case ResultCard::CodeSearch:
    case ResultCard::ChangeImpact:
    case ResultCard::EditorJson:
    case ResultCard::KeyValue:
    case ResultCard::WebFetch:
    case ResultCard::WebSearch:
    case ResultCard::ToolLoading:
    case ResultCard::PreparationBrief: return {called->card, ""};
  }
  return {};
}

std::optional<DocumentCardInputs> document_card_inputs(std::string_view tool, std::string_view text) {
  if (tool == "SkillRead") {
    const std::string_view body = dispatch_trim_start(text);
    // Without a newline `find` gives `npos`, and the `min` turns that into the whole body.
    const std::string_view first = body.substr(0, std::min(body.find('\n'), body.size()));
    // Only a first-level heading names the card: "# Deploy guide" gives "Deploy guide", while "##
    // Steps" or an empty heading leaves the tool's name as the title.
    if (first.starts_with("# ")) {
      std::string_view t = first;
      while (t.starts_with('#')) t.remove_prefix(1);
      t = trim_card_text(t);
      if (!t.empty()) return DocumentCardInputs{std::string(t), ui::code_point(ui::Icon::BookOpen)};
    }
    return DocumentCardInputs{std::string(tool), ui::code_point(ui::Icon::BookOpen)};
  }
  if (tool == "DescribeApp") return DocumentCardInputs{"Vessarin capabilities", ui::code_point(ui::Icon::Question)};
  if (tool == "MissionScan") return DocumentCardInputs{"Mission board", ui::code_point(ui::Icon::FlagBanner)};
  if (tool == "MemoryReviewCandidates")
    return DocumentCardInputs{"Memory maintenance", ui::code_point(ui::Icon::Brain)};
  if (tool == "CampaignPlan" || tool == "CampaignDraft")
    return DocumentCardInputs{std::string(tool), ui::code_point(ui::Icon::FileText)};
  // For any other tool the caller draws the fallback card, so a tool newly given the
  // `MarkdownDocument` kind needs an entry here to get the document card.
  return std::nullopt;
}

std::string_view mission_claim_card_text(std::string_view text) {
  // "Claimed." is 8 characters long; the count and the literal have to change together.
  std::string_view t = text;
  while (t.starts_with("Claimed.")) t.remove_prefix(8);
  return trim_card_text(t);
}

std::optional<MissionFootnote> split_mission_footnote(std::string_view text) {
  const std::size_t at = text.find(kMissionMark);
  if (at == std::string_view::npos) return std::nullopt;
  // `at + 2` skips the two newlines but keeps the tag: "Done.\n\n[mission] 2 left" splits at 5
  // into "Done." and "[mission] 2 left". Both parts are slices of `text`.
  return MissionFootnote{dispatch_trim_end(text.substr(0, at)), trim_card_text(text.substr(at + 2))};
}

FallbackCard fallback_card(std::string_view text) {
  if (auto value = parse_card_json(text); value && (value->is_object() || value->is_array())) return FallbackCard::Json;
  return is_short_result(text) ? FallbackCard::Compact : FallbackCard::Plain;
}

void draw_tool_result_card(ui::Context& ctx, ui::WidgetId card_id, std::string_view tool_name,
                           std::string_view result_text, markdown::MarkdownRenderCache& render_cache,
                           const view_model::PathIndex* path_index, CardSlots& slots,
                           std::uint64_t index_generation) {
  // The fence is read before anything else, so a footnote inside it is split by the inner call and
  // stays beneath the notice. The "inner" word gives the nested card an id of its own.
  if (const auto fence = tools::read_untrusted_fence(result_text)) {
    draw_untrusted_notice(ctx, fence->notice);
    ImGui::Dummy(ImVec2(0, 4));
    draw_tool_result_card(ctx, ui::with_word(card_id, "inner"), tool_name, fence->inner, render_cache, path_index,
                          slots, index_generation);
    // Text after the fence's last end line reached the model too, so it is
    // shown, as plain text, never hidden.
    if (!fence->trailing.empty()) {
      ImGui::Dummy(ImVec2(0, 4));
      draw_plain_result_body(ctx, fence->trailing);
    }
    return;
  }
  // Splitting comes before the choice because the footnote would otherwise count towards the text
  // tests: a JSON object with a footnote after it no longer parses as JSON.
  if (const auto split = split_mission_footnote(result_text)) {
    draw_tool_result_card(ctx, ui::with_word(card_id, "body"), tool_name, split->body, render_cache, path_index,
                          slots, index_generation);
    ImGui::Dummy(ImVec2(0, 3));
    italic_small_label(
        chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(split->footnote, kMissionFootnoteChars)),
        ctx.visuals().weak_text_color(), CardFit::Wrap);
    return;
  }
  const CardChoice choice = choose_tool_card(tool_name, result_text);
  // Cards that keep state per id get a child id, such as "diff" or "bash"; an empty word leaves
  // the card id itself.
  const ui::WidgetId child = choice.child.empty() ? card_id : ui::with_word(card_id, choice.child);
  // Opened only after the two wrapper branches, so a nested card gets the scope of its own derived
  // id. Cards called without an id, such as Grep's, depend on this scope.
  ui::IdScope scope(card_id);
  if (!choice.kind) {
    draw_card_fallback(ctx, tool_name, result_text);
    return;
  }
  switch (*choice.kind) {
    case tools::ResultCard::Diff:
      draw_diff_card(ctx, child, result_text);
      return;
    case tools::ResultCard::Shell:
      draw_shell_output_card(ctx, child, result_text);
      return;
    case tools::ResultCard::Patch:
      draw_patch_card(ctx, child, tool_name, result_text);
      return;
    case tools::ResultCard::Read:
      draw_read_card(ctx, child, tool_name, result_text, slots);
      return;
    case tools::ResultCard::Grep:
      draw_grep_card(ctx, result_text, slots);
      return;
    case tools::ResultCard::FileList:
      // The name is fixed to "Glob" here, whatever `tool_name` holds.
      draw_file_list_card(ctx, "Glob", result_text, slots);
      return;
    case tools::ResultCard::CodeSearch:
      draw_code_search_card(ctx, tool_name, result_text, slots);
      return;
    case tools::ResultCard::ChangeImpact:
      draw_repo_map_card(ctx, tool_name, result_text, slots);
      return;
    case tools::ResultCard::EditorJson:
      // Unlike the fallback, this accepts any JSON value, and text that doesn't parse goes
      // straight to the plain body, even when short.
      if (auto value = parse_card_json(result_text)) {
        draw_json_result_card(ctx, tool_name, *value);
      } else {
        draw_plain_result_body(ctx, result_text);
      }
      return;
    case tools::ResultCard::DelegateReport:
      // Takes `card_id` rather than `child`, since the function derives the "scroll" id itself and
      // also needs the card id for the markdown.
      draw_delegate_report(ctx, card_id, result_text, render_cache, path_index, index_generation);
      return;
    case tools::ResultCard::KeyValue:
      draw_key_value_card(ctx, result_text);
      return;
    case tools::ResultCard::Verify:
      draw_verification_card(ctx, child, result_text);
      return;
    case tools::ResultCard::WebFetch:
    case tools::ResultCard::WebSearch: {
      // Addresses open only through the panel's opener, which starts the
      // browser for web and mail addresses alone.
      const UrlOpener open = [&render_cache](std::string_view url) { render_cache.open_external(url); };
      if (choice.kind == tools::ResultCard::WebFetch) {
        draw_web_fetch_card(ctx, card_id, result_text, open);
      } else {
        draw_web_search_card(ctx, card_id, result_text, open);
      }
      return;
    }
    case tools::ResultCard::ToolLoading:
      draw_tools_unlocked_card(ctx, result_text);
      return;
    case tools::ResultCard::PreparationBrief:
      draw_brief_card(ctx, result_text);
      return;
    case tools::ResultCard::MarkdownDocument:
      if (const auto inputs = document_card_inputs(tool_name, result_text)) {
        // Both ids are passed: `child` carries the "md" word, `card_id` is the plain one.
        draw_document_card(ctx, child, card_id, inputs->icon, inputs->title, result_text, render_cache, path_index,
                           index_generation);
      } else {
        draw_card_fallback(ctx, tool_name, result_text);
      }
      return;
    case tools::ResultCard::MissionClaim:
      draw_mission_claim_card(ctx, child, mission_claim_card_text(result_text));
      return;
    case tools::ResultCard::MissionResume:
      // Shares the claim card but passes the text unchanged, as the "Claimed." prefix is stripped
      // for claims alone.
      draw_mission_claim_card(ctx, child, result_text);
      return;
    // `Plain` and `DiffOrPatch` have no case above because `choose_tool_card` resolves them to no
    // kind, or to `Diff` or `Patch`. A kind added to the table needs a case in both switches, or
    // it is drawn by the fallback.
    default:
      draw_card_fallback(ctx, tool_name, result_text);
      return;
  }
}

}  // namespace vessarin::tool_cards
