// The agent editor's form and the class manager's pieces.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>

#include "agent/roster/agent_class.hpp"
#include "agents_view/agents_view.hpp"
#include "avatars/avatars.hpp"
#include "util/text.hpp"

namespace vessarin::agents_view {

namespace {

namespace roster = agent::roster;

constexpr float kThumbSide = 40;
// The modals fit their content, so the fields have widths of their own.
constexpr float kEditorWidth = 560;
constexpr float kFieldWidth = 420;
// The postures offered by both the agent editor and the class form, in the order shown.
constexpr agent::ToolPosture kPostures[] = {agent::ToolPosture::Full, agent::ToolPosture::DocsOnly,
                                            agent::ToolPosture::ReadOnly, agent::ToolPosture::ReadWeb};

// `index` must lie within `kAgentClasses`. The configured class is matched by slug rather than by
// position, and a missing class or blank name falls back to the built-in display name.
std::string editor_class_name(const AgentsTabState& state, std::size_t index) {
  const roster::AgentClass cls = roster::kAgentClasses[index];
  for (const auto& c : state.classes) {
    if (c.slug == roster::agent_class_word(cls) && !c.display_name.empty()) return c.display_name;
  }
  return roster::default_class_config(cls).display_name;
}

std::string posture_name(agent::ToolPosture posture) { return std::string(agent::tool_posture_label(posture)); }

// One portrait slot: its picture (or a dash), Pick and Clear.
void portrait_slot(const AgentsTabState& state, std::string_view slot, ActionSlot& out,
                   const std::function<RosterAction()>& pick, const std::function<RosterAction()>& clear) {
  // Each slot repeats the labels "Pick" and "Clear", so the slot's name goes on the ID stack to
  // keep their ImGui IDs apart.
  ImGui::PushID(std::string(slot).c_str());
  ImGui::BeginGroup();
  // Stays null for an agent without an id, for one with no portraits and for an empty slot; that
  // also disables Clear below.
  const Portrait* portrait = nullptr;
  if (state.editor.editing_id) {
    if (auto it = state.portraits.find(*state.editor.editing_id); it != state.portraits.end()) {
      if (auto s = it->second.find(slot); s != it->second.end()) portrait = &s->second;
    }
  }
  if (portrait != nullptr && portrait->texture) {
    ImGui::Image(portrait->texture->handle().id, ImVec2(kThumbSide, kThumbSide));
  } else {
    // A placeholder of the picture's size keeps the row's layout. It reads "set" when a portrait
    // exists but has no texture, and its click does nothing.
    ImGui::Button(portrait != nullptr ? "set" : "\u2014", ImVec2(kThumbSide, kThumbSide));
  }
  ImGui::TextUnformatted(std::string(slot).c_str());
  // A slot listed in `scratch` shows as being picked, and its Pick button stays disabled until the
  // entry is gone.
  const bool picking = state.scratch.contains(slot);
  ImGui::BeginDisabled(picking);
  if (ImGui::SmallButton(picking ? "Picking\u2026" : "Pick")) out = pick();
  ImGui::EndDisabled();
  ImGui::BeginDisabled(portrait == nullptr);
  if (ImGui::SmallButton("Clear")) out = clear();
  ImGui::EndDisabled();
  ImGui::EndGroup();
  ImGui::PopID();
}

}  // namespace

// Text and choices are edited straight in `state`, while steps such as saving, picking or closing
// are left in `slot` for the caller. The slot holds one action, so a later click in the same frame
// would replace an earlier one.
void draw_agent_editor_body(ui::Context& ctx, AgentsTabState& state, std::string_view title,
                            agent::ToolPosture posture, bool dirty, const AgentsFrame& frame, ActionSlot& slot) {
  (void)ctx;
  EditorFields& e = state.editor;
  // An item of no height that holds the content at the editor's width, since the window fits
  // itself to what it contains.
  ImGui::Dummy(ImVec2(kEditorWidth, 0));
  ImGui::TextUnformatted(std::string(title).c_str());
  if (dirty) {
    ImGui::SameLine();
    ImGui::TextDisabled("(unsaved)");
  }
  ImGui::Separator();
  if (state.status) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kEditorWidth);
    // The status goes through "%s" so that a percent sign in it is not read as a format.
    ImGui::TextColored(kStatusRed.to_float(), "%s", state.status->c_str());
    ImGui::PopTextWrapPos();
  }
  ImGui::SetNextItemWidth(kFieldWidth);
  ImGui::InputTextWithHint("Name", "Agent name", &e.display_name);

  // Choices are radio rows and lists, not combos: a combo's list is a popup,
  // and the modal is raised above popups every frame.
  ImGui::TextUnformatted("Class");
  // A stored class past the end is shown as the last one; the field itself changes only on a
  // click.
  const std::size_t cls = std::min<std::size_t>(e.agent_class, roster::kAgentClasses.size() - 1);
  for (std::size_t i = 0; i < roster::kAgentClasses.size(); ++i) {
    ImGui::SameLine();
    // The index after "##" keeps the IDs apart when two classes have the same display name.
    if (ImGui::RadioButton((editor_class_name(state, i) + "##class" + std::to_string(i)).c_str(), i == cls)) {
      e.agent_class = static_cast<std::uint8_t>(i);
    }
  }
  ImGui::SameLine();
  if (ImGui::SmallButton("Edit classes")) slot = action::OpenClassManager{};

  ImGui::InputTextMultiline("Expertise", &e.expertise, ImVec2(kFieldWidth, ImGui::GetTextLineHeight() * 4));

  ImGui::TextUnformatted("Model route");
  // A copy, because the stored route may be added to it for this frame.
  std::vector<std::string> routes = frame.routes;
  // A stored route that is not connected now stays choosable.
  if (!e.model_route.empty() && std::find(routes.begin(), routes.end(), e.model_route) == routes.end()) {
    routes.insert(routes.begin(), e.model_route);
  }
  const float row = ImGui::GetTextLineHeightWithSpacing();
  // One row is added for the follow label and at most four are shown. Two routes give 3 rows plus
  // 8 points; ten give 4 rows plus 8, and the list scrolls.
  const float list_height = row * static_cast<float>(std::min<std::size_t>(routes.size() + 1, 4)) + 8;
  ImGui::BeginChild("route_list", ImVec2(kFieldWidth, list_height), true);
  // An empty route is the stored form of following the selection.
  if (ImGui::Selectable(std::string(kFollowSelectionLabel).c_str(), e.model_route.empty())) e.model_route.clear();
  for (const std::string& route : routes) {
    if (ImGui::Selectable(route.c_str(), route == e.model_route)) e.model_route = route;
  }
  ImGui::EndChild();

  ImGui::TextUnformatted("Tool posture");
  // No value means that the agent follows its class. None of the posture buttons below is then
  // selected, as an empty optional equals no posture.
  const std::optional<agent::ToolPosture> chosen = posture_from_byte(e.posture_override);
  ImGui::SameLine();
  if (ImGui::RadioButton((std::string(kFollowClassLabel) + " (" + posture_name(posture) + ")").c_str(), !chosen)) {
    e.posture_override = kFollowClass;
  }
  for (agent::ToolPosture p : kPostures) {
    ImGui::SameLine();
    if (ImGui::RadioButton((posture_name(p) + "##posture").c_str(), chosen == p)) e.posture_override = posture_byte(p);
  }

  ImGui::TextUnformatted("Loadout");
  // The removal waits until the loop is over, so the indices stay valid while the buttons are
  // drawn.
  std::optional<std::size_t> remove;
  for (std::size_t i = 0; i < e.loadout.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    if (i > 0) ImGui::SameLine();
    if (ImGui::SmallButton((e.loadout[i] + "  \u2715").c_str())) remove = i;
    ImGui::PopID();
  }
  if (remove) e.loadout.erase(e.loadout.begin() + static_cast<std::ptrdiff_t>(*remove));
  ImGui::SetNextItemWidth(200);
  const bool entered = ImGui::InputTextWithHint("##loadout_entry", "skill slug", &state.loadout_entry,
                                                ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::SameLine();
  // The button is called first so that it is drawn in every frame; with `entered` in front,
  // pressing Enter would skip it for that frame.
  if ((ImGui::SmallButton("Add skill") || entered) && !text::trim(state.loadout_entry).empty()) {
    const std::string slug(text::trim(state.loadout_entry));
    // A slug already in the loadout is not added again, but the entry field is cleared all the
    // same.
    if (std::find(e.loadout.begin(), e.loadout.end(), slug) == e.loadout.end()) e.loadout.push_back(slug);
    state.loadout_entry.clear();
  }

  // Portraits are looked up by agent id, so an agent that has none yet gets no slots.
  if (e.editing_id) {
    ImGui::Spacing();
    ImGui::TextUnformatted("Portraits");
    portrait_slot(state, kIconSlot, slot, [] { return RosterAction{action::PickIcon{}}; },
                  [] { return RosterAction{action::ClearIcon{}}; });
    for (std::size_t i = 0; i < avatars::kExpressions.size(); ++i) {
      ImGui::SameLine();
      // The expression's index is captured by value and travels in the action, which tells the
      // host which slot was meant.
      portrait_slot(state, avatars::kExpressions[i], slot, [i] { return RosterAction{action::PickExpression{i}}; },
                    [i] { return RosterAction{action::ClearExpression{i}}; });
    }
  }

  ImGui::Separator();
  // A save waits for the one that runs.
  ImGui::BeginDisabled(state.writing);
  // The part from "###" on alone makes the ID, so the button stays the same item while its label
  // changes.
  if (ImGui::Button(state.writing ? "Saving\u2026###save" : "Save###save")) slot = action::Save{};
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button("Close")) slot = action::CloseEditor{};
}

