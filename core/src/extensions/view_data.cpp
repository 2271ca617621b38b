/*
 * Turns fixture or MCP tool data and an extension's own written items into the items, rows and
 * filled actions its widgets show. Incoming JSON passes once through map_mcp_result_items, which
 * picks titles and flattens members into named values. When a widget is drawn,
 * list_items_from_results and table_rows_from_results find the result by WidgetDataKey, copy what
 * they need and fill the actions on the copies, so the cache keeps its placeholders. Filling runs
 * through fill_text, where values from outside are checked before they enter a command. The
 * functions keep no state of their own: the cache and the form store are passed in by the caller.
 */
#include "extensions/view_data.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>
#include <memory>
#include <type_traits>

#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::extensions {

namespace {

// Counts elements taken from the result, before blank-titled ones are dropped: if 2 of the first
// 24 have no title, 22 items remain, even when the result holds more.
constexpr std::size_t kResultItemsMax = 24;
constexpr std::size_t kStaticRowsMax = 24;
constexpr std::size_t kVisibleColumnsMax = 8;
// Objects nested deeper than this are left out of an item's values.
constexpr int kFlattenDepthMax = 3;
// A separator that ids are refused for containing, see form_store_key; otherwise "a" + "b␟c" and
// "a␟b" + "c" would join to the same key.
constexpr char kFormKeySeparator = '\x1f';

// A path part that indexes an array: digits, one leading "+" allowed, a
// value that fits in 64 bits.
std::optional<std::uint64_t> path_index(std::string_view part) {
  // std::from_chars takes no leading "+", so it is removed first. A lone "+" then counts as no
  // index and is looked up as a member name.
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  for (const char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t index = 0;
  // The digits are already checked, so what can still fail is overflow: 18446744073709551616 gives
  // no index and is treated as a member name.
  const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), index);
  if (ec != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
  return index;
}

// Drops "[]" markers, so "items[]" and " items [][] " both give "items". The second trim removes
// the space left in front of the brackets. A form such as "items[0]" is not split and stays a
// member name.
std::string_view trimmed_path_part(std::string_view part) {
  part = text::trim(part);
  while (part.ends_with("[]")) part.remove_suffix(2);
  return text::trim(part);
}

// Fills `text` like fill_placeholders; with `refused` given, a value that is
// not shell safe is not put in: its placeholder stays and the first such
// key is kept in `*refused`.
std::string fill_text(std::string_view text, const PlaceholderValues& values, std::string* refused) {
  if (text.find('{') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Each round copies the text up to the next "{" and then either puts in a value or emits that
    // one brace and goes on right behind it. In "{a{title}" the first name read is "a{title",
    // which has no value, so "{" is copied and the scan finds "{title}" next. Inserted values are
    // not scanned again, so braces inside a value are not expanded.
    const std::size_t open = text.find('{', i);
    if (open == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    const std::size_t close = text.find('}', open + 1);
    if (close != std::string_view::npos) {
      const std::string_view name = text.substr(open + 1, close - open - 1);
      const auto found = values.find(name);
      if (found != values.end()) {
        if (refused == nullptr || is_shell_safe_value(found->second)) {
          out.append(found->second);
          i = close + 1;
          continue;
        }
        // Control falls through to the brace copy below, which is what leaves the placeholder in
        // the output.
        if (refused->empty()) refused->assign(name);
      }
    }
    out.push_back('{');
    i = open + 1;
  }
  return out;
}

JsonValue filled_arguments(const JsonValue& arguments, const PlaceholderValues& values) {
  // A null pointer stays null, so "no arguments" remains distinct from an empty object. Otherwise
  // a new tree is built, because the old one is const and may be shared.
  if (!arguments) return arguments;
  return std::make_shared<const Json>(fill_json_placeholders(*arguments, values));
}

std::optional<ExtAction> filled_choice(const std::optional<ExtAction>& widget_action,
                                       const std::optional<ExtAction>& own_action, const PlaceholderValues& values) {
  // The widget's action replaces the item's own entirely; the two are not merged. The values are
  // treated as Data here, so commands of lists and tables go through the character check.
  const std::optional<ExtAction>& chosen = widget_action ? widget_action : own_action;
  if (!chosen) return std::nullopt;
  return fill_action_placeholders(*chosen, values, ValueOrigin::Data);
}

void add_title_and_subtitle(PlaceholderValues& values, const std::string& title, const std::string& subtitle) {
  // emplace leaves an existing entry alone, which is how an item's own "title" value wins over the
  // one passed in.
  values.emplace("title", title);
  values.emplace("subtitle", subtitle);
}

std::string empty_text(const WidgetResult* result, const std::string& own, std::string_view fallback) {
  // A message that is present wins even when it is blank; only the widget's own text is tested for
  // blankness.
  if (result != nullptr && result->message) return *result->message;
  if (!text::is_blank(own)) return own;
  return std::string(fallback);
}

// Goes through visible_table_columns so that cell number n belongs to visible column number n.
// Cells built from another column list would shift under the wrong headings.
std::vector<std::string> column_keys(const std::vector<ViewTableColumn>& columns) {
  std::vector<std::string> keys;
  for (const ViewTableColumn& column : visible_table_columns(columns)) keys.push_back(table_column_key(column));
  return keys;
}

}  // namespace

WidgetDataKey WidgetDataKey::card(std::string extension_id, std::string view_id, const ViewCard& card) {
  return {std::move(extension_id), std::move(view_id), widget_data_key("card", card.title, card.mcp ? &*card.mcp : nullptr)};
}

WidgetDataKey WidgetDataKey::list(std::string extension_id, std::string view_id, const ViewList& list) {
  return {std::move(extension_id), std::move(view_id), widget_data_key("list", list.title, list.mcp ? &*list.mcp : nullptr)};
}

WidgetDataKey WidgetDataKey::table(std::string extension_id, std::string view_id, const ViewTable& table) {
  return {std::move(extension_id), std::move(view_id),
          widget_data_key("table", table.title, table.mcp ? &*table.mcp : nullptr)};
}

std::size_t WidgetDataKeyHash::operator()(const WidgetDataKey& key) const {
  const std::hash<std::string_view> hash;
  std::size_t h = hash(key.extension_id);
  // Multiplying before each xor makes the position of a field count, so swapped extension and view
  // ids normally hash apart. Equality still compares all three strings.
  h = h * 1099511628211ULL ^ hash(key.view_id);
  h = h * 1099511628211ULL ^ hash(key.key);
  return h;
}

// For example, kind "card", title " Open bugs ", server "gh" and tool "list" give "card:Open
// bugs:gh:list". Widgets of one view that agree in all four share one cache entry. Loader and
// renderer must build the key the same way, or the lookup misses.
std::string widget_data_key(std::string_view kind, std::string_view title, const McpBinding* mcp) {
  std::string key(kind);
  key.append(":").append(text::trim(title));
  if (mcp != nullptr) key.append(":").append(text::trim(mcp->server)).append(":").append(text::trim(mcp->tool));
  return key;
}

const WidgetResult* lookup_widget_result(const WidgetDataCache& cache, const WidgetDataKey& key) {
  const auto found = cache.find(key);
  // The pointer leads into the cache: it survives a rehash but not the removal of its entry, so it
  // should not be kept beyond the current use.
  return found == cache.end() ? nullptr : &found->second;
}

const Json* json_path_lookup(const Json& value, std::string_view path) {
  path = text::trim(path);
  const Json* at = &value;
  while (!path.empty()) {
    const std::size_t dot = path.find('.');
    const std::string_view part = trimmed_path_part(path.substr(0, dot));
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    // Empty parts are skipped, so "." and "" return the value itself and "a..b" means "a.b".
    if (part.empty()) continue;
    if (const auto index = path_index(part)) {
      // A part of digits is never tried as a member name: "0" on an object {"0": 1} gives null.
      // The bound is checked in 64 bits before the cast, so the cast cannot cut the index short.
      if (!at->is_array() || *index >= at->size()) return nullptr;
      at = &(*at)[static_cast<std::size_t>(*index)];
      continue;
    }
    if (!at->is_object()) return nullptr;
    const auto found = at->find(part);
    if (found == at->end()) return nullptr;
    at = &*found;
  }
  return at;
}

std::string json_to_text(const Json& value) {
  if (value.is_null()) return {};
  // Taken before the dump, since the JSON form of a string would carry quotes and escapes into the
  // shown text.
  if (value.is_string()) return value.get_ref<const std::string&>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  return json::dump_compact(value);
}

std::string json_item_text(const Json& item, std::string_view path, std::string_view first, std::string_view second,
                           std::string_view third) {
  // A path that was given but finds nothing yields "" and does not fall back to the three names.
  // In map_mcp_result_items a wrong title path therefore drops the items.
  if (!text::is_blank(path)) {
    const Json* found = json_path_lookup(item, path);
    return found == nullptr ? std::string() : json_to_text(*found);
  }
  if (!item.is_object()) return json_to_text(item);
  for (const std::string_view name : {first, second, third}) {
    const auto found = item.find(name);
    if (found == item.end()) continue;
    std::string member = json_to_text(*found);
    // Blank members are passed over: {"title": " ", "name": "Ada"} with title, name, id gives
    // "Ada". A null member reads as "" and is skipped too.
    if (!text::is_blank(member)) return member;
  }
  return {};
}

void flatten_json_vars(const Json& value, std::string_view prefix, int depth, PlaceholderValues& values) {
  // The root is depth 0, so in "a.b.c.d" the object at "a.b.c" is visited at depth 3 and its
  // scalar d is stored. If d were an object, the call at depth 4 would return without storing
  // anything.
  if (depth > kFlattenDepthMax) return;
  if (!value.is_object()) {
    std::string textual = json_to_text(value);
    if (!prefix.empty()) {
      values.insert_or_assign(std::string(prefix), std::move(textual));
    } else if (!textual.empty()) {
      values.insert_or_assign("value", std::move(textual));
    }
    return;
  }
  for (const auto& [key, member] : value.items()) {
    std::string name = prefix.empty() ? std::string(key) : std::string(prefix) + "." + std::string(key);
    if (member.is_object()) {
      flatten_json_vars(member, name, depth + 1, values);
    } else {
      // Arrays land here as well and are stored whole as JSON text, not element by element. A null
      // member is stored as "", so its placeholder is filled with nothing instead of staying
      // visible. If two members flatten to one name, the later one visited wins.
      values.insert_or_assign(std::move(name), json_to_text(member));
    }
  }
}

Result<std::vector<WidgetItem>> map_mcp_result_items(const Json& result, const McpResultMap& map) {
  const std::string_view items_path = text::trim(map.items);
  const Json* found = json_path_lookup(result, items_path);
  if (found == nullptr) {
    return Error(ErrorKind::InvalidData, "map.items path '" + std::string(items_path) + "' not found");
  }
  std::vector<const Json*> elements;
  if (found->is_array()) {
    for (std::size_t i = 0; i < found->size() && i < kResultItemsMax; ++i) elements.push_back(&(*found)[i]);
  } else if (items_path.empty()) {
    // Reached only with a blank path, where the lookup returned the result itself. Writing "."
    // also addresses the result but is not blank, so a single object is then accepted as one item.
    return Error(ErrorKind::InvalidData, "MCP result is not an array (set map.items to an object path)");
  } else {
    elements.push_back(found);
  }
  std::vector<WidgetItem> items;
  for (const Json* element : elements) {
    WidgetItem item;
    item.title = json_item_text(*element, map.title, "title", "name", "id");
    if (text::is_blank(item.title)) continue;
    if (!text::is_blank(map.subtitle)) {
      const Json* sub = json_path_lookup(*element, map.subtitle);
      item.subtitle = sub == nullptr ? std::string() : json_to_text(*sub);
    } else {
      item.subtitle = json_item_text(*element, "", "subtitle", "description", "body");
    }
    // Flattening comes first so that the mapped title and subtitle can overwrite members of those
    // names. With map.title "name", the element {"title": "T1", "name": "Ada"} ends up with "Ada"
    // as its "title" value.
    flatten_json_vars(*element, "", 0, item.values);
    item.values.insert_or_assign("title", item.title);
    item.values.insert_or_assign("subtitle", item.subtitle);
    items.push_back(std::move(item));
  }
  return items;
}

std::string fill_placeholders(std::string_view text, const PlaceholderValues& values) {
  // The null argument turns the character check off, which is why the command branch of
  // fill_action_placeholders calls fill_text directly.
  return fill_text(text, values, nullptr);
}

Json fill_json_placeholders(const Json& value, const PlaceholderValues& values) {
  // A filled string stays a string: "{count}" with the value 3 becomes "3", not the number 3.
  if (value.is_string()) return fill_placeholders(value.get_ref<const std::string&>(), values);
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& element : value) out.push_back(fill_json_placeholders(element, values));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, member] : value.items()) out[key] = fill_json_placeholders(member, values);
    return out;
  }
  return value;
}

