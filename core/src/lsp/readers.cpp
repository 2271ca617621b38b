// Ranges, completion answers, locations, symbols and folding ranges.
#include "lsp/readers.hpp"

#include <nlohmann/json.hpp>

#include <utility>

#include "lsp/reader_fields.hpp"
#include "util/text.hpp"

namespace vessarin::lsp {

namespace fields {

// The library counts unsigned values as integers too, so the unsigned case is tested first and the
// second branch is left with signed ones, where negatives are refused. 4294967301 is kept as 5,
// while -1 and the float 1.0 give nothing.
std::optional<std::uint32_t> number(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return static_cast<std::uint32_t>(value->get<Json::number_unsigned_t>());
  if (value->is_number_integer()) {
    const auto v = value->get<Json::number_integer_t>();
    if (v >= 0) return static_cast<std::uint32_t>(v);
  }
  return std::nullopt;
}

std::string clean_text(const std::string& raw) {
  return text::is_valid_utf8(raw) ? raw : text::lossy_utf8(raw);
}

// The type test has to come first: get_ref throws on a value that is not a string.
std::optional<std::string> text(const Json* value) {
  if (!is_text(value)) return std::nullopt;
  return clean_text(value->get_ref<const std::string&>());
}

// For an object only "value" is read, so plain text and markdown come out alike, without a mark of
// which it was.
std::optional<std::string> documentation(const Json* value) {
  if (is_text(value)) return text(value);
  if (is_object(value)) return text_member(value, "value");
  return std::nullopt;
}

namespace {

Json deep_copy(const Json& source) {
  // Level by level with an explicit list: a server's value may nest deeper
  // than the thread's stack would take in a recursive copy. Each container
  // gets its final size before its elements are filled in, so the places of
  // the elements stay put.
  Json root;
  // Each entry pairs a source value with the place its copy goes. A place is a null value inside a
  // container that already has its final size, or the root.
  std::vector<std::pair<const Json*, Json*>> pending{{&source, &root}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    if (from->is_object()) {
      *to = Json::object();
      // The cast reaches the vector beneath the ordered object. Appending to it directly keeps the
      // members' order and skips the key search that the object's own insertion makes for every
      // new member.
      auto& members = static_cast<Json::object_t::Container&>(to->get_ref<Json::object_t&>());
      members.reserve(from->size());
      for (auto it = from->begin(); it != from->end(); ++it) members.emplace_back(it.key(), nullptr);
      std::size_t i = 0;
      // Addresses are taken in a second pass, once all members are in. Appending to this object
      // later would move them and leave the pending pointers dangling.
      for (auto it = from->begin(); it != from->end(); ++it, ++i) pending.emplace_back(&it.value(), &members[i].second);
    } else if (from->is_array()) {
      *to = Json::array();
      auto& elements = to->get_ref<Json::array_t&>();
      elements.resize(from->size());
      for (std::size_t i = 0; i < from->size(); ++i) pending.emplace_back(&(*from)[i], &elements[i]);
    } else {
      *to = *from;
    }
  }
  return root;
}

}  // namespace

// A missing value gives a null pointer, but a JSON null gives a pointer to a null value, so
// callers can tell them apart.
JsonValue verbatim(const Json* value, const JsonValue& owner) {
  if (value == nullptr) return nullptr;
  // Points at the value while sharing ownership of the whole reply, so keeping one small value
  // keeps the entire reply in memory. `value` must lie inside `owner`, or nothing keeps it alive.
  if (owner) return JsonValue(owner, value);
  return std::make_shared<const Json>(deep_copy(*value));
}

}  // namespace fields

namespace {

using fields::is_array;
using fields::is_object;
using fields::member;
using fields::number_member;
using fields::text_member;

// Both numbers are required; a position with only a line is not completed with character 0.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_position(const Json* value) {
  if (!is_object(value)) return std::nullopt;
  auto line = number_member(value, "line");
  auto character = number_member(value, "character");
  if (!line || !character) return std::nullopt;
  return std::pair{*line, *character};
}

// A missing or unreadable kind counts as 0 and lands in the default, Text, as do numbers without a
// case, such as 1 or 17.
CompletionCategory completion_category(const Json* kind) {
  switch (fields::number(kind).value_or(0)) {
    case 2: case 3: case 4:
      return CompletionCategory::Function;
    case 5: case 10:
      return CompletionCategory::Field;
    case 6: case 11: case 12: case 16: case 18: case 20: case 21: case 23: case 24:
      return CompletionCategory::Value;
    case 7: case 8: case 13: case 22: case 25:
      return CompletionCategory::Type;
    case 9: case 19:
      return CompletionCategory::Module;
    case 14:
      return CompletionCategory::Keyword;
    case 15:
      return CompletionCategory::Snippet;
    default:
      return CompletionCategory::Text;
  }
}

// Symbols are numbered apart from completion items, so the two tables cannot be merged: 7 is a
// Field here but a Type in completion_category.
SymbolCategory symbol_category(const Json* kind) {
  switch (fields::number(kind).value_or(0)) {
    case 6: case 9: case 12:
      return SymbolCategory::Function;
    case 5: case 10: case 11: case 23: case 26:
      return SymbolCategory::Type;
    case 2: case 3: case 4:
      return SymbolCategory::Module;
    case 7: case 8: case 22:
      return SymbolCategory::Field;
    case 13: case 20:
      return SymbolCategory::Variable;
    case 14:
      return SymbolCategory::Constant;
    default:
      return SymbolCategory::Other;
  }
}

// The range under `preferred` when that key is present at all (an unreadable
// one gives nothing, with no fall-back), else the range under `fallback`.
std::optional<LspRange> preferred_range(const Json* object, std::string_view preferred, std::string_view fallback) {
  // A JSON null under `preferred` is present too, so it also rules out the fall-back.
  if (const Json* chosen = member(object, preferred)) return read_lsp_range(chosen);
  return read_lsp_range(member(object, fallback));
}

// The members of one CompletionItem that the record reads.
struct CompletionItemMembers {
  // These point into the item being read and own nothing, so they are valid only while that JSON
  // value lives unchanged. A member the item lacks stays nullptr, which the field readers accept
  // as missing.
  const Json* label = nullptr;
  const Json* text_edit = nullptr;
  const Json* insert_text = nullptr;
  const Json* additional_edits = nullptr;
  const Json* commit_characters = nullptr;
  const Json* sort_text = nullptr;
  const Json* filter_text = nullptr;
  const Json* detail = nullptr;
  const Json* documentation = nullptr;
  const Json* data = nullptr;
  const Json* insert_text_format = nullptr;
  const Json* kind = nullptr;

