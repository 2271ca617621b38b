/*
 * Keeps one dock entry per dockable extension view and draws those entries through the shared seam
 * toolbox. sync_extension_docks matches the entries to the current views, and the drawing then
 * looks up each entry's view again by the pair of extension id and view id. A click in a panel is
 * parked in its entry, collected, and run through the host after the loop over the entries.
 * refresh_open_extension_docks queues data for open entries, so that panels drawn later find it
 * loading or cached.
 */
#include "extension_dockable/extension_docks.hpp"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "dockable_overlay/overlay_geometry.hpp"
#include "extension_dockable/hosted_view.hpp"
#include "extension_widgets/widget_lookups.hpp"
#include "util/text.hpp"

namespace vessarin::app::extension_dockable {

namespace {

// These bounds serve both extension_dock_anchor and the range given to the toolbox, so that a
// dragged tab and a stored ratio obey the same limits.
constexpr float kAnchorMin = 0.12f;
constexpr float kAnchorMax = 0.5f;
constexpr float kAnchorFallback = 0.22f;

// The ids of an entry's pieces: the pair and one word, so two views of one
// extension (or one view id in two extensions) never share toolkit state.
std::string piece_id(const ExtensionDockEntry& e, std::string_view word) {
  std::string id = "ext_dock";
  // The separator keeps neighbouring ids apart: without it, extension "a" with view "bc" and
  // extension "ab" with view "c" would give the same id.
  id.push_back('\x1f');
  id += e.extension_id;
  id.push_back('\x1f');
  id += e.view_id;
  id.push_back('\x1f');
  id += word;
  return id;
}

const extensions::ViewContribution* find_view(const std::vector<extensions::ExtensionViewRef>& views,
                                              const ExtensionDockEntry& e) {
  for (const extensions::ExtensionViewRef& ref : views) {
    // Both ids must match, as a view id is only unique within its extension. The pointer returned
    // leads into the extension's data and holds only as long as the list behind `views` does.
    if (ref.extension->manifest.id == e.extension_id && ref.view->id == e.view_id) return ref.view;
  }
  return nullptr;
}

}  // namespace

float extension_dock_anchor(float ratio) {
  // Tested first because std::clamp hands a NaN straight back, and an infinity would otherwise end
  // up at a bound instead of the fallback.
  if (!std::isfinite(ratio)) return kAnchorFallback;
  return std::clamp(ratio, kAnchorMin, kAnchorMax);
}

std::string extension_fab_label(std::string_view title) {
  std::string label;
  for (const char c : title) {
    // std::isalnum is undefined for negative values, and a plain char above 0x7f may be negative.
    // The bytes of a non-ASCII letter are skipped, so "Git log" gives "GIT" and "a-b" gives "AB".
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && std::isalnum(u) != 0) label.push_back(static_cast<char>(std::toupper(u)));
    if (label.size() == 3) break;
  }
  return label.empty() ? std::string("EXT") : label;
}

void sync_extension_docks(std::vector<ExtensionDockEntry>& docks,
                          const std::vector<extensions::InstalledExtension>& extensions,
                          const std::vector<std::string>& disabled) {
  const std::vector<extensions::ExtensionViewRef> views = extensions::collect_dockable_extension_views(extensions,
                                                                                                        disabled);
  // An entry goes together with its dock state. A view that is disabled and later enabled again
  // therefore comes back as a new entry at the end, docked and closed.
  std::erase_if(docks, [&](const ExtensionDockEntry& e) { return find_view(views, e) == nullptr; });
  for (std::size_t i = 0; i < views.size(); ++i) {
    const extensions::ExtensionViewRef& ref = views[i];
    auto it = std::find_if(docks.begin(), docks.end(), [&](const ExtensionDockEntry& e) {
      return e.extension_id == ref.extension->manifest.id && e.view_id == ref.view->id;
    });
    if (it == docks.end()) {
      ExtensionDockEntry entry;
      entry.extension_id = ref.extension->manifest.id;
      entry.view_id = ref.view->id;
      entry.dock.attached = true;
      // The index is that of the view, not of the entry: the first view gets 0.16, the second 0.24
      // and the fifth 0.48, while the sixth would get 0.56 and is held at 0.5.
      entry.dock.anchor_ratio = extension_dock_anchor(0.16f + 0.08f * static_cast<float>(i));
      docks.push_back(std::move(entry));
      // push_back may move the vector's storage, so the iterator is taken anew before the refresh
      // below uses it.
      it = docks.end() - 1;
    }
    // Refreshed for old and new entries alike, so a changed manifest shows without losing the
    // entry's place or open state.
    it->extension_name = ref.extension->manifest.name;
    it->title = ref.view->title;
    it->icon = ref.view->icon;
  }
}

