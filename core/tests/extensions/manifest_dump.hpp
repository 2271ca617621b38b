// A compact dump of a parsed manifest for the tests: its records as JSON in
// declaration order, leaving out what stands at its default (empty texts and
// lists, no action, a meter at 0, a manual refresh, an empty result map),
// so an expectation names only what the fixture set. Required texts, the
// placement and every field of an action or an MCP binding are always shown.
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <variant>

#include "extensions/manifest.hpp"

namespace vessarin::extensions::testing {

// Each record's dump, declared first since they call each other.
inline Json dump(const ExtAction& action);
// These declarations must stay above put_list. Its call to dump depends on a template type, and
// when the template is used, argument lookup searches the namespace of the record types, not this
// nested one. An overload declared only further down would not be found. A new record type that
// goes through put_list needs its line here too.
inline Json dump(const ViewTreeNode& node);
inline Json dump(const ViewTree& tree);
inline Json dump(const ViewForm& form);
inline Json dump(const ViewKv& kv);
inline Json dump(const ViewMeter& meter);
inline Json dump(const ViewCard& card);
inline Json dump(const ViewAction& action);
inline Json dump(const ViewTableColumn& column);
inline Json dump(const ViewTableRow& row);
inline Json dump(const ViewTable& table);
inline Json dump(const ViewListItem& item);
inline Json dump(const ViewList& list);
inline Json dump(const ViewBlock& block);
inline Json dump(const ViewContribution& view);
inline Json dump(const CommandContribution& command);
inline Json dump(const ToolContribution& tool);
inline Json dump(const StatusBarContribution& item);

// A value that is not set becomes JSON null, so the key still appears in the dump.
inline Json dump_json(const JsonValue& v) { return v ? *v : Json(nullptr); }

// An empty text adds no key, so a dump cannot tell a text that was left out from one given as "".
inline void put_text(Json& out, const char* key, const std::string& text) {
  if (!text.empty()) out[key] = text;
}

// Writes the type first, then the fields of the alternative the variant holds. An OpenUrl action
// gives its type and url; an alternative without a branch below gives just the type.
inline Json dump(const ExtAction& action) {
  Json out = Json::object();
  out["type"] = std::string(action.type());
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        // The branches need if constexpr: the lambda is compiled once for each alternative, and
        // a.url would not compile for one without that member.
        if constexpr (std::is_same_v<A, ExtAction::OpenUrl>) out["url"] = a.url;
        if constexpr (std::is_same_v<A, ExtAction::OpenPath>) out["path"] = a.path;
        if constexpr (std::is_same_v<A, ExtAction::ShowPanel>) out["panel"] = a.panel;
        if constexpr (std::is_same_v<A, ExtAction::FocusMission>) out["id"] = a.id;
        if constexpr (std::is_same_v<A, ExtAction::RunCommand>) out["command"] = a.command;
        if constexpr (std::is_same_v<A, ExtAction::InvokeMcp>) {
          out["server"] = a.server;
          out["tool"] = a.tool;
          out["arguments"] = dump_json(a.arguments);
        }
      },
      action.kind);
  return out;
}

inline void put_action(Json& out, const std::optional<ExtAction>& action) {
  if (action) out["action"] = dump(*action);
}

// Adds an array of dumped items in their order, or no key at all for an empty vector. T needs a
// dump overload declared above.
template <typename T>
void put_list(Json& out, const char* key, const std::vector<T>& items) {
  if (items.empty()) return;
  Json list = Json::array();
  for (const T& item : items) list.push_back(dump(item));
  out[key] = std::move(list);
}

// A manual refresh matches neither test and so adds no key.
inline void put_refresh(Json& out, ViewRefresh refresh) {
  if (refresh == ViewRefresh::OnOpen) out["refresh"] = "on-open";
  if (refresh == ViewRefresh::OnAction) out["refresh"] = "on-action";
}

// The binding and the result map are written independently: a map with a text in it is shown even
// when no binding is set. The map is built apart first, so that three empty texts leave no empty
// "map" object behind.
inline void put_mcp(Json& out, const std::optional<McpBinding>& mcp, const McpResultMap& map) {
  if (mcp) out["mcp"] = Json{{"server", mcp->server}, {"tool", mcp->tool}, {"arguments", dump_json(mcp->arguments)}};
  Json m = Json::object();
  put_text(m, "items", map.items);
  put_text(m, "title", map.title);
  put_text(m, "subtitle", map.subtitle);
  if (!m.empty()) out["map"] = std::move(m);
}

