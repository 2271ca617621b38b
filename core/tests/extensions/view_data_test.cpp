// Widget data of extension views: cache keys, JSON paths and texts, MCP
// results mapped to items, placeholders (and the refusal of shell syntax
// from outside data), list items, table rows and form values.
#include "extensions/view_data.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "util/json.hpp"

namespace vessarin::extensions {
namespace {

// Feeds small JSON texts and hand-built records to the widget data functions and compares what a
// view would show. Results travel one path: map_mcp_result_items turns a result into titled items
// with flattened values, a WidgetDataCache keeps them under a WidgetDataKey, and
// list_items_from_results or table_rows_from_results fetch them and fill the placeholders of each
// action. Items written in the manifest take the static functions instead. Filling depends on
// where a value came from, and action_refusal reports a command that was held back. This helper
// dereferences the parse result unchecked, so its text must be well-formed.
Json parse(const std::string& text) { return *json::parse(text); }

ExtAction run(std::string command) { return ExtAction{ExtAction::RunCommand{std::move(command), {}}}; }

// Gives an empty string for no action or one of another kind, so a test can compare without
// checking first. The reference points into the action, so a temporary one can be used only within
// the same expression.
const std::string& command_of(const std::optional<ExtAction>& action) {
  static const std::string none;
  if (!action) return none;
  const auto* r = std::get_if<ExtAction::RunCommand>(&action->kind);
  return r ? r->command : none;
}

McpBinding binding(std::string server, std::string tool) { return {std::move(server), std::move(tool), nullptr}; }

TEST(WidgetData, KeysKeepKindTitleAndBindingApart) {
  ViewList bound;
  // The blanks around the title, server and tool are there to be trimmed: the key below reads
  // `list:Issues:s:t`.
  bound.title = " Issues ";
  bound.source = "mcp.result";
  bound.mcp = binding(" s ", "t ");
  ViewList unbound = bound;
  unbound.mcp.reset();
  EXPECT_EQ(WidgetDataKey::list("e", "v", bound).key, "list:Issues:s:t");
  EXPECT_EQ(WidgetDataKey::list("e", "v", unbound).key, "list:Issues");
  EXPECT_NE(WidgetDataKey::list("e", "v", bound), WidgetDataKey::list("e", "v", unbound));
  ViewList retitled = bound;
  retitled.title = "Open issues";
  EXPECT_NE(WidgetDataKey::list("e", "v", bound), WidgetDataKey::list("e", "v", retitled));
  ViewTable table;
  table.title = "Issues";
  table.mcp = binding("s", "t");
  EXPECT_EQ(WidgetDataKey::table("e", "v", table).key, "table:Issues:s:t");
  ViewCard card;
  card.title = "Issues";
  EXPECT_EQ(WidgetDataKey::card("e", "v", card).key, "card:Issues");
  // The text of both keys is `list:Issues`. They differ by the view id, which is compared along
  // with it.
  EXPECT_NE(WidgetDataKey::list("e", "v", unbound), WidgetDataKey::list("e", "w", unbound));

  WidgetDataCache cache;
  cache[WidgetDataKey::list("e", "v", bound)] = WidgetResult{{}, "boom"};
  ASSERT_NE(lookup_widget_result(cache, WidgetDataKey::list("e", "v", bound)), nullptr);
  // The lookup gives null for a key without an entry. A result stored for the bound list must not
  // show up in the unbound one of the same title.
  EXPECT_EQ(lookup_widget_result(cache, WidgetDataKey::list("e", "v", unbound)), nullptr);
}

TEST(WidgetData, PathsAddressMembersAndElements) {
  // The member named "0" sits beside real arrays to show that a numeric segment is an index into
  // arrays only.
  const Json v = parse(R"({"items":[{"name":"a"}],"data":[{"name":"first"},{"name":"second"}],
                           "0":"zero","big":[1,2],"n":{"x":{"y":5}}})");
  // A path is split at dots, each segment is trimmed and loses its trailing `[]`, and empty
  // segments are skipped. So ` items [][] . 0 ` becomes `items`, then element 0. A sign before
  // digits is accepted, which makes `+1` the second element. An index past the end, or a step into
  // a plain number, finds nothing.
  const struct {
    const char* path;
    const char* expect;  // compact JSON of what it addresses, or null for nothing
  } cases[] = {
      {"items[]", R"([{"name":"a"}])"},
      {"items", R"([{"name":"a"}])"},
      {" items [][] . 0 ", R"({"name":"a"})"},
      {"data.0.name", R"("first")"},
      {"data.+1.name", R"("second")"},
      {"data.2", nullptr},
      {"0", nullptr},  // an object is never indexed by number
      {"+", nullptr},  // a lone sign is a key, and there is none
      {"n..x.y", "5"},
      {"n.x.y.z", nullptr},
      {"big.99999999999999999999999", nullptr},  // past 64 bits: a key of an array
      {"missing", nullptr},
  };
  for (const auto& c : cases) {
    const Json* found = json_path_lookup(v, c.path);
    if (c.expect == nullptr) {
      EXPECT_EQ(found, nullptr) << c.path;
    } else {
      ASSERT_NE(found, nullptr) << c.path;
      EXPECT_EQ(json::dump_compact(*found), c.expect) << c.path;
    }
  }
  // A path with no segments left addresses the root. Comparing addresses shows that the lookup
  // points into the given document and makes no copy.
  for (const char* self : {"", " . ", "..", " . . "}) EXPECT_EQ(json_path_lookup(v, self), &v) << self;
}

TEST(WidgetData, TextsOfValues) {
  EXPECT_EQ(json_to_text(parse("null")), "");
  EXPECT_EQ(json_to_text(parse("true")), "true");
  EXPECT_EQ(json_to_text(parse("3")), "3");
  EXPECT_EQ(json_to_text(parse("2.5")), "2.5");
  // This is one below -2^64, outside the 64-bit integers, so the parser keeps it as a double and
  // the text shows the rounded form.
  EXPECT_EQ(json_to_text(parse("-18446744073709551617")), "-1.8446744073709552e+19");
  EXPECT_EQ(json_to_text(parse(R"("a b")")), "a b");
  EXPECT_EQ(json_to_text(parse(R"(["a","b"])")), R"(["a","b"])");
  EXPECT_EQ(json_to_text(parse(R"({"k": 1})")), R"({"k":1})");

  const Json item = parse(R"({"title":"  ","name":"n","id":7,"deep":{"x":1}})");
  // With no path given, the names are tried in order and blank texts are skipped: the title is two
  // blanks, so `name` supplies "n".
  EXPECT_EQ(json_item_text(item, "", "title", "name", "id"), "n");
  EXPECT_EQ(json_item_text(item, " deep.x ", "title", "name", "id"), "1");
  // A path that finds nothing gives an empty text. It doesn't fall back to the names.
  EXPECT_EQ(json_item_text(item, "nope", "title", "name", "id"), "");
  // A value that is no object has no members to try, so its own text is used.
  EXPECT_EQ(json_item_text(parse("42"), "", "title", "name", "id"), "42");
  EXPECT_EQ(json_item_text(parse(R"({"id":7})"), "", "title", "name", "id"), "7");
}

TEST(WidgetData, FlatteningReachesFourLevelsAndStops) {
  PlaceholderValues values;
  flatten_json_vars(parse(R"({"a":{"b":1},"w":{"x":{"y":{"z":"deep","v":{"gone":1}}}},"l":[1,2],"n":null})"), "", 0,
                    values);
  // `w.x.y.z` has four names and is kept. `gone` would be the fifth, so it is left out.
  EXPECT_EQ(values.at("a.b"), "1");
  EXPECT_EQ(values.at("w.x.y.z"), "deep");
  EXPECT_FALSE(values.contains("w.x.y.v.gone"));
  // An array isn't walked into but kept whole as JSON text, so no names such as `l.0` arise.
  EXPECT_EQ(values.at("l"), "[1,2]");
  EXPECT_EQ(values.at("n"), "");
  PlaceholderValues scalar;
  flatten_json_vars(parse(R"("plain")"), "", 0, scalar);
  // A bare value has no name of its own and is filed under `value`; a bare null adds nothing.
  EXPECT_EQ(scalar.at("value"), "plain");
  PlaceholderValues blank;
  flatten_json_vars(parse("null"), "", 0, blank);
  EXPECT_TRUE(blank.empty());

  // A hundred levels of nesting: the walk ends at its depth.
  std::string nested = "1";
  for (int i = 0; i < 100; ++i) nested = R"({"k":)" + nested + "}";
  PlaceholderValues deep;
  flatten_json_vars(parse(nested), "", 0, deep);
  // The only plain value lies under a hundred names, so nothing is stored, not even the object at
  // which the walk stops.
  EXPECT_TRUE(deep.empty());
}

TEST(WidgetData, McpResultsBecomeAtMostTwentyFourTitledItems) {
  McpResultMap map;
  Json many = Json::array();
  for (int i = 0; i < 30; ++i) many.push_back({{"id", i}, {"description", "d" + std::to_string(i)}});
  many[1]["id"] = " ";  // a blank title is dropped but counts toward the 24
  // The first 24 elements are taken, ids 0 to 23, and then id 1 is dropped for its blank title.
  // That leaves 23 items, the last of them titled "23".
  auto items = map_mcp_result_items(many, map);
  ASSERT_TRUE(items) << items.error().message;
  ASSERT_EQ(items->size(), 23u);
  EXPECT_EQ((*items)[0].title, "0");
  EXPECT_EQ((*items)[0].subtitle, "d0");
  EXPECT_EQ((*items)[1].title, "2");
  EXPECT_EQ(items->back().title, "23");
  // The title and subtitle shown are added to the item's values, so an action can name them even
  // if the result has no such members.
  EXPECT_EQ((*items)[0].values.at("title"), "0");
  EXPECT_EQ((*items)[0].values.at("description"), "d0");
  EXPECT_EQ((*items)[0].values.at("subtitle"), "d0");

  // An object result needs an items path; a path to an object is one item.
  const Json object = parse(R"({"data":{"name":"one","owner":{"login":"kim"},"title":" "}})");
  auto refused = map_mcp_result_items(object, map);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "MCP result is not an array (set map.items to an object path)");
  map.items = " data ";
  auto single = map_mcp_result_items(object, map);
  ASSERT_TRUE(single);
  ASSERT_EQ(single->size(), 1u);
  EXPECT_EQ((*single)[0].title, "one");
  // Nested members can be reached by their dotted path, so an action may say {owner.login}.
  EXPECT_EQ((*single)[0].values.at("owner.login"), "kim");
  // The item's own blank "title" gives way to the title shown.
  EXPECT_EQ((*single)[0].values.at("title"), "one");
  map.items = " nowhere ";
  auto missing = map_mcp_result_items(object, map);
  ASSERT_FALSE(missing);
  // The message quotes the path without its surrounding blanks.
  EXPECT_EQ(missing.error().message, "map.items path 'nowhere' not found");

