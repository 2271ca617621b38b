// Trees, cards, key-value rows, meters and forms of an extension view.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "extension_widgets/draw_helpers.hpp"
#include "extension_widgets/view_widgets.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::app::extension_widgets {

namespace {

constexpr float kCardGlyphSize = 16;
constexpr float kMeterBarHeight = 6;
constexpr float kFieldMinWidth = 80;

ImFont* icon_font(float size) { return ui::font_for(ui::FontFamily::named(ui::kIconFamily), size); }

// The tone word of a record: its own, or the one its `toneSource` gives.
std::string record_tone(const ext::WorkbenchSnapshot& facts, std::string_view tone_source, std::string_view tone) {
  if (text::is_blank(tone_source)) return std::string(tone);
  return ext::source_tone(facts, tone_source, tone);
}

// State of one depth-first walk. `budget` is shared by the whole tree, so a large early branch can
// use up what later nodes would need. `out` collects the clicked action from whatever depth it
// came. `roles` is borrowed from draw_tree and must outlive the walk.
struct TreeWalk {
  ui::Context& ctx;
  const ThemeRoles& roles;
  float width;
  std::size_t budget = kTreeNodeBudget;
  ActionOut out;

  void node(const ext::ViewTreeNode& n, int depth, std::size_t index) {
    // A node turned away here takes its whole subtree with it and costs no budget.
    if (depth >= kTreeDepthLimit || budget == 0 || text::is_blank(n.title)) return;
    // Children are visited only while their parent is open, so a closed branch costs one however
    // much it holds. The budget limits the nodes drawn, not the nodes in the tree.
    --budget;
    if (n.children.empty()) {
      const ext::WidgetItem item{n.title, n.subtitle, n.icon, n.tone, n.action, {}};
      // No indentation is taken off a leaf: it measures from where it stands.
      if (ActionOut a = draw_list_row(ctx, item, width, ImGui::GetCursorScreenPos().x, index)) out = std::move(a);
      return;
    }
    // ImGui keeps the open state under the id, so depth and index let two siblings of one title
    // open and close independently.
    ImGui::PushID("ext-tree");
    ImGui::PushID(depth);
    ImGui::PushID(static_cast<int>(index));
    const std::string title(text::trim(n.title));
    // Top-level branches start open and deeper ones closed. This is only the starting state: after
    // a click ImGui remembers what the user chose.
    const ImGuiTreeNodeFlags flags = depth == 0 ? ImGuiTreeNodeFlags_DefaultOpen : ImGuiTreeNodeFlags_None;
    if (ImGui::TreeNodeEx(title.c_str(), flags)) {
      // A click on the label already opens or closes the branch, so its action gets a button of
      // its own, shown only while the branch is open.
      if (n.action && ImGui::Button("Open")) out = n.action;
      if (!text::is_blank(n.subtitle)) draw::wrapped(text::trim(n.subtitle), draw::format(roles.weak));
      for (std::size_t c = 0; c < n.children.size(); ++c) node(n.children[c], depth + 1, c);
      // TreeNodeEx pushes only when it returns true, so its pop belongs inside the condition,
      // while the three PopID calls below are needed either way.
      ImGui::TreePop();
    }
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
  }
};

}  // namespace

ActionOut draw_tree(ui::Context& ctx, const ext::ViewTree& tree, const HostData& data, float width) {
  // A tree without nodes draws nothing, its title included, where a table would show its empty
  // text.
  if (!ext::is_visible(data.facts, tree.when, tree.hide_when) || tree.nodes.empty()) return std::nullopt;
  const ThemeRoles roles = theme_roles(ctx.visuals());
  const std::string title = ext::interpolate_sources(data.facts, tree.title);
  if (!text::is_blank(title)) {
    draw::space(4);
    draw::line(title, draw::format(roles.strong));
  }
  TreeWalk walk{ctx, roles, width};
  for (std::size_t i = 0; i < tree.nodes.size() && walk.budget > 0; ++i) walk.node(tree.nodes[i], 0, i);
  draw::space(6);
  return walk.out;
}

// The source text is the starting point and stays the answer for a card that is not fetched. It is
// also the fallback when a result arrives without items or with a blank first title. `failed` is
// set only for an error, and draw_card then switches the accent to the error colour.
CardBody card_body(const ext::ViewCard& card, const HostData& data) {
  CardBody body{ext::source_text(data.facts, card.source, card.body), false};
  if (!ext::is_mcp_result_source(card.source)) return body;
  if (data.view == nullptr) return {"Loading\u2026", false};
  const ext::WidgetResult* entry = ext::lookup_widget_result(
      data.view->cache,
      ext::WidgetDataKey::card(std::string(data.view->extension_id), std::string(data.view->view_id), card));
  if (entry == nullptr) return {"Loading\u2026", false};
  if (entry->message) return {*entry->message, true};
  // A fetched card shows its first item: the title, and its subtitle below.
  if (!entry->items.empty() && !text::is_blank(entry->items.front().title)) {
    const ext::WidgetItem& first = entry->items.front();
    std::string text(text::trim(first.title));
    // A title "Build" with the subtitle "3 passed" becomes two lines, and a blank subtitle adds no
    // empty second line.
    if (!text::is_blank(first.subtitle)) text += "\n" + std::string(text::trim(first.subtitle));
    return {std::move(text), false};
  }
  return body;
}

