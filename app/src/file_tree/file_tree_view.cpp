// Drawing the file tree: the header with its toolbar, the notice, the rows
// in a scroll area that lays out only those in view, the caps' buttons. The
// rows' clicks are collected while drawing and applied after, so the shared
// row list being drawn is never changed under the draw.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>
#include <system_error>
#include <utility>

#include "file_tree/file_tree.hpp"
#include "file_tree/tree_paint.hpp"
#include "perf/perf_recorder.hpp"
#include "scm/status_snapshot.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app::file_tree {

namespace {

// One height serves all kinds of rows: the child's height, the scroll offset and the clipper
// multiply by it, so a row that takes more or less would shift everything below it.
constexpr float kRowHeight = 20;
// In a row ending at x = 200 the status letter starts at 186 and a file's name is cut at 180,
// whether or not there is a letter.
constexpr float kLetterColumn = 14;
constexpr float kLetterGap = 6;
constexpr ui::Color32 kNoticeColor = ui::Color32::rgb(0xd0, 0x57, 0x57);

// What the rows asked for while they were drawn.
struct TreeClicks {
  // A left click on a folder row sets this, and `select` as well unless it lands left of the icon.
  std::optional<stdfs::path> toggle;
  std::optional<stdfs::path> select;
  std::optional<stdfs::path> open;
  std::optional<stdfs::path> show_all_in;
  bool commit = false;
  bool cancel = false;
  std::optional<MenuTarget> menu;
};

// The refresh, "New folder" and "New file", right-aligned on the header row;
// the new item goes into `FileTree::target_folder`.
void draw_file_tree_toolbar(ui::Context& ctx, FileTree& tree, std::optional<std::string>& notice) {
  constexpr float kSide = 24;  // an icon button of 16 points
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  // Three buttons and two gaps are taken off the right edge: with a spacing of 8 that is 3 * 24 +
  // 2 * 8 = 88. The max keeps the buttons from sliding left over the title in a narrow panel.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 3 * kSide - 2 * gap));
  if (ui::icon_button(ctx, "file_tree_refresh", ui::code_point(ui::Icon::ArrowsClockwise), 16, "Refresh file tree")
          .clicked)
    tree.refresh();
  // Empty while neither button is clicked, true for a folder, false for a file.
  std::optional<bool> create;
  ImGui::SameLine();
  if (ui::icon_button(ctx, "file_tree_new_folder", ui::code_point(ui::Icon::FolderPlus), 16, "New folder").clicked)
    create = true;
  ImGui::SameLine();
  if (ui::icon_button(ctx, "file_tree_new_file", ui::code_point(ui::Icon::FilePlus), 16, "New file").clicked)
    create = false;
  if (!create) return;
  if (const std::optional<stdfs::path> folder = tree.target_folder()) {
    // A refusal replaces the notice. `ui` draws the notice after the toolbar, so this one shows in
    // the same frame.
    if (auto refused = tree.begin_create(*folder, *create)) notice = std::move(refused);
  }
}

// The wrap width of 0 keeps the text on one line; whatever passes `clip_right` is cut off by the
// clip rectangle.
void paint_tree_text(ImVec2 pos, ui::Color32 color, const std::string& text, float clip_right) {
  const ImVec4 clip(pos.x, pos.y - 2, clip_right, pos.y + kRowHeight);
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), pos, color.packed(), text.data(),
                                      text.data() + text.size(), 0, &clip);
}

// The collapsing triangle, pointing down when open.
void paint_tree_triangle(const ui::Painter& p, ImVec2 c, bool open, ui::Color32 color) {
  // Around c = (10, 10) the open triangle is (6, 8), (14, 8), (10, 14) and the closed one (8, 6),
  // (14, 10), (8, 14).
  const float s = 4;
  if (open) {
    const std::array<ImVec2, 3> pts{ImVec2(c.x - s, c.y - s / 2), ImVec2(c.x + s, c.y - s / 2), ImVec2(c.x, c.y + s)};
    p.convex_polygon(pts, color);
  } else {
    const std::array<ImVec2, 3> pts{ImVec2(c.x - s / 2, c.y - s), ImVec2(c.x + s, c.y), ImVec2(c.x - s / 2, c.y + s)};
    p.convex_polygon(pts, color);
  }
}

