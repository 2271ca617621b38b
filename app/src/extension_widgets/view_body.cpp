// The view frame and the view body: the scroll area and button strip, the
// header, the blocks or the fixed sections with their caps, the two grids
// and the placeholder of a view without content.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "extension_widgets/draw_helpers.hpp"
#include "extension_widgets/view_widgets.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"
#include "widgets/chips.hpp"
#include "widgets/item_tile.hpp"

namespace vessarin::app::extension_widgets {

namespace {

// Equals the 8 points that grid_cell_width takes off before halving, so two cells and the gap
// between them fit the given width; change both together.
constexpr float kGridGapX = 8;
constexpr float kKvGridGapY = 4;
constexpr float kEmptyBadge = 64;
// The circle spans 56 points, which leaves 4 points on each side inside the 64-point badge.
constexpr float kEmptyRadius = 28;
constexpr float kEmptyGlyph = 24;

// The last action of the frame wins.
void keep(ActionOut& pending, ActionOut produced) {
  // An empty result must not overwrite a click already seen in this frame, so only a filled one
  // replaces it.
  if (produced) pending = std::move(produced);
}

template <class Item>
std::size_t capped(const std::vector<Item>& items, std::size_t cap) {
  return std::min(items.size(), cap);
}

// A wrapping grid of `count` cells of `draw(i)`; `shown(i)` says whether the
// cell draws anything (cells that draw nothing take no place).
template <class Shown, class Draw>
ActionOut grid(std::size_t count, float width, float gap_y, Shown shown, Draw draw) {
  // Cells are placed by hand: x follows from the column, y moves on by the tallest cell of each
  // finished row. With two columns, gap 4 and cells 30, 50 and 20 high, the first row moves y by
  // 54 and the half-filled second by 24, so the cursor ends 78 below the origin.
  ActionOut pending;
  const float cell = grid_cell_width(width);
  // The 400-point threshold has to agree with grid_cell_width, which halves the cell from the same
  // width on. At width 408 the cells are 200 wide and the second starts 208 from the origin.
  const std::size_t columns = width >= 400 ? 2 : 1;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  float y = origin.y;
  float line_height = 0;
  std::size_t column = 0;
  bool any = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!shown(i)) continue;
    any = true;
    const float x = origin.x + static_cast<float>(column) * (cell + kGridGapX);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    // The ID is the entry's index, not its place in the grid, so a widget keeps its ImGui identity
    // when an entry before it appears or disappears.
    ImGui::PushID(static_cast<int>(i));
    // The group turns whatever draw(i) submits into one item, whose size is read after EndGroup to
    // find the row's height.
    ImGui::BeginGroup();
    {
      const ui::RightEdgeScope edge(x + cell);
      ImGui::PushItemWidth(cell);
      keep(pending, draw(i));
      ImGui::PopItemWidth();
    }
    ImGui::EndGroup();
    ImGui::PopID();
    line_height = std::max(line_height, ImGui::GetItemRectSize().y);
    if (++column == columns) {
      column = 0;
      y += line_height + gap_y;
      line_height = 0;
    }
  }
  // With nothing shown the cursor has not moved, so an empty grid takes no space at all.
  if (!any) return pending;
  // A last row that is not full never reached the wrap above, so its height is added here.
  if (column > 0) y += line_height + gap_y;
  ImGui::SetCursorScreenPos(ImVec2(origin.x, y));
  // Moving the cursor alone does not grow the parent's content area in ImGui. Submitting an item
  // here makes the grid's full width and height count, for example towards scrolling.
  ImGui::Dummy(ImVec2(width, 0));
  return pending;
}

std::string header_text(std::string_view caption, std::string_view extension_name) {
  if (!caption.empty()) return std::string(caption);
  return "from " + std::string(extension_name);
}