// Shapes added to the draw list take no room in the layout, so the 30 by 30 dummy reserves it. The
// circle, centred at 15 with radius 14, spans 1 to 29 within that square.
void draw_agent_class_manager_header() {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  draw->AddCircleFilled(ImVec2(at.x + 15, at.y + 15), 14, IM_COL32(0x9d, 0x8c, 0xff, 90));
  draw->AddText(ImVec2(at.x + 9, at.y + 7), IM_COL32(0x9d, 0x8c, 0xff, 255), "\u25C8");
  ImGui::Dummy(ImVec2(30, 30));
  ImGui::SameLine();
  ImGui::BeginGroup();
  ImGui::TextUnformatted("Agent classes");
  ImGui::TextDisabled("%s", "Pick a slot to edit its defaults.");
  ImGui::EndGroup();
}

// `index` must be below `state.classes.size()`. It also serves as the ID, so rows with equal
// labels stay separate.
void draw_agent_class_row(ActionSlot& slot, const AgentsTabState& state, std::size_t index) {
  const AgentClassConfig& c = state.classes[index];
  ImGui::PushID(static_cast<int>(index));
  const std::string label = c.sigil + "  " + c.display_name + "  \u00B7  " + posture_name(c.tool_posture);
  if (ImGui::Selectable(label.c_str(), state.selected_class == index)) slot = action::SelectClass{index};
  ImGui::PopID();
}

