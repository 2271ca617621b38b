#include "editor/view/semantic.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "editor/base/selections.hpp"
#include "editor/lsp/language_features.hpp"
#include "editor/view/editor_view.hpp"
#include "lsp/file_uri.hpp"
#include "ui/context.hpp"
#include "util/json.hpp"

namespace vessarin::editor {

const std::array<SemanticTokenColor, 19> kSemanticTokenColors = {{
    {"namespace", ui::Color32::rgb(122, 192, 138)},
    {"type", ui::Color32::rgb(90, 209, 230)},
    {"class", ui::Color32::rgb(90, 209, 230)},
    {"enum", ui::Color32::rgb(136, 170, 204)},
    {"interface", ui::Color32::rgb(136, 170, 204)},
    {"struct", ui::Color32::rgb(136, 170, 204)},
    {"typeParameter", ui::Color32::rgb(136, 170, 204)},
    {"parameter", ui::Color32::rgb(136, 170, 204)},
    {"variable", ui::Color32::rgb(216, 162, 0)},
    {"property", ui::Color32::rgb(136, 170, 204)},
    {"enumMember", ui::Color32::rgb(157, 140, 255)},
    {"event", ui::Color32::rgb(157, 140, 255)},
    {"function", ui::Color32::rgb(136, 170, 204)},
    {"method", ui::Color32::rgb(136, 170, 204)},
    {"macro", ui::Color32::rgb(136, 170, 204)},
    {"keyword", ui::Color32::rgb(196, 107, 0)},
    {"modifier", ui::Color32::rgb(63, 174, 90)},
    {"comment", ui::Color32::rgb(208, 87, 87)},
    {"string", ui::Color32::rgb(176, 122, 64)},
}};

namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

std::uint32_t add_saturating_u32(std::uint32_t a, std::uint32_t b) { return b > kU32Max - a ? kU32Max : a + b; }

// A JSON number that is a non-negative integer, as its low 32 bits.
std::optional<std::uint32_t> token_number(const Json& v) {
  if (v.is_number_unsigned()) return static_cast<std::uint32_t>(v.get<std::uint64_t>() & kU32Max);
  if (v.is_number_integer()) {
    const std::int64_t n = v.get<std::int64_t>();
    if (n < 0) return std::nullopt;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) & kU32Max);
  }
  if (v.is_number_float()) {
    // 3.0 is a whole number written with a point; 2.5 is not one.
    const double d = v.get<double>();
    if (!std::isfinite(d) || d < 0 || d >= 18446744073709551616.0 || std::floor(d) != d) return std::nullopt;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(d) & kU32Max);
  }
  return std::nullopt;
}

std::uint32_t position_number(const Json* v) {
  if (v == nullptr) return 0;
  return token_number(*v).value_or(0);
}

// Server positions on one line after another, as character indices (the
// document's own rule: a column inside a surrogate pair counts that
// character, one past the line's end is its end, a line past the last is
// the text's end). Tokens come line by line, left to right, so each line's
// text is taken once and walked forward from the last position.
struct LineCursor {
  std::size_t index = 0;  // characters into the line
  std::uint32_t units = 0;
};

class LinePositions {
 public:
  using Cursor = LineCursor;
  explicit LinePositions(const EditorDocument& doc) : doc_(doc) {}

  // The cursor at `column` of `line`, walked on from `from` when that lies
  // on the same line before it.
  Cursor at(std::uint32_t line, std::uint32_t column, Cursor from = {}) {
    load(line);
    if (from.units > column) from = Cursor{};
    while (from.index < text_.size() && from.units < column) {
      from.units += text_[from.index] >= 0x10000 ? 2 : 1;
      ++from.index;
    }
    return from;
  }
  std::size_t char_index(const Cursor& c) const { return past_end_ ? doc_.size() : start_ + c.index; }

 private:
  // Finding a line's start is the costly step: the next line's start, found
  // for this line's end, serves when the tokens move on by one line.
  void load(std::uint32_t line) {
    if (loaded_ && line == line_) return;
    const bool next = loaded_ && !past_end_ && line_ + 1 == line;
    loaded_ = true;
    line_ = line;
    const std::size_t count = doc_.line_count();
    past_end_ = line >= count;
    text_.clear();
    if (past_end_) {
      start_ = doc_.size();
      return;
    }
    start_ = next ? next_start_ : doc_.line_start(line);
    if (line + 1 >= count) {
      text_ = doc_.text().slice(start_, doc_.size());
      return;
    }
    next_start_ = doc_.line_start(line + 1);
    text_ = doc_.text().slice(start_, next_start_);
    // Without its break, "\n" or "\r\n".
    if (!text_.empty() && text_.back() == U'\n') text_.pop_back();
    if (!text_.empty() && text_.back() == U'\r') text_.pop_back();
  }

