/*
 * Draws a fixed guide from a table of tips, plus a weak label that can be used on its own. The
 * guide paints title and lead, then passes each table entry to draw_numbered_tip, which lays out
 * one number and its text and reports both rectangles. Colours come from the context's visuals
 * except that of the numbers, which is constant.
 */
#include "tool_cards/browser_guide.hpp"

#include <imgui.h>

#include <string>

#include "ui/fonts.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::tool_cards {

// Adjacent literals join into one string, so only the commas separate tips: losing one would merge
// two tips and leave the last entry empty. The size 6 is repeated in the header's declaration and
// in the guide's return type, and these must change together.
const std::array<std::string_view, 6> kBrowserGuideTips = {
    "Preview untrusted skills/plugins first. Use SkillPreview for SKILL.md sources; for MCP servers, run McpProbe "
    "to list tools before McpAdd persists anything.",
    "Prefer a local browser MCP for app testing. A Chromium-only server driven over the DevTools protocol works "
    "well; a typical stdio entry: name \"browser\", command \"npx\", args [\"-y\", \"chrome-devtools-mcp@latest\"], "
    "env CHROME_PATH=/usr/bin/chromium when the browser is not found. Fall back to the Playwright MCP server.",
    "Keep credentials out of the repo. Store secrets in the Capabilities > Secrets section and reference them from "
    "MCP env/header values as ${secret:NAME} or ${env:VAR}.",
    "Pair with local dev servers deliberately. Start the app/site with Bash run_in_background, wait for the "
    "port/URL to be ready, then have the browser MCP navigate to that URL; stop both the dev server and MCP server "
    "when done.",
    "Return evidence through the agent conversation. Prefer browser MCP tools that return text, accessibility "
    "snapshots, console logs, or screenshot file paths under the workspace; if a tool returns image content, "
    "summarize it and attach/save the screenshot for the operator when visual proof matters.",
    "Do not depend on the parked Extensions panel. The supported path is Capabilities > MCP/Skills/Secrets plus "
    "agent tools (McpProbe, McpAdd, McpList, McpEnable/Disable/Remove).",
};

// Turns the zero-based index into a label counted from one: 0 gives "1.".
std::string numbered_tip_label(std::size_t index) { return std::to_string(index + 1) + "."; }

std::array<NumberedTipRects, 6> draw_browser_automation_guide(ui::Context& ctx) {
  // Entry i belongs to tip i, in table order.
  std::array<NumberedTipRects, 6> rects{};
  const ui::Visuals& v = ctx.visuals();
  const float small = widgets::small_text_size();
  widgets::card_label(kBrowserGuideTitle, {ui::kProportionalSizes[0], ui::FontFamily::proportional(), widgets::strong_text_color(v),
                                  widgets::TextFit::Wrap});
  widgets::card_label(kBrowserGuideLead, {small, ui::FontFamily::proportional(), v.weak_text_color(), widgets::TextFit::Wrap});
  // The spacer's height is 6 less the style's vertical spacing and never negative: a spacing of 4
  // gives 2, a spacing of 8 gives 0.
  ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y > 0 ? 6 - ImGui::GetStyle().ItemSpacing.y : 0));
  for (std::size_t i = 0; i < kBrowserGuideTips.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    // The group makes number and wrapped text one item, so the next tip starts below the taller of
    // the two.
    ImGui::BeginGroup();
    rects[i] = draw_numbered_tip(ctx, i, kBrowserGuideTips[i]);
    ImGui::EndGroup();
    ImGui::PopID();
  }
  return rects;
}

NumberedTipRects draw_numbered_tip(ui::Context& ctx, std::size_t index, std::string_view tip) {
  const ui::Visuals& v = ctx.visuals();
  const float small = widgets::small_text_size();
  NumberedTipRects out;
  out.number = widgets::card_label(numbered_tip_label(index), {small, ui::FontFamily::proportional(), kTipNumberColor, widgets::TextFit::Extend});
  // Has to stand between the two labels: it keeps the tip on the number's line, 4 points after it.
  // Without it the text would begin on the next line.
  ImGui::SameLine(0, 4);
  out.text = widgets::card_label(tip, {small, ui::FontFamily::proportional(), v.text_color(), widgets::TextFit::Wrap});
  return out;
}

// Uses the same size as the guide's title but the weak colour, and wraps.
void draw_weak_label(ui::Context& ctx, std::string_view text) {
  widgets::card_label(text, {ui::kProportionalSizes[0], ui::FontFamily::proportional(), ctx.visuals().weak_text_color(),
                    widgets::TextFit::Wrap});
}

}  // namespace vessarin::tool_cards
