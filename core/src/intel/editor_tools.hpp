// The editor-intelligence tools: Diagnostics, DocumentSymbols,
// WorkspaceSymbols, Definition and References. They ask the desktop editor's
// published language intelligence through the `EditorIntelligence` handle
// and never talk to a language server themselves. Without a handle (headless
// and delegated runs) they say so in their JSON instead of pretending there
// is nothing to report; Definition and References then fall back to a
// clearly labelled identifier search over the indexed source files.
//
// Each body takes the handle explicitly so tests can hand in a fake; the
// registered handlers pass the bridge their engine holds.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string_view>

#include "editor_bridge/editor_intelligence.hpp"
#include "tools/base/execute_tool.hpp"
#include "util/json.hpp"

namespace vessarin::intel {

namespace stdfs = std::filesystem;

using IntelligenceHandle = std::shared_ptr<const editor_bridge::EditorIntelligence>;

inline constexpr std::string_view kNoDiagnosticsHandleReason =
    "editor intelligence is unavailable in this context (the desktop editor has not provided an LSP/diagnostics "
    "snapshot)";
inline constexpr std::string_view kNoDocumentSymbolsHandleReason =
    "editor intelligence is unavailable in this context (the desktop editor has not provided a document symbol "
    "snapshot)";
inline constexpr std::string_view kNoWorkspaceSymbolsHandleReason =
    "editor intelligence is unavailable in this context (the desktop editor has not provided a workspace symbol "
    "snapshot)";
inline constexpr std::string_view kNoNavigationHandleReason =
    "editor intelligence is unavailable in this context (no LSP navigation provider)";

tools::ToolOutput diagnostics_tool(const Json& args, const stdfs::path& root, const IntelligenceHandle& handle);
tools::ToolOutput document_symbols_tool(const Json& args, const stdfs::path& root, const IntelligenceHandle& handle);
tools::ToolOutput workspace_symbols_tool(const Json& args, const stdfs::path& root, const IntelligenceHandle& handle);
tools::ToolOutput definition_tool(const Json& args, const stdfs::path& root, const IntelligenceHandle& handle);
tools::ToolOutput references_tool(const Json& args, const stdfs::path& root, const IntelligenceHandle& handle);

// The JSON words of the editor's numbers: LSP symbol kinds and diagnostic
// severities as the editor copies them from its language server.
std::string_view symbol_kind_word(std::uint16_t lsp_kind);
std::string_view severity_word(std::uint8_t lsp_severity);

// The records as the tools write them.
Json editor_symbol_json(const editor_bridge::EditorLocation& location, bool is_definition);
Json editor_diagnostic_json(const editor_bridge::EditorDiagnostic& diagnostic);
Json navigation_entry_json(const editor_bridge::NavigationEntry& entry);

}  // namespace vessarin::intel
