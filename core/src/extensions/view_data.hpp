// The data behind an extension's cards, lists and tables that is not a
// workbench fact: rows from the extension's fixture file or from an MCP tool
// the widget binds. The host loads them in the background and keeps them in a
// cache; the renderers read the cache every frame. This holds what both sides
// share: the cache key, how an MCP result becomes items (at most 24, mapped
// once when it arrives), how items and rows become what a list or table shows,
// placeholder filling of actions, and the values of a view's forms.
//
// Values filled into an action come from outside (an MCP result, a file or a
// mission name, a table cell). A "run-command" command is typed into a shell,
// so such a value is filled there only when it holds nothing a shell would
// read as syntax (kShellSafeExtra beside ASCII letters and digits, and no
// leading "-"); otherwise the action is marked refused. What the operator
// types into a form is the operator's own and is filled as written.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "extensions/ext_action.hpp"
#include "extensions/view_records.hpp"
#include "util/result.hpp"

namespace vessarin::extensions {

// A widget's cached result is known by its extension, its view and a key
// text of its kind ("card", "list", "table"), its trimmed title and, when it
// binds an MCP tool, the trimmed server and tool: two widgets bound to one
// tool but titled apart keep their own data.
struct WidgetDataKey {
  std::string extension_id;
  std::string view_id;
  std::string key;

  static WidgetDataKey card(std::string extension_id, std::string view_id, const ViewCard& card);
  static WidgetDataKey list(std::string extension_id, std::string view_id, const ViewList& list);
  static WidgetDataKey table(std::string extension_id, std::string view_id, const ViewTable& table);

