// One extension view as the side bar's extension panel and the Extensions
// dock show it: drawn by the widget layer from the host's fetched data and
// form store, and the action a click returned run through the host (with
// its MCP worker started) in the same frame.
#pragma once

#include <optional>
#include <string_view>

#include "extension_dockable/extension_host.hpp"
#include "extensions/live_sources.hpp"
#include "extensions/view_records.hpp"
#include "ui/context.hpp"

namespace vessarin::app::extension_dockable {

// Draws `view` of the extension `extension_id` in the available region;
// returns the action that ran, if any.
std::optional<extensions::ExtAction> draw_hosted_view(ui::Context& ctx, ExtensionHost& host, const HostScene& scene,
                                                      const extensions::WorkbenchSnapshot& facts,
                                                      std::string_view extension_id,
                                                      const extensions::ViewContribution& view);

// The same view drawn without running anything: the action clicked, for a
// caller that runs it later in the frame (the dock, after its pass).
std::optional<extensions::ExtAction> render_hosted_view(ui::Context& ctx, ExtensionHost& host,
                                                        const extensions::WorkbenchSnapshot& facts,
                                                        std::string_view extension_id,
                                                        const extensions::ViewContribution& view);

}  // namespace vessarin::app::extension_dockable
