/*
 * Checks each entry as it is registered and appends it to the vector of its kind, or fills a slot
 * that can be set only once. The checks run before anything is stored, so a refused entry throws
 * and leaves the registry unchanged. Lookups scan the vectors from the front and return pointers
 * into them; a later registration of the same kind may reallocate the vector and leave such a
 * pointer dangling.
 */
#include "window_api/registry.hpp"

#include <algorithm>
#include <stdexcept>

namespace vessarin::app {

namespace {

// Joins its arguments with a space: "modal" and "without an id" throw "modal without an id".
// Callers rely on it not returning, as they go on to store the entry without an else.
[[noreturn]] void refuse(std::string_view kind, std::string_view what) {
  throw std::invalid_argument(std::string(kind) + " " + std::string(what));
}

// Compares with ==, so it serves both the enum ids of views and the string ids of named entries.
template <class Entry, class Id>
bool holds(const std::vector<Entry>& list, const Id& id) {
  return std::any_of(list.begin(), list.end(), [&](const Entry& e) { return e.id == id; });
}

// The id is tested first because the later messages quote it. Ids need to be unique only within
// `list`: a frame start and an overlay may share one.
template <class Entry>
void add_named(std::vector<Entry>& list, Entry entry, std::string_view kind) {
  if (entry.id.empty()) refuse(kind, "without an id");
  if (!entry.draw) refuse(kind, "'" + entry.id + "' without a draw");
  if (holds(list, entry.id)) refuse(kind, "'" + entry.id + "' registered twice");
  list.push_back(std::move(entry));
}

}  // namespace

// The empty test comes first, since calling an empty predicate would throw.
bool offered(const ShownWhen& shown) { return !shown || shown(); }

void Registry::add(CentreViewEntry entry) {
  if (!entry.draw) refuse("centre view", entry.title + " without a draw");
  if (holds(centre_views_, entry.id)) refuse("centre view", entry.title + " registered twice");
  centre_views_.push_back(std::move(entry));
}

void Registry::add(SideBarViewEntry entry) {
  if (!entry.draw) refuse("side-bar view", entry.title + " without a draw");
  if (holds(side_bar_views_, entry.id)) refuse("side-bar view", entry.title + " registered twice");
  side_bar_views_.push_back(std::move(entry));
}

void Registry::add_detail_window(WindowEntry entry) { add_named(detail_windows_, std::move(entry), "detail window"); }

void Registry::add_dialog(WindowEntry entry) {
  // Tested here because add_named also serves kinds whose `open` may be empty. It runs before the
  // id check, so an entry lacking both is refused for its missing `open`.
  if (!entry.open) refuse("dialog", "'" + entry.id + "' without an open");
  add_named(dialogs_, std::move(entry), "dialog");
}

void Registry::add_dialog_before(std::string_view later, WindowEntry entry) {
  add_dialog(std::move(entry));
  // Searched only after the append, which may reallocate the vector and invalidate an earlier
  // iterator. With a, b, c registered and `later` = b, adding n gives a, b, c, n, and the rotation
  // makes it a, n, b, c; the others keep their order.
  const auto at = std::find_if(dialogs_.begin(), dialogs_.end(), [&](const WindowEntry& e) { return e.id == later; });
  // The new entry is the last one: it moves in front of `later`.
  if (at != dialogs_.end()) std::rotate(at, dialogs_.end() - 1, dialogs_.end());
}

void Registry::add(SettingsPageEntry page) {
  if (!page.draw) refuse("settings page", "without a draw");
  // A page has no id or title of its own, so the category serves as its key and the message can't
  // name the page.
  if (settings_page(page.category) != nullptr) refuse("settings page", "registered twice for one category");
  settings_pages_.push_back(std::move(page));
}

const SettingsPageEntry* Registry::settings_page(SettingsCategory category) const {
  for (const SettingsPageEntry& page : settings_pages_) {
    if (page.category == category) return &page;
  }
  return nullptr;
}

void Registry::add_modal(WindowEntry entry) { add_named(modals_, std::move(entry), "modal"); }

void Registry::add(DockableEntry entry) {
  if (!entry.draw) refuse("dockable", entry.title + " without a draw");
  // The slot is the key here: a second dockable is refused even under a different title.
  if (dockable(entry.slot) != nullptr) refuse("dockable", entry.title + ": its slot is taken");
  dockables_.push_back(std::move(entry));
}

void Registry::set_extension_dockables(ExtensionDockables dockables) {
  // Both functions are required together, so a reader that finds the dockables set can call either
  // one.
  if (!dockables.views || !dockables.draw) refuse("extension dockables", "without their views and draw");
  if (extension_dockables_) refuse("extension dockables", "registered twice");
  extension_dockables_ = std::move(dockables);
}

void Registry::set_extension_side_bar_views(std::shared_ptr<ExtensionSideBarViews> views) {
  if (!views) refuse("extension side-bar views", "without an object");
  // A second object is refused rather than swapped in, so the raw pointer the getter returns stays
  // valid as long as the registry lives.
  if (extension_side_bar_views_) refuse("extension side-bar views", "registered twice");
  extension_side_bar_views_ = std::move(views);
}

void Registry::set_tour_anchors(std::shared_ptr<TourAnchors> anchors) {
  if (!anchors) refuse("tour anchors", "without an object");
  if (tour_anchors_) refuse("tour anchors", "registered twice");
  tour_anchors_ = std::move(anchors);
}

void Registry::set_extension_view_choice(std::shared_ptr<ExtensionViewChoice> choice) {
  if (!choice) refuse("extension view choice", "without an object");
  if (extension_view_choice_) refuse("extension view choice", "registered twice");
  extension_view_choice_ = std::move(choice);
}

void Registry::add(StatusBarItem item) { add_named(status_bar_items_, std::move(item), "status-bar item"); }

void Registry::add(PaletteCommand command) {
  if (command.id.empty()) refuse("palette command", "without an id");
  // A palette command carries a command to push instead of a draw, so add_named doesn't fit; its
  // title is required in place of the draw.
  if (command.title.empty()) refuse("palette command", "'" + command.id + "' without a title");
  if (holds(palette_commands_, command.id)) refuse("palette command", "'" + command.id + "' registered twice");
  palette_commands_.push_back(std::move(command));
}

void Registry::add_retained_state(const RetainedStateSource* source) {
  if (source == nullptr) refuse("retained-state source", "null");
  // Sources are compared by address, as the registry keeps only the pointer and doesn't own them.
  if (std::find(retained_state_sources_.begin(), retained_state_sources_.end(), source) !=
      retained_state_sources_.end()) {
    refuse("retained-state source", "registered twice");
  }
  retained_state_sources_.push_back(source);
}

void Registry::add_frame_start(FrameStepEntry entry) { add_named(frame_starts_, std::move(entry), "frame start"); }

void Registry::add_overlay(FrameStepEntry entry) { add_named(overlays_, std::move(entry), "overlay"); }
void Registry::add_top_overlay(FrameStepEntry entry) { add_named(top_overlays_, std::move(entry), "top overlay"); }
void Registry::add_spotlight(FrameStepEntry entry) { add_named(spotlights_, std::move(entry), "spotlight"); }
void Registry::add_top_banner(TopBannerEntry entry) { add_named(top_banners_, std::move(entry), "top banner"); }

void Registry::add_shortcut_reader(ShortcutReader reader) {
  if (reader.id.empty()) refuse("shortcut reader", "without an id");
  // The callback is `read`, not `draw`, so the checks of add_named are repeated here by hand.
  if (!reader.read) refuse("shortcut reader", "'" + reader.id + "' without a read");
  if (holds(shortcut_readers_, reader.id)) refuse("shortcut reader", "'" + reader.id + "' registered twice");
  shortcut_readers_.push_back(std::move(reader));
}

RetainedStateRows Registry::retained_state_rows() const {
  RetainedStateRows rows;
  // One rows object passes through the sources in registration order, each receiving it as the
  // previous one left it.
  for (const RetainedStateSource* s : retained_state_sources_) s->retained_state_rows(rows);
  return rows;
}

const CentreViewEntry* Registry::centre_view(CentreView id) const {
  for (const CentreViewEntry& e : centre_views_) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

const SideBarViewEntry* Registry::side_bar_view(SidebarView id) const {
  for (const SideBarViewEntry& e : side_bar_views_) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

bool Registry::offers_side_bar_view(SidebarView id) const {
  const SideBarViewEntry* view = side_bar_view(id);
  // The null test guards the dereference: an unregistered view gives false without its predicate
  // being asked.
  return view != nullptr && offered(view->shown);
}

const DockableEntry* Registry::dockable(DockSlot slot) const {
  for (const DockableEntry& e : dockables_) {
    if (e.slot == slot) return &e;
  }
  return nullptr;
}

// Searches dialogs only, not modals or detail windows, and returns an entry whether or not its
// `shown` holds now.
const WindowEntry* Registry::dialog(std::string_view id) const {
  for (const WindowEntry& e : dialogs_) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

}  // namespace vessarin::app
