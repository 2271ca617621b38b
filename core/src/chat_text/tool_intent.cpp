/*
 * Picks a short phrase out of a tool call's description, going from the most specific source to
 * the least. tool_call_intent first asks own_intent_tool whether the tool table gives the tool a
 * rule of its own; if not, the text after the first space goes to arguments_intent. That function
 * looks for known string fields with find_json_string_field, which copes with cut text, then tries
 * a TopLevelReader digest, which needs complete JSON, and falls back to the raw text. Nothing is
 * kept between calls.
 */
#include "chat_text/tool_intent.hpp"

#include <nlohmann/json.hpp>

#include <array>

#include "chat_text/text_helpers.hpp"
#include "tools/base/tool_table.hpp"
#include "util/text.hpp"

namespace vessarin::chat_text {

namespace {

constexpr std::size_t kDelegateIntentChars = 120;
constexpr std::size_t kHandoffIntentChars = 64;
constexpr std::size_t kFreeTextIntentChars = 72;
constexpr std::size_t kStatedIntentChars = 80;
constexpr std::size_t kKeyIntentChars = 64;
constexpr std::size_t kCommandIntentChars = 54;
constexpr std::size_t kPathIntentChars = 54;
constexpr std::size_t kPairsIntentChars = 62;
// Limits one string value while the pairs are being read; kPairsIntentChars then limits the joined
// line. Cutting values first leaves more room for the second pair.
constexpr std::size_t kPairValueChars = 36;
constexpr std::size_t kFallbackIntentChars = 64;

// Tried in this order, not in the order the fields have in the text, so moving a key changes which
// phrase wins when a call carries two of them.
constexpr std::array<std::string_view, 7> kPhraseKeys{"query", "pattern", "title", "text", "notes", "entry", "task"};
constexpr std::array<std::string_view, 4> kPathKeys{"path", "file_path", "file", "url"};

// Needs a non-empty from: an empty one would be found at pos again and again without advancing.
std::string replace_every(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t at = s.find(from, pos);
    if (at == std::string_view::npos) break;
    out.append(s.substr(pos, at - pos));
    out.append(to);
    // The search runs over the input, not over out, so a replacement that contains from is not
    // replaced again.
    pos = at + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

enum class JsonRootKind { Unknown, Object, Array, Other };

// Reads the top level of a JSON text in one pass without building it: the
// scalar fields of an object in text order (numbers keep the text's spelling),
// or the element count of an array. Deep nesting costs no stack.
class TopLevelReader {
 public:
  using Sax = nlohmann::json;
  explicit TopLevelReader(std::size_t limit) : limit_(limit) {}

  // Null and binary values pass nullopt: they give an object no pair but still count as items of
  // an array.
  bool null() { return scalar(std::nullopt); }
  bool boolean(bool v) { return scalar(std::string(v ? "true" : "false")); }
  bool number_integer(Sax::number_integer_t v) { return scalar(std::to_string(v)); }
  bool number_unsigned(Sax::number_unsigned_t v) { return scalar(std::to_string(v)); }
  // The parser also hands over the number's source text, so 1.50 is shown as 1.50 rather than
  // reformatted.
  bool number_float(Sax::number_float_t, const Sax::string_t& written) { return scalar(written); }
  bool string(Sax::string_t& v) { return scalar(ellipsize_middle(v, kPairValueChars)); }
  bool binary(Sax::binary_t&) { return scalar(std::nullopt); }
  bool start_object(std::size_t) { return open(JsonRootKind::Object); }
  bool start_array(std::size_t) { return open(JsonRootKind::Array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Sax::string_t& k) {
    // Keys of nested objects arrive at a greater depth and must not overwrite the name of the
    // top-level field.
    if (depth_ == 1) key_ = k;
    return true;
  }
  // Returning false ends the parse and makes sax_parse fail, so the callers drop the pairs
  // gathered before the error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  JsonRootKind root = JsonRootKind::Unknown;
  std::vector<std::string> pairs;
  std::size_t array_items = 0;

 private:
  // A value at the top level or inside the root container.
  bool scalar(std::optional<std::string> shown) {
    if (depth_ == 0) {
      root = JsonRootKind::Other;
    } else if (depth_ == 1) {
      if (root == JsonRootKind::Array) ++array_items;
      // Pairs past the limit are dropped but the parse goes on, so an error later in the text
      // still makes the whole read fail.
      if (root == JsonRootKind::Object && shown && pairs.size() < limit_) pairs.push_back(key_ + ": " + *shown);
    }
    return true;
  }
  bool open(JsonRootKind kind) {
    if (depth_ == 0) root = kind;
    // Counts a nested container as one item, and must run before depth_ grows. For
    // [1,[2,3],{"a":4}] the scalar 1 and the two containers are met at depth 1, while 2, 3 and 4
    // lie at depth 2, which gives 3 items.
    if (depth_ == 1 && root == JsonRootKind::Array) ++array_items;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t limit_;
  std::size_t depth_ = 0;
  std::string key_;
};

bool read_top_level(std::string_view text, TopLevelReader& reader) {
  return nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
}

// A field whose value is not a string counts as absent and the next key is tried: {"query": 5,
// "path": "a.c"} gives a.c.
std::string arguments_intent(std::string_view args) {
  if (auto intent = find_json_string_field(args, "intent")) return truncate_chars(*intent, kStatedIntentChars);
  for (std::string_view key : kPhraseKeys) {
    if (auto value = find_json_string_field(args, key)) return truncate_chars(*value, kKeyIntentChars);
  }
  if (auto command = find_json_string_field(args, "command")) {
    return "$ " + ellipsize_middle(*command, kCommandIntentChars);
  }
  for (std::string_view key : kPathKeys) {
    if (auto value = find_json_string_field(args, key)) return ellipsize_middle(*value, kPathIntentChars);
  }
  TopLevelReader reader(2);
  if (read_top_level(args, reader)) {
    // An object whose top-level values are all null or containers leaves pairs empty and ends up
    // at the raw text below.
    if (reader.root == JsonRootKind::Object && !reader.pairs.empty()) {
      std::string joined;
      for (const std::string& pair : reader.pairs) {
        if (!joined.empty()) joined += " \u00B7 ";
        joined += pair;
      }
      return replace_unsupported_glyphs(ellipsize_middle(joined, kPairsIntentChars));
    }
    if (reader.root == JsonRootKind::Array) return std::to_string(reader.array_items) + " items";
  }
  // Strips the quotes at both ends, so a lone "abc" shows as abc. When the text holds nothing but
  // quotes, first is npos and the phrase stays empty.
  const std::size_t first = args.find_first_not_of('"');
  std::string_view unquoted;
  if (first != std::string_view::npos) unquoted = args.substr(first, args.find_last_not_of('"') - first + 1);
  return replace_unsupported_glyphs(truncate_chars(unquoted, kFallbackIntentChars));
}

}  // namespace

std::string_view strip_arrow_prefix(std::string_view text) {
  text = text::trim_start(text);
  if (text.starts_with("\u2192")) {
    // The arrow takes three bytes in UTF-8, so the length comes from the literal rather than from
    // a count of characters.
    text.remove_prefix(std::string_view("\u2192").size());
  } else if (text.starts_with("->")) {
    text.remove_prefix(2);
  }
  return text::trim_start(text);
}

std::optional<std::string> find_json_string_field(std::string_view text, std::string_view key) {
  std::string quoted;
  quoted.reserve(key.size() + 2);
  // The quotes are part of the search, which keeps the key file from matching inside "file_path".
  quoted += '"';
  quoted += key;
  quoted += '"';
  const std::size_t at = text.find(quoted);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t colon = text.find(':', at + quoted.size());
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view rest = text::trim_start(text.substr(colon + 1));
  if (!rest.starts_with('"')) return std::nullopt;
  rest.remove_prefix(1);
  std::string value;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '"') return value;
    if (c == '\\') {
      // Text cut right after a backslash has no character left to take, so the value counts as
      // unfinished.
      if (++i == rest.size()) break;
    }
    value.push_back(rest[i]);
  }
  return std::nullopt;
}

std::vector<std::string> scalar_field_pairs(std::string_view object_text, std::size_t limit) {
  TopLevelReader reader(limit);
  if (!read_top_level(object_text, reader) || reader.root != JsonRootKind::Object) return {};
  return std::move(reader.pairs);
}

namespace {

// The table's tool whose intent rule is not the arguments' and whose name the
// description starts with; null for none.
const tools::ToolDescriptor* own_intent_tool(std::string_view description) {
  for (const tools::ToolDescriptor& tool : tools::tool_table()) {
    if (tool.intent != tools::ToolIntent::Arguments && description.starts_with(tool.name)) return &tool;
  }
  return nullptr;
}

}  // namespace

std::string tool_call_intent(std::string_view description) {
  if (const tools::ToolDescriptor* tool = own_intent_tool(description)) {
    const std::string_view after = description.substr(tool->name.size());
    switch (tool->intent) {
      case tools::ToolIntent::Delegate: {
        std::string_view rest = strip_arrow_prefix(after);
        // Drops what stands before the first colon: after the tool name, "-> worker: fix the
        // build" becomes "fix the build". Without a colon the whole rest is shown.
        if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
          rest = text::trim(rest.substr(colon + 1));
        }
        return replace_unsupported_glyphs(truncate_chars(rest, kDelegateIntentChars));
      }
      case tools::ToolIntent::Handoff: {
        const std::string_view rest = strip_arrow_prefix(after);
        if (rest.empty()) return {};
        return replace_unsupported_glyphs(truncate_chars(rest, kHandoffIntentChars));
      }
      case tools::ToolIntent::FreeText: {
        const std::string_view rest = text::trim(after);
        if (rest.empty()) return {};
        // Arrows are replaced before truncation because each grows from one character to two, and
        // the limit has to count the final text.
        const std::string arrows = replace_every(replace_every(rest, " \u2192 ", " -> "), "\u2192", "->");
        return replace_unsupported_glyphs(truncate_chars(arrows, kFreeTextIntentChars));
      }
      // own_intent_tool never returns such a tool; the case completes the switch, and its break
      // would lead to the argument rules below.
      case tools::ToolIntent::Arguments:
        break;
    }
  }
  const std::size_t space = description.find(' ');
  if (space == std::string_view::npos) return {};
  const std::string_view args = text::trim(description.substr(space + 1));
  if (args.empty()) return {};
  return arguments_intent(args);
}

}  // namespace vessarin::chat_text