  // Title and subtitle paths.
  McpResultMap paths{"", "owner.login", "state"};
  auto mapped = map_mcp_result_items(parse(R"([{"owner":{"login":"ann"},"state":"open"},{"owner":{}}])"), paths);
  ASSERT_TRUE(mapped);
  // The second element has no `owner.login`, so its title is empty and it is dropped.
  ASSERT_EQ(mapped->size(), 1u);
  EXPECT_EQ((*mapped)[0].title, "ann");
  EXPECT_EQ((*mapped)[0].subtitle, "open");
}

TEST(WidgetData, PlaceholdersFillOnlyNamesWithValues) {
  // The empty name is defined on purpose: it shows that `{}` is looked up like any other name.
  const PlaceholderValues values = {{"id", "7"}, {"a b", "spaced"}, {"", "empty"}};
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"open {id}", "open 7"},     {"{id}{id}", "77"},        {"{nope} {id}", "{nope} 7"},
      {"{", "{"},                  {"{id", "{id"},            {"}{id}{", "}7{"},
      {"{{id}}", "{7}"},           {"{a b}", "spaced"},       {"{ id }", "{ id }"},
      {"{}", "empty"},             {"plain", "plain"},
  };
  // Names are matched exactly, blanks included, so `{ id }` stays. Where braces double, the inner
  // pair is the placeholder: `{{id}}` keeps its outer braces and becomes `{7}`. A brace without a
  // partner is ordinary text.
  for (const auto& c : cases) EXPECT_EQ(fill_placeholders(c.in, values), c.out) << c.in;

  const Json args = parse(R"({"q":"{id}","{id}":["x {id}",{"n":"{id}"}],"k":3,"b":true})");
  // Only string values are filled, at any depth; keys, numbers and booleans stay as they are. A
  // filled value remains a string, so "7" doesn't turn into a number. The members also keep the
  // order in which they were written.
  EXPECT_EQ(json::dump_compact(fill_json_placeholders(args, values)),
            R"({"q":"7","{id}":["x 7",{"n":"7"}],"k":3,"b":true})");
}

