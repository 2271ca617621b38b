// The parts an extension's view is painted from, as read from its
// extension.json: trees, one-input forms, key-value rows, meters, cards,
// action buttons, tables and lists, the MCP tool call that may feed a card,
// table or list, and the view itself with its mixed `blocks`.
//
// Plain values: read once with the manifest, never changed afterwards (a
// rescan replaces them whole). Fields stand in declaration order, the order
// of a record's array form. Texts are kept as written; trimming, blank
// tests and the cap of 24 shown entries belong to whoever draws them.
//
// Keys shared by many records: `when` / `hideWhen` (conditions over live
// sources; empty means always shown / never hidden), `tone` (a tone word),
// `toneSource` (a live source whose value picks the tone), `source` (the live
// source a record shows; "mcp.result" is the record's `mcp` data), `icon` (an
// icon name) and `action` (none when absent or null).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "extensions/ext_action.hpp"

namespace vessarin::extensions {

// When a record's `mcp` call is made: only on an explicit refresh
// ("manual"), also when the view is shown with no result held ("on-open"),
// or, read and kept, as for manual ("on-action").
enum class ViewRefresh { Manual, OnOpen, OnAction };

// One MCP tool call that supplies a record's data; blank names are refused
// when the call is made. Texts inside `arguments`, at any depth, may hold
// placeholders.
struct McpBinding {
  std::string server;
  std::string tool;
  JsonValue arguments;
};

// Paths ("a.b.0") into a tool's result: to the items, and inside each item
// to its title and subtitle.
struct McpResultMap {
  std::string items;
  std::string title;
  std::string subtitle;
};

struct ViewTreeNode {
  std::string title;
  std::string subtitle;
  std::string icon;
  std::string tone;
  std::optional<ExtAction> action;
  std::vector<ViewTreeNode> children;
};

struct ViewTree {
  std::string title;
  std::vector<ViewTreeNode> nodes;
  std::string when;
  std::string hide_when;
};

// One text input; `id` names the placeholder its text fills.
struct ViewForm {
  std::string id;
  std::string label;
  std::string placeholder;
  std::string submit;
  std::optional<ExtAction> action;
  std::string when;
  std::string hide_when;
};

struct ViewKv {
  std::string label;
  std::string value;
  std::string icon;
  std::string tone;
  std::string source;
  std::string tone_source;
  std::string when;
  std::string hide_when;
  std::optional<ExtAction> action;
};

// `value` is the filled fraction, kept as read (clamped to 0..1 when drawn;
// a number beyond a 32-bit float reads as infinity).
struct ViewMeter {
  std::string label;
  float value = 0;
  std::string tone;
  std::string source;
  std::string tone_source;
  std::string when;
  std::string hide_when;
};

struct ViewCard {
  std::string title;
  std::string body;
  std::string icon;
  std::string tone;
  std::string source;
  std::string tone_source;
  std::string when;
  std::string hide_when;
  std::optional<ExtAction> action;
  ViewRefresh refresh = ViewRefresh::Manual;
  std::optional<McpBinding> mcp;
  McpResultMap map;
};

// A button; its action is required.
struct ViewAction {
  std::string title;
  ExtAction action;
  std::string when;
  std::string hide_when;
};

// A column shows the row cell named by its `id` (or, when that is blank, by
// its `title`).
struct ViewTableColumn {
  std::string id;
  std::string title;
};

// A table row is an object only: "action" and "tone" are its own, every
// other key is a cell. `cells` is a JSON object from each cell's key to its
// value, as written (none given twice); empty when the row has no cell.
struct ViewTableRow {
  std::optional<ExtAction> action;
  std::string tone;
  JsonValue cells;
};

// Rows come from `items`, or from the `mcp` result when `source` is
// "mcp.result"; a table `action` replaces each row's own.
struct ViewTable {
  std::string title;
  std::vector<ViewTableColumn> columns;
  std::vector<ViewTableRow> items;
  std::string source;
  std::string empty;
  std::string when;
  std::string hide_when;
  ViewRefresh refresh = ViewRefresh::Manual;
  std::optional<McpBinding> mcp;
  McpResultMap map;
  std::optional<ExtAction> action;
};

struct ViewListItem {
  std::string title;
  std::string subtitle;
  std::string icon;
  std::string tone;
  std::optional<ExtAction> action;
};

// Items come from `items`, a host source ("git.changes", "missions.open",
// "missions.blocked") or the `mcp` result; a list `action` replaces each
// item's own.
struct ViewList {
  std::string title;
  std::string source;
  std::string empty;
  std::vector<ViewListItem> items;
  std::string when;
  std::string hide_when;
  ViewRefresh refresh = ViewRefresh::Manual;
  std::optional<McpBinding> mcp;
  McpResultMap map;
  std::optional<ExtAction> action;
};

// One entry of a view's `blocks`: a record of the kind its `type` names.
struct ViewBlock {
  // In this order; kTypes are the `type` spellings.
  using Kind = std::variant<ViewKv, ViewCard, ViewMeter, ViewList, ViewAction, ViewTable, ViewForm, ViewTree>;
  static constexpr std::array<std::string_view, std::variant_size_v<Kind>> kTypes = {
      "kv", "card", "meter", "list", "action", "table", "form", "tree"};

  Kind kind;

  std::string_view type() const { return kTypes[kind.index()]; }
};

// A tab on the activity bar shown in the side bar, or a widget of the
// Extensions dock.
enum class ViewPlacement { Panel, Dock };

// A view is listed only when its `id` and `title` are not blank.
struct ViewContribution {
  std::string id;
  std::string title;
  std::string icon;
  std::string body;
  std::vector<ViewCard> cards;
  std::vector<ViewMeter> meters;
  std::vector<ViewAction> actions;
  std::vector<ViewKv> kv;
  std::vector<ViewList> lists;
  std::vector<ViewTable> tables;
  std::vector<ViewForm> forms;
  std::vector<ViewTree> trees;
  std::vector<ViewBlock> blocks;
  ViewPlacement placement = ViewPlacement::Panel;
};

}  // namespace vessarin::extensions