ActionOut draw_card(ui::Context& ctx, const ext::ViewCard& card, const HostData& data) {
  const std::string heading = ext::interpolate_sources(data.facts, card.title);
  if (text::is_blank(heading) || !ext::is_visible(data.facts, card.when, card.hide_when)) return std::nullopt;
  const ThemeRoles roles = theme_roles(ctx.visuals());
  const CardBody body = card_body(card, data);
  const ui::Color32 accent =
      body.failed ? roles.error : tone_color(record_tone(data.facts, card.tone_source, card.tone), ctx.visuals());
  const float outer = draw::available_width();
  ui::Frame frame;
  frame.margins(ui::Margin::same(8)).stroked(roles.outline).rounded(roles.radius).fixed_width(outer);
  const ui::FrameResponse box = frame.show([&] {
    const ui::Painter painter = ui::Painter::window();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The bar takes 3, the gap 6, the glyph 16 and the space before the text 8, so the text column
    // starts 33 in and the glyph sits at x + 9.
    const float lead = 3 + 6 + kCardGlyphSize + 8;
    // The bar and glyph are painted directly and take no room themselves, so this dummy reserves
    // their column. It also keeps the card's content at least 32 high when the text is short.
    ImGui::Dummy(ImVec2(lead, 32));
    painter.rect_filled(ui::Rect{at.x, at.y, at.x + 3, at.y + 32}, ui::CornerRadii::same(2),
                        widgets::to_straight_alpha(accent));
    painter.paint_icon_glyph(ImVec2(at.x + 9, at.y + 8), ui::Align2::left_top(), named_icon_glyph(card.icon),
                             icon_font(kCardGlyphSize), kCardGlyphSize, widgets::to_straight_alpha(accent));
    ImGui::SameLine(0, 0);
    // The group holds the body in the column beside the bar. Without it, the text after the
    // heading would return to the frame's left edge.
    ImGui::BeginGroup();
    const float column = draw::available_width();
    draw::line(heading, draw::format(roles.strong), column);
    if (!text::is_blank(body.text)) draw::wrapped(body.text, draw::format(roles.weak), column);
    ImGui::EndGroup();
  });
  draw::space(4);
  if (!card.action) return std::nullopt;
  // The box becomes clickable only after it is drawn, since its height depends on the wrapped
  // text. The word and number are the same for each card, so telling several cards apart rests on
  // the id stack around the call.
  const draw::Hit hit = draw::interact(draw::stack_id("ext-card", 0), box.rect, true);
  return hit.clicked ? card.action : std::nullopt;
}

ActionOut draw_kv(ui::Context& ctx, const ext::ViewKv& kv, const HostData& data) {
  const std::string_view label = text::trim(kv.label);
  if (label.empty() || !ext::is_visible(data.facts, kv.when, kv.hide_when)) return std::nullopt;
  const ThemeRoles roles = theme_roles(ctx.visuals());
  const std::string value = ext::source_text(data.facts, kv.source, kv.value);
  const ui::Color32 colour = tone_color(record_tone(data.facts, kv.tone_source, kv.tone), ctx.visuals());
  const float width = draw::available_width();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  if (!text::is_blank(kv.icon)) {
    const ImVec2 glyph_at = ImGui::GetCursorScreenPos();
    const float size = draw::kTextSize;
    ImGui::Dummy(ImVec2(size + 4, size));
    ui::Painter::window().paint_icon_glyph(ImVec2(glyph_at.x, glyph_at.y + size / 2), ui::Align2::left_center(),
                                           named_icon_glyph(kv.icon), icon_font(size), size,
                                           widgets::to_straight_alpha(colour));
    ImGui::SameLine(0, 0);
  }
  draw::line(label, draw::format(roles.weak));
  // The value starts on a new line at the group's left edge, below the icon and the label.
  draw::wrapped(value, draw::format(colour), width);
  ImGui::EndGroup();
  if (!kv.action) return std::nullopt;
  // This must directly follow EndGroup, as a later item would replace the rectangle it reads. Only
  // the bottom edge is taken from it: the click area uses the full width, so it reaches past a
  // short value to the right edge.
  const ImVec2 end = ImGui::GetItemRectMax();
  const draw::Hit hit = draw::interact(draw::stack_id("ext-kv", 0), ui::Rect{at.x, at.y, at.x + width, end.y}, true);
  return hit.clicked ? kv.action : std::nullopt;
}