TEST(WidgetData, EveryActionTextIsFilled) {
  const PlaceholderValues values = {{"v", "x"}};
  // The values count as outside data here, yet all of them fill, because none of these kinds is a
  // command.
  const auto filled = [&](ExtAction a) { return fill_action_placeholders(a, values, ValueOrigin::Data); };
  EXPECT_EQ(std::get<ExtAction::OpenUrl>(filled({ExtAction::OpenUrl{"https://h/{v}"}}).kind).url, "https://h/x");
  EXPECT_EQ(std::get<ExtAction::OpenPath>(filled({ExtAction::OpenPath{"src/{v}"}}).kind).path, "src/x");
  EXPECT_EQ(std::get<ExtAction::ShowPanel>(filled({ExtAction::ShowPanel{"{v}"}}).kind).panel, "x");
  EXPECT_EQ(std::get<ExtAction::FocusMission>(filled({ExtAction::FocusMission{"m-{v}"}}).kind).id, "m-x");
  // The arguments are shared and const, so filling has to build a new tree and can't alter the
  // manifest's own.
  const auto mcp = filled({ExtAction::InvokeMcp{"{v}s", "t{v}", std::make_shared<const Json>(parse(R"({"a":["{v}"]})"))}});
  const auto& call = std::get<ExtAction::InvokeMcp>(mcp.kind);
  EXPECT_EQ(call.server, "xs");
  EXPECT_EQ(call.tool, "tx");
  EXPECT_EQ(json::dump_compact(*call.arguments), R"({"a":["x"]})");
  // This kind carries no text, so it must come through with its kind unchanged.
  EXPECT_EQ(filled({ExtAction::RefreshView{}}).kind.index(), 6u);
  EXPECT_EQ(std::get<ExtAction::InvokeMcp>(filled({ExtAction::InvokeMcp{"s", "t", nullptr}}).kind).arguments, nullptr);
}

