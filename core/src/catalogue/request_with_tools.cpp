/*
 * Picks the built-in tools for the given options, then has the adapter turn them, the
 * conversation, the images and the extra tools into one request body.
 */
#include "catalogue/request_with_tools.hpp"

#include "catalogue/catalogue.hpp"

namespace vessarin::catalogue {

Json build_request_with_tools(const agent::ProviderAdapter& adapter, const agent::Conversation& messages,
                              const agent::ImageAttachments& images, const ExtraToolSources& extra,
                              const std::filesystem::path& workspace, const agent::ToolCatalogueOptions& options,
                              const BrainDefinitionsSource& brain) {
  const Json catalogue = builtin_tool_definitions(options, brain);
  // Built-in and extra definitions reach the adapter as separate arguments; nothing here merges
  // them.
  return adapter.build_body(messages, images, catalogue, extra_tool_definitions(extra, workspace));
}

}  // namespace vessarin::catalogue