// "release-1.2" passes, "-rf" fails on its first character and "a;b" on the semicolon. An empty
// value passes. Bytes outside ASCII fail, because the ranges are compared directly and do not
// depend on the locale.
bool is_shell_safe_value(std::string_view value) {
  if (value.starts_with('-')) return false;
  for (const char c : value) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && kShellSafeExtra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Visits the action's kind and rebuilds it with filled texts; `origin` matters only for
// RunCommand. A kind without a branch here is returned unchanged, so a new kind that carries text
// needs its own.
ExtAction fill_action_placeholders(const ExtAction& action, const PlaceholderValues& values, ValueOrigin origin) {
  return std::visit(
      [&](const auto& a) -> ExtAction {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, ExtAction::OpenUrl>) {
          return {A{fill_placeholders(a.url, values)}};
        } else if constexpr (std::is_same_v<A, ExtAction::OpenPath>) {
          return {A{fill_placeholders(a.path, values)}};
        } else if constexpr (std::is_same_v<A, ExtAction::ShowPanel>) {
          return {A{fill_placeholders(a.panel, values)}};
        } else if constexpr (std::is_same_v<A, ExtAction::FocusMission>) {
          return {A{fill_placeholders(a.id, values)}};
        } else if constexpr (std::is_same_v<A, ExtAction::RunCommand>) {
          // An existing refusal is carried over, so filling the action a second time, for instance
          // with Typed values, cannot clear it. The first refused key is also the one that is
          // kept.
          A filled{.command = {}, .refused_key = a.refused_key};
          std::string refused;
          filled.command = fill_text(a.command, values, origin == ValueOrigin::Data ? &refused : nullptr);
          if (filled.refused_key.empty()) filled.refused_key = std::move(refused);
          return {std::move(filled)};
        } else if constexpr (std::is_same_v<A, ExtAction::InvokeMcp>) {
          return {A{fill_placeholders(a.server, values), fill_placeholders(a.tool, values),
                    filled_arguments(a.arguments, values)}};
        } else {
          return {a};
        }
      },
      action.kind);
}

