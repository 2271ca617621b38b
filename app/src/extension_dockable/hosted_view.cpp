/*
 * Drawing and running are kept apart here. render_hosted_view packs the host's cache and form
 * store into the widget layer's input and returns the clicked action, while draw_hosted_view calls
 * it and hands that action to the host at once.
 */
#include "extension_dockable/hosted_view.hpp"

#include "extension_widgets/view_widgets.hpp"

namespace vessarin::app::extension_dockable {

std::optional<extensions::ExtAction> render_hosted_view(ui::Context& ctx, ExtensionHost& host,
                                                        const extensions::WorkbenchSnapshot& facts,
                                                        std::string_view extension_id,
                                                        const extensions::ViewContribution& view) {
  namespace ew = extension_widgets;
  // HostData points at this local, so it lasts just for the render call. The form store goes in by
  // pointer as well, so typed text lands in the host's own map.
  const ew::ViewContext context{extension_id, view.id, host.cache()};
  return ew::render_extension_view(ctx, view, ew::HostData{facts, &context, &host.form_values()});
}

std::optional<extensions::ExtAction> draw_hosted_view(ui::Context& ctx, ExtensionHost& host, const HostScene& scene,
                                                      const extensions::WorkbenchSnapshot& facts,
                                                      std::string_view extension_id,
                                                      const extensions::ViewContribution& view) {
  std::optional<extensions::ExtAction> action = render_hosted_view(ctx, host, facts, extension_id, view);
  if (action) {
    host.run_command(scene, *action, extension_id, std::optional<std::string_view>(view.id));
    host.spawn_extension_mcp_worker();
  }
  return action;
}

}  // namespace vessarin::app::extension_dockable
