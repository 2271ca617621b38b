// The reader of a manifest's views: the view record, its placement, the
// mixed `blocks` and the records of the eight kinds of part.
#include <nlohmann/json.hpp>

#include <memory>
#include <utility>

#include "extensions/manifest_reading.hpp"

namespace vessarin::extensions::detail {
namespace {

// Turns the JSON of an extension's views into the plain structs of view_records.hpp. Each rows
// table ties a record's JSON keys to readers for its members, and shape_of hands out the table
// that belongs to a record type. Values that are not plain records have their own `read` overload:
// texts, floats, raw JSON, the two word choices, blocks and table rows. These overloads report
// failure through the returned Status and pass the first error up unchanged. The tables are
// constexpr, so the readers share no state that can change. Row order carries meaning, because a
// record's array form follows it.
constexpr auto kTreeRows = rows_of<ViewTree>({
    {{"title"}, &field<&ViewTree::title>},
    {{"nodes"}, &field<&ViewTree::nodes>},
    {{"when"}, &field<&ViewTree::when>},
    {{"hideWhen"}, &field<&ViewTree::hide_when>},
});

// `children` holds the same record again, so this one table serves every level of a tree. The
// `true` beside a key marks it as required; here a node may leave out everything but its title.
constexpr auto kTreeNodeRows = rows_of<ViewTreeNode>({
    {{"title", true}, &field<&ViewTreeNode::title>},
    {{"subtitle"}, &field<&ViewTreeNode::subtitle>},
    {{"icon"}, &field<&ViewTreeNode::icon>},
    {{"tone"}, &field<&ViewTreeNode::tone>},
    {{"action"}, &field<&ViewTreeNode::action>},
    {{"children"}, &field<&ViewTreeNode::children>},
});

constexpr auto kFormRows = rows_of<ViewForm>({
    {{"id"}, &field<&ViewForm::id>},
    {{"label"}, &field<&ViewForm::label>},
    {{"placeholder"}, &field<&ViewForm::placeholder>},
    {{"submit"}, &field<&ViewForm::submit>},
    {{"action"}, &field<&ViewForm::action>},
    {{"when"}, &field<&ViewForm::when>},
    {{"hideWhen"}, &field<&ViewForm::hide_when>},
});

// JSON keys are camelCase while members are snake_case, so the pairing in each row is the only
// link between `toneSource` and tone_source. A new member stays at its default until it gets a row
// here.
constexpr auto kKvRows = rows_of<ViewKv>({
    {{"label", true}, &field<&ViewKv::label>},
    {{"value"}, &field<&ViewKv::value>},
    {{"icon"}, &field<&ViewKv::icon>},
    {{"tone"}, &field<&ViewKv::tone>},
    {{"source"}, &field<&ViewKv::source>},
    {{"toneSource"}, &field<&ViewKv::tone_source>},
    {{"when"}, &field<&ViewKv::when>},
    {{"hideWhen"}, &field<&ViewKv::hide_when>},
    {{"action"}, &field<&ViewKv::action>},
});

// A meter has no icon row, so its array form parts from that of a key-value row at the third
// position: `tone` here, `icon` there. `value` goes through the float overload of read below.
constexpr auto kMeterRows = rows_of<ViewMeter>({
    {{"label", true}, &field<&ViewMeter::label>},
    {{"value"}, &field<&ViewMeter::value>},
    {{"tone"}, &field<&ViewMeter::tone>},
    {{"source"}, &field<&ViewMeter::source>},
    {{"toneSource"}, &field<&ViewMeter::tone_source>},
    {{"when"}, &field<&ViewMeter::when>},
    {{"hideWhen"}, &field<&ViewMeter::hide_when>},
});

constexpr auto kCardRows = rows_of<ViewCard>({
    {{"title", true}, &field<&ViewCard::title>},
    {{"body"}, &field<&ViewCard::body>},
    {{"icon"}, &field<&ViewCard::icon>},
    {{"tone"}, &field<&ViewCard::tone>},
    {{"source"}, &field<&ViewCard::source>},
    {{"toneSource"}, &field<&ViewCard::tone_source>},
    {{"when"}, &field<&ViewCard::when>},
    {{"hideWhen"}, &field<&ViewCard::hide_when>},
    {{"action"}, &field<&ViewCard::action>},
    {{"refresh"}, &field<&ViewCard::refresh>},
    {{"mcp"}, &field<&ViewCard::mcp>},
    {{"map"}, &field<&ViewCard::map>},
});

constexpr auto kActionRows = rows_of<ViewAction>({
    {{"title", true}, &field<&ViewAction::title>},
    {{"action", true}, &field<&ViewAction::action>},
    {{"when"}, &field<&ViewAction::when>},
    {{"hideWhen"}, &field<&ViewAction::hide_when>},
});

constexpr auto kBindingRows = rows_of<McpBinding>({
    {{"server"}, &field<&McpBinding::server>},
    {{"tool"}, &field<&McpBinding::tool>},
    {{"arguments"}, &field<&McpBinding::arguments>},
});

constexpr auto kResultMapRows = rows_of<McpResultMap>({
    {{"items"}, &field<&McpResultMap::items>},
    {{"title"}, &field<&McpResultMap::title>},
    {{"subtitle"}, &field<&McpResultMap::subtitle>},
});

constexpr auto kColumnRows = rows_of<ViewTableColumn>({
    {{"id"}, &field<&ViewTableColumn::id>},
    {{"title"}, &field<&ViewTableColumn::title>},
});

// The order differs from that of a list: the fourth position is `source` here but `items` in
// kListRows. Keep each table in step with its own struct instead of copying rows from one to the
// other.
constexpr auto kTableRows = rows_of<ViewTable>({
    {{"title"}, &field<&ViewTable::title>},
    {{"columns"}, &field<&ViewTable::columns>},
    {{"items"}, &field<&ViewTable::items>},
    {{"source"}, &field<&ViewTable::source>},
    {{"empty"}, &field<&ViewTable::empty>},
    {{"when"}, &field<&ViewTable::when>},
    {{"hideWhen"}, &field<&ViewTable::hide_when>},
    {{"refresh"}, &field<&ViewTable::refresh>},
    {{"mcp"}, &field<&ViewTable::mcp>},
    {{"map"}, &field<&ViewTable::map>},
    {{"action"}, &field<&ViewTable::action>},
});

constexpr auto kListRows = rows_of<ViewList>({
    {{"title"}, &field<&ViewList::title>},
    {{"source"}, &field<&ViewList::source>},
    {{"empty"}, &field<&ViewList::empty>},
    {{"items"}, &field<&ViewList::items>},
    {{"when"}, &field<&ViewList::when>},
    {{"hideWhen"}, &field<&ViewList::hide_when>},
    {{"refresh"}, &field<&ViewList::refresh>},
    {{"mcp"}, &field<&ViewList::mcp>},
    {{"map"}, &field<&ViewList::map>},
    {{"action"}, &field<&ViewList::action>},
});

constexpr auto kListItemRows = rows_of<ViewListItem>({
    {{"title", true}, &field<&ViewListItem::title>},
    {{"subtitle"}, &field<&ViewListItem::subtitle>},
    {{"icon"}, &field<&ViewListItem::icon>},
    {{"tone"}, &field<&ViewListItem::tone>},
    {{"action"}, &field<&ViewListItem::action>},
});

// The eight part vectors and `blocks` are separate members, so a card under `cards` and a card
// inside `blocks` end up in different places. Both take their keys from kCardRows, so a key added
// there reaches both.
constexpr auto kViewRows = rows_of<ViewContribution>({
    {{"id", true}, &field<&ViewContribution::id>},
    {{"title", true}, &field<&ViewContribution::title>},
    {{"icon"}, &field<&ViewContribution::icon>},
    {{"body"}, &field<&ViewContribution::body>},
    {{"cards"}, &field<&ViewContribution::cards>},
    {{"meters"}, &field<&ViewContribution::meters>},
    {{"actions"}, &field<&ViewContribution::actions>},
    {{"kv"}, &field<&ViewContribution::kv>},
    {{"lists"}, &field<&ViewContribution::lists>},
    {{"tables"}, &field<&ViewContribution::tables>},
    {{"forms"}, &field<&ViewContribution::forms>},
    {{"trees"}, &field<&ViewContribution::trees>},
    {{"blocks"}, &field<&ViewContribution::blocks>},
    {{"placement"}, &field<&ViewContribution::placement>},
});

// The block kinds in the order of ViewBlock::Kind.
constexpr json::VariantSpec kBlockVariants[] = {
    {ViewBlock::kTypes[0], "Kv", kKvRows.fields},       {ViewBlock::kTypes[1], "Card", kCardRows.fields},
    {ViewBlock::kTypes[2], "Meter", kMeterRows.fields}, {ViewBlock::kTypes[3], "List", kListRows.fields},
    {ViewBlock::kTypes[4], "Action", kActionRows.fields}, {ViewBlock::kTypes[5], "Table", kTableRows.fields},
    {ViewBlock::kTypes[6], "Form", kFormRows.fields},   {ViewBlock::kTypes[7], "Tree", kTreeRows.fields},
};
// Only the number of kinds is checked here. The order is kept by hand: an entry's index is also
// the index of the variant alternative to build, so "table" at index 5 must stand where ViewTable
// stands in ViewBlock::Kind.
static_assert(std::size(kBlockVariants) == std::variant_size_v<ViewBlock::Kind>);

// The `type` key picks the entry of kBlockVariants. Unlike the plain records, a block has no array
// form, since its kind is named by a key.
constexpr json::TaggedSpec kBlockSpec{"ViewBlock", "type", kBlockVariants, /*array_form=*/false};

}  // namespace

// Defines one shape_of overload per record, chosen by the Tag argument. The shape is a constexpr
// static, so it is ready before any code runs and the returned reference stays valid for the whole
// program. #Record puts the type's name into the shape, as in "struct ViewCard".
#define VESSARIN_EXTENSION_SHAPE(Record, rows)                            \
  const Shape<Record>& shape_of(Tag<Record>) {                           \
    static constexpr Shape<Record> shape{"struct " #Record, rows.fields, rows.readers}; \
    return shape;                                                        \
  }
// ViewBlock and ViewTableRow are not in this list because their keys do not map onto a fixed set
// of members; each has its own read overload below.
VESSARIN_EXTENSION_SHAPE(ViewTree, kTreeRows)
VESSARIN_EXTENSION_SHAPE(ViewTreeNode, kTreeNodeRows)
VESSARIN_EXTENSION_SHAPE(ViewForm, kFormRows)
VESSARIN_EXTENSION_SHAPE(ViewKv, kKvRows)
VESSARIN_EXTENSION_SHAPE(ViewMeter, kMeterRows)
VESSARIN_EXTENSION_SHAPE(ViewCard, kCardRows)
VESSARIN_EXTENSION_SHAPE(ViewAction, kActionRows)
VESSARIN_EXTENSION_SHAPE(McpBinding, kBindingRows)
VESSARIN_EXTENSION_SHAPE(McpResultMap, kResultMapRows)
VESSARIN_EXTENSION_SHAPE(ViewTableColumn, kColumnRows)
VESSARIN_EXTENSION_SHAPE(ViewTable, kTableRows)
VESSARIN_EXTENSION_SHAPE(ViewList, kListRows)
VESSARIN_EXTENSION_SHAPE(ViewListItem, kListItemRows)
VESSARIN_EXTENSION_SHAPE(ViewContribution, kViewRows)
#undef VESSARIN_EXTENSION_SHAPE

Status read(const StrictDocument& doc, const SourceValue& v, std::string& out) {
  // `out` is written only after the text was read, so a failure leaves the member as it was.
  auto text = doc.text(v);
  if (!text) return std::move(text).error();
  out = std::move(*text);
  return {};
}

Status read(const StrictDocument& doc, const SourceValue& v, float& out) {
  auto number = doc.number(v);
  if (!number) return std::move(number).error();
  // Beyond a float's range the nearest is infinity, which a drawn meter
  // shows full.
  out = static_cast<float>(*number);
  return {};
}

Status read(const StrictDocument&, const SourceValue& v, JsonValue& out) {
  // An explicit null leaves the pointer empty, the same state as a key that was never given. Any
  // other value becomes a const copy of its own, which holders can share without one changing it
  // for another.
  if (v.kind == SourceValue::Kind::Null) {
    out.reset();
  } else {
    out = std::make_shared<const Json>(v.to_json());
  }
  return {};
}

Status read(const StrictDocument& doc, const SourceValue& v, ViewRefresh& out) {
  auto which = doc.variant(v, {"manual", "on-open", "on-action"});
  if (!which) return std::move(which).error();
  // The position of the word is cast straight to the enum, so the words must stay in the order of
  // ViewRefresh: "on-open" is index 1 and becomes OnOpen.
  out = static_cast<ViewRefresh>(*which);
  return {};
}

Status read(const StrictDocument& doc, const SourceValue& v, ViewPlacement& out) {
  auto which = doc.variant(v, {"panel", "side", "side-panel", "dock", "dockable", "float"});
  if (!which) return std::move(which).error();
  // Six words fold into two places: indexes 0 to 2 mean Panel, 3 to 5 mean Dock. So "side-panel"
  // (2) gives Panel and "float" (5) gives Dock. A further word for Panel must go before "dock",
  // and the bound must rise with it.
  out = *which < 3 ? ViewPlacement::Panel : ViewPlacement::Dock;
  return {};
}

Status read(const StrictDocument& doc, const SourceValue& v, ViewBlock& out) {
  // The first callback puts a fresh record of the chosen kind into out.kind; the second fills one
  // field of it. The kind must be set first, because the field index counts rows of that kind's
  // own table.
  return doc.read_tagged(
      v, kBlockSpec, [&](std::size_t variant) { emplace_index(out.kind, variant); },
      [&](std::size_t field, const SourceValue& fv) { return read_alternative_field(doc, out.kind, field, fv); });
}

// "action" and "tone" are the row's own keys; every other key is a cell.
// Like a record's keys, none may be given twice.
Status read(const StrictDocument& doc, const SourceValue& v, ViewTableRow& out) {
  if (v.kind != SourceValue::Kind::Object) return doc.invalid_type(v, "struct ViewTableRow");
  // The flags are needed because `out` cannot show that a key was already read: a null action
  // leaves the optional empty, and a tone may be an empty text.
  bool seen_action = false;
  bool seen_tone = false;
  Json cells = Json::object();
  for (const json::SourceMember& member : v.members) {
    const auto duplicate = [&] { return doc.duplicate_field(member); };
    if (member.key == "action") {
      // exchange returns the old flag and sets it in one step, so the first "action" passes and
      // the second is refused.
      if (std::exchange(seen_action, true)) return duplicate();
      if (auto st = read(doc, member.value, out.action); !st) return st;
    } else if (member.key == "tone") {
      if (std::exchange(seen_tone, true)) return duplicate();
      if (auto st = read(doc, member.value, out.tone); !st) return st;
    } else {
      // Must be tested before the assignment, which would silently replace the earlier cell. A
      // cell whose value is null counts as present too.
      if (cells.contains(member.key)) return duplicate();
      cells[member.key] = member.value.to_json();
    }
  }
  // For {"name": "a", "tone": "warn", "size": 3} the cells are name and size, and `tone` goes to
  // the row. A row without cells keeps a null pointer, not an empty object, so readers must test
  // it before use.
  if (!cells.empty()) out.cells = std::make_shared<const Json>(std::move(cells));
  return {};
}

}  // namespace vessarin::extensions::detail
