#include "editor/view/editor_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"

namespace vessarin::editor {

namespace {

constexpr float kTextSize = 13;
// A line is drawn up to this many characters: a minified file's one line of
// megabytes would otherwise be laid out every frame.
constexpr std::size_t kDrawnLineChars = 4000;
constexpr float kGutterPad = 12;

}  // namespace

bool FoldState::is_hidden(std::size_t line) const {
  for (const FoldRange& r : ranges) {
    if (collapsed.count(r.start_line) != 0 && line > r.start_line && line <= r.end_line) return true;
  }
  return false;
}

void unfold_line(FoldState& folds, std::size_t line) {
  for (const FoldRange& r : folds.ranges) {
    if (r.start_line <= line && line <= r.end_line) folds.collapsed.erase(r.start_line);
  }
}

void draw_read_only_text(ui::Context& ctx, EditorTab& tab, EditorView& view) {
  const ui::Visuals& v = ctx.visuals();
  const EditorDocument& doc = tab.document;
  ImFont* font = ui::monospace_font(kTextSize);
  ImGui::PushFont(font);
  const float line_height = std::round(ImGui::GetTextLineHeightWithSpacing());
  const std::size_t lines = doc.line_count();
  const std::string widest = std::to_string(std::max<std::size_t>(lines, 100));
  const float gutter = ImGui::CalcTextSize(widest.c_str()).x + kGutterPad;
  const ImVec2 size = ImGui::GetContentRegionAvail();
  if (ImGui::BeginChild("read_only_text", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)), false,
                        ImGuiWindowFlags_HorizontalScrollbar)) {
    const float visible = ImGui::GetWindowHeight();
    view.viewport_height = visible;
    if (view.pending_scroll_y) ImGui::SetScrollY(std::max(0.0f, *std::exchange(view.pending_scroll_y, std::nullopt)));
    const Selection& primary = tab.selections.selections.front();
    const std::size_t caret_line = doc.line_of_char(std::min(primary.head, doc.size()));
    if (tab.selections.reveal_caret) {
      const float top = static_cast<float>(caret_line) * line_height;
      const float scroll = ImGui::GetScrollY();
      if (top < scroll || top + line_height > scroll + visible) ImGui::SetScrollY(std::max(0.0f, top - visible / 3));
      tab.selections.reveal_caret = false;
    }
    const ui::Painter painter = ui::Painter::window();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(std::min<std::size_t>(lines, INT32_MAX)), line_height);
    const ui::Color32 weak = v.weak_text_color();
    const ui::Color32 text = v.text_color();
    while (clipper.Step()) {
      for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
        const auto line = static_cast<std::size_t>(row);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (line == caret_line) {
          const float right = at.x + std::max(ImGui::GetContentRegionAvail().x, 1.0f);
          painter.rect_filled(ui::Rect{at.x, at.y, right, at.y + line_height}, {}, v.faint_bg);
        }
        const std::string number = std::to_string(line + 1);
        const float number_width = ImGui::CalcTextSize(number.c_str()).x;
        painter.list()->AddText(ImVec2(at.x + gutter - kGutterPad / 2 - number_width, at.y), weak.packed(),
                                number.c_str());
        const std::size_t start = doc.line_start(line);
        const std::size_t len = doc.line_len(line);
        std::string shown = doc.text().slice_utf8(start, start + std::min(len, kDrawnLineChars));
        if (len > kDrawnLineChars) shown += "\u2026";
        ImGui::SetCursorScreenPos(ImVec2(at.x + gutter, at.y));
        ImGui::PushStyleColor(ImGuiCol_Text, text.packed());
        ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
        ImGui::PopStyleColor();
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + line_height));
      }
    }
    clipper.End();
    view.scroll_y = ImGui::GetScrollY();
  }
  ImGui::EndChild();
  ImGui::PopFont();
}

}  // namespace vessarin::editor