// Stands in for `refuses_opener` when `ui` is given an empty one. `status` follows symbolic links,
// so a link is judged by its target; a failed lookup, a folder or another non-regular file gives
// false.
bool has_execute_bit(const stdfs::path& path) {
  std::error_code ec;
  const stdfs::file_status st = stdfs::status(path, ec);
  if (ec || !stdfs::is_regular_file(st)) return false;
  using stdfs::perms;
  return (st.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

// Made anew for each frame's rows. `rect_` and `selected_` describe the row being drawn: `draw`
// sets the first and `row_button` the second, so `text_color` must come after `row_button`.
class RowDrawer {
 public:
  RowDrawer(ui::Context& ctx, FileTree& tree, TreeClicks& clicks) : ctx_(ctx), tree_(tree), clicks_(clicks) {}

  void draw(const TreeRow& row, std::size_t index) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // ImGui's InvisibleButton doesn't accept a width of zero, hence the floor of 1.
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    rect_ = ui::Rect{at.x, at.y, at.x + width, at.y + kRowHeight};
    // The index keeps the ids apart: the row buttons share the name "##row", and two "show more"
    // buttons can carry the same label.
    ImGui::PushID(static_cast<int>(index));
    std::visit([&](const auto& r) { draw_row(r); }, row);
    ImGui::PopID();
  }

 private:
  float indent(std::size_t depth) const { return rect_.x0 + static_cast<float>(depth) * ImGui::GetStyle().IndentSpacing; }

  // The hit area of a whole row, with its hover and selection fills; a
  // secondary click opens the row's menu.
  bool row_button(const stdfs::path& path, bool is_dir, bool& hovered) {
    // The hover and click queries below ask about the last item submitted, so they have to run
    // before another item is added. IsItemClicked answers on the press, not the release.
    ImGui::InvisibleButton("##row", ImVec2(rect_.width(), kRowHeight),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    hovered = ImGui::IsItemHovered();
    const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) clicks_.menu = MenuTarget{path, is_dir};
    const ui::Visuals& v = ctx_.visuals();
    const ui::Rect fill{rect_.x0 - 2, rect_.y0 - 1, rect_.x1 + 2, rect_.y1 + 1};
    ui::Painter p = ui::Painter::window();
    selected_ = tree_.selected() && *tree_.selected() == path;
    if (selected_) {
      p.rect_filled(fill, ui::CornerRadii::same(4), ui::scale_color(v.selection_bg, 0.75f));
      p.rect_stroke(fill, ui::CornerRadii::same(4), ui::Stroke{1, v.selection_stroke.color});
    } else if (hovered) {
      p.rect_filled(fill, ui::CornerRadii::same(4), ui::scale_color(v.selection_bg, 0.25f));
    }
    if (hovered) ui::set_cursor(ui::Cursor::PointingHand);
    return clicked;
  }

  ui::Color32 text_color(bool ignored) const {
    const ui::Visuals& v = ctx_.visuals();
    if (selected_) return v.selection_stroke.color;
    return ignored ? ui::scale_color(v.text_color(), 0.55f) : v.text_color();
  }

  // Centres the text line in the row: a font size of 14 puts it 3 below the row's top.
  float text_y() const { return rect_.y0 + (kRowHeight - ImGui::GetFontSize()) / 2; }

  void draw_row(const DirRow& row) {
    bool hovered = false;
    const bool clicked = row_button(row.path, true, hovered);
    // With a row starting at 0, a depth of 2 and an indent of 21, x is 42: the triangle is centred
    // at 52.5, the icon starts at 63 and the name at 81.
    const float x = indent(row.depth);
    const float step = ImGui::GetStyle().IndentSpacing;
    ui::Painter p = ui::Painter::window();
    const float mid = (rect_.y0 + rect_.y1) / 2;
    paint_tree_triangle(p, ImVec2(x + step / 2, mid), row.expanded, text_color(row.ignored));
    draw_tree_icon(p, ImVec2(x + step, rect_.y0 + 2), true, row.name, row.ignored);
    paint_tree_text(ImVec2(x + step + 18, text_y()), text_color(row.ignored), row.name, rect_.x1);
    if (clicked) {
      // The triangle only opens or closes; the rest of the row selects too.
      const float mx = ImGui::GetIO().MousePos.x;
      if (mx >= x + step) clicks_.select = row.path;
      clicks_.toggle = row.path;
    }
  }

  void draw_row(const FileRow& row) {
    bool hovered = false;
    const bool clicked = row_button(row.path, false, hovered);
    // One more indent step stands where a folder has its triangle, so the icons of files and
    // folders at the same depth line up.
    const float x = indent(row.depth) + ImGui::GetStyle().IndentSpacing;
    ui::Painter p = ui::Painter::window();
    draw_tree_icon(p, ImVec2(x, rect_.y0 + 2), false, row.name, row.ignored);
    const float letter_x = rect_.x1 - kLetterColumn;
    paint_tree_text(ImVec2(x + 18, text_y()), text_color(row.ignored), row.name, letter_x - kLetterGap);
    if (row.letter != 0) {
      p.paint_icon_glyph(ImVec2(letter_x, (rect_.y0 + rect_.y1) / 2), ui::Align2::left_center(), row.letter,
                         ImGui::GetFont(), ImGui::GetFontSize(), status_letter_color(row.letter));
    }
    if (clicked) {
      clicks_.select = row.path;
      clicks_.open = row.path;
    }
  }

  void draw_row(const NewItemRow& row) {
    std::optional<PendingCreate>& creating = tree_.creating();
    // A row that doesn't match the creation in progress draws nothing; `ui` still gives it its
    // height.
    if (!creating || creating->parent != row.parent || creating->is_folder != row.is_folder) return;
    const float x = indent(row.depth) + ImGui::GetStyle().IndentSpacing;
    ui::Painter p = ui::Painter::window();
    p.rect_filled(rect_, ui::CornerRadii::same(3), ui::scale_color(ctx_.visuals().selection_bg, 0.22f));
    draw_tree_icon(p, ImVec2(x, rect_.y0 + 2), row.is_folder, row.is_folder ? "untitled" : "untitled.txt", false);
    ImGui::SetCursorScreenPos(ImVec2(x + 18, rect_.y0));
    ui::TextFieldOptions options;
    options.hint = row.is_folder ? "folder-name" : "filename.rs";
    options.width = std::max(1.0f, rect_.x1 - x - 18);
    // The request is handed over once. Repeated each frame, it would keep pulling the focus back,
    // and the edit could not end by clicking elsewhere.
    options.request_focus = std::exchange(creating->focus_requested, false);
    // Escape is read before the field sees it, so it always ends the
    // creation, whatever the field makes of the key.
    const bool escape = ctx_.key_pending(ui::Key::Escape);
    const ui::TextFieldResponse field = ui::text_field(ctx_, "file_tree_new_name", creating->name, options);
    // Enter ends the edit in the same frame it is pressed.
    const bool lost_focus = ImGui::IsItemDeactivated() || field.submitted;
    switch (name_field_step(lost_focus, field.submitted, escape, creating->name)) {
      case NameFieldStep::Keep: break;
      case NameFieldStep::Commit: clicks_.commit = true; break;
      case NameFieldStep::Cancel: clicks_.cancel = true; break;
    }
  }

  void draw_row(const UnreadableRow& row) {
    paint_tree_text(ImVec2(indent(row.depth) + ImGui::GetStyle().IndentSpacing, text_y()),
                    ui::scale_color(ctx_.visuals().text_color(), 0.55f), "(unreadable)", rect_.x1);
  }

  void draw_row(const ShowMoreRow& row) {
    ImGui::SetCursorScreenPos(ImVec2(indent(row.depth) + ImGui::GetStyle().IndentSpacing, rect_.y0));
    if (ImGui::SmallButton(ui::show_more_label(row.hidden).c_str())) clicks_.show_all_in = row.folder;
    widgets::hover_tooltip(ctx_, "file_tree_show_dir", "Show every cached entry in this directory");
  }

  ui::Context& ctx_;
  FileTree& tree_;
  TreeClicks& clicks_;
  ui::Rect rect_;
  bool selected_ = false;
};

}  // namespace

