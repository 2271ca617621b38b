/*
 * Lays out the row under the prompt field from left to right, carrying one running x from piece to
 * piece and stopping at a limit kept clear for the action row on the right. The decisions are made
 * by functions that do not draw: they turn the chat's counters and settings into optional chips,
 * labels and a meter, and an empty optional means that piece takes no room. Menu picks are
 * recorded as flags in the frame's requests, while the usage page is opened at once through the
 * host's link opener. The cursor's position on entry is the row's top left corner, and the action
 * row is drawn last, after the clipping is lifted.
 */
#include "composer/composer_toolbar.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "composer/accent_glow.hpp"
#include "composer/action_row.hpp"
#include "composer/composer_host.hpp"
#include "composer/run_settings_footer.hpp"
#include "chat_text/formats.hpp"
#include "chat_text/run_footer.hpp"
#include "chat_text/text_helpers.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::agent_panel {

namespace {

// Also used to place the menu: the positions above and below the button are worked out from this
// size.
constexpr float kAddButton = 32;
constexpr float kMenuBodySize = 14;
constexpr float kToolbarGap = 6;
constexpr float kMeterWidth = 56;
constexpr float kMeterHeight = 6;
constexpr float kSmallLabel = 12;
constexpr ui::Color32 kMeterRed = ui::Color32::rgb(208, 87, 87);
constexpr ui::Color32 kMeterAmber = ui::Color32::rgb(216, 162, 0);
constexpr ui::Color32 kMeterGreen = ui::Color32::rgb(76, 194, 106);
// Opening and drawing the popup must use the same id under the same window, or the menu never
// appears.
constexpr const char* kAddMenuPopup = "composer_add_menu";

// The order matters: the first three entries form the group above the separator, and the first six
// are measured for the menu's width. Each entry points to the request flag it raises, and an empty
// last field means it is shown.
constexpr std::array<AddMenuEntry, 7> kAddMenuEntries{{
    {ui::code_point(ui::Icon::FilePlus), "Attach image", "Attach one or more image files",
     &AddMenuRequests::attach_image, ""},
    {ui::code_point(ui::Icon::FileText), "Attach file", "Attach a text/document file as context",
     &AddMenuRequests::attach_file, ""},
    {ui::code_point(ui::Icon::File), "Paste screenshot",
     "Paste an image from the clipboard\n(e.g. a screenshot copied to the clipboard).",
     &AddMenuRequests::paste_screenshot, ""},
    {ui::code_point(ui::Icon::Brain), "Remember...", "Save a durable project memory", &AddMenuRequests::remember, ""},
    {ui::code_point(ui::Icon::GitBranch), "Review changes", "Open the read-only Change Review panel for this workspace",
     &AddMenuRequests::review_changes, ""},
    {ui::code_point(ui::Icon::ArrowsClockwise), "Rewind...", "Undo an agent file change from a checkpoint",
     &AddMenuRequests::rewind, ""},
    {ui::code_point(ui::Icon::Compass), "Plan a campaign...",
     "Describe a goal; the agent drafts a multi-mission campaign and the swarm runs it to completion",
     &AddMenuRequests::plan_campaign, ""},
}};

// round(part ÷ whole × 100); 0 without a whole.
std::uint64_t tb_round_percent(double part, double whole) {
  // Written as a negation so that NaN returns 0 as well as zero and negative wholes. The result is
  // not capped: 150 of 100 gives 150.
  if (!(whole > 0)) return 0;
  return static_cast<std::uint64_t>(std::llround(part / whole * 100.0));
}

// A label of the row vertically centred at x; its hover text; the x after it.
float tb_label(float x, float row_y, float row_height, const std::string& text, ui::Color32 colour,
               const std::string& hover) {
  // Laid out rather than drawn with the label font alone: the small size has
  // no icons merged into it, and a chip's glyph (the sandbox shield) would
  // come out as the replacement character.
  const ui::Galley galley = ui::layout_text(text, {kSmallLabel, ui::FontFamily::proportional(), colour});
  const ImVec2 ts = galley.size;
  const ImVec2 at(x, row_y + (row_height - ts.y) / 2);
  // Painting through the draw list creates no item, so the Dummy of the same size below gives the
  // hover test something to refer to.
  ui::paint_galley(ImGui::GetWindowDrawList(), at, galley);
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ts);
  // The text goes through "%s" because hover texts contain percent signs, which would otherwise be
  // read as format directives.
  if (!hover.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover.c_str());
  return x + ts.x + kToolbarGap;
}