  // The first of several members with the same key wins; later ones and unknown keys are ignored.
  void take(const std::string& key, const Json* value) {
    const Json** slot = slot_for(key);
    if (slot != nullptr && *slot == nullptr) *slot = value;
  }

 private:
  // Choosing by length first leaves at most two comparisons for a key. Each case number must equal
  // the length of the keys under it: "filterText" has 10 characters, and under any other case it
  // would never be found.
  const Json** slot_for(std::string_view key) {
    switch (key.size()) {
      case 4:
        if (key == "kind") return &kind;
        if (key == "data") return &data;
        return nullptr;
      case 5:
        return key == "label" ? &label : nullptr;
      case 6:
        return key == "detail" ? &detail : nullptr;
      case 8:
        if (key == "textEdit") return &text_edit;
        if (key == "sortText") return &sort_text;
        return nullptr;
      case 10:
        if (key == "insertText") return &insert_text;
        if (key == "filterText") return &filter_text;
        return nullptr;
      case 13:
        return key == "documentation" ? &documentation : nullptr;
      case 16:
        if (key == "insertTextFormat") return &insert_text_format;
        if (key == "commitCharacters") return &commit_characters;
        return nullptr;
      case 19:
        return key == "additionalTextEdits" ? &additional_edits : nullptr;
      default:
        return nullptr;
    }
  }
};

// A label with the white space at both ends cut; nothing when that leaves
// nothing.
std::optional<std::string> trimmed_label(const Json* value) {
  if (!fields::is_text(value)) return std::nullopt;
  const std::string& raw = value->get_ref<const std::string&>();
  // Declared outside the branch because `label` may view it until the return copies the text out.
  std::string cleaned;
  std::string_view label = raw;
  if (!text::is_valid_utf8(raw)) {
    cleaned = text::lossy_utf8(raw);
    label = cleaned;
  }
  label = text::trim(label);
  if (label.empty()) return std::nullopt;
  return std::string(label);
}

// Expects a fresh `item`, since the edits and commit characters are appended. Returns false only
// before the first write, so a refused item is left untouched; once the label is accepted, no
// other unreadable member can reject the item.
bool fill_completion_item(const Json* value, const JsonValue& owner, LspCompletionItem& item) {
  if (!is_object(value)) return false;
  // One pass over the members: completion lists run to thousands of items.
  CompletionItemMembers m;
  for (auto it = value->begin(); it != value->end(); ++it) m.take(it.key(), &it.value());

  auto label = trimmed_label(m.label);
  if (!label) return false;
  item.label = std::move(*label);

  // The inserted text comes from the first readable source: the edit, then "insertText", then the
  // trimmed label. An edit without a usable range falls through to the next source instead of
  // spoiling the item.
  if (auto edit = read_completion_edit(m.text_edit)) {
    // Copied before the next line moves the edit away, text included.
    item.insert_text = edit->new_text;
    item.text_edit = std::move(*edit);
  } else if (auto insert_text = fields::text(m.insert_text)) {
    item.insert_text = std::move(*insert_text);
  } else {
    item.insert_text = item.label;
  }
  if (is_array(m.additional_edits)) {
    for (const Json& element : *m.additional_edits) {
      // An unreadable element is left out alone; the edits around it stay.
      if (auto edit = read_completion_edit(&element)) item.additional_edits.push_back(std::move(*edit));
    }
  }
  if (is_array(m.commit_characters)) {
    for (const Json& element : *m.commit_characters) {
      if (auto c = fields::text(&element)) item.commit_characters.push_back(std::move(*c));
    }
  }
  item.sort_text = fields::text(m.sort_text);
  item.filter_text = fields::text(m.filter_text);
  item.detail = fields::text(m.detail);
  item.documentation = fields::documentation(m.documentation);
  // With an owner, the data is shared with the reply, not copied for each item.
  item.data = fields::verbatim(m.data, owner);
  // A missing format compares unequal to 2, so the item counts as plain text.
  item.is_snippet = fields::number(m.insert_text_format) == 2u;
  item.category = completion_category(m.kind);
  return true;
}

std::vector<LspCompletionItem> read_completion_items(const Json* items, const JsonValue& owner) {
  std::vector<LspCompletionItem> out;
  if (!is_array(items)) return out;
  // Room for every element up front means the list never reallocates while items are filled in
  // place.
  out.reserve(items->size());
  // Each item is read in its place in the list, never moved there.
  for (const Json& element : *items) {
    // The new place is taken back when the element is unreadable, so the list has no gaps and
    // keeps the server's order.
    if (!fill_completion_item(&element, owner, out.emplace_back())) out.pop_back();
  }
  return out;
}

}  // namespace