std::optional<std::string> action_refusal(const ExtAction& action) {
  const auto* run = std::get_if<ExtAction::RunCommand>(&action.kind);
  if (run == nullptr || run->refused_key.empty()) return std::nullopt;
  return "Refused: the value for " + run->refused_key + " holds characters a shell would interpret.";
}

void finish_list_item(WidgetItem& item, const std::optional<ExtAction>& widget_action) {
  // The values must be complete before the action is filled, or "{title}" in it would stay
  // unfilled for items that bring no such value.
  add_title_and_subtitle(item.values, item.title, item.subtitle);
  item.action = filled_choice(widget_action, item.action, item.values);
}

ListItems list_items_from_results(const WidgetDataCache& cache, const WidgetDataKey& key, const ViewList& list) {
  ListItems out;
  const WidgetResult* result = lookup_widget_result(cache, key);
  if (result != nullptr) {
    out.items.reserve(result->items.size());
    for (const WidgetItem& cached : result->items) {
      // Copied because finishing replaces the action and adds values, while the cached item must
      // keep its placeholders for the next read.
      WidgetItem item = cached;
      finish_list_item(item, list.action);
      out.items.push_back(std::move(item));
    }
  }
  out.empty = empty_text(result, list.empty, "No items");
  return out;
}

TableRows table_rows_from_results(const WidgetDataCache& cache, const WidgetDataKey& key, const ViewTable& table) {
  TableRows out;
  const WidgetResult* result = lookup_widget_result(cache, key);
  if (result != nullptr) {
    const std::vector<std::string> keys = column_keys(table.columns);
    out.rows.reserve(result->items.size());
    for (const WidgetItem& item : result->items) {
      TableRow row;
      row.cells.reserve(keys.size());
      for (const std::string& column : keys) {
        // Column keys are matched against the flattened names, so a column "owner.name" shows that
        // nested member. The item's own title and subtitle fields serve only when its values lack
        // those names, and any other missing column gives an empty cell that keeps the row
        // aligned.
        const auto value = item.values.find(column);
        if (value != item.values.end()) {
          row.cells.push_back(value->second);
        } else if (column == "subtitle") {
          row.cells.push_back(item.subtitle);
        } else if (column == "title") {
          row.cells.push_back(item.title);
        } else {
          row.cells.emplace_back();
        }
      }
      // All values are taken over, not only those with a visible column, so an action can use
      // "{id}" when no id column is shown.
      row.values = item.values;
      add_title_and_subtitle(row.values, item.title, item.subtitle);
      row.action = filled_choice(table.action, item.action, row.values);
      row.tone = item.tone;
      out.rows.push_back(std::move(row));
    }
  }
  out.empty = empty_text(result, table.empty, "No rows");
  return out;
}

