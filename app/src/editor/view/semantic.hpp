// What a language server says of the lines in sight, beside the syntax
// colours: the kind of each name (coloured underlines) and inlay hints
// (inferred types, parameter names) drawn between characters. Both are asked
// for the lines around the visible part, once per document version and
// visible range, only while their setting is on; a reply counts only for the
// version it was asked for. Replies are outside input: a malformed one gives
// nothing (tokens) or loses its bad entries (hints), and both are capped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/base/document.hpp"
#include "lsp/records.hpp"
#include "ui/color.hpp"

namespace vessarin::ui {
class Context;
}

namespace vessarin::editor {

struct EditorView;
class LanguageFeatures;
struct ViewSelections;

// An underline under characters [start, end) of the document.
struct SemanticSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  ui::Color32 color;
  bool operator==(const SemanticSpan&) const = default;
};

// A label drawn before the character at `position` (not empty, at most
// kInlayLabelChars characters, one line).
struct InlayHint {
  std::string label;
  std::size_t position = 0;
  bool operator==(const InlayHint&) const = default;
};

// The lines last asked for, and the document version they were asked at.
struct RangeAsked {
  std::uint64_t version = 0;
  std::uint32_t first_line = 0;
  std::uint32_t last_line = 0;
  bool operator==(const RangeAsked&) const = default;
};

inline constexpr std::size_t kMaxSemanticSpans = 8000;
inline constexpr std::size_t kMaxInlayHints = 400;
inline constexpr std::size_t kInlayLabelChars = 40;
// The fixed row estimate the requested lines are counted with, and the lines
// asked for past the visible ones.
inline constexpr float kRangeRowEstimate = 18;
inline constexpr std::uint32_t kRangeExtraLines = 8;

// One colour per token type of the list the client declares, by number;
// numbers from kSemanticTokenColors.size() on (and unknown names) take
// kSemanticOtherColor.
struct SemanticTokenColor {
  std::string_view type;
  ui::Color32 color;
};
extern const std::array<SemanticTokenColor, 19> kSemanticTokenColors;
inline constexpr ui::Color32 kSemanticOtherColor = ui::Color32::rgb(136, 170, 204);
// The colour of token type `type`: counted in `legend` (the server's type
// names) and matched by name, or in the client's own list when the server
// announced none.
ui::Color32 semantic_token_color(std::uint32_t type, const std::vector<std::string>& legend);

// The underlines of a semantic tokens reply (its "data", or the array
// itself): groups of five relative numbers, an incomplete last group
// ignored; anything but non-negative integers gives nothing at all; tokens
// of length 0 give no span; at most kMaxSemanticSpans.
std::vector<SemanticSpan> decode_semantic_tokens(const lsp::JsonValue& result, const EditorDocument& doc,
                                                 const std::vector<std::string>& legend = {});

// The hints of an inlay hint reply: a label text, or its parts' texts
// joined; line breaks become spaces; cut to kInlayLabelChars characters;
// empty ones and entries of the wrong shape left out; at most kMaxInlayHints.
std::vector<InlayHint> read_inlay_hints(const lsp::JsonValue& result, const EditorDocument& doc);

// The lines [first, last] a view scrolled to `scroll_y` with `visible_rows`
// rows asks for: floor(scroll_y / 18) to first + max(rows, 1) + 8.
std::pair<std::uint32_t, std::uint32_t> range_request_lines(float scroll_y, std::size_t visible_rows);

// Whether a frame would ask for a range now: a setting is on, the caret and
// text held still this frame, and (version, lines) differ from the last ask.
bool range_request_due(const EditorView& view, const ViewSelections& sel, std::uint64_t version);

// The language features' semantic step: the replies waiting on the client
// taken whole (for this document; the last one of the current version wins),
// then the range requests when due.
void update_semantic_overlays(EditorView& view, ui::Context& ctx, const EditorDocument& doc, const ViewSelections& sel,
                              LanguageFeatures& client, std::string_view uri);

// Spans and hints of any other version than `version` are dropped, each
// list whole.
void drop_stale_overlays(EditorView& view, std::uint64_t version);

}  // namespace vessarin::editor
