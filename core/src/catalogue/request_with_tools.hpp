// A request body that carries the built-in catalogue without the caller
// building it: for callers outside the turn loop that send one request with
// the run's tools (the turn loop builds the catalogue itself, once per turn,
// and calls `ProviderAdapter::build_body`).
//
// It lives with the catalogue rather than on the adapter interface because
// the adapters sit below the catalogue: they reshape whatever definitions
// they are handed and know nothing of how the list is chosen.
#pragma once

#include <filesystem>
#include <vector>

#include "agent/provider_adapter.hpp"
#include "agent/tool_definition.hpp"
#include "catalogue/brain_definitions.hpp"
#include "catalogue/extra_tools.hpp"
#include "util/json.hpp"

namespace vessarin::catalogue {

// The adapter's body for `messages` with the catalogue a turn with `options`
// offers (`builtin_tool_definitions(options)`: deferral switch, shell, brain
// tools, plan-mode filter) as its tools, and after them the tools `extra`'s
// sources offer for `workspace` (MCP servers', then extensions'). The options
// are the run's own, passed in: nothing is read from the calling thread.
// Never fails on content.
Json build_request_with_tools(const agent::ProviderAdapter& adapter, const agent::Conversation& messages,
                              const agent::ImageAttachments& images, const ExtraToolSources& extra,
                              const std::filesystem::path& workspace, const agent::ToolCatalogueOptions& options,
                              const BrainDefinitionsSource& brain = {});

}  // namespace vessarin::catalogue