// Gives a range only when both ends can be read. It does not check that the start comes before the
// end.
std::optional<LspRange> read_lsp_range(const Json* value) {
  if (!is_object(value)) return std::nullopt;
  auto start = read_position(member(value, "start"));
  if (!start) return std::nullopt;
  auto end = read_position(member(value, "end"));
  if (!end) return std::nullopt;
  return LspRange{start->first, start->second, end->first, end->second};
}

std::optional<LspCompletionEdit> read_completion_edit(const Json* value) {
  auto new_text = text_member(value, "newText");
  if (!new_text) return std::nullopt;
  LspCompletionEdit edit;
  edit.new_text = std::move(*new_text);
  // A readable "range" wins even when "insert" and "replace" are there as well; an unreadable one
  // lets "replace" be tried.
  if (auto range = read_lsp_range(member(value, "range"))) {
    edit.range = *range;
    return edit;
  }
  auto replace = read_lsp_range(member(value, "replace"));
  if (!replace) return std::nullopt;
  edit.range = *replace;
  // "insert" is optional: without it the edit still stands, with only its replace range.
  edit.insert = read_lsp_range(member(value, "insert"));
  return edit;
}

std::optional<LspCompletionItem> read_completion_item(const Json* value, const JsonValue& owner) {
  LspCompletionItem item;
  if (!fill_completion_item(value, owner, item)) return std::nullopt;
  return item;
}

// Accepts a bare array, which counts as complete, or an object with "items". Anything else, such
// as a null answer, gives an empty, complete list.
LspCompletionList read_completion_response(const Json* result, const JsonValue& owner) {
  LspCompletionList list;
  if (is_array(result)) {
    list.items = read_completion_items(result, owner);
  } else if (is_object(result)) {
    const Json* incomplete = member(result, "isIncomplete");
    // The type is tested before get<bool>, which would throw on another type; a value that is not
    // a boolean counts as false.
    list.is_incomplete = incomplete != nullptr && incomplete->is_boolean() && incomplete->get<bool>();
    list.items = read_completion_items(member(result, "items"), owner);
  }
  return list;
}

