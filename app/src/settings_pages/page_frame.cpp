/*
 * Lays out settings pages with ImGui: the page frame runs its body, section frames run theirs
 * inside an outline, and rows place a control beside or below a label. Callbacks run during the
 * call, and what they answer comes back as a return value. Spacing and id scopes surround each
 * body, so a body has to leave ImGui's stacks as it found them. A wide row must know its control's
 * size before drawing it, so it reuses the size last measured, kept in ImGui's state storage.
 */
#include "settings_pages/page_frame.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/ids.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app::settings_pages {

namespace {

constexpr float kBeforeStackedControl = 4;

// Bounds of the last submitted item. After EndGroup that is the whole group, so a label with its
// help text yields one rectangle.
ui::Rect row_item_rect() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return ui::Rect{a.x, a.y, b.x, b.y};
}

// The item spacing's vertical part set to `y` while the object lives.
class VerticalSpacing {
 public:
  // The destructor undoes this push, so these objects must end in reverse order of creation, and a
  // copy would pop the style twice.
  explicit VerticalSpacing(float y) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, y));
  }
  ~VerticalSpacing() { ImGui::PopStyleVar(); }
  VerticalSpacing(const VerticalSpacing&) = delete;
  VerticalSpacing& operator=(const VerticalSpacing&) = delete;
};

}  // namespace

void page_gap(float height) { ImGui::Dummy(ImVec2(0, height)); }

void page_text(std::string_view text, float size, ui::Color32 colour, bool strong) {
  widgets::card_label(text, widgets::CardText{size, ui::FontFamily::proportional(), colour, widgets::TextFit::Wrap,
                                              strong});
}

void draw_page_frame(ui::Context& ctx, std::optional<std::string_view> heading, const std::function<void()>& body) {
  VerticalSpacing spacing(kPageItemSpacing);
  if (heading) {
    page_text(*heading, kHeadingSize, widgets::strong_text_color(ctx.visuals()), true);
    page_gap(kAfterHeading);
  }
  if (body) body();
  page_gap(kPageEnd);
}

bool section_frame_changed(ui::Context& ctx, std::string_view title, const std::function<bool()>& body) {
  const ui::Visuals& v = ctx.visuals();
  // The title scopes the ids, so controls with equal ids in two sections stay apart as long as the
  // titles differ.
  ImGui::PushID(std::string(title).c_str());
  page_text(title, kSmallText, v.weak_text_color(), true);
  bool changed = false;
  // Never below 1, even with no space left. The 24 taken off inside is the two side margins of 12:
  // a width of 400 leaves 376.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ui::Frame frame;
  frame.margins(ui::Margin::symmetric(12, 8)).stroked(v.noninteractive.bg_stroke).rounded(6).fixed_width(width);
  frame.min_width = width;
  frame.show([&] {
    VerticalSpacing spacing(8);
    // The body is as wide as the frame's inside, whatever it draws.
    ImGui::Dummy(ImVec2(std::max(width - 24, 1.0f), 0));
    if (body) changed = body();
  });
  ImGui::PopID();
  page_gap(kAfterSection);
  return changed;
}

void section_frame(ui::Context& ctx, std::string_view title, const std::function<void()>& body) {
  (void)section_frame_changed(ctx, title, [&] {
    if (body) body();
    return false;
  });
}

// The 160 floor counts only below about 276 points. Wide rows start at 360, where the share
// already gives 208.8.
float setting_label_column_width(float width) { return std::max(0.58f * width, 160.0f); }

void setting_row_frame(ui::Context& ctx, std::string_view label, std::optional<std::string_view> help,
                       const std::function<void()>& control, SettingRowLayout* layout) {
  const ui::Visuals& v = ctx.visuals();
  SettingRowLayout out;
  out.width = ImGui::GetContentRegionAvail().x;
  out.wide = out.width >= kWideRowFrom;
  ImGui::PushID(std::string(label).c_str());
  const auto label_block = [&] {
    ImGui::BeginGroup();
    page_text(label, kRowText, widgets::strong_text_color(v), true);
    if (help) page_text(*help, kSmallText, v.weak_text_color());
    ImGui::EndGroup();
    out.label = row_item_rect();
  };
  if (out.wide) {
    out.label_limit = setting_label_column_width(out.width);
    const float left = ImGui::GetCursorScreenPos().x;
    const float top = ImGui::GetCursorScreenPos().y;
    {
      ui::RightEdgeScope column(left + out.label_limit);
      label_block();
    }
    // Read before the control is drawn, since drawing it replaces ImGui's last item.
    const float bottom = ImGui::GetItemRectMax().y;
    // The control at the row's right end, centred on the label column's
    // height, its own parts left to right; its width is last frame's.
    const ImGuiID key = ImGui::GetID("control width");
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const float known = storage->GetFloat(key, -1);
    const float right = left + out.width;
    const float measured_height = storage->GetFloat(ImGui::GetID("control height"), ImGui::GetFrameHeight());
    // With left 0, width 400 and a known control width of 100 the control starts at 300. An
    // unmeasured control (-1) starts at the label's right edge, and so does one too wide to fit
    // beside the label.
    const float x = known >= 0 ? std::max(right - known, out.label.x1) : out.label.x1;
    const float y = top + std::max(0.0f, ((bottom - top) - measured_height) * 0.5f);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::BeginGroup();
    if (control) control();
    ImGui::EndGroup();
    out.control = row_item_rect();
    const float w = out.control.width(), h = out.control.height();
    // Asked for only when the size changed, so a steady row stops repainting.
    if (w != known || h != measured_height) {
      storage->SetFloat(key, w);
      storage->SetFloat(ImGui::GetID("control height"), h);
      ctx.request_repaint("setting row measured");
    }
    // The row ends below the taller of its two parts.
    ImGui::SetCursorScreenPos(ImVec2(left, std::max(bottom, out.control.y1)));
    ImGui::Dummy(ImVec2(0, 0));
  } else {
    label_block();
    page_gap(kBeforeStackedControl);
    ImGui::BeginGroup();
    if (control) control();
    ImGui::EndGroup();
    out.control = row_item_rect();
  }
  ImGui::PopID();
  if (layout) *layout = out;
}

bool setting_checkbox(ui::Context& ctx, std::string_view id, bool& value, std::string_view hover) {
  const bool changed = ui::checkbox(ctx, "##" + std::string(id), value);
  if (!hover.empty()) widgets::hover_tooltip(ctx, id, hover);
  return changed;
}

// `current` may be past the end, as ui_segment_option passes 2 for a value that matches neither
// option: nothing is drawn selected and either label can be picked.
std::optional<std::size_t> segment_option_index(ui::Context& ctx, std::string_view id, std::size_t current,
                                                const std::array<std::string_view, 2>& labels) {
  std::optional<std::size_t> picked;
  ImGui::PushID(std::string(id).c_str());
  ui::Row row(ctx, ImGui::GetID("segment"), ui::RowLayout::Wrapping, 4);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::string text(labels[i]);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    row.item(size.x + ImGui::GetStyle().FramePadding.x * 2, [&] {
      ImGui::PushID(static_cast<int>(i));
      const bool clicked = ImGui::Selectable(text.c_str(), i == current, 0,
                                             ImVec2(size.x + ImGui::GetStyle().FramePadding.x * 2, 0));
      if (ImGui::IsItemHovered()) ui::set_cursor(ui::Cursor::PointingHand);
      if (clicked && i != current) picked = i;
      ImGui::PopID();
    });
  }
  row.finish();
  ImGui::PopID();
  return picked;
}

}  // namespace vessarin::app::settings_pages