TEST(WidgetData, OutsideValuesNeverBringShellSyntaxIntoACommand) {
  // The accepted values are made of ASCII letters, digits, blanks and a few marks such as `.`,
  // `/`, `@` and `=`. A hyphen may stand inside a value but not lead it, since a program could
  // take it for an option. Quotes, newlines, wildcards and bytes outside ASCII are refused.
  const struct {
    const char* value;
    bool fills;
  } cases[] = {
      {"a.txt", true},       {"my file", true},      {"src/x-1_2.cc", true},  {"user@host:8080", true},
      {"a=b,c+d%", true},    {"", true},             {"x; rm -rf ~", false},  {"$(id)", false},
      {"`id`", false},       {"-rf", false},         {"a'b", false},          {"a\nb", false},
      {"a\"b", false},       {"a|b", false},         {"a&b", false},          {"a>b", false},
      {"~/x", false},        {"*.txt", false},       {"a\\b", false},         {"caf\xc3\xa9", false},
  };
  // The quotes in the template don't loosen the check. A value such as `a'b` would close them, and
  // the rest of it would be read as shell text.
  const ExtAction action = run("git log -- '{title}'");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const ExtAction out = fill_action_placeholders(action, {{"title", c.value}}, ValueOrigin::Data);
    const auto& r = std::get<ExtAction::RunCommand>(out.kind);
    if (c.fills) {
      EXPECT_EQ(r.command, std::string("git log -- '") + c.value + "'");
      EXPECT_EQ(action_refusal(out), std::nullopt);
    } else {
      // The placeholder stays as written; the value is neither escaped nor cut down to its
      // harmless part.
      EXPECT_EQ(r.command, "git log -- '{title}'");
      EXPECT_EQ(action_refusal(out), "Refused: the value for title holds characters a shell would interpret.");
    }
  }
  // What the operator types into a form is filled as written.
  const ExtAction typed = fill_action_placeholders(run("echo {q}"), {{"q", "a;b"}}, ValueOrigin::Typed);
  EXPECT_EQ(std::get<ExtAction::RunCommand>(typed.kind).command, "echo a;b");
  EXPECT_EQ(action_refusal(typed), std::nullopt);
  // A refusal stays through a later fill, and other kinds are filled whole.
  const ExtAction once = fill_action_placeholders(run("a {x} {y}"), {{"x", "$(id)"}}, ValueOrigin::Data);
  const ExtAction twice = fill_action_placeholders(once, {{"y", "ok"}}, ValueOrigin::Typed);
  EXPECT_EQ(std::get<ExtAction::RunCommand>(twice.kind).command, "a {x} ok");
  EXPECT_TRUE(action_refusal(twice));
  const ExtAction url = fill_action_placeholders({ExtAction::OpenUrl{"{x}"}}, {{"x", "$(id)"}}, ValueOrigin::Data);
  EXPECT_EQ(std::get<ExtAction::OpenUrl>(url.kind).url, "$(id)");
}