void draw_meter(ui::Context& ctx, const ext::ViewMeter& meter, const HostData& data) {
  const std::string caption = ext::interpolate_sources(data.facts, meter.label);
  if (text::is_blank(caption) || !ext::is_visible(data.facts, meter.when, meter.hide_when)) return;
  const ThemeRoles roles = theme_roles(ctx.visuals());
  const float fraction = meter_fraction(meter, data.facts);
  const std::string percent = percent_text(fraction);
  const ui::Color32 colour = tone_color(record_tone(data.facts, meter.tone_source, meter.tone), ctx.visuals());
  const float width = draw::available_width();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ui::TextFormat pct = draw::format(roles.weak, draw::kMonoSize, ui::FontFamily::monospace());
  const ImVec2 pct_size = ui::measure_text(percent, pct);
  // The percentage is measured first and the caption gets what is left: a width of 200 and a
  // percentage 30 wide leave 200 - 30 - 8 = 162. A long caption is cut there instead of running
  // under the number.
  const ui::Galley left = ui::layout_text(ui::cut_to_width(caption, draw::format(roles.strong),
                                                           std::max(width - pct_size.x - 8, 1.0f)),
                                          draw::format(roles.strong));
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float height = std::max(left.size.y, pct_size.y);
  ui::paint_galley(list, at, left);
  ui::paint_galley(list, ImVec2(at.x + width - pct_size.x, at.y + (height - pct_size.y) / 2),
                   ui::layout_text(percent, pct));
  // Both texts were painted without layout items, so this reserves their line before the bar is
  // placed.
  ImGui::Dummy(ImVec2(width, height));
  widgets::thin_progress_bar(ctx, fraction, kMeterBarHeight, colour);
  widgets::tooltip_while(ctx, "ext-meter-tip", ImGui::IsItemHovered(), caption + " \u00B7 " + percent);
  draw::space(6);
}

// Typed text lives in the host's form store. Each frame copies it into `typed`, lets the field
// edit the copy and writes it back on a change or a submit. The store's key needs the extension,
// view and form ids, so a form lacking one of them is not drawn.
ActionOut draw_form(ui::Context& ctx, const ext::ViewForm& form, const HostData& data) {
  const std::string_view id = text::trim(form.id);
  if (!ext::is_visible(data.facts, form.when, form.hide_when) || id.empty() || data.view == nullptr ||
      data.forms == nullptr || text::is_blank(data.view->extension_id) || text::is_blank(data.view->view_id)) {
    return std::nullopt;
  }
  const std::optional<std::string> key = ext::form_store_key(data.view->extension_id, data.view->view_id, id);
  if (!key) return std::nullopt;
  const ThemeRoles roles = theme_roles(ctx.visuals());
  std::string typed;
  if (auto it = data.forms->find(*key); it != data.forms->end()) typed = it->second;
  draw::space(4);
  // The field's label is the same in each form, so the key on the id stack is what separates one
  // form's field and button from another's.
  ImGui::PushID(key->c_str());
  const float width = draw::available_width();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const ImGuiStyle& style = ImGui::GetStyle();
  float used = 0;
  const std::string caption = ext::interpolate_sources(data.facts, form.label);
  if (!text::is_blank(caption)) {
    ImGui::AlignTextToFramePadding();
    const ui::Rect r = draw::line(caption, draw::format(roles.strong), width / 2);
    used = r.width() + style.ItemSpacing.x;
    ImGui::SameLine();
  }
  const std::string submit(text::trim(form.submit));
  const float button = submit.empty() ? 0 : ui::measure_button(submit.c_str()) + style.ItemSpacing.x;
  ui::TextFieldOptions options;
  options.hint = ext::interpolate_sources(data.facts, form.placeholder);
  // With a width of 300, a caption of 80, a button of 60 and a spacing of 8, the field gets 300 -
  // 88 - 68 = 144. It stays at 80 even when less is left.
  options.width = std::max(width - used - button, kFieldMinWidth);
  // Set from `start` so that the field begins exactly where the width sum above assumes.
  ImGui::SetCursorScreenPos(ImVec2(start.x + used, start.y));
  const ui::TextFieldResponse field = ui::text_field(ctx, "ext-form-field", typed, options);
  bool submitted = field.submitted;
  if (!submit.empty()) {
    ImGui::SameLine();
    // The button has to come first: with the operands swapped, a submit from the field would
    // short-circuit and the button would not be drawn in that frame.
    submitted = ImGui::Button(submit.c_str()) || submitted;
  }
  ImGui::PopID();
  // A submit writes too, so the store agrees with the text given to the action. Nothing here
  // clears the field afterwards.
  if (field.changed || submitted) (*data.forms)[*key] = typed;
  if (!submitted) return std::nullopt;
  return form_submit_action(form, typed);
}

}  // namespace vessarin::app::extension_widgets