dockable_overlay::SeamDockableLook extension_dock_look(const ExtensionDockEntry& e) {
  dockable_overlay::SeamDockableLook l;
  l.name = e.title;
  // Each piece has its own word; two pieces sharing one would share toolkit state.
  l.handle_id = piece_id(e, "handle");
  l.fab_id = piece_id(e, "fab");
  l.panel_id = piece_id(e, "popper");
  l.anchor_grip_id = piece_id(e, "anchor");
  l.docked_anim_id = piece_id(e, "open_anim_dock");
  l.floating_anim_id = piece_id(e, "open_anim_fab");
  text::append_utf8(l.handle_text, extension_widgets::named_icon_glyph(e.icon));
  l.fab_text = extension_fab_label(e.title);
  l.opening_text = e.title;
  l.default_anchor = kAnchorFallback;
  l.anchor_range = {kAnchorMin, kAnchorMax};
  l.settle_before_input = true;
  l.header_note = "extension";
  l.grip_hover = "Drag to move {}";
  dockable_overlay::SeamGeometry& g = l.geometry;
  g.docked_seam_share = 0.5f;
  g.docked_height_min = 240;
  g.docked_height_max = 440;
  g.docked_screen_share = 0.6f;
  g.docked_screen_min = 220;
  g.docked_width_share = 0.5f;
  g.docked_width_min = 280;
  g.docked_width_max = 400;
  g.docked_room_min = 240;
  g.fab_from_right = 72;
  g.fab_from_bottom = 184;
  g.popper_width_share = 0.5f;
  g.popper_width_min = 280;
  g.popper_width_max = 400;
  g.popper_height_share = 0.5f;
  g.popper_height_min = 260;
  g.popper_height_max = 440;
  g.popper_fit_min_width = 240;
  g.popper_fit_min_height = 220;
  g.undock_left = 66;
  g.undock_up = 15;
  g.undock_from_handle = true;
  return l;
}

void refresh_open_extension_docks(const std::vector<ExtensionDockEntry>& docks, ExtensionHost& host,
                                  const HostScene& scene) {
  bool any = false;
  for (const ExtensionDockEntry& e : docks) {
    if (!e.dock.open) continue;
    // Not forced, so this can run in every frame: it queues only on-open records that have neither
    // a cache entry nor a load pending.
    host.refresh_extension_view(scene, e.extension_id, e.view_id, false);
    any = true;
  }
  // Once after the loop is enough, because the host starts one load at a time and the others wait
  // in its queue.
  if (any) host.spawn_extension_mcp_worker();
}

void draw_extension_dockable(ui::Context& ctx, std::vector<ExtensionDockEntry>& docks,
                             const ExtensionDockScene& scene, const DockFrame& given, bool docked,
                             ExtensionDockPass pass, bool animate) {
  DockFrame frame = given;
  // Closed tabs grow with the pointer over them unless animation is off.
  frame.compact_tabs = animate;
  const std::vector<extensions::ExtensionViewRef> views =
      extensions::collect_dockable_extension_views(scene.scene.extensions, scene.disabled);
  // Holds its own copies of the ids, so running an action does not depend on the entry it came
  // from.
  struct Taken {
    extensions::ExtAction action;
    std::string extension_id;
    std::string view_id;
  };
  std::vector<Taken> taken;
  for (ExtensionDockEntry& e : docks) {
    if (e.dock.attached != docked) continue;
    const extensions::ViewContribution* view = find_view(views, e);
    // An entry can outlive its view until the next sync; such an entry is not drawn.
    if (view == nullptr) continue;
    const dockable_overlay::SeamDockableLook look = extension_dock_look(e);
    if (pass == ExtensionDockPass::Panel) {
      dockable_overlay::draw_seam_panel(ctx, e.dock, look, frame, [&](ui::Context& c, float) {
        // A later click in the same frame replaces one not yet run.
        if (auto action = render_hosted_view(c, scene.host, scene.facts, e.extension_id, *view)) {
          e.pending_action = std::move(action);
        }
      });
      // Moved out and reset at once, so that an action runs a single time and not again in the
      // next frame.
      if (e.pending_action) {
        taken.push_back(Taken{std::move(*e.pending_action), e.extension_id, e.view_id});
        e.pending_action.reset();
      }
    } else {
      dockable_overlay::draw_seam_handle_or_fab(ctx, e.dock, look, frame);
    }
  }
  // Run only after the last panel is drawn, since an action may clear the selection or write to
  // the host's cache that the panels draw from.
  for (const Taken& t : taken) {
    scene.host.run_command(scene.scene, t.action, t.extension_id, std::optional<std::string_view>(t.view_id));
  }
  // A refresh action only queues its loads; this starts the first one without waiting for the next
  // poll.
  if (!taken.empty()) scene.host.spawn_extension_mcp_worker();
}

std::vector<ExtensionDockView> extension_dock_views(std::vector<ExtensionDockEntry>& docks) {
  std::vector<ExtensionDockView> out;
  out.reserve(docks.size());
  for (ExtensionDockEntry& e : docks) {
    // Points into the vector's elements, so the result must not be kept across a sync that adds or
    // drops entries.
    out.push_back(ExtensionDockView{extension_dock_key(e.extension_id, e.view_id), &e.dock});
  }
  return out;
}

}  // namespace vessarin::app::extension_dockable