  bool operator==(const WidgetDataKey&) const = default;
};

struct WidgetDataKeyHash {
  std::size_t operator()(const WidgetDataKey& key) const;
};

// "{kind}:{title}" without a binding, "{kind}:{title}:{server}:{tool}" with
// one, each part trimmed.
std::string widget_data_key(std::string_view kind, std::string_view title, const McpBinding* mcp);

// Placeholder values by name ("title", "owner.name", a form's id).
using PlaceholderValues = std::map<std::string, std::string, std::less<>>;

// One item of loaded data, or a list item or row as it is shown.
struct WidgetItem {
  std::string title;
  std::string subtitle;
  std::string icon;
  std::string tone;
  std::optional<ExtAction> action;
  PlaceholderValues values;
};

// What the host keeps for a widget: the items, and the loader's text (why the
// load or the mapping failed), absent when it gave none.
struct WidgetResult {
  std::vector<WidgetItem> items;
  std::optional<std::string> message;
};

using WidgetDataCache = std::unordered_map<WidgetDataKey, WidgetResult, WidgetDataKeyHash>;

// The cached result, or null before a load for the key has finished.
const WidgetResult* lookup_widget_result(const WidgetDataCache& cache, const WidgetDataKey& key);

// The value a path ("data.0.name", "items[]", "." for the value itself)
// addresses, or null. A part of digits (one leading "+" allowed) that fits in
// 64 bits indexes an array only; any other part names an object member.
const Json* json_path_lookup(const Json& value, std::string_view path);

// Null as "", booleans as "true"/"false", numbers in their JSON form, strings
// as they are, arrays and objects as compact JSON.
std::string json_to_text(const Json& value);

// With a non-blank path the text of what it addresses ("" for nothing); with a
// blank one, for an object the first of the three members whose text is not
// blank, for any other value its own text.
std::string json_item_text(const Json& item, std::string_view path, std::string_view first, std::string_view second,
                           std::string_view third);

// Stores the scalars of `value` into `values` under dotted names ("a.b.c.d":
// four levels at most, deeper objects are left out); a top-level scalar goes
// under "value" when its text is not empty.
void flatten_json_vars(const Json& value, std::string_view prefix, int depth, PlaceholderValues& values);

// Items mapped from an MCP tool's result (its parsed JSON): at most the first
// 24 elements, blank-titled ones dropped. Fails with the message the widget
// shows ("map.items path '…' not found", "MCP result is not an array (set
// map.items to an object path)").
Result<std::vector<WidgetItem>> map_mcp_result_items(const Json& result, const McpResultMap& map);

// `text` with each "{name}" whose name (exactly as written) has a value
// replaced by it; other braces stay as written.
std::string fill_placeholders(std::string_view text, const PlaceholderValues& values);

// Every string anywhere inside `value` filled; keys and other values kept.
Json fill_json_placeholders(const Json& value, const PlaceholderValues& values);

// Where filled values come from: outside data (checked before they go into a
// command line) or the operator's typing (filled as written).
enum class ValueOrigin { Data, Typed };

// ASCII letters, digits and these make a value safe inside a command line.
inline constexpr std::string_view kShellSafeExtra = " ._/:@%+=,-";

// Whether a value from outside data may be filled into a command line.
bool is_shell_safe_value(std::string_view value);

// A copy of `action` with every text filled: url, path, panel, mission id,
// command, MCP server and tool and every string in the MCP arguments. A Data
// value that is not shell safe is not put into a "run-command" command: the
// placeholder stays and `refused_key` names it.
ExtAction fill_action_placeholders(const ExtAction& action, const PlaceholderValues& values, ValueOrigin origin);

// "Refused: the value for {key} holds characters a shell would interpret."
// for an action marked refused, else nothing. Running such an action shows
// this instead.
std::optional<std::string> action_refusal(const ExtAction& action);

// Completes a loaded item for a list: "title" and "subtitle" among its values
// (its own values of those names win), and its action (the widget's when it
// has one, else its own) filled from them.
void finish_list_item(WidgetItem& item, const std::optional<ExtAction>& widget_action);

struct ListItems {
  std::vector<WidgetItem> items;
  std::string empty;  // the cached message, else the list's `empty`, else "No items"
};

ListItems list_items_from_results(const WidgetDataCache& cache, const WidgetDataKey& key, const ViewList& list);

// A table row as it is shown: one cell text per visible column, in the order
// of visible_table_columns.
struct TableRow {
  std::vector<std::string> cells;
  PlaceholderValues values;
  std::optional<ExtAction> action;
  std::string tone;
};

struct TableRows {
  std::vector<TableRow> rows;
  std::string empty;  // the cached message, else the table's `empty`, else "No rows"
};

TableRows table_rows_from_results(const WidgetDataCache& cache, const WidgetDataKey& key, const ViewTable& table);

// The list's own `items` with a non-blank title, at most `max`, finished
// with the list's action.
std::vector<WidgetItem> static_list_items(const ViewList& list, std::size_t max = 24);

// A static row shown: `cells` by visible column key; the table's action, else
// the row's own, filled from the cells.
TableRow table_display_row(const PlaceholderValues& cells, const std::vector<std::string>& visible_keys,
                           const std::optional<ExtAction>& own_action, const std::optional<ExtAction>& table_action);

// The table's own `items` (the first 24) as shown.
std::vector<TableRow> static_table_rows(const ViewTable& table);

// A column's key: its trimmed id, else its trimmed title.
std::string table_column_key(const ViewTableColumn& column);

// The columns with a non-blank key, the first eight of them.
std::vector<ViewTableColumn> visible_table_columns(const std::vector<ViewTableColumn>& columns);

// The texts typed into views' forms, by form_store_key.
using FormStore = std::unordered_map<std::string, std::string>;

// Extension id, view id and trimmed form id joined by U+001F; nothing when a
// part holds U+001F itself (two forms could then share one key).
std::optional<std::string> form_store_key(std::string_view extension_id, std::string_view view_id,
                                          std::string_view form_id);

// Each form of the view (its `blocks` forms when it has blocks, else its
// `forms`) with a non-blank id: the text typed into it, "" when nothing was,
// under the trimmed id.
PlaceholderValues collect_form_values(std::string_view extension_id, std::string_view view_id,
                                      const ViewContribution& view, const FormStore& store);

// The trimmed source is exactly "mcp.result".
bool is_mcp_result_source(std::string_view source);
// The trimmed source is "fixture" in any ASCII letter case.
bool is_fixture_source(std::string_view source);
// The binding's arguments, or an empty object when they are null.
JsonValue mcp_arguments_or_empty(const McpBinding& binding);

}  // namespace vessarin::extensions
