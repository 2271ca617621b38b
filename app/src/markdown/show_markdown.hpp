// The transcript's one markdown entry, `show_markdown`: replies, the focus
// view, tool card bodies, delegate reports and the consult window all draw
// through it. It rewrites file and memory names into private links, draws
// fenced code blocks itself (frame, Copy, scroll area), hands pipe tables to
// the table renderer, draws lines holding a private link as words and link
// chips, and leaves every other run of lines to the CommonMark viewer. A
// click on a file or memory link becomes a pending request in the toolkit's
// temporary memory ("pending_halvicor_file", "pending_halvicor_mem") that
// the agent panel takes after its frame; an ordinary link opens through the
// system only when it is a web or mail address.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// The transcript's markdown (`app/src/markdown/`): `show_markdown` (`show_markdown.hpp`; the block loop, fenced
// code blocks with Copy through the toolkit's clipboard, link lines with file and memory chips whose clicks land in
// the toolkit memory as "pending_halvicor_file"/"pending_halvicor_mem", read and removed by
// `take_pending_link_values`, the 16,000-character wrappers), the CommonMark viewer (`viewer.hpp`: a document model
// laid out at a width into fragments and painted in view only), the pipe tables (`table.hpp`: grid, scrolled grid
// or stacked cards) and `MarkdownRenderCache` (`render_cache.hpp`: one per agent panel,
// `AgentPanel::markdown_cache`; the prepared text per id, length, hash and path index generation, dropped after 600
// frames unused; the link-hook registry; the opener of ordinary links, handed in by the window (`App::create`):
// `app::SystemOpener` in `app/src/system_open/system_open.hpp`, which starts `xdg-open` only for http,
// https and mailto targets; markdown never includes the window). Until the transcript pane draws replies it is
// reached through the probe scene `markdown` (`app/probe/markdown_scenes.cpp`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/render_cache.hpp"
#include "ui/context.hpp"
#include "ui/ids.hpp"
#include "view_model/markdown_rewrite.hpp"

namespace vessarin::markdown {

inline constexpr const char* kPendingFileKey = "pending_halvicor_file";
inline constexpr const char* kPendingMemKey = "pending_halvicor_mem";
// The cut of tool card bodies and delegate reports (characters).
inline constexpr std::size_t kToolMarkdownChars = 16000;

// The entry: the text (glyphs the font lacks replaced), its blocks drawn in a
// child id scope of `id`. `index_generation` changes whenever the path
// index's contents do (0 without one).
void show_markdown(ui::Context& ctx, MarkdownRenderCache& cache, std::string_view text, ui::WidgetId id,
                   const view_model::PathIndex* path_index, std::uint64_t index_generation = 0);

// The entry for a document of the operator's own (the editor's preview):
// the same blocks, code blocks, tables and viewer, without the passes that
// turn file and memory names of a reply into private links.
void show_markdown_plain(ui::Context& ctx, MarkdownRenderCache& cache, std::string_view text, ui::WidgetId id);

// The block loop of a prepared text under `id`.
void render_markdown_blocks(ui::Context& ctx, MarkdownRenderCache& cache, PreparedText& prepared, ui::WidgetId id);

// One line holding a private link: words and link chips in a wrapping row.
void draw_link_line(ui::Context& ctx, MarkdownRenderCache& cache, std::string_view line);

// A fenced code block in its frame: the language (or "code"), the Copy
// button (the code without trailing line feeds, to the clipboard) and the
// code in a scroll area at most 320 points high.
void draw_code_block(ui::Context& ctx, const view_model::CodeBlockPart& code, ui::WidgetId block_id);

// Clicked hooks become pending requests: the first file and the first memory
// met in the registry; every set flag is cleared.
void take_link_hook_clicks(ui::Context& ctx, MarkdownRenderCache& cache);

// Tool card bodies and delegate reports, cut to 16,000 characters.
void show_tool_markdown_body(ui::Context& ctx, MarkdownRenderCache& cache, std::string_view text,
                             ui::WidgetId parent_id, const view_model::PathIndex* path_index, std::uint64_t index_generation = 0);
void show_delegate_report(ui::Context& ctx, MarkdownRenderCache& cache, std::string_view report,
                          ui::WidgetId parent_id, const view_model::PathIndex* path_index, std::uint64_t index_generation = 0);

// The ids of a block: ("code", k) or ("table", k) combined with the call's id.
ui::WidgetId code_block_id(ui::WidgetId call_id, std::size_t k);
ui::WidgetId table_block_id(ui::WidgetId call_id, std::size_t k);

// The pending requests as they stand, removed from the toolkit's memory (the
// agent panel's step after the transcript).
struct PendingLinkValues {
  std::optional<std::string> file;
  std::optional<std::string> memory;
};
PendingLinkValues take_pending_link_values(ui::Context& ctx);

}  // namespace vessarin::markdown
