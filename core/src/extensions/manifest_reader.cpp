// The reader of extension.json's top level, its command, tool and
// status-bar records, and the actions every clickable part carries.
#include <nlohmann/json.hpp>

#include <utility>

#include "extensions/manifest.hpp"
#include "extensions/manifest_reading.hpp"

namespace vessarin::extensions {
namespace detail {
namespace {

// The row order is part of the format: in the array form the values are matched by position, so
// the third one is the version. Moving a row changes what such manifests mean. `true` marks a
// required key, so an object with just "id" and "name" is enough, and the other members keep their
// defaults.
constexpr auto kManifestRows = rows_of<Manifest>({
    {{"id", true}, &field<&Manifest::id>},
    {{"name", true}, &field<&Manifest::name>},
    {{"version"}, &field<&Manifest::version>},
    {{"description"}, &field<&Manifest::description>},
    {{"author"}, &field<&Manifest::author>},
    {{"commands"}, &field<&Manifest::commands>},
    {{"views"}, &field<&Manifest::views>},
    {{"statusBar"}, &field<&Manifest::status_bar>},
    {{"tools"}, &field<&Manifest::tools>},
});

constexpr auto kCommandRows = rows_of<CommandContribution>({
    {{"title", true}, &field<&CommandContribution::title>},
    {{"category"}, &field<&CommandContribution::category>},
    {{"action", true}, &field<&CommandContribution::action>},
});

// A missing description refuses the whole manifest here, while a blank one passes and only costs
// this tool its place in load_extension_agent_tools.
constexpr auto kToolRows = rows_of<ToolContribution>({
    {{"name", true}, &field<&ToolContribution::name>},
    {{"description", true}, &field<&ToolContribution::description>},
    {{"action", true}, &field<&ToolContribution::action>},
});

// With no required key, an empty object is accepted and leaves every text empty and the action
// unset.
constexpr auto kStatusBarRows = rows_of<StatusBarContribution>({
    {{"text"}, &field<&StatusBarContribution::text>},
    {{"icon"}, &field<&StatusBarContribution::icon>},
    {{"source"}, &field<&StatusBarContribution::source>},
    {{"toneSource"}, &field<&StatusBarContribution::tone_source>},
    {{"action"}, &field<&StatusBarContribution::action>},
});

using A = ExtAction;
constexpr auto kOpenUrlRows = rows_of<A::OpenUrl>({{{"url", true}, &field<&A::OpenUrl::url>}});
constexpr auto kOpenPathRows = rows_of<A::OpenPath>({{{"path", true}, &field<&A::OpenPath::path>}});
constexpr auto kShowPanelRows = rows_of<A::ShowPanel>({{{"panel", true}, &field<&A::ShowPanel::panel>}});
constexpr auto kFocusMissionRows = rows_of<A::FocusMission>({{{"id", true}, &field<&A::FocusMission::id>}});
constexpr auto kRunCommandRows = rows_of<A::RunCommand>({{{"command", true}, &field<&A::RunCommand::command>}});
// Server and tool must be present but may be blank at this stage; the loader tests them through
// mcp_tool_name. The arguments may be any JSON value.
constexpr auto kInvokeMcpRows = rows_of<A::InvokeMcp>({
    {{"server", true}, &field<&A::InvokeMcp::server>},
    {{"tool", true}, &field<&A::InvokeMcp::tool>},
    {{"arguments"}, &field<&A::InvokeMcp::arguments>},
});

// The actions in the order of ExtAction::Kind; "refresh-view" has no field.
constexpr json::VariantSpec kActionVariants[] = {
    {A::kTypes[0], "OpenUrl", kOpenUrlRows.fields},
    {A::kTypes[1], "OpenPath", kOpenPathRows.fields},
    {A::kTypes[2], "ShowPanel", kShowPanelRows.fields},
    {A::kTypes[3], "FocusMission", kFocusMissionRows.fields},
    {A::kTypes[4], "RunCommand", kRunCommandRows.fields},
    {A::kTypes[5], "InvokeMcp", kInvokeMcpRows.fields},
    {A::kTypes[6], "RefreshView", {}},
};
// This catches an action added to the variant without a row above, but not a wrong order. Entry i
// must describe alternative i, because the index found here is the one passed to emplace_index.
static_assert(std::size(kActionVariants) == std::variant_size_v<ExtAction::Kind>);

constexpr json::TaggedSpec kActionSpec{"ExtAction", "type", kActionVariants, /*array_form=*/true};

}  // namespace

// The shape holds spans, not copies, so the rows it points at need static storage, which the
// namespace-level constants give. These functions stand outside the unnamed namespace because they
// define the overloads declared in manifest_reading.hpp.
#define VESSARIN_EXTENSION_SHAPE(Record, rows)                                            \
  const Shape<Record>& shape_of(Tag<Record>) {                                           \
    static constexpr Shape<Record> shape{"struct " #Record, rows.fields, rows.readers}; \
    return shape;                                                                        \
  }
VESSARIN_EXTENSION_SHAPE(Manifest, kManifestRows)
VESSARIN_EXTENSION_SHAPE(CommandContribution, kCommandRows)
VESSARIN_EXTENSION_SHAPE(ToolContribution, kToolRows)
VESSARIN_EXTENSION_SHAPE(StatusBarContribution, kStatusBarRows)
#undef VESSARIN_EXTENSION_SHAPE

// The actions' fields are read through the same shapes; their names appear
// in no message of their own (the tagged reader names the variant).
#define VESSARIN_ACTION_SHAPE(Variant, rows)                                          \
  const Shape<A::Variant>& shape_of(Tag<A::Variant>) {                               \
    static constexpr Shape<A::Variant> shape{#Variant, rows.fields, rows.readers};   \
    return shape;                                                                    \
  }
VESSARIN_ACTION_SHAPE(OpenUrl, kOpenUrlRows)
VESSARIN_ACTION_SHAPE(OpenPath, kOpenPathRows)
VESSARIN_ACTION_SHAPE(ShowPanel, kShowPanelRows)
VESSARIN_ACTION_SHAPE(FocusMission, kFocusMissionRows)
VESSARIN_ACTION_SHAPE(RunCommand, kRunCommandRows)
VESSARIN_ACTION_SHAPE(InvokeMcp, kInvokeMcpRows)
#undef VESSARIN_ACTION_SHAPE

const Shape<A::RefreshView>& shape_of(Tag<A::RefreshView>) {
  // The spans are empty as there is nothing to read, but the overload is still needed:
  // read_alternative_field compiles its visitor for every alternative, and without this one it
  // would not build.
  static constexpr Shape<A::RefreshView> shape{"RefreshView", {}, {}};
  return shape;
}

// The first callback creates the chosen alternative and the second fills it, visiting whichever
// one is held, so the choice must come before any field. For InvokeMcp the index is 5; field 0
// then goes through the first reader of kInvokeMcpRows into `server`.
Status read(const StrictDocument& doc, const SourceValue& v, ExtAction& out) {
  return doc.read_tagged(
      v, kActionSpec, [&](std::size_t variant) { emplace_index(out.kind, variant); },
      [&](std::size_t field, const SourceValue& fv) { return read_alternative_field(doc, out.kind, field, fv); });
}

}  // namespace detail

// Works in two steps: the bytes are parsed as strict JSON, then the root value is read through the
// Manifest shape. The manifest is a local, so when a field fails late, whatever was already filled
// is dropped with it and the caller gets only the error.
Result<Manifest> parse_manifest(std::string_view bytes) {
  auto doc = json::parse_strict(bytes);
  if (!doc) return std::move(doc).error();
  Manifest manifest;
  if (auto st = detail::read(*doc, doc->root(), manifest); !st) return std::move(st).error();
  return manifest;
}

}  // namespace vessarin::extensions
