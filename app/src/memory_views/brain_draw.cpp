// The brain map drawn in the memory centre: the renderer's image, the orbit
// and zoom input, the hovered node's label and the click that opens a
// memory.
#include <imgui.h>

#include <chrono>
#include <cmath>

#include "memory_views/brain_draw.hpp"
#include "perf/perf_recorder.hpp"

namespace vessarin::memory_views {

namespace {

namespace view3d = brain::view3d;

// Channels from 0 to 1 are scaled and truncated, so 0.5 becomes 127; the label is always opaque.
ImU32 brain_label_colour(view3d::GraphNodeKind kind) {
  const auto c = view3d::kind_colour(kind);
  return IM_COL32(static_cast<int>(c[0] * 255), static_cast<int>(c[1] * 255), static_cast<int>(c[2] * 255), 255);
}

}  // namespace

void draw_brain_map(ui::Context& ctx, MemoryTab& tab, BrainView& view, const std::optional<stdfs::path>& workspace,
                    float width, float height) {
  perf::PerfScope scope("graph.show");
  // A centre with no room draws nothing and drains nothing.
  if (!(width >= 2.0f) || !(height >= 2.0f)) {
    // The negated test also catches a NaN size, which a plain "less than 2" would let through.
    view.expire_live(workspace);
    return;
  }
  view.drain_live(workspace);
  std::vector<std::string> focus;
  if (tab.selected_id) focus.push_back(*tab.selected_id);
  // The requested node is added only when it differs from the selection, so no id is listed twice.
  if (tab.graph_focus_request && tab.graph_focus_request != tab.selected_id) focus.push_back(*tab.graph_focus_request);
  const view3d::BrainViewModel& model = view.update_model(focus);

  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Points become framebuffer pixels: 300 points at scale 2 give 600. The lower bound of 1 keeps a
  // zero scale from asking for an empty image.
  const int px_w = std::max(1, static_cast<int>(std::lround(width * io.DisplayFramebufferScale.x)));
  const int px_h = std::max(1, static_cast<int>(std::lround(height * io.DisplayFramebufferScale.y)));
  const float aspect = width / height;
  view.fit_to(aspect);
  // The vertical focal factor; dividing it by the aspect for x keeps the nodes round in a wide or
  // tall view.
  const float focal = 1.0f / std::tan(brain::kBrainViewFovY * 0.5f);
  const auto vp = view3d::brain_view_projection(view.camera, aspect);
  const std::vector<LiveHalo> halos = view.live_halos();
  // Without a GL context (a window test's headless frames) nothing is painted.
  const std::uint32_t texture =
      ctx.textures() != nullptr ? view.renderer.paint(model, vp, {focal / aspect, focal}, halos, px_w, px_h) : 0;

  // Claims the area as one item, which the hover, active and deactivated queries below refer to.
  // It also moves the cursor, so the origin had to be read earlier.
  ImGui::InvisibleButton("brain_map", ImVec2(width, height));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (texture != 0) {
    // GL's rows run bottom up.
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)), origin,
                 ImVec2(origin.x + width, origin.y + height), ImVec2(0, 1), ImVec2(1, 0));
  }
  if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 2.0f)) {
    view.orbit(io.MouseDelta.x, io.MouseDelta.y);
    // Remembered until release, so that letting go after an orbit does not open the node under the
    // mouse.
    view.dragged = true;
    ctx.request_repaint("graph");
  }
  if (hovered && io.MouseWheel != 0.0f) {
    view.zoom(io.MouseWheel);
    ctx.request_repaint("graph");
  }
  const float mx = io.MousePos.x - origin.x;
  const float my = io.MousePos.y - origin.y;
  const std::optional<std::size_t> hit = hovered ? view.pick(mx, my, width, height) : std::nullopt;
  if (hit) {
    const view3d::ViewNode& n = model.nodes[*hit];
    const view3d::ScreenPoint at = view3d::project_to_screen(view.camera, {n.x, n.y, n.z}, width, height);
    const ImVec2 text = ImGui::CalcTextSize(n.label.c_str());
    // The label starts 10 points right of the node and is centred on it: a node at y 100 with text
    // 14 high puts the top at 93.
    const ImVec2 p(origin.x + at.x + 10, origin.y + at.y - text.y * 0.5f);
    dl->AddRectFilled(ImVec2(p.x - 4, p.y - 2), ImVec2(p.x + text.x + 4, p.y + text.y + 2), IM_COL32(8, 10, 20, 220), 3);
    dl->AddText(p, brain_label_colour(view.node_kind(*hit)), n.label.c_str());
  }
  // True on the frame the button is released. A release outside the map has no hit, so it opens
  // nothing.
  if (ImGui::IsItemDeactivated()) {
    if (!view.dragged && hit && view.node_kind(*hit) == view3d::GraphNodeKind::Memory) {
      tab.selected_id = model.nodes[*hit].id;
      tab.request_detail(model.nodes[*hit].id);
    }
    view.dragged = false;
  }

  // Counts the nodes whose projection is visible; the rest of the model is reported as not
  // painted.
  std::uint64_t painted = 0;
  for (const view3d::ViewNode& n : model.nodes) {
    if (view3d::project_to_screen(view.camera, {n.x, n.y, n.z}, width, height).visible) ++painted;
  }
  view.count_painted(painted, model.nodes.size() - painted);
  // Live nodes fade out over their lifetime.
  if (view.has_live()) ctx.request_repaint_after(std::chrono::milliseconds(33), "graph");
}

}  // namespace vessarin::memory_views