// The round button is drawn with an empty label, and the plus is painted over it as two crossing
// strokes of 12 pixels, centred in the button. Returns true in the frame of the click.
bool tb_add_button(ui::Context& ctx, ui::Color32 accent, float x, float row_y, float row_height) {
  const ui::Visuals& v = ctx.visuals();
  const float y = row_y + (row_height - kAddButton) / 2;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  const bool clicked = composer_round_button(ctx, {.id = "composer_add",
                                                   .size = kAddButton,
                                                   .fill = ui::scale_color(v.faint_bg, 0.45f),
                                                   .stroke = ui::scale_color(accent, 0.75f),
                                                   .label = {},
                                                   .hover = "Attach, paste, remember, review changes, rewind, or plan",
                                                   .glow_id = "add-hover",
                                                   .glow_colour = accent});
  const ImVec2 c(x + kAddButton / 2, y + kAddButton / 2);
  const ui::Painter p = ui::Painter::window();
  const ui::Stroke plus{2.6f, accent};
  p.line(ImVec2(c.x - 6, c.y), ImVec2(c.x + 6, c.y), plus);
  p.line(ImVec2(c.x, c.y - 6), ImVec2(c.x, c.y + 6), plus);
  return clicked;
}

// The position is taken by value and the following x is written through next_x, so the caller may
// pass the same variable for both. next_x is written whether or not the button was clicked.
bool tb_grok_usage_button(ui::Context& ctx, ui::Color32 accent, float x, float row_y, float row_height,
                          float& next_x) {
  const ui::Visuals& v = ctx.visuals();
  const std::string label = ui::icon_text(ui::Icon::Gauge);
  const ImVec2 ts = ImGui::CalcTextSize(label.c_str());
  // The glyph gets 5 pixels of room on each side and 2 above and below, but the click area never
  // falls under 26 by 22 when the font is small.
  const float w = std::max(26.0f, ts.x + 10), h = std::max(22.0f, ts.y + 4);
  const float y = row_y + (row_height - h) / 2;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  const bool clicked = ImGui::InvisibleButton("grok_usage", ImVec2(w, h));
  const bool hovered = ImGui::IsItemHovered();
  const ui::Painter p = ui::Painter::window();
  const ui::Rect r{x, y, x + w, y + h};
  p.rect_filled(r, ui::CornerRadii::same(6), hovered ? v.hovered.weak_bg_fill : ui::scale_color(v.faint_bg, 0.35f));
  ImGui::GetWindowDrawList()->AddText(ImVec2(x + (w - ts.x) / 2, y + (h - ts.y) / 2), accent.packed(), label.c_str());
  if (hovered) {
    ui::set_cursor(ui::Cursor::PointingHand);
    ImGui::SetTooltip("%s", "Grok usage \u2014 open your subscription usage page");
  }
  next_x = x + w + kToolbarGap;
  return clicked;
}

// Expects a fraction of at most 1, which context_meter ensures; a larger one would paint past the
// track. At 0.5 the fill is 28 of the 56 pixels wide.
void tb_context_meter(const ContextMeter& m, const ui::Visuals& v, float x, float row_y, float row_height) {
  const float y = row_y + (row_height - kMeterHeight) / 2;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  ImGui::Dummy(ImVec2(kMeterWidth, kMeterHeight));
  const bool hovered = ImGui::IsItemHovered();
  const ui::Painter p = ui::Painter::window();
  p.rect_filled(ui::Rect{x, y, x + kMeterWidth, y + kMeterHeight}, ui::CornerRadii::same(2), v.inactive.bg_fill);
  if (m.fraction > 0) {
    p.rect_filled(ui::Rect{x, y, x + kMeterWidth * m.fraction, y + kMeterHeight}, ui::CornerRadii::same(2), m.fill);
  }
  if (hovered) ImGui::SetTooltip("%s", m.hover.c_str());
}

}  // namespace

// The span refers to the constant table, so it stays valid for the whole run of the program.
std::span<const AddMenuEntry> add_menu_entries() { return kAddMenuEntries; }

std::string add_menu_entry_text(const AddMenuEntry& entry) {
  return widgets::glyph_text(entry.glyph) + "  " + std::string(entry.label);
}

std::string add_menu_entry_hover(const AddMenuEntry& entry) { return std::string(entry.hover); }

// Takes the widest of up to six measurements, adds 28 for padding and keeps the result between 158
// and 280. A widest text of 200 gives 228, 100 gives 158 and 300 gives 280; an empty span gives
// 158.
float add_menu_width(std::span<const float> measured) {
  float widest = 0;
  for (std::size_t i = 0; i < measured.size() && i < 6; ++i) widest = std::max(widest, measured[i]);
  return std::clamp(widest + 28, 158.0f, 280.0f);
}