std::vector<WidgetItem> static_list_items(const ViewList& list, std::size_t max) {
  std::vector<WidgetItem> out;
  for (const ViewListItem& written : list.items) {
    // Counts finished items, so blank-titled entries do not use up any of `max`.
    if (out.size() >= max) break;
    if (text::is_blank(written.title)) continue;
    WidgetItem item{written.title, written.subtitle, written.icon, written.tone, written.action, {}};
    finish_list_item(item, list.action);
    out.push_back(std::move(item));
  }
  return out;
}

TableRow table_display_row(const PlaceholderValues& cells, const std::vector<std::string>& visible_keys,
                           const std::optional<ExtAction>& own_action, const std::optional<ExtAction>& table_action) {
  TableRow row;
  row.cells.reserve(visible_keys.size());
  for (const std::string& key : visible_keys) {
    const auto found = cells.find(key);
    row.cells.push_back(found == cells.end() ? std::string() : found->second);
  }
  // Unlike rows from the cache, no title or subtitle is added: "{title}" in the action is filled
  // only when the row has a cell of that name. The tone is left to the caller.
  row.values = cells;
  row.action = filled_choice(table_action, own_action, row.values);
  return row;
}

std::vector<TableRow> static_table_rows(const ViewTable& table) {
  const std::vector<std::string> keys = column_keys(table.columns);
  std::vector<TableRow> rows;
  for (std::size_t i = 0; i < table.items.size() && i < kStaticRowsMax; ++i) {
    const ViewTableRow& written = table.items[i];
    PlaceholderValues cells;
    // A row without a cells object is still shown, with every cell empty.
    if (written.cells && written.cells->is_object()) {
      for (const auto& [name, value] : written.cells->items()) {
        // Column keys are trimmed, so cell names must be too, or " Owner " would never meet the
        // column "Owner". Names that become equal by trimming overwrite each other, the later one
        // winning.
        const std::string_view key = text::trim(name);
        if (!key.empty()) cells.insert_or_assign(std::string(key), json_to_text(value));
      }
    }
    TableRow row = table_display_row(cells, keys, written.action, table.action);
    row.tone = written.tone;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string table_column_key(const ViewTableColumn& column) {
  const std::string_view id = text::trim(column.id);
  return std::string(id.empty() ? text::trim(column.title) : id);
}

std::vector<ViewTableColumn> visible_table_columns(const std::vector<ViewTableColumn>& columns) {
  std::vector<ViewTableColumn> out;
  for (const ViewTableColumn& column : columns) {
    if (out.size() >= kVisibleColumnsMax) break;
    // Columns without a key do not count towards the eight. Columns with equal keys are all kept
    // and show the same cell.
    if (!table_column_key(column).empty()) out.push_back(column);
  }
  return out;
}

std::optional<std::string> form_store_key(std::string_view extension_id, std::string_view view_id,
                                          std::string_view form_id) {
  // Only the form id is trimmed; the extension and view ids must be passed identically when
  // storing and when reading.
  form_id = text::trim(form_id);
  for (const std::string_view part : {extension_id, view_id, form_id}) {
    if (part.find(kFormKeySeparator) != std::string_view::npos) return std::nullopt;
  }
  std::string key(extension_id);
  key.push_back(kFormKeySeparator);
  key.append(view_id);
  key.push_back(kFormKeySeparator);
  key.append(form_id);
  return key;
}

PlaceholderValues collect_form_values(std::string_view extension_id, std::string_view view_id,
                                      const ViewContribution& view, const FormStore& store) {
  PlaceholderValues values;
  const auto take = [&](const ViewForm& form) {
    const std::string_view id = text::trim(form.id);
    if (id.empty()) return;
    const auto key = form_store_key(extension_id, view_id, id);
    if (!key) return;
    const auto typed = store.find(*key);
    // A form nobody typed into gives "", so its placeholder disappears from the action instead of
    // showing as "{id}".
    values.insert_or_assign(std::string(id), typed == store.end() ? std::string() : typed->second);
  };
  // A single block of any kind is enough for `forms` to be ignored, even when no block is a form.
  if (!view.blocks.empty()) {
    for (const ViewBlock& block : view.blocks) {
      if (const auto* form = std::get_if<ViewForm>(&block.kind)) take(*form);
    }
  } else {
    for (const ViewForm& form : view.forms) take(form);
  }
  return values;
}

bool is_mcp_result_source(std::string_view source) { return text::trim(source) == "mcp.result"; }

bool is_fixture_source(std::string_view source) {
  return text::equals_ignore_ascii_case(text::trim(source), "fixture");
}

JsonValue mcp_arguments_or_empty(const McpBinding& binding) {
  // Covers both a null pointer and a JSON null. Present arguments are returned as the same shared
  // tree, not a copy.
  if (binding.arguments && !binding.arguments->is_null()) return binding.arguments;
  return std::make_shared<const Json>(Json::object());
}

}  // namespace vessarin::extensions