  const EditorDocument& doc_;
  bool loaded_ = false;
  bool past_end_ = false;
  std::uint32_t line_ = 0;
  std::size_t start_ = 0;
  std::size_t next_start_ = 0;
  std::u32string text_;
};

ui::Color32 color_by_name(std::string_view name) {
  for (const SemanticTokenColor& c : kSemanticTokenColors) {
    if (c.type == name) return c.color;
  }
  return kSemanticOtherColor;
}

// The bytes of the first `chars` characters of UTF-8 `text`.
std::size_t prefix_bytes(std::string_view text, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == chars) return i;
    ++seen;
  }
  return text.size();
}

// A label on one line: each line break (CR LF counting once) becomes a space.
void flatten_label(std::string& label) {
  std::string out;
  out.reserve(label.size());
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < label.size() && label[i + 1] == '\n') ++i;
      out.push_back(' ');
      continue;
    }
    out.push_back(c);
  }
  label = std::move(out);
}

std::optional<std::string> hint_label(const Json& hint) {
  const Json* label = json::find_member(hint, "label");
  if (label == nullptr) return std::nullopt;
  std::string text;
  if (label->is_string()) {
    text = label->get<std::string>();
  } else if (label->is_array()) {
    for (const Json& part : *label) {
      if (part.is_string()) {
        text += part.get_ref<const std::string&>();
      } else if (part.is_object()) {
        if (const std::string* value = json::text_member(part, "value")) text += *value;
      }
      if (text.size() > kInlayLabelChars) break;
    }
  } else {
    return std::nullopt;
  }
  flatten_label(text);
  text.resize(prefix_bytes(text, kInlayLabelChars));
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

ui::Color32 semantic_token_color(std::uint32_t type, const std::vector<std::string>& legend) {
  if (legend.empty()) return type < kSemanticTokenColors.size() ? kSemanticTokenColors[type].color : kSemanticOtherColor;
  if (type >= legend.size()) return kSemanticOtherColor;
  return color_by_name(legend[type]);
}

std::vector<SemanticSpan> decode_semantic_tokens(const lsp::JsonValue& result, const EditorDocument& doc,
                                                 const std::vector<std::string>& legend) {
  std::vector<SemanticSpan> spans;
  if (!result || result->is_null()) return spans;
  const Json* data = result.get();
  if (data->is_object()) data = json::find_member(*data, "data");
  if (data == nullptr || !data->is_array()) return spans;
  // One bad number discards the whole reply, so all are read first.
  const std::size_t groups = data->size() / 5;
  std::vector<std::uint32_t> numbers;
  numbers.reserve(data->size());
  for (const Json& v : *data) {
    const std::optional<std::uint32_t> n = token_number(v);
    if (!n) return spans;
    numbers.push_back(*n);
  }
  // The colour of each legend entry, found once per reply.
  std::vector<ui::Color32> colors;
  const std::size_t known = legend.empty() ? kSemanticTokenColors.size() : legend.size();
  colors.reserve(known);
  for (std::size_t type = 0; type < known; ++type) {
    colors.push_back(semantic_token_color(static_cast<std::uint32_t>(type), legend));
  }
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  LinePositions positions(doc);
  LinePositions::Cursor last;
  spans.reserve(std::min(groups, kMaxSemanticSpans));
  for (std::size_t g = 0; g < groups && spans.size() < kMaxSemanticSpans; ++g) {
    const std::uint32_t* group = numbers.data() + g * 5;
    if (group[0] != 0) {
      line = add_saturating_u32(line, group[0]);
      character = group[1];
      last = {};
    } else {
      character = add_saturating_u32(character, group[1]);
    }
    last = positions.at(line, character, last);
    const std::size_t start = positions.char_index(last);
    const std::size_t end = positions.char_index(positions.at(line, add_saturating_u32(character, group[2]), last));
    if (end <= start) continue;
    const std::uint32_t type = group[3];
    spans.push_back(SemanticSpan{start, end, type < colors.size() ? colors[type] : kSemanticOtherColor});
  }
  return spans;
}

std::vector<InlayHint> read_inlay_hints(const lsp::JsonValue& result, const EditorDocument& doc) {
  std::vector<InlayHint> hints;
  if (!result || !result->is_array()) return hints;
  for (const Json& hint : *result) {
    if (hints.size() >= kMaxInlayHints) break;
    if (!hint.is_object()) continue;
    std::uint32_t line = 0;
    std::uint32_t character = 0;
    if (const Json* position = json::find_member(hint, "position"); position != nullptr && position->is_object()) {
      line = position_number(json::find_member(*position, "line"));
      character = position_number(json::find_member(*position, "character"));
    }
    std::optional<std::string> label = hint_label(hint);
    if (!label) continue;
    hints.push_back(InlayHint{std::move(*label), doc.lsp_position_to_char(line, character)});
  }
  return hints;
}

std::pair<std::uint32_t, std::uint32_t> range_request_lines(float scroll_y, std::size_t visible_rows) {
  std::uint32_t first = 0;
  if (std::isfinite(scroll_y) && scroll_y > 0) {
    const double lines = std::floor(static_cast<double>(scroll_y) / kRangeRowEstimate);
    first = lines >= static_cast<double>(kU32Max) ? kU32Max : static_cast<std::uint32_t>(lines);
  }
  const std::size_t rows = std::max<std::size_t>(visible_rows, 1);
  const std::uint32_t span = rows > kU32Max ? kU32Max : static_cast<std::uint32_t>(rows);
  return {first, add_saturating_u32(add_saturating_u32(first, span), kRangeExtraLines)};
}

bool range_request_due(const EditorView& view, const ViewSelections& sel, std::uint64_t version) {
  if (!view.options.semantic_highlight && !view.options.show_inlay_hints) return false;
  if (sel.blink_reset) return false;
  const auto [first, last] = range_request_lines(view.text.scroll_y, view.text.visible_rows);
  return view.language_state.range_request != RangeAsked{version, first, last};
}

void update_semantic_overlays(EditorView& view, ui::Context& ctx, const EditorDocument& doc, const ViewSelections& sel,
                              LanguageFeatures& client, std::string_view uri) {
  const std::int32_t version = lsp_document_version(doc.version());
  // 1. Semantic tokens: the last reply of this version wins.
  for (const lsp::event::SemanticTokens& reply : client.take_semantic_tokens()) {
    // Another version's reply would be decoded only to be dropped.
    if (reply.version != version || !lsp::same_document_uri(reply.uri, uri)) continue;
    view.language_state.semantic = {TextVersion(doc.version()),
                                    decode_semantic_tokens(reply.result, doc, reply.legend)};
  }
  // 2. Inlay hints alike.
  for (const lsp::event::InlayHints& reply : client.take_inlay_hints()) {
    if (reply.version != version || !lsp::same_document_uri(reply.uri, uri)) continue;
    view.language_state.inlay = {TextVersion(doc.version()), read_inlay_hints(reply.result, doc)};
  }
  // 3. The range requests: never in a frame whose keys moved the caret or
  // changed the text; the quiet frame after asks.
  if (!view.options.semantic_highlight && !view.options.show_inlay_hints) return;
  view.language_state.range_step_ran = true;
  if (sel.blink_reset) {
    ctx.request_repaint("semantic range");
    return;
  }
  if (!range_request_due(view, sel, doc.version())) return;
  const auto [first, last] = range_request_lines(view.text.scroll_y, view.text.visible_rows);
  if (view.path) {
    if (view.options.semantic_highlight)
      client.request_range_features(view.language, *view.path, version, true, first, last);
    if (view.options.show_inlay_hints)
      client.request_range_features(view.language, *view.path, version, false, first, last);
  }
  view.language_state.range_request = RangeAsked{doc.version(), first, last};
}

void drop_stale_overlays(EditorView& view, std::uint64_t version) {
  // An answer for other text is dropped whole.
  if (!view.language_state.semantic.shown_at(version)) view.language_state.semantic = {};
  if (!view.language_state.inlay.shown_at(version)) view.language_state.inlay = {};
}

}  // namespace vessarin::editor
