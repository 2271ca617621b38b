// The rows that carry actions: an MCP server's (its name and transport, the
// sign-in state of an HTTP server, the on/off switch, Reconnect, Sign out,
// Connect (Cancel while it waits) and
// the last action's line) and a secret's (its name, Remove and the last
// action's line), and the acceptance of a list that came from elsewhere.
// Every button stays off while its row's action runs; every text from a file
// or a keyring is drawn escaped.
#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "skills/skills_draw.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app::skills_tab {

namespace {

constexpr ui::Color32 kRowRunningDot = ui::Color32::rgb(0x3f, 0xae, 0x5a);
constexpr ui::Color32 kRowErrorRed = ui::Color32::rgb(0xff, 0x6b, 0x6b);
constexpr std::string_view kTokenStoredText = "token stored \u00b7 Reconnect if tools say the session expired";
constexpr std::string_view kSignInRequiredText = "sign-in required - Connect / Sign in to authenticate";
constexpr std::string_view kSignOutHover = "Forget the stored MCP token for this server.";
constexpr std::string_view kConnectHover = "Sign in to this server in the browser and store its token.";

void text_at(ImDrawList* dl, ImVec2 at, ui::Color32 color, const std::string& text, const ImVec4& clip) {
  dl->AddText(nullptr, 0, at, color.packed(), text.c_str(), nullptr, 0, &clip);
}

// The last action's line: "Working…" while it runs, else its outcome (red
// for an error), cut at `clip` (a row keeps its height; the skills centre
// shows the whole text).
void action_line(ui::Context& ctx, const RowAction* action, float wrap, const std::optional<ImVec4>& clip) {
  if (!action) return;
  const std::string text = action->running ? std::string("Working\u2026") : escape_controls(action->text.value_or(""));
  if (text.empty()) return;
  const ui::Color32 color = action->failed ? kRowErrorRed : ctx.visuals().weak_text_color();
  if (clip) ImGui::PushClipRect(ImVec2(clip->x, clip->y), ImVec2(clip->z, clip->w), true);
  ImGui::PushStyleColor(ImGuiCol_Text, color.to_float());
  ImGui::PushTextWrapPos(wrap);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  if (clip) ImGui::PopClipRect();
}

}  // namespace

float mcp_row_height() {
  const ImGuiStyle& style = ImGui::GetStyle();
  return ImGui::GetTextLineHeight() * 4 + ImGui::GetFrameHeight() + style.ItemSpacing.y * 3 + 8;
}

