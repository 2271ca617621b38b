// What the transcript's markdown renderer does before anything is drawn, with
// no UI types: the three rewriting passes (inline code and relative links
// become links in the private schemes "halvicor-file:" and "halvicor-mem:",
// whose targets are then collected as link hooks), the block loop that cuts
// the text into ordinary chunks, fenced code blocks and pipe tables, the
// split of a chunk at lines holding a private link, the small inline parser
// of link lines and table cells, the table's width estimate and layout
// choice, and the rule for which link targets may be opened by the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vessarin::view_model {

inline constexpr std::string_view kFileScheme = "halvicor-file:";
inline constexpr std::string_view kMemScheme = "halvicor-mem:";

// A lower-cased bare file name ("main.rs") → the path a link to it opens.
using PathIndex = std::map<std::string, std::string>;

bool looks_like_path(std::string_view text);
bool looks_like_file_name(std::string_view text);
bool is_html_extension(std::string_view text);
// "mem_" and more than 11 bytes in all, then only "-", digits and hexadecimal
// letters, at least one of them not "-".
bool looks_like_memory_id(std::string_view text);

// Pass 1: inline code spans naming a memory, a path or an indexed file name
// become private links.
std::string rewrite_code_spans(std::string_view text, const PathIndex* path_index);
// Pass 2: markdown links whose target is a relative file path become
// private file links.
std::string rewrite_link_targets(std::string_view text, const PathIndex* path_index);
// Pass 3: every private-link target of the text ("halvicor-…" up to the
// next ")"), in order of appearance.
std::vector<std::string> private_link_targets(std::string_view text);

// The three passes' text (passes 1 and 2) and its link hooks (pass 3).
struct Rewritten {
  std::string text;
  std::vector<std::string> hooks;
};
Rewritten rewrite_markdown(std::string_view text, const PathIndex* path_index);

std::vector<std::string> split_table_row(std::string_view line);

// One block of the block loop.
struct ChunkBlock {
  std::string text;  // ordinary lines, each followed by "\n"
};
struct CodeBlockPart {
  std::string lang;  // first word of the info text; "" for none
  std::string code;  // every line followed by "\n"
  std::size_t ordinal = 0;  // k: code blocks and tables before it
};
struct TableBlock {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::size_t ordinal = 0;
};
using Block = std::variant<ChunkBlock, CodeBlockPart, TableBlock>;

// Cuts the rewritten text into blocks (a blank pending chunk runs on into the
// next one and is never a block of its own).
std::vector<Block> split_blocks(std::string_view text);

// A chunk cut at its link lines: runs of ordinary lines for the viewer
// (never blank) and single lines holding a private file or memory link.
struct ChunkPiece {
  bool link_line = false;
  std::string text;
};
std::vector<ChunkPiece> split_chunk(std::string_view chunk);

// Inline segments of link lines and table cells; constructs do not nest.
enum class SegmentKind : std::uint8_t { Text, Strong, Emphasis, Code, Link };
struct Segment {
  SegmentKind kind = SegmentKind::Text;
  std::string text;
  std::string target;  // Link only
  bool operator==(const Segment&) const = default;
};
std::vector<Segment> parse_inline_markdown(std::string_view text);

// The code block's copy text: the code with every trailing "\n" removed.
std::string code_copy_text(std::string_view code);

// ---- tables ----
float estimate_cell_width(std::string_view cell);
enum class TableLayout : std::uint8_t { Grid, Scrolling, Stacked };
// Column widths from the estimate: per column the widest of its header and
// the row cells that reach it.
std::vector<float> table_column_widths(const std::vector<std::string>& header,
                                       const std::vector<std::vector<std::string>>& rows);
// The sum of the column widths and 12 per gap.
float table_width(const std::vector<float>& column_widths);
TableLayout choose_table_layout(std::size_t columns, float table_width, float available);

// ---- links the system may open ----
// True only for http:, https: and mailto: targets (scheme compared without
// regard to ASCII case, nothing before it, no control characters or spaces
// anywhere): every other target (file:, custom schemes, relative paths,
// javascript:) is only shown.
bool external_link_allowed(std::string_view target);

// The hover text of a link chip: the target without every leading "halvicor-file:".
std::string chip_hover_text(std::string_view target);

}  // namespace vessarin::view_model
