// An extension's view drawn in the window, anew every frame from its
// records, the workbench snapshot and the host's cache and form store: the
// view frame (a scroll area and a strip of the view's buttons), the view
// body (an optional header, then the view's blocks or its fixed sections,
// with the caps on what is shown) and one renderer per kind of part.
//
// Every renderer returns the action the operator activated in this frame,
// or none; of two in one frame the one drawn last wins. The caller hands it
// to the extension host. Nothing is kept between frames here: the toolkit
// remembers the open tree nodes under their ids, the host keeps the typed
// form texts.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// The workbench facts views read (`workbench_snapshot.hpp`: `build_workbench_snapshot` from the workspace folder,
// its git status, the board's list and the memory and skills counts); the view frame `render_extension_view` and
// the view body `draw_extension_view_body` (view_body.cpp); the part renderers (table_list.cpp,
// tree_card_form.cpp); the lookups they share (`widget_lookups.hpp`: `tone_color`, `named_icon_glyph`, column and
// grid widths, meter fractions, a submitted form's action). The live-source texts and the widget data are the
// engine's (core/src/extensions/live_sources.hpp, view_data.hpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "extensions/ext_action.hpp"
#include "extensions/live_sources.hpp"
#include "extensions/view_data.hpp"
#include "extensions/view_records.hpp"
#include "ui/context.hpp"

namespace vessarin::app::extension_widgets {

namespace ext = vessarin::extensions;
using ActionOut = std::optional<ext::ExtAction>;

// Which view is drawn, for the parts that need fetched data or the form
// store. Without one, "mcp.result" parts stay in "Loading…" and forms are
// not drawn.
struct ViewContext {
  std::string_view extension_id;
  std::string_view view_id;
  const ext::WidgetDataCache& cache;
};

// What the renderers read besides the record they draw.
struct HostData {
  const ext::WorkbenchSnapshot& facts;
  const ViewContext* view = nullptr;
  ext::FormStore* forms = nullptr;
};

// The caps of the body: blocks, and per fixed section.
inline constexpr std::size_t kMaxBlocks = 32;
inline constexpr std::size_t kMaxKv = 16;
inline constexpr std::size_t kMaxCards = 16;
inline constexpr std::size_t kMaxMeters = 15;
inline constexpr std::size_t kMaxForms = 8;
inline constexpr std::size_t kMaxTables = 8;
inline constexpr std::size_t kMaxLists = 8;
inline constexpr std::size_t kMaxTrees = 4;
// The frame's buttons, and its strip and scroll area.
inline constexpr std::size_t kMaxViewButtons = 8;
inline constexpr float kButtonStripHeight = 44;
inline constexpr float kMinScrollHeight = 80;
// A tree's node budget and depth.
inline constexpr std::size_t kTreeNodeBudget = 48;
inline constexpr int kTreeDepthLimit = 7;

// The shown rows of tables and lists.
inline constexpr std::size_t kMaxShownRows = 24;

// A view in a panel or a dock: the body (given the view's filled `body` as
// its caption, without the header) in a scroll area of the available
// height less the button strip (at least 80), then the strip: the visible
// titled `actions` (at most 8) of a view without blocks.
ActionOut render_extension_view(ui::Context& ctx, const ext::ViewContribution& view, const HostData& data);

struct BodyInput {
  float width = 0;
  const ext::ViewContribution& view;
  bool header = false;
  std::string_view caption;
  std::string_view extension_name;
};
// The view body: the header (or the caption), the blocks or the fixed
// sections, 8 points of space.
ActionOut draw_extension_view_body(ui::Context& ctx, const BodyInput& in, const HostData& data);
// Whether the view has anything the body draws (else the placeholder shows).
bool view_has_content(const ext::ViewContribution& view);
// The placeholder of a view without content: the view's icon on a 64-point
// badge in the accent colour, its title and the header text.
void draw_empty_extension_view(ui::Context& ctx, const ext::ViewContribution& view, std::string_view header_text);
// The two wrapping grids of the fixed sections.
ActionOut draw_extension_kv_grid(ui::Context& ctx, const ext::ViewContribution& view, float width,
                                 const HostData& data);
ActionOut draw_extension_card_grid(ui::Context& ctx, const ext::ViewContribution& view, float width,
                                   const HostData& data);

// The parts. `width` is the body's width; `left` the body's left edge
// (screen x), from which a list row's indentation is measured.
ActionOut draw_table(ui::Context& ctx, const ext::ViewTable& table, const HostData& data, float width);
ActionOut draw_list(ui::Context& ctx, const ext::ViewList& list, const HostData& data, float width, float left);
// One row: `index` among the rows drawn together tells rows of one title apart.
ActionOut draw_list_row(ui::Context& ctx, const ext::WidgetItem& item, float width, float left, std::size_t index);
ActionOut draw_tree(ui::Context& ctx, const ext::ViewTree& tree, const HostData& data, float width);
ActionOut draw_card(ui::Context& ctx, const ext::ViewCard& card, const HostData& data);
ActionOut draw_kv(ui::Context& ctx, const ext::ViewKv& kv, const HostData& data);
void draw_meter(ui::Context& ctx, const ext::ViewMeter& meter, const HostData& data);
ActionOut draw_form(ui::Context& ctx, const ext::ViewForm& form, const HostData& data);

// The body text of a card: its live text, or for "mcp.result" the fetched
// text ("Loading…" before it arrives); `failed` when the fetch failed.
struct CardBody {
  std::string text;
  bool failed = false;
};
CardBody card_body(const ext::ViewCard& card, const HostData& data);

}  // namespace vessarin::app::extension_widgets