std::optional<LspLocation> read_location_item(const Json* value) {
  if (!is_object(value)) return std::nullopt;
  // A readable "targetUri" settles the form: if its ranges cannot be read, the result is nothing,
  // even when "uri" and "range" are there too.
  if (auto target = text_member(value, "targetUri")) {
    auto range = preferred_range(value, "targetSelectionRange", "targetRange");
    if (!range) return std::nullopt;
    return LspLocation{std::move(*target), {}, std::nullopt, *range, SymbolCategory::Other};
  }
  auto uri = text_member(value, "uri");
  if (!uri) return std::nullopt;
  auto range = read_lsp_range(member(value, "range"));
  if (!range) return std::nullopt;
  // A plain location has no name or kind, so it ends up with an empty name and the category Other.
  return LspLocation{std::move(*uri), text_member(value, "name").value_or(std::string()),
                     text_member(value, "containerName"), *range, symbol_category(member(value, "kind"))};
}

// A server may answer with one location instead of a list; a null answer gives an empty list.
std::vector<LspLocation> read_location_list(const Json* result) {
  if (is_array(result)) return fields::read_each<LspLocation>(result, read_location_item, kMaxListedRecords);
  std::vector<LspLocation> out;
  if (auto location = read_location_item(result)) out.push_back(std::move(*location));
  return out;
}

std::vector<LspLocation> read_symbol_list(const Json* result, std::string_view document_uri) {
  std::vector<LspLocation> out;
  if (!is_array(result)) return out;
  for (const Json& element : *result) {
    if (out.size() >= kMaxListedRecords) break;
    // The form is decided element by element: one with "location" is a flat symbol, any other is
    // taken as the root of a tree.
    if (const Json* location = member(&element, "location")) {
      auto place = read_location_item(location);
      if (!place) continue;
      // The inner location holds only the place, so name, category and container are overwritten
      // from the element around it.
      place->name = text_member(&element, "name").value_or(std::string());
      place->category = symbol_category(member(&element, "kind"));
      place->container = text_member(&element, "containerName");
      out.push_back(std::move(*place));
    } else {
      flatten_document_symbol(&element, document_uri, out);
    }
  }
  return out;
}

void flatten_document_symbol(const Json* value, std::string_view document_uri, std::vector<LspLocation>& out) {
  // An explicit stack: a server's tree may be deeper than the thread's stack.
  std::vector<const Json*> pending{value};
  while (!pending.empty()) {
    // Tested at every node, because a single root can hold more symbols than the limit allows.
    // `out` may already hold records from earlier roots, and they count too.
    if (out.size() >= kMaxListedRecords) return;
    const Json* node = pending.back();
    pending.pop_back();
    if (!is_object(node)) continue;
    std::string name = text_member(node, "name").value_or(std::string());
    auto range = preferred_range(node, "selectionRange", "range");
    // A node without a name or a readable range is left out, but its children are still visited.
    if (range && !name.empty()) {
      // The container field takes the node's "detail" here, not the name of its parent.
      out.push_back(LspLocation{std::string(document_uri), std::move(name), text_member(node, "detail"), *range,
                                symbol_category(member(node, "kind"))});
    }
    if (const Json* children = member(node, "children"); is_array(children)) {
      // Pushed last to first so that they are popped in document order, each followed by its own
      // subtree. A with children B and C, where B holds D, comes out as A, B, D, C.
      for (auto it = children->rbegin(); it != children->rend(); ++it) pending.push_back(&*it);
    }
  }
}

std::vector<LspFoldingRange> read_folding_ranges(const Json* result) {
  // The character bounds and the folding kind are not read.
  auto read_one = [](const Json* element) -> std::optional<LspFoldingRange> {
    auto start = number_member(element, "startLine");
    auto end = number_member(element, "endLine");
    if (!start || !end) return std::nullopt;
    return LspFoldingRange{*start, *end};
  };
  // An element lacking either line is skipped and does not count towards the limit.
  return fields::read_each<LspFoldingRange>(result, read_one, kMaxListedRecords);
}

}  // namespace vessarin::lsp