// One block of `blocks`, drawn by its kind's renderer.
ActionOut draw_block(ui::Context& ctx, const ext::ViewBlock& block, const HostData& data, float width, float left) {
  // Each branch has to yield an ActionOut, so a meter, which cannot be clicked, returns an empty
  // one. The last branch takes whichever kind is left over; a kind added to the variant needs its
  // own branch before it.
  return std::visit(
      [&](const auto& part) -> ActionOut {
        using Part = std::decay_t<decltype(part)>;
        if constexpr (std::is_same_v<Part, ext::ViewKv>) {
          return draw_kv(ctx, part, data);
        } else if constexpr (std::is_same_v<Part, ext::ViewCard>) {
          return draw_card(ctx, part, data);
        } else if constexpr (std::is_same_v<Part, ext::ViewMeter>) {
          draw_meter(ctx, part, data);
          return std::nullopt;
        } else if constexpr (std::is_same_v<Part, ext::ViewList>) {
          return draw_list(ctx, part, data, width, left);
        } else if constexpr (std::is_same_v<Part, ext::ViewAction>) {
          // Blocks carry their buttons inline, while a view without blocks gets them in the strip
          // that render_extension_view draws. The trimmed copy also supplies the null-terminated
          // text ImGui needs.
          const std::string label(text::trim(part.title));
          if (label.empty() || !ext::is_visible(data.facts, part.when, part.hide_when)) return std::nullopt;
          if (ImGui::Button(label.c_str())) return part.action;
          return std::nullopt;
        } else if constexpr (std::is_same_v<Part, ext::ViewTable>) {
          return draw_table(ctx, part, data, width);
        } else if constexpr (std::is_same_v<Part, ext::ViewForm>) {
          return draw_form(ctx, part, data);
        } else {
          return draw_tree(ctx, part, data, width);
        }
      },
      block.kind);
}

template <class Item, class Draw>
void each_capped(const std::vector<Item>& items, std::size_t cap, ActionOut& pending, std::string_view word,
                 Draw draw) {
  // The cap cuts the list before the renderers look at any entry, so an entry that ends up drawing
  // nothing still uses up one place.
  const std::size_t n = capped(items, cap);
  for (std::size_t i = 0; i < n; ++i) {
    // The section's word comes before the index so that the first meter and the first form, both
    // index 0, get different IDs. Both ends are passed because a string_view need not be
    // null-terminated.
    ImGui::PushID(word.data(), word.data() + word.size());
    ImGui::PushID(static_cast<int>(i));
    keep(pending, draw(items[i]));
    ImGui::PopID();
    ImGui::PopID();
  }
}

}  // namespace

// Tests the raw records only: visibility conditions are not consulted and placeholders are not
// filled in. Blocks, meters, tables, forms, trees and actions count by being there; a card needs a
// title, a key-value entry a label, and a list a title or at least one item.
bool view_has_content(const ext::ViewContribution& view) {
  if (!view.blocks.empty() || !view.meters.empty() || !view.tables.empty() || !view.forms.empty() ||
      !view.trees.empty() || !view.actions.empty()) {
    return true;
  }
  for (const ext::ViewCard& c : view.cards) {
    if (!text::is_blank(c.title)) return true;
  }
  for (const ext::ViewKv& k : view.kv) {
    if (!text::is_blank(k.label)) return true;
  }
  for (const ext::ViewList& l : view.lists) {
    if (!text::is_blank(l.title) || !l.items.empty()) return true;
  }
  return false;
}

void draw_empty_extension_view(ui::Context& ctx, const ext::ViewContribution& view, std::string_view header) {
  const ThemeRoles roles = theme_roles(ctx.visuals());
  const ui::Color32 accent = accent_color(ctx.visuals());
  const float width = draw::available_width();
  const float left = ImGui::GetCursorScreenPos().x;
  // Has to be called before each centred item, because ImGui puts the cursor back at the line
  // start after an item. In a width of 300 the 64-point badge is shifted by 118; anything wider
  // than the view stays at the left edge.
  const auto centred = [&](float w) { ImGui::SetCursorScreenPos(ImVec2(left + std::max((width - w) / 2, 0.0f),
                                                                       ImGui::GetCursorScreenPos().y)); };
  draw::space(16);
  centred(kEmptyBadge);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Painter calls do not move the layout cursor, so this reserves the badge's square and the
  // circle and glyph are then painted around its centre.
  ImGui::Dummy(ImVec2(kEmptyBadge, kEmptyBadge));
  const ImVec2 centre(at.x + kEmptyBadge / 2, at.y + kEmptyBadge / 2);
  const ui::Painter painter = ui::Painter::window();
  painter.circle_filled(centre, kEmptyRadius, widgets::to_straight_alpha(accent));
  painter.circle_stroke(centre, kEmptyRadius, ui::Stroke{1.5f, widgets::to_straight_alpha(roles.outline.color)});
  painter.paint_icon_glyph(centre, ui::Align2::center_center(), named_icon_glyph(view.icon),
                           ui::font_for(ui::FontFamily::named(ui::kIconFamily), kEmptyGlyph), kEmptyGlyph,
                           widgets::badge_glyph_color(accent));
  draw::space(10);
  const ui::TextFormat title = draw::format(roles.strong, draw::kHeadingSize);
  const ui::TextFormat weak = draw::format(roles.weak);
  // The measured width is limited to the view's, so a long title starts at the left edge and is
  // given the full width to draw in.
  centred(std::min(ui::measure_text(view.title, title).x, width));
  draw::line(view.title, title, width);
  centred(std::min(ui::measure_text(header, weak).x, width));
  draw::line(header, weak, width);
  ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
  draw::space(8);
}