float add_menu_width() {
  ImFont* body = ui::proportional_font(kMenuBodySize);
  std::array<float, 6> measured{};
  for (std::size_t i = 0; i < measured.size(); ++i) {
    const std::string t = add_menu_entry_text(kAddMenuEntries[i]);
    // The huge maximum width keeps the text from being limited while it is measured.
    measured[i] = body->CalcTextSizeA(kMenuBodySize, 1e9f, 0, t.c_str()).x;
  }
  return add_menu_width(measured);
}

// Must run inside the open popup. It raises flags and never clears them, so resetting the requests
// is left to the caller.
void draw_add_menu(ui::Context& ctx, AddMenuRequests& requests) {
  (void)ctx;
  // An entry whose effect is missing is not offered; the separator after
  // the third entry stays only between two groups that both show.
  const auto shown = [](const AddMenuEntry& e) { return e.waits_for.empty(); };
  bool drew_first_group = false;
  bool separated = false;
  for (std::size_t i = 0; i < kAddMenuEntries.size(); ++i) {
    const AddMenuEntry& e = kAddMenuEntries[i];
    if (!shown(e)) continue;
    // With all entries shown, the line falls before index 3, the first of the second group. The
    // flag keeps it from being repeated before later entries.
    if (i > 2 && drew_first_group && !separated) {
      ImGui::Separator();
      separated = true;
    }
    if (i <= 2) drew_first_group = true;
    const std::string text = add_menu_entry_text(e);
    // A pick closes the popup.
    const bool picked = ImGui::Selectable(text.c_str(), false);
    if (ImGui::IsItemHovered()) {
      ui::set_cursor(ui::Cursor::PointingHand);
      ImGui::SetTooltip("%s", add_menu_entry_hover(e).c_str());
    }
    if (picked) {
      // The table's member pointer picks the field, so a new entry needs a flag and a table row
      // but no new branch here.
      requests.*(e.flag) = true;
      ImGui::CloseCurrentPopup();
    }
  }
}

// Off yields no chip. The switch has no default, so a compiler that checks enum switches can point
// out a mode added later.
std::optional<SandboxChip> sandbox_chip(settings::SandboxMode mode) {
  switch (mode) {
    case settings::SandboxMode::Advisory:
      return SandboxChip{ui::code_point(ui::Icon::Shield), "sandboxed (advisory)",
                         "Advisory sandbox \u2014 network-shaped shell commands are refused by a string check. Not "
                         "OS-level isolation."};
    case settings::SandboxMode::Os:
      return SandboxChip{ui::code_point(ui::Icon::ShieldCheck), "OS-sandboxed",
                         "OS sandbox (bubblewrap) \u2014 shell commands run isolated: filesystem scoped to this "
                         "workspace, network denied by the OS. Fail-closed."};
    case settings::SandboxMode::Off: break;
  }
  return std::nullopt;
}

// The session sums come straight from the chat, whereas the context figure comes from the last
// reported usage alone. Without such a report, or without a known window above zero, context stays
// empty and both the "ctx" part and the meter are left out.
SessionUsageFacts session_usage_facts(const ChatChannel& chat) {
  SessionUsageFacts f;
  f.total = chat.usage.session_tokens;
  f.cache_read = chat.usage.session_cache_read;
  f.cost_usd = chat.usage.session_cost_usd;
  if (chat.report.last_usage && chat.report.context_window.first && chat.report.context_window.second != 0) {
    const agent::TokenUsage& u = chat.report.last_usage->usage;
    // Summed wide: three counts at their maximum do not wrap.
    f.context = ContextUse{std::uint64_t{u.prompt_tokens} + u.cache_read_tokens + u.cache_creation_tokens,
                           chat.report.context_window.second};
  }
  return f;
}

