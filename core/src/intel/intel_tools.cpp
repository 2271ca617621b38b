/*
 * Binds the tool names to their bodies in the registry. The five editor tools share one adapter
 * that fetches the current editor handle on each call, while the call graph and change impact
 * handlers capture nothing and need only the arguments and the workspace root from the call
 * context.
 */
#include "intel/intel_tools.hpp"

#include "editor_bridge/editor_intelligence.hpp"
#include "intel/call_graph.hpp"
#include "intel/change_impact.hpp"
#include "intel/editor_tools.hpp"

namespace vessarin::intel {

namespace {

using EditorBody = tools::ToolOutput (*)(const Json&, const stdfs::path&, const IntelligenceHandle&);

// `body` is copied but `editor` is captured by reference, so the handler sees later changes in the
// holder. Capturing the result of `current()` here instead would freeze whatever handle existed at
// registration.
tools::ToolHandler with_editor(EditorBody body, const editor_bridge::EditorIntelligenceHolder& editor) {
  return [body, &editor](const Json& args, const tools::ToolCallContext& call) {
    return body(args, call.ctx.workspace_root, editor.current());
  };
}

}  // namespace

void register_intel_tools(tools::ToolRegistry& registry, const editor_bridge::EditorIntelligenceHolder& editor) {
  registry.register_handler("Diagnostics", with_editor(diagnostics_tool, editor));
  registry.register_handler("DocumentSymbols", with_editor(document_symbols_tool, editor));
  registry.register_handler("WorkspaceSymbols", with_editor(workspace_symbols_tool, editor));
  registry.register_handler("Definition", with_editor(definition_tool, editor));
  registry.register_handler("References", with_editor(references_tool, editor));
  // Callers and Callees run the same body and differ only in the direction passed.
  registry.register_handler("Callers", [](const Json& args, const tools::ToolCallContext& call) {
    const auto& ctx = call.ctx;
    return call_graph_tool(args, ctx.workspace_root, CallDirection::Callers);
  });
  registry.register_handler("Callees", [](const Json& args, const tools::ToolCallContext& call) {
    const auto& ctx = call.ctx;
    return call_graph_tool(args, ctx.workspace_root, CallDirection::Callees);
  });
  registry.register_handler("ChangeImpact", [](const Json& args, const tools::ToolCallContext& call) {
    const auto& ctx = call.ctx;
    return change_impact_tool(args, ctx.workspace_root);
  });
}

}  // namespace vessarin::intel