ActionOut draw_extension_kv_grid(ui::Context& ctx, const ext::ViewContribution& view, float width,
                                 const HostData& data) {
  // The cap applies before the visibility test: of 20 entries only the first 16 are considered,
  // and if 4 of those are hidden, 12 are drawn.
  const std::size_t n = capped(view.kv, kMaxKv);
  ActionOut pending = grid(
      n, width, kKvGridGapY,
      [&](std::size_t i) {
        return !text::is_blank(view.kv[i].label) && ext::is_visible(data.facts, view.kv[i].when, view.kv[i].hide_when);
      },
      [&](std::size_t i) { return draw_kv(ctx, view.kv[i], data); });
  for (std::size_t i = 0; i < n; ++i) {
    if (!text::is_blank(view.kv[i].label)) {
      draw::space(8);
      // Stops at the first filled label, so the gap below the grid is added once.
      break;
    }
  }
  return pending;
}

ActionOut draw_extension_card_grid(ui::Context& ctx, const ext::ViewContribution& view, float width,
                                   const HostData& data) {
  return grid(
      capped(view.cards, kMaxCards), width, 0,
      [&](std::size_t i) {
        const ext::ViewCard& c = view.cards[i];
        // The title is tested after its placeholders are filled in, so a card whose title resolves
        // to blank takes no cell.
        return !text::is_blank(ext::interpolate_sources(data.facts, c.title)) &&
               ext::is_visible(data.facts, c.when, c.hide_when);
      },
      [&](std::size_t i) { return draw_card(ctx, view.cards[i], data); });
}

ActionOut draw_extension_view_body(ui::Context& ctx, const BodyInput& in, const HostData& data) {
  const ThemeRoles roles = theme_roles(ctx.visuals());
  const ext::ViewContribution& view = in.view;
  // Keeps the column and cell computations below on a positive width even when the caller has no
  // room left.
  const float width = std::max(in.width, 1.0f);
  const float left = ImGui::GetCursorScreenPos().x;
  const ui::RightEdgeScope edge(left + width);
  ActionOut pending;
  if (in.header) {
    const std::string header = header_text(in.caption, in.extension_name);
    // The placeholder belongs to the header path only; a body drawn without a header shows its
    // caption, if there is one, and goes straight on to the parts.
    if (view_has_content(view)) {
      draw::space(8);
      widgets::item_tile(ctx, accent_color(ctx.visuals()), named_icon_glyph(view.icon), view.title, header);
      draw::space(10);
    } else {
      draw_empty_extension_view(ctx, view, header);
    }
  } else if (!in.caption.empty()) {
    draw::wrapped(in.caption, draw::format(roles.weak), width);
    draw::space(8);
  }
  // Blocks replace the fixed sections entirely: one block is enough for the view's kv, cards,
  // meters and other lists to be ignored. In either case later parts are drawn later, so a tree's
  // action wins over a list's in the same frame.
  if (!view.blocks.empty()) {
    const std::size_t n = capped(view.blocks, kMaxBlocks);
    for (std::size_t i = 0; i < n; ++i) {
      ImGui::PushID(static_cast<int>(i));
      keep(pending, draw_block(ctx, view.blocks[i], data, width, left));
      ImGui::PopID();
    }
  } else {
    // Both grids number their cells from 0, so each needs a scope of its own to keep their widgets
    // apart.
    ImGui::PushID("kv");
    keep(pending, draw_extension_kv_grid(ctx, view, width, data));
    ImGui::PopID();
    ImGui::PushID("cards");
    keep(pending, draw_extension_card_grid(ctx, view, width, data));
    ImGui::PopID();
    each_capped(view.meters, kMaxMeters, pending, "meter", [&](const ext::ViewMeter& m) -> ActionOut {
      draw_meter(ctx, m, data);
      return std::nullopt;
    });
    each_capped(view.forms, kMaxForms, pending, "form", [&](const ext::ViewForm& f) { return draw_form(ctx, f, data); });
    each_capped(view.tables, kMaxTables, pending, "table",
                [&](const ext::ViewTable& t) { return draw_table(ctx, t, data, width); });
    each_capped(view.lists, kMaxLists, pending, "list",
                [&](const ext::ViewList& l) { return draw_list(ctx, l, data, width, left); });
    each_capped(view.trees, kMaxTrees, pending, "tree",
                [&](const ext::ViewTree& t) { return draw_tree(ctx, t, data, width); });
  }
  draw::space(8);
  return pending;
}