// No tokens means no chip, even if a cost is recorded. Cost, cached share and context are each
// appended when they have something to show: with 10000 tokens in total and 9000 read from cache,
// the chip adds "90% cached" and the hover counts 1000 as fresh.
std::optional<SessionUsageChip> session_usage_chip(const SessionUsageFacts& f) {
  if (f.total == 0) return std::nullopt;
  SessionUsageChip chip;
  chip.text = "Session: " + chat_text::format_token_count(f.total) + " tok";
  if (f.cost_usd > 0) chip.text += " \u00b7 ~" + chat_text::format_cost_usd(f.cost_usd);
  if (f.cache_read != 0) {
    chip.text += " \u00b7 " +
                 std::to_string(tb_round_percent(static_cast<double>(f.cache_read), static_cast<double>(f.total))) +
                 "% cached";
  }
  // The window is checked again because the facts can be built by any caller. This percentage is
  // rounded and uncapped, while the meter's hover rounds down and stops at 100: 2 of 3 reads 67%
  // here and 66% there.
  if (f.context && f.context->window != 0) {
    chip.text += " \u00b7 ctx " + chat_text::format_token_count(f.context->used) + "/" +
                 chat_text::format_token_count(f.context->window) + " (" +
                 std::to_string(tb_round_percent(static_cast<double>(f.context->used),
                                                 static_cast<double>(f.context->window))) +
                 "%)";
  }
  // The counts are unsigned, so a cache count above the total must give 0 instead of wrapping to a
  // huge number.
  const std::uint64_t fresh = f.total > f.cache_read ? f.total - f.cache_read : 0;
  chip.hover = "Tokens processed this chat session: " + chat_text::format_token_count(f.total) + ".\n\u2248 " +
               chat_text::format_token_count(fresh) + " fresh (full-rate input + output) + " +
               chat_text::format_token_count(f.cache_read) +
               " cached re-reads (billed ~10%). An agentic run re-sends the growing context every step, so the "
               "headline is mostly the SAME context re-counted \u2014 your real usage tracks the fresh portion, not "
               "the total.\nCost $ shows for metered (API-key) runs only; subscriptions/local show none. ctx = the "
               "last turn's input vs the model's window.";
  return chip;
}

// The bounds are inclusive and tested from the top down: 0.85 is already red, 0.6 already amber,
// and anything below is green.
ui::Color32 context_meter_colour(double fraction) {
  if (fraction >= 0.85) return kMeterRed;
  if (fraction >= 0.6) return kMeterAmber;
  return kMeterGreen;
}

std::optional<ContextMeter> context_meter(const std::optional<ContextUse>& context) {
  if (!context || context->window == 0) return std::nullopt;
  // Capped at 1 so that an overfull context fills the bar without running past it.
  const double f = std::min(1.0, static_cast<double>(context->used) / static_cast<double>(context->window));
  // The percentage in whole numbers from the counts, so 0.29 reads 29 and not
  // the 28.99… of a product in floating point.
  const std::uint64_t pct = context->used >= context->window ? 100 : context->used * 100 / context->window;
  ContextMeter m;
  m.fraction = static_cast<float>(f);
  m.fill = context_meter_colour(f);
  // The same bound as the red fill, so colour and warning change together. It tests the exact
  // fraction, not the whole percentage: 169999 of 200000 reads 84% and is still amber, 170000
  // reads 85% and is red.
  if (f >= 0.85) {
    m.hover = "Context window " + std::to_string(pct) +
              "% full \u2014 close to the model's limit. The harness will compact the older conversation "
              "automatically soon; start a fresh chat (New) to reset sooner.";
  } else {
    m.hover = "Context window " + std::to_string(pct) +
              "% full. When it fills, the harness automatically compacts the older middle of the conversation to "
              "make room.";
  }
  return m;
}

// A label needs a run in progress and a reported, non-empty model. The row shows the name
// shortened in the middle to 22, and the hover keeps it in full.
std::optional<LiveModelLabel> live_model_label(const ChatChannel& chat) {
  if (!chat.run.running || !chat.report.run_model_label || chat.report.run_model_label->empty()) return std::nullopt;
  const std::string model = chat_text::run_model_label(chat.report.run_model_label, chat.report.selected_model);
  return LiveModelLabel{chat_text::ellipsize_middle(model, 22),
                        "This run is using " + model +
                            ". Campaign missions can bind a different model than the composer picker; the picker "
                            "still sets the next prompt."};
}