TEST(WidgetData, ListItemsFromResultsAndFromTheManifest) {
  ViewList list;
  list.title = "Issues";
  list.source = "mcp.result";
  list.mcp = binding("s", "t");
  list.action = run("gh issue view {number}");
  // Taken once, before the empty text changes. It stays valid because the key is built from the
  // ids, title and binding, not from that text.
  const WidgetDataKey key = WidgetDataKey::list("e", "v", list);
  WidgetDataCache cache;

  ListItems none = list_items_from_results(cache, key, list);
  EXPECT_TRUE(none.items.empty());
  EXPECT_EQ(none.empty, "No items");
  list.empty = " Nothing open ";
  EXPECT_EQ(list_items_from_results(cache, key, list).empty, " Nothing open ");

  // The second item's number carries a semicolon, which makes its action the refused one below.
  auto mapped = map_mcp_result_items(parse(R"([{"title":"Crash","number":12},{"title":"Bad; one","number":"1;2"}])"),
                                     McpResultMap{});
  ASSERT_TRUE(mapped);
  cache[key] = WidgetResult{*mapped, std::nullopt};
  ListItems shown = list_items_from_results(cache, key, list);
  ASSERT_EQ(shown.items.size(), 2u);
  // The list's action is copied to each item and filled from that item's values: {number} becomes
  // 12.
  EXPECT_EQ(command_of(shown.items[0].action), "gh issue view 12");
  EXPECT_EQ(command_of(shown.items[1].action), "gh issue view {number}");
  EXPECT_TRUE(action_refusal(*shown.items[1].action));
  EXPECT_EQ(shown.empty, " Nothing open ");
  cache[key].message = "MCP result is empty";
  // A message stored with the result takes precedence over the list's own empty text.
  EXPECT_EQ(list_items_from_results(cache, key, list).empty, "MCP result is empty");

  // An item's own action is used without a list action; placeholders with no
  // value stay.
  WidgetItem own{"t", "s", "", "", run("echo {title} {subtitle} {missing}"), {}};
  finish_list_item(own, std::nullopt);
  EXPECT_EQ(command_of(own.action), "echo t s {missing}");
  // The two values are `title` and `subtitle`, added from the item itself.
  EXPECT_EQ(own.values.size(), 2u);
  WidgetItem kept{"t", "s", "", "", std::nullopt, {{"title", "own"}}};
  finish_list_item(kept, run("echo {title}"));
  // A `title` already among the values isn't overwritten by the item's own "t", and the list's
  // action steps in because the item has none.
  EXPECT_EQ(command_of(kept.action), "echo own");

  ViewList written;
  written.action = run("open {title}");
  // Of the 30 entries the first is blank, so item1 to item24 fill the 24 places. Mapped results
  // differ: there a blank title uses up one of the places.
  for (int i = 0; i < 30; ++i) written.items.push_back({i == 0 ? "  " : "item" + std::to_string(i), "", "", "", {}});
  const auto items = static_list_items(written);
  ASSERT_EQ(items.size(), 24u);  // blank titles skipped and not counted
  EXPECT_EQ(items[0].title, "item1");
  EXPECT_EQ(items.back().title, "item24");
  EXPECT_EQ(command_of(items[0].action), "open item1");
  // The second argument lowers the cap.
  EXPECT_EQ(static_list_items(written, 3).size(), 3u);
}