inline void put_conditions(Json& out, const std::string& when, const std::string& hide_when) {
  put_text(out, "when", when);
  put_text(out, "hideWhen", hide_when);
}

// Recurses through put_list, which calls this overload for each child. A node without children
// adds no key and ends the descent.
inline Json dump(const ViewTreeNode& node) {
  // In nlohmann's JSON a braced list of pairs that each start with a string becomes an object, so
  // this is an object with one key and not a nested array.
  Json out = {{"title", node.title}};
  put_text(out, "subtitle", node.subtitle);
  put_text(out, "icon", node.icon);
  put_text(out, "tone", node.tone);
  put_action(out, node.action);
  put_list(out, "children", node.children);
  return out;
}

inline Json dump(const ViewTree& tree) {
  // Started as an object because a default Json is null. A tree with nothing set then dumps as {}
  // and not as null.
  Json out = Json::object();
  put_text(out, "title", tree.title);
  put_list(out, "nodes", tree.nodes);
  put_conditions(out, tree.when, tree.hide_when);
  return out;
}

// No text here is treated as required, so a form that sets nothing dumps as {}.
inline Json dump(const ViewForm& form) {
  Json out = Json::object();
  put_text(out, "id", form.id);
  put_text(out, "label", form.label);
  put_text(out, "placeholder", form.placeholder);
  put_text(out, "submit", form.submit);
  put_action(out, form.action);
  put_conditions(out, form.when, form.hide_when);
  return out;
}

// The label is shown even when empty, while the remaining texts and the action appear only when
// set.
inline Json dump(const ViewKv& kv) {
  Json out = {{"label", kv.label}};
  put_text(out, "value", kv.value);
  put_text(out, "icon", kv.icon);
  put_text(out, "tone", kv.tone);
  put_text(out, "source", kv.source);
  put_text(out, "toneSource", kv.tone_source);
  put_conditions(out, kv.when, kv.hide_when);
  put_action(out, kv.action);
  return out;
}

inline Json dump(const ViewMeter& meter) {
  Json out = {{"label", meter.label}};
  // JSON has no infinity and nlohmann would print it as null, so it is written as text that keeps
  // the sign. A NaN is not caught here: it differs from 0, takes the branch below and prints as
  // null.
  if (std::isinf(meter.value)) {
    out["value"] = meter.value > 0 ? "inf" : "-inf";
  } else if (meter.value != 0) {
    out["value"] = static_cast<double>(meter.value);
  }
  put_text(out, "tone", meter.tone);
  put_text(out, "source", meter.source);
  put_text(out, "toneSource", meter.tone_source);
  put_conditions(out, meter.when, meter.hide_when);
  return out;
}

// refresh, mcp and map go through the same helpers as in lists and tables, so the three kinds of
// record show them alike.
inline Json dump(const ViewCard& card) {
  Json out = {{"title", card.title}};
  put_text(out, "body", card.body);
  put_text(out, "icon", card.icon);
  put_text(out, "tone", card.tone);
  put_text(out, "source", card.source);
  put_text(out, "toneSource", card.tone_source);
  put_conditions(out, card.when, card.hide_when);
  put_action(out, card.action);
  put_refresh(out, card.refresh);
  put_mcp(out, card.mcp, card.map);
  return out;
}

// The action is not optional in this record, so it is dumped directly and its key is always there.
inline Json dump(const ViewAction& action) {
  Json out = {{"title", action.title}, {"action", dump(action.action)}};
  put_conditions(out, action.when, action.hide_when);
  return out;
}

// A column with neither text still gives {} and keeps its place in the array, so the positions of
// the other columns hold.
inline Json dump(const ViewTableColumn& column) {
  Json out = Json::object();
  put_text(out, "id", column.id);
  put_text(out, "title", column.title);
  return out;
}

inline Json dump(const ViewTableRow& row) {
  Json out = Json::object();
  put_action(out, row.action);
  put_text(out, "tone", row.tone);
  // Tests whether cells are present, not whether they hold anything: cells that were given but are
  // empty are still shown.
  if (row.cells) out["cells"] = *row.cells;
  return out;
}