// `status` may be null, which leaves the rows without letters. The toolbar acts at once, before
// the rows are fetched, while what the rows and the menu ask for waits until drawing is over.
// Opening, previewing and revealing are not done here but handed back to the caller.
FileTreeRequests FileTree::ui(ui::Context& ctx, const scm::StatusSnapshot* status, std::optional<std::string>& notice,
                              const RefusesOpener& refuses_opener) {
  perf::PerfScope scope("file_tree.ui");
  FileTreeRequests out;
  if (!root_) {
    ImGui::TextUnformatted("No folder open.");
    return out;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, widgets::strong_text_color(ctx.visuals()).to_float());
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Files");
  ImGui::PopStyleColor();
  draw_file_tree_toolbar(ctx, *this, notice);
  if (notice) {
    ImGui::PushStyleColor(ImGuiCol_Text, kNoticeColor.to_float());
    // The notice goes through "%s" so that a percent sign in it isn't read as a format.
    ImGui::TextWrapped("%s", notice->c_str());
    ImGui::PopStyleColor();
  }

  const StatusLetters letters = status ? build_status_letters(status->git()) : StatusLetters{};
  const stdfs::path top = status ? status->git().top : stdfs::path{};
  // The prefix is worked out from the root and the status's top folder alone, so it is kept until
  // one of them changes.
  if (!prefix_for_ || prefix_for_->first != *root_ || prefix_for_->second != top) {
    prefix_for_ = std::pair{*root_, top};
    prefix_ = status_prefix_of(*root_, top);
  }
  const SharedRows rows = rows_for_frame(letters, prefix_, ctx);
  const std::size_t visible = static_cast<std::size_t>(counts_.visible_row_count);
  const std::optional<std::size_t> reveal_at = take_reveal_index();

  TreeClicks clicks;
  // With vertical spacing each row would step by more than kRowHeight, while the clipper and the
  // scroll offset count on exactly that.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  // The cap's button stays in sight below the rows.
  const bool capped = rows->size() > kTreeCap && !show_all_rows_;
  const float reserve = capped ? ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y : 0;
  // 30 rows ask for 600 points; with 400 left and nothing reserved, the area gets 400 and scrolls.
  const float height =
      std::min(static_cast<float>(visible) * kRowHeight, ImGui::GetContentRegionAvail().y - reserve);
  // ImGui reads a child height of 0 as the rest of the window and a negative one as a distance
  // from the bottom, so an empty tree or a tiny panel is held at 1.
  if (ImGui::BeginChild("file_tree_rows", ImVec2(0, std::max(height, 1.0f)), false)) {
    // Row 12 gives an offset of 240, which puts it at the top of the area; ImGui limits the offset
    // to the scrollable range.
    if (reveal_at) ImGui::SetScrollY(static_cast<float>(*reveal_at) * kRowHeight);
    RowDrawer drawer(ctx, *this, clicks);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(visible), kRowHeight);
    while (clipper.Step()) {
      // The indices run up to `visible`, so that count must not exceed the size of `rows`.
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const float y = ImGui::GetCursorPosY();
        drawer.draw((*rows)[static_cast<std::size_t>(i)], static_cast<std::size_t>(i));
        // The kinds of rows leave the cursor at different places. Going back to the row's top and
        // adding a Dummy moves on by exactly kRowHeight, even after a row that drew nothing.
        ImGui::SetCursorPosY(y);
        ImGui::Dummy(ImVec2(0, kRowHeight));
      }
    }
    clipper.End();
  }
  // ImGui wants this call whatever BeginChild returned, so it stands outside the if.
  ImGui::EndChild();
  ImGui::PopStyleVar();

  bool show_every_row = false;
  if (capped) {
    show_every_row = ImGui::Button(ui::show_more_label(rows->size() - kTreeCap).c_str());
    widgets::hover_tooltip(ctx, "file_tree_show_rows", "Show every visible file-tree row");
  }
  const ImVec2 left = ImGui::GetContentRegionAvail();
  if (left.y > 8) {
    // The empty area stands for the root folder.
    ImGui::InvisibleButton("file_tree_empty", ImVec2(std::max(left.x, 1.0f), left.y), ImGuiButtonFlags_MouseButtonRight);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) clicks.menu = MenuTarget{*root_, true};
  }
  TreeMenuRequests menu;
  // Comes after the rows and the empty area, since either can set `clicks.menu` in this frame.
  attach_tree_context_menu(ctx, clicks.menu, menu_target_, refuses_opener ? refuses_opener : has_execute_bit, menu);
  // The menu above gets the first chance to consume Escape. This check also covers a name row
  // scrolled out of view, which the clipper skips and which then can't read the key itself.
  if (creating_ && ctx.consume_key(ui::Key::Escape)) cancel_create();

  if (clicks.cancel) cancel_create();
  if (clicks.commit) {
    if (auto made = commit_create(notice)) {
      out.open = made;
      out.open_is_new = true;
    }
  }
  if (menu.create) {
    // The notice has already been drawn by now, so a refusal from the menu shows in the next
    // frame.
    if (auto refused = begin_create(menu.create->folder, menu.create->is_folder)) notice = std::move(refused);
  }
  out.preview = std::move(menu.preview);
  out.open_with_system = std::move(menu.open_with_system);
  out.reveal = std::move(menu.reveal);
  if (clicks.select) selected_ = clicks.select;
  if (clicks.toggle) toggle(*clicks.toggle);
  if (clicks.show_all_in) show_all_in(*clicks.show_all_in);
  if (show_every_row) show_all();
  trim_cache();
  // If the same frame also committed a new item, the clicked file wins and the new one isn't
  // passed on for opening.
  if (clicks.open) {
    out.open = clicks.open;
    out.open_is_new = false;
  }
  return out;
}

}  // namespace vessarin::app::file_tree