TEST(WidgetData, TableRowsAndColumns) {
  ViewTable table;
  table.title = "T";
  // Each pair is a key and a label. The second column has only a label, which then serves as its
  // key, and the third is blank in both and disappears.
  table.columns = {{"name", "Name"}, {"", "Owner"}, {"  ", "  "}, {"status", ""}};
  const auto visible = visible_table_columns(table.columns);
  ASSERT_EQ(visible.size(), 3u);
  EXPECT_EQ(table_column_key(visible[1]), "Owner");
  EXPECT_EQ(table_column_key(visible[2]), "status");
  std::vector<ViewTableColumn> nine;
  for (int i = 0; i < 9; ++i) nine.push_back({"c" + std::to_string(i), ""});
  // At most eight columns are shown, however many the manifest lists.
  EXPECT_EQ(visible_table_columns(nine).size(), 8u);
  EXPECT_TRUE(visible_table_columns({{" ", " "}}).empty());

  const WidgetDataKey key = WidgetDataKey::table("e", "v", table);
  WidgetDataCache cache;
  EXPECT_EQ(table_rows_from_results(cache, key, table).empty, "No rows");
  // The item has no values of its own, only a title and a subtitle.
  cache[key] = WidgetResult{{WidgetItem{"only a title", "sub", "", "", std::nullopt, {}}}, std::nullopt};
  table.columns = {{"name", ""}, {"status", ""}, {"title", ""}, {"subtitle", ""}};
  table.action = run("show {title}");
  TableRows rows = table_rows_from_results(cache, key, table);
  ASSERT_EQ(rows.rows.size(), 1u);
  // Columns named `title` and `subtitle` take the item's own texts. A column without a value gives
  // an empty cell, so each row has as many cells as there are columns.
  EXPECT_EQ(rows.rows[0].cells, (std::vector<std::string>{"", "", "only a title", "sub"}));
  EXPECT_EQ(command_of(rows.rows[0].action), "show only a title");
  EXPECT_EQ(rows.rows[0].values.at("title"), "only a title");
}