// Edits go directly into the selected entry of `state.classes`. A selection past the end is held
// to the last class, and the list must hold at least one.
void draw_agent_class_form(AgentsTabState& state) {
  AgentClassConfig& c = state.classes[std::min(state.selected_class, state.classes.size() - 1)];
  ImGui::TextDisabled("%s", c.slug.c_str());
  ImGui::SetNextItemWidth(300);
  ImGui::InputText("Name##class", &c.display_name);
  ImGui::InputTextMultiline("Expertise##class", &c.default_expertise,
                            ImVec2(300, ImGui::GetTextLineHeight() * 5));
  ImGui::SetNextItemWidth(120);
  ImGui::InputText("Colour##class", &c.color);
  ImGui::SetNextItemWidth(120);
  ImGui::InputText("Sigil##class", &c.sigil);
  ImGui::TextUnformatted("Tool posture");
  for (agent::ToolPosture p : kPostures) {
    ImGui::SameLine();
    // The shared suffix sets these buttons apart from the agent editor's posture row, and the
    // posture name sets them apart from each other.
    if (ImGui::RadioButton((posture_name(p) + "##class_posture").c_str(), c.tool_posture == p)) c.tool_posture = p;
  }
}

// Saving and resetting wait while a write runs, but Close stays usable throughout.
void draw_reset_builtins(ActionSlot& slot, bool writing) {
  ImGui::BeginDisabled(writing);
  if (ImGui::Button("Save classes")) slot = action::SaveClasses{};
  ImGui::SameLine();
  if (ImGui::Button("Reset to built-ins")) slot = action::ResetClasses{};
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button("Close##class_manager")) slot = action::CloseClassManager{};
}

}  // namespace vessarin::agents_view