// The table's own action applies beside those of its rows, which appear inside "items".
inline Json dump(const ViewTable& table) {
  Json out = Json::object();
  put_text(out, "title", table.title);
  put_list(out, "columns", table.columns);
  put_list(out, "items", table.items);
  put_text(out, "source", table.source);
  put_text(out, "empty", table.empty);
  put_conditions(out, table.when, table.hide_when);
  put_refresh(out, table.refresh);
  put_mcp(out, table.mcp, table.map);
  put_action(out, table.action);
  return out;
}

// Also used for the items of a list, where the title is shown even if it is empty.
inline Json dump(const ViewListItem& item) {
  Json out = {{"title", item.title}};
  put_text(out, "subtitle", item.subtitle);
  put_text(out, "icon", item.icon);
  put_text(out, "tone", item.tone);
  put_action(out, item.action);
  return out;
}

// "empty" is the list's own text field and does not tell whether the list has items. A list
// without items simply lacks the "items" key.
inline Json dump(const ViewList& list) {
  Json out = Json::object();
  put_text(out, "title", list.title);
  put_text(out, "source", list.source);
  put_text(out, "empty", list.empty);
  put_list(out, "items", list.items);
  put_conditions(out, list.when, list.hide_when);
  put_refresh(out, list.refresh);
  put_mcp(out, list.mcp, list.map);
  put_action(out, list.action);
  return out;
}

// Puts the record's keys next to "type", so a block reads as one flat object. A record key called
// "type" would overwrite the block's own; the card, list, table, form and tree dumps write none at
// their top level.
inline Json dump(const ViewBlock& block) {
  Json out = {{"type", std::string(block.type())}};
  // The visit picks the overload for the record held. The result needs a name because items() only
  // refers to it: called on a temporary in the loop header, it could be left pointing at a
  // destroyed object.
  const Json record = std::visit([](const auto& r) { return dump(r); }, block.kind);
  for (const auto& [key, value] : record.items()) out[key] = value;
  return out;
}

inline Json dump(const ViewContribution& view) {
  Json out = {{"id", view.id}, {"title", view.title}};
  put_text(out, "icon", view.icon);
  put_text(out, "body", view.body);
  put_list(out, "cards", view.cards);
  put_list(out, "meters", view.meters);
  put_list(out, "actions", view.actions);
  put_list(out, "kv", view.kv);
  put_list(out, "lists", view.lists);
  put_list(out, "tables", view.tables);
  put_list(out, "forms", view.forms);
  put_list(out, "trees", view.trees);
  put_list(out, "blocks", view.blocks);
  // Always written, and any placement other than Panel is shown as "dock".
  out["placement"] = view.placement == ViewPlacement::Panel ? "panel" : "dock";
  return out;
}

// The action is always shown, after the category if there is one.
inline Json dump(const CommandContribution& command) {
  Json out = {{"title", command.title}};
  put_text(out, "category", command.category);
  out["action"] = dump(command.action);
  return out;
}

// All three fields are always shown, so a tool with an empty description still has that key in the
// dump.
inline Json dump(const ToolContribution& tool) {
  return {{"name", tool.name}, {"description", tool.description}, {"action", dump(tool.action)}};
}

// Nothing is required here, so an item that sets nothing dumps as {}.
inline Json dump(const StatusBarContribution& item) {
  Json out = Json::object();
  put_text(out, "text", item.text);
  put_text(out, "icon", item.icon);
  put_text(out, "source", item.source);
  put_text(out, "toneSource", item.tone_source);
  put_action(out, item.action);
  return out;
}

// Not declared at the top, since no dump above calls it. id and name are always shown, even if
// empty.
inline Json dump(const Manifest& manifest) {
  Json out = {{"id", manifest.id}, {"name", manifest.name}};
  put_text(out, "version", manifest.version);
  put_text(out, "description", manifest.description);
  put_text(out, "author", manifest.author);
  put_list(out, "commands", manifest.commands);
  put_list(out, "views", manifest.views);
  // Depends on whether a status bar item was given at all: one that was given but left blank
  // appears as an empty object.
  if (manifest.status_bar) out["statusBar"] = dump(*manifest.status_bar);
  put_list(out, "tools", manifest.tools);
  return out;
}

// Called without an indent, dump() puts everything on one line, ready to compare with a string.
// nlohmann throws here if a text is not valid UTF-8.
inline std::string dump_text(const Manifest& manifest) { return dump(manifest).dump(); }

}  // namespace vessarin::extensions::testing