TEST(WidgetData, StaticRowsShowCellTexts) {
  ViewTable table;
  table.columns = {{"status", ""}, {"list", ""}, {"tone", ""}};
  table.action = std::nullopt;
  ViewTableRow row;
  row.tone = "red";
  // The member with a blank name is dropped, and the number and the array become text when the
  // cells are made.
  row.cells = std::make_shared<const Json>(parse(R"({"status":3,"list":["a","b"]," ":"dropped"})"));
  row.action = run("check {status} {tone}");
  for (int i = 0; i < 30; ++i) table.items.push_back(row);
  const auto rows = static_table_rows(table);
  ASSERT_EQ(rows.size(), 24u);
  // The column `tone` stays empty although the row's tone is "red": the tone colours the row and
  // is no cell. For the same reason {tone} below is left unfilled.
  EXPECT_EQ(rows[0].cells, (std::vector<std::string>{"3", R"(["a","b"])", ""}));
  EXPECT_EQ(rows[0].tone, "red");
  EXPECT_EQ(command_of(rows[0].action), "check 3 {tone}");
  table.action = run("all {status}");
  // A table's action wins over the one the row brings.
  EXPECT_EQ(command_of(static_table_rows(table)[0].action), "all 3");
}

TEST(WidgetData, FormValuesAndSourceNames) {
  ViewContribution view;
  // The first field is the id. A blank id and one holding the separator can't be stored under a
  // key, so only `q` yields a value.
  view.forms = {{" q ", "", "", "", std::nullopt, "", ""}, {" ", "", "", "", std::nullopt, "", ""},
                {"odd\x1f", "", "", "", std::nullopt, "", ""}};
  FormStore store;
  store[*form_store_key("ext", "view", "q")] = "typed";
  EXPECT_EQ(form_store_key("ext", "view", " q "), std::string("ext\x1fview\x1fq"));
  // A part that contains the separator gives no key, since otherwise two different sets of ids
  // could join into the same text.
  EXPECT_EQ(form_store_key("e\x1fx", "view", "q"), std::nullopt);
  PlaceholderValues values = collect_form_values("ext", "view", view, store);
  EXPECT_EQ(values, (PlaceholderValues{{"q", "typed"}}));
  // A view with blocks takes its form blocks only; nothing typed is "".
  view.blocks = {ViewBlock{ViewForm{"b", "", "", "", std::nullopt, "", ""}}};
  EXPECT_EQ(collect_form_values("ext", "view", view, store), (PlaceholderValues{{"b", ""}}));

  EXPECT_TRUE(is_mcp_result_source(" mcp.result "));
  // The MCP source name is matched by case, but `fixture` isn't; both are trimmed.
  EXPECT_FALSE(is_mcp_result_source("MCP.RESULT"));
  EXPECT_TRUE(is_fixture_source("  Fixture "));
  EXPECT_FALSE(is_fixture_source("fixtures"));
  EXPECT_EQ(json::dump_compact(*mcp_arguments_or_empty(binding("s", "t"))), "{}");
  McpBinding with = binding("s", "t");
  with.arguments = std::make_shared<const Json>(parse(R"({"a":1})"));
  // Given arguments are handed on by pointer, not copied, while a binding without any gets an
  // empty object.
  EXPECT_EQ(mcp_arguments_or_empty(with), with.arguments);
}

TEST(WidgetData, LargeResultsAndBadPathsDoNotFail) {
  // A 10 MB result: one long string per item, mapped to its 24 items.
  Json big = Json::array();
  const std::string long_text(400 * 1024, 'x');
  // 26 bodies of 409600 bytes make about 10.6 million bytes, two items more than the cap admits.
  for (int i = 0; i < 26; ++i) big.push_back({{"title", "t" + std::to_string(i)}, {"body", long_text}});
  auto items = map_mcp_result_items(big, McpResultMap{});
  ASSERT_TRUE(items);
  EXPECT_EQ(items->size(), 24u);
  // Without a `description` the `body` serves as subtitle, and it is kept at full length.
  EXPECT_EQ((*items)[0].subtitle.size(), long_text.size());
  // A tab counts as blank too, so this path has no segments and gives the root.
  EXPECT_EQ(json_path_lookup(big, " . . \t. "), &big);
}

}  // namespace
}  // namespace vessarin::extensions