void draw_composer_toolbar(ui::Context& ctx, ComposerHost& host, std::string& grok_model,
                           settings::PermissionMode& mode, ui::Color32 accent, ComposerRequests& req,
                           float row_height, float right) {
  ChatChannel& chat = host.visible();
  PanelServices& services = host.services();
  const ui::Visuals& v = ctx.visuals();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float row_y = start.y;
  // With right at 600 and actions 150 wide, the pieces end at 442. The maximum keeps the limit
  // from falling left of the row's start when the panel is very narrow.
  const float limit = std::max(start.x, right - composer_actions_width(chat) - 8);
  float x = start.x;

  // The add button and its menu, opened below it.
  if (tb_add_button(ctx, accent, x, row_y, row_height)) ImGui::OpenPopup(kAddMenuPopup);
  const float menu_w = add_menu_width();
  // Below the button; where the window ends too soon (the composer lies at
  // its bottom), above it instead.
  const ImGuiStyle& style = ImGui::GetStyle();
  // An estimate, since the position must be set before the popup is laid out: one text line per
  // entry, one spacing for the separator, and the padding at top and bottom.
  const float menu_h = static_cast<float>(kAddMenuEntries.size()) * ImGui::GetTextLineHeightWithSpacing() +
                       style.ItemSpacing.y + 2 * style.WindowPadding.y;
  // Four pixels under the button's lower edge. With row_y 500 and a row height of 40, the button
  // spans 504 to 536 and the menu starts at 540.
  const float below = row_y + (row_height + kAddButton) / 2 + 4;
  if (below + menu_h <= ImGui::GetIO().DisplaySize.y) {
    ImGui::SetNextWindowPos(ImVec2(x, below));
  } else {
    // The pivot (0, 1) makes this point the popup's lower left corner, so the menu grows upwards
    // from four pixels above the button.
    ImGui::SetNextWindowPos(ImVec2(x, row_y + (row_height - kAddButton) / 2 - 4), ImGuiCond_Always, ImVec2(0, 1));
  }
  // Equal minimum and maximum widths fix the width, while the height follows the entries.
  // BeginPopup consumes these settings even when the popup is closed, so they do not reach another
  // window.
  ImGui::SetNextWindowSizeConstraints(ImVec2(menu_w, 0), ImVec2(menu_w, 1e9f));
  if (ImGui::BeginPopup(kAddMenuPopup)) {
    draw_add_menu(ctx, req.add_menu);
    ImGui::EndPopup();
  }
  x += kAddButton + kToolbarGap;

  // The run-settings chip.
  ImGui::SetCursorScreenPos(ImVec2(x, row_y));
  // The chip is drawn before the clip is pushed, so it receives the limit itself. The x it returns
  // is where the next piece begins, after the gap.
  x = draw_run_settings_footer(ctx, services, host.focus(), host.visible(), host.model_lists(), host.picker(), host.commands(), grok_model, mode, accent, row_height, limit) + kToolbarGap;

  // What follows may not reach into the action row: it is cut at its edge.
  ImGui::PushClipRect(ImVec2(start.x, row_y), ImVec2(limit, row_y + row_height), true);
  const std::function<void(std::string_view)>& opener = host.link_opener();
  const bool grok_route = !services.selected_account && services.provider_family == settings::ActiveProvider::Grok;
  // Calling an empty std::function would throw, so the button is not offered without an opener. It
  // also requires that no account is selected.
  if (grok_route && opener && x < limit) {
    if (tb_grok_usage_button(ctx, accent, x, row_y, row_height, x)) {
      // An address from the settings takes precedence over the built-in one.
      opener(services.settings_mirror.grok_usage_url.empty() ? std::string(kGrokUsageUrl)
                                                          : services.settings_mirror.grok_usage_url);
    }
  }
  const SessionUsageFacts usage = session_usage_facts(chat);
  const std::optional<SandboxChip> sandbox = sandbox_chip(services.settings_mirror.sandbox_mode);
  if (const std::optional<LiveModelLabel> live = live_model_label(chat); live && x < limit) {
    x = tb_label(x, row_y, row_height, live->text, v.text_color(), live->hover);
    // The dot is drawn when a sandbox or session chip is due to follow. The token test mirrors the
    // one in session_usage_chip, so both must change together.
    if (sandbox || usage.total != 0) x = tb_label(x, row_y, row_height, "\u00b7", v.weak_text_color(), {});
  }
  if (sandbox && x < limit) {
    x = tb_label(x, row_y, row_height, widgets::glyph_text(sandbox->glyph) + " " + sandbox->text, accent,
                 sandbox->hover);
  }
  if (const std::optional<SessionUsageChip> chip = session_usage_chip(usage); chip && x < limit) {
    x = tb_label(x, row_y, row_height, chip->text, v.weak_text_color(), chip->hover);
  }
  // Unlike the labels, the meter is drawn whole or not at all, since a bar cut short would
  // misstate how full the context is.
  if (const std::optional<ContextMeter> meter = context_meter(usage.context); meter && x + kMeterWidth <= limit) {
    tb_context_meter(*meter, v, x, row_y, row_height);
    x += kMeterWidth + kToolbarGap;
  }
  // Must come before the action row, which lies to the right of the limit and would otherwise be
  // clipped away.
  ImGui::PopClipRect();

  // The action row from the right edge.
  ImGui::SetCursorScreenPos(ImVec2(start.x, row_y));
  draw_composer_actions(host, ctx, req, accent, right);
}

}  // namespace vessarin::agent_panel