ActionOut render_extension_view(ui::Context& ctx, const ext::ViewContribution& view, const HostData& data) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // Takes the narrowest of the free region, the work rectangle and the clip rectangle, so the view
  // does not extend past what is visible, and at least 1 point.
  const float width = std::max(1.0f, std::min({avail.x, window->WorkRect.GetWidth(), window->ClipRect.GetWidth()}));
  // Points into view.actions, which must stay unchanged for the whole call. The buttons are picked
  // before anything is drawn because the scroll area's height depends on whether there is a strip.
  std::vector<const ext::ViewAction*> buttons;
  if (view.blocks.empty()) {
    for (const ext::ViewAction& a : view.actions) {
      // Counts chosen buttons, so unlike the body's caps a hidden or untitled action does not use
      // up a place.
      if (buttons.size() == kMaxViewButtons) break;
      if (!text::is_blank(a.title) && ext::is_visible(data.facts, a.when, a.hide_when)) buttons.push_back(&a);
    }
  }
  const float strip = buttons.empty() ? 0 : kButtonStripHeight;
  const std::string caption = ext::interpolate_sources(data.facts, view.body);
  ActionOut pending;
  ImGui::PushID(view.id.c_str());
  ImGui::BeginGroup();
  ui::ScrollAreaOptions scroll;
  scroll.width = width;
  // With 300 points free and a strip of 44 the scroll area gets 256. With 100 free the remainder
  // of 56 is raised to 80, so frame and strip together then need more than the free height.
  scroll.height = std::max(avail.y - strip, kMinScrollHeight);
  // One scroll memory per view, wherever it is shown.
  const std::string scroll_id = "ext-view-scroll:" + view.id;
  ui::scroll_area(ctx, scroll_id, scroll, [&] {
    // The width is read again inside the scroll area, where it can differ from the outer one. The
    // caption is only a view of the local string above, which outlives this call.
    const BodyInput body{draw::available_width(), view, false, caption, {}};
    keep(pending, draw_extension_view_body(ctx, body, data));
  });
  if (!buttons.empty()) {
    ui::horizontal_rule(ctx, width);
    // Set before the buttons are measured and kept until they are drawn, so both happen under the
    // same padding.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 3));
    {
      const ui::RightEdgeScope edge(ImGui::GetCursorScreenPos().x + width);
      ui::Row row(ctx, ImGui::GetID("ext-view-buttons"), ui::RowLayout::Wrapping);
      for (std::size_t i = 0; i < buttons.size(); ++i) {
        const std::string label(text::trim(buttons[i]->title));
        row.item(ui::measure_button(label.c_str()), [&] {
          ImGui::PushID(static_cast<int>(i));
          // Assigned after the body has run, so a strip button wins over an action from the body.
          // The index in the ID keeps two buttons with the same title apart.
          if (ImGui::Button(label.c_str())) pending = buttons[i]->action;
          ImGui::PopID();
        });
      }
      row.finish();
    }
    ImGui::PopStyleVar();
  }
  ImGui::EndGroup();
  ImGui::PopID();
  return pending;
}

}  // namespace vessarin::app::extension_widgets
