// Small pieces the editor shares with other windows: the frame of a strip's
// tab (the editor's and the preview's), the close glyph of a
// tab (and of a preview window), the unsaved-changes dot, paths shown
// relative to the workspace, the heading level of a Markdown line, one row
// of a compatibility checklist, and the step that closes a text block of
// the Markdown preview. They keep no state and run on the UI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/context.hpp"
#include "ui/layout.hpp"
#include "ui/widgets.hpp"

namespace vessarin::editor {

namespace stdfs = std::filesystem;

// The rectangle of the item drawn last, for the layouts the editor reports.
ui::Rect last_item_rect();

// The icon font's X (U+E4F6) at 11 points centred in a 16 x 16 area that
// senses clicks: the weak text colour, or the hovered colour over a rounded
// fill (radius 3) while hovered.
ui::ButtonResponse tab_close_glyph(ui::Context& ctx, std::string_view id);

// A tab of a strip: a frame with `inner` margins and corner radius 5 on
// the top corners only, filled with the highlight colour at 45 % and
// underlined 1 point above its bottom with a 2-point line of it while
// active; `content` draws inside. Returns the frame's rectangle.
ui::Rect highlighted_tab_frame(const ui::Context& ctx, bool active, ui::Margin inner,
                               const std::function<void()>& content);

// A (2r + 2)-point square holding a filled amber circle of radius r at its
// centre, with the hover text "Unsaved changes".
void draw_unsaved_dot(ui::Context& ctx, float radius);
inline constexpr std::uint8_t kUnsavedDotRgb[3] = {216, 162, 0};

// The extension, ASCII letters lowered, is "md" or "markdown".
bool is_markdown_path(const stdfs::path& path);

// Paths here carry no prefix of their own: the path as it is.
stdfs::path strip_verbatim_prefix(const stdfs::path& path);
// `path` below `folder` (compared component by component) as the rest's text
// joined with "/" (lossy where not UTF-8); nothing when it is not inside.
// A backslash is a file-name character and stays.
std::optional<std::string> workspace_relative_path(const stdfs::path& path, const stdfs::path& folder);

// The number of leading "#" when it is 1 to 6 and a space, a tab or the end
// of the line follows them; otherwise 0.
int markdown_heading_level(std::string_view line);

// One row of a compatibility checklist; the guide sums its rows up as
// "Blocked — see the items above", "Workable — see the items above" or
// "Ready to set up".
enum class CheckState : std::uint8_t { Ready = 0, Workable = 1, Blocked = 2 };
struct CheckRow {
  std::string title;
  std::string detail;
  CheckState state = CheckState::Ready;
  bool operator==(const CheckRow&) const = default;
};
CheckRow check_row(std::string_view title, CheckState state, std::string_view detail);

// One block of the Markdown preview, in document order: a stretch of
// Markdown text, or the source of a fenced mermaid block; its height once
// the preview has drawn it.
struct PreviewBlock {
  enum class Kind : std::uint8_t { Text, Mermaid };
  Kind kind = Kind::Text;
  std::string text;
  std::optional<float> measured_height;
  bool operator==(const PreviewBlock&) const = default;
};
// Ends the text block being gathered in `buffer`: a buffer of white space
// only is emptied (keeping its storage) and adds nothing; otherwise its whole
// text, untrimmed, becomes a new Text block and the buffer is left empty.
void flush_text_block(std::vector<PreviewBlock>& blocks, std::string& buffer);

}  // namespace vessarin::editor