void draw_mcp_server_row(ui::Context& ctx, SkillsTab& tab, const ListedRow& row, bool selected, bool& clicked) {
  ImGui::PushID(static_cast<int>(std::hash<std::string>{}(row.id.name)));
  const ui::Visuals& v = ctx.visuals();
  const float line = ImGui::GetTextLineHeight();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float height = mcp_row_height();
  clicked = ImGui::Selectable("##capability", selected, ImGuiSelectableFlags_None, ImVec2(width, line * 2 + 4));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec4 clip(top.x, top.y, top.x + width, top.y + height);
  const auto running = tab.mcp_running.find(row.id.name);
  const bool on = running != tab.mcp_running.end() && running->second;
  dl->AddCircleFilled(ImVec2(top.x + 8, top.y + 10), 4, (on ? kRowRunningDot : v.weak_text_color()).packed());
  const float text_x = top.x + 16;
  text_at(dl, ImVec2(text_x, top.y + 2), widgets::strong_text_color(v), escape_controls(row.title), clip);
  text_at(dl, ImVec2(text_x, top.y + 2 + line), v.weak_text_color(), escape_controls(row.detail), clip);

  const tools::McpServerConfig* server = tab.server(row.id.name);
  const RowAction* action = tab.row_action(row.id);
  const bool running_action = action && action->running;
  float y = top.y + line * 2 + 6;
  if (server) {
    const auto token = tab.loaded().token_stored.find(server->name);
    if (token != tab.loaded().token_stored.end()) {
      text_at(dl, ImVec2(text_x, y), v.weak_text_color(),
              std::string(token->second ? kTokenStoredText : kSignInRequiredText), clip);
    }
    y += line + ImGui::GetStyle().ItemSpacing.y;
    ImGui::SetCursorScreenPos(ImVec2(text_x, y));
    ImGui::BeginDisabled(running_action);
    bool enabled = server->enabled;
    if (ImGui::Checkbox("Enabled", &enabled)) tab.start_switch(server->name, enabled);
    if (server->enabled) {
      ImGui::SameLine();
      if (ImGui::SmallButton("Reconnect")) tab.start_reconnect(server->name);
    }
    ImGui::EndDisabled();
    // An HTTP server of an accepted list: Connect, and Cancel while its
    // sign-in waits for the browser (never off, so the wait can be ended).
    if (token != tab.loaded().token_stored.end()) {
      ImGui::SameLine();
      if (tab.connecting(server->name)) {
        if (ImGui::SmallButton("Cancel")) tab.cancel_connect(server->name);
      } else {
        ImGui::BeginDisabled(running_action);
        if (ImGui::SmallButton("Connect")) tab.start_connect(server->name);
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
          ImGui::SetTooltip("%s", std::string(kConnectHover).c_str());
        }
        ImGui::EndDisabled();
      }
    }
    if (token != tab.loaded().token_stored.end() && token->second) {
      ImGui::BeginDisabled(running_action);
      ImGui::SameLine();
      if (ImGui::SmallButton("Sign out")) tab.start_sign_out(server->name);
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", std::string(kSignOutHover).c_str());
      }
      ImGui::EndDisabled();
    }
    ImGui::SetCursorScreenPos(ImVec2(text_x, y + ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y));
    action_line(ctx, action, top.x + width, clip);
  }
  ImGui::PopID();
}

void draw_secret_row(ui::Context& ctx, SkillsTab& tab, const ListedRow& row, bool selected, bool& clicked,
                     float height) {
  ImGui::PushID(static_cast<int>(std::hash<std::string>{}(row.id.name)));
  const ui::Visuals& v = ctx.visuals();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float button = ImGui::CalcTextSize("Remove").x + ImGui::GetStyle().FramePadding.x * 2;
  const float pick_width = std::max(1.0f, width - button - ImGui::GetStyle().ItemSpacing.x);
  clicked = ImGui::Selectable("##capability", selected, ImGuiSelectableFlags_None, ImVec2(pick_width, height - 4));
  const RowAction* action = tab.row_action(row.id);
  ImGui::SameLine();
  ImGui::BeginDisabled(action && action->running);
  if (ImGui::SmallButton("Remove")) tab.start_remove_secret(row.id.name);
  ImGui::EndDisabled();
  const ImVec4 clip(top.x, top.y, top.x + pick_width, top.y + height);
  ImGui::GetWindowDrawList()->AddText(nullptr, 0, ImVec2(top.x + 4, top.y + 2),
                                      widgets::strong_text_color(v).packed(), escape_controls(row.title).c_str(),
                                      nullptr, 0, &clip);
  ImGui::SetCursorScreenPos(ImVec2(top.x + 4, top.y + 2 + ImGui::GetTextLineHeight()));
  action_line(ctx, action, top.x + pick_width, clip);
  ImGui::PopID();
}

void draw_mcp_acceptance(ui::Context& ctx, SkillsTab& tab) {
  const RowAction& action = tab.acceptance_action();
  if (const auto& pending = tab.loaded().pending_acceptance) {
    ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().warn.to_float());
    ImGui::TextWrapped("%s", std::string(agent::mcp_client::kMcpNotAcceptedText).c_str());
    ImGui::PopStyleColor();
    // The question's own line breaks stay; whatever the file put inside a
    // line is escaped.
    ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().to_float());
    std::string_view rest = pending->question;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      ImGui::TextWrapped("%s", escape_controls(rest.substr(0, end)).c_str());
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    ImGui::PopStyleColor();
    ImGui::BeginDisabled(action.running);
    if (ImGui::Button("Accept")) tab.start_accept();
    ImGui::EndDisabled();
  }
  action_line(ctx, &action, 0, std::nullopt);
}

}  // namespace vessarin::app::skills_tab
