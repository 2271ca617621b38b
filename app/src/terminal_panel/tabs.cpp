#include "terminal_panel/tabs.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/process.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"
#include "util/blocking_pool.hpp"
#include "util/env.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/menu_fit.hpp"

namespace vessarin::app::terminal_panel {

using terminal::ConsoleTab;
using terminal::ShellProfile;
using terminal::TerminalPanel;
using terminal::TerminalSession;

namespace {

std::uint64_t take_next_id(TerminalPanel& panel) {
  const std::uint64_t id = panel.next_id;
  if (panel.next_id != std::numeric_limits<std::uint64_t>::max()) ++panel.next_id;
  return id;
}

TerminalSession fresh_tab(TerminalPanel& panel, std::string title) {
  TerminalSession tab;
  tab.id = take_next_id(panel);
  tab.title = std::move(title);
  tab.profile = panel.default_profile;
  return tab;
}

void show_terminal(TerminalPanel& panel) {
  panel.console.tab = ConsoleTab::Terminal;
  panel.console.open = true;
  panel.console.terminal_focus = true;
}

bool small_icon(const char* id, char32_t icon, const char* hover, bool enabled = true) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::SmallButton((widgets::glyph_text(icon) + "##" + id).c_str());
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::tooltip(hover);
  return clicked && enabled;
}

// The console's panel is brought to the front every frame; a popup opened
// inside it goes in front of it again, or it would lie hidden under it.
void keep_popup_on_top() { ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow()); }

// A menu of full-width items in the shared look; returns the index chosen.
std::optional<std::size_t> menu_items(ui::Context& ctx, const std::vector<std::string>& labels,
                                      const std::vector<bool>& separator_after, float min, float max) {
  keep_popup_on_top();
  widgets::MenuFillTint tint(ctx);
  const float width = widgets::set_width_to_fit_between(ctx, labels, min, max);
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (ImGui::Button(labels[i].c_str(), ImVec2(width, 0))) chosen = i;
    if (i < separator_after.size() && separator_after[i]) ImGui::Separator();
  }
  if (chosen) ImGui::CloseCurrentPopup();
  return chosen;
}

bool escape_pressed(ui::Context& ctx) {
  const ui::FrameInput& in = ctx.input();
  return std::any_of(in.keys.begin(), in.keys.end(), [](const ui::KeyPress& k) { return k.key == ui::Key::Escape; });
}

}  // namespace

float tab_width(std::string_view title) {
  return std::clamp(7.0f * static_cast<float>(title.size()) + 28.0f, 56.0f, 160.0f);
}

void apply_tab_requests(TerminalPanel& panel, const TabRequests& r) {
  bool save = false;
  if (r.rename_commit) {
    const std::optional<std::uint64_t> id = std::exchange(panel.renaming_id, std::nullopt);
    const std::string wanted(text::trim(panel.rename_text));
    panel.rename_text.clear();
    if (id) {
      if (TerminalSession* tab = panel.find(*id); tab != nullptr && !wanted.empty() && wanted != tab->title) {
        tab->title = wanted;
        tab->custom_name = true;
        save = true;
      }
    }
  } else if (r.rename_cancel) {
    panel.renaming_id.reset();
    panel.rename_text.clear();
  }
  if (r.rename_start) {
    if (TerminalSession* tab = panel.find(*r.rename_start)) {
      panel.renaming_id = tab->id;
      panel.rename_text = tab->title;
    }
  }
  if (r.select && !panel.renaming_id && panel.active_id != r.select && panel.find(*r.select) != nullptr) {
    panel.active_id = *r.select;
    show_terminal(panel);
    save = true;
  }
  if (r.close) {
    auto it = std::find_if(panel.sessions.begin(), panel.sessions.end(),
                           [&](const TerminalSession& s) { return s.id == *r.close; });
    if (it != panel.sessions.end()) {
      const bool was_active = panel.active_id == it->id;
      if (panel.renaming_id == it->id) {
        panel.renaming_id.reset();
        panel.rename_text.clear();
      }
      it->stop();
      const auto position = static_cast<std::size_t>(it - panel.sessions.begin());
      panel.sessions.erase(it);
      if (panel.sessions.empty()) {
        panel.sessions.push_back(fresh_tab(panel, "Terminal"));
        panel.active_id = panel.sessions.back().id;
        panel.console.terminal_focus = false;
      } else if (was_active) {
        panel.active_id = panel.sessions[std::min(position, panel.sessions.size() - 1)].id;
        panel.console.terminal_focus = true;
      }
      save = true;
    }
  }
  if (r.new_terminal) {
    const std::string title =
        panel.sessions.empty() ? std::string("Terminal") : "Terminal " + std::to_string(panel.sessions.size() + 1);
    panel.sessions.push_back(fresh_tab(panel, title));
    panel.active_id = panel.sessions.back().id;
    show_terminal(panel);
    save = true;
  }
  if (save) panel.save_sessions();
}

bool change_font_size(TerminalPanel& panel, float delta) {
  float next = std::clamp(panel.font_size + delta, 9.0f, 28.0f);
  if (!std::isfinite(next)) next = 13.0f;
  if (std::fabs(next - panel.font_size) < 1.19e-7f) return false;
  panel.font_size = next;
  panel.pending_font_size_save = next;
  return true;
}

void choose_default_shell(TerminalPanel& panel, ShellProfile profile) {
  if (profile == panel.default_profile) return;
  panel.default_profile = profile;
  panel.pending_default_profile_save = std::string(terminal::shell_stored_name(profile));
}

void choose_active_shell(TerminalPanel& panel, ShellProfile profile) {
  if (TerminalSession* s = panel.active(); s != nullptr && s->profile != profile) {
    s->profile = profile;
    s->stop();
    s->error.reset();
    panel.save_sessions();
  }
  show_terminal(panel);
}

std::vector<std::string> system_terminal_argv(const std::optional<std::string>& terminal_env) {
  if (terminal_env) {
    const std::string_view name = text::trim(*terminal_env);
    if (!name.empty()) return {std::string(name)};
  }
  return {"x-terminal-emulator"};
}

void open_system_terminal(TerminalPanel& panel, const std::filesystem::path& workspace) {
  // Started on the blocking pool; the panel's next drain after the answer
  // clears the notice or says why.
  auto slot = panel.system_terminal_start;
  {
    std::lock_guard lock(slot->mu);
    if (slot->pending) return;  // one start at a time
    slot->pending = true;
  }
  std::vector<std::string> argv = system_terminal_argv(env::text("TERMINAL"));
  auto start = [slot, argv, workspace] {
    const Result<int> started = platform::spawn_detached(argv, workspace);
    std::lock_guard lock(slot->mu);
    slot->pending = false;
    slot->answer.emplace(started ? std::nullopt : std::optional<std::string>(started.error().message));
  };
  try {
    BlockingPool::global().post(start);
  } catch (...) {
    std::lock_guard lock(slot->mu);
    slot->pending = false;
    slot->answer.emplace("No worker thread could be had to start the terminal.");
  }
}

void draw_terminal_tab_strip(ui::Context& ctx, TerminalPanel& panel, ui::Color32 underline) {
  const ui::Visuals& v = ctx.visuals();
  TabRequests req;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
  ImFont* font = ui::proportional_font(12);
  const float font_px = 12;
  std::optional<std::uint64_t> menu_for;
  for (std::size_t i = 0; i < panel.sessions.size(); ++i) {
    TerminalSession& s = panel.sessions[i];
    if (i > 0) ImGui::SameLine();
    ImGui::PushID(static_cast<int>(s.id));
    if (panel.renaming_id == s.id) {
      ImGui::SetNextItemWidth(110);
      if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
      const std::string id = "##term_rename" + std::to_string(s.id);
      const bool entered = ImGui::InputText(id.c_str(), &panel.rename_text, ImGuiInputTextFlags_EnterReturnsTrue);
      if (entered) {
        req.rename_commit = true;
      } else if (ImGui::IsItemDeactivated()) {
        if (escape_pressed(ctx)) req.rename_cancel = true;
        else req.rename_commit = true;
      }
      ImGui::PopID();
      continue;
    }
    const float w = tab_width(s.title);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("tab", ImVec2(w, 20), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    const bool active = panel.active_id == s.id;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + w, at.y + 20);
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      dl->AddRectFilled(at, end, ui::scale_color(v.selection_bg, 0.22f).packed(), 3);
    }
    if (active) {
      dl->AddRectFilled(at, end, ui::scale_color(v.selection_bg, 0.35f).packed(), 3);
      dl->AddLine(ImVec2(at.x + 2, end.y - 1), ImVec2(end.x - 2, end.y - 1), underline.packed(), 1.5f);
    }
    const ui::Color32 colour = active ? v.inactive.fg_stroke.color : v.text_color();
    dl->AddText(font, font_px, ImVec2(at.x + 6, at.y + (20 - font_px) / 2 - 1), colour.packed(), s.title.c_str());
    bool close_hit = false;
    if (hovered || active) {
      const ImVec2 c(end.x - 10, at.y + 10);
      const ImVec2 mouse = ImGui::GetIO().MousePos;
      const bool near = std::hypot(mouse.x - c.x, mouse.y - c.y) <= 7;
      if (near) dl->AddCircleFilled(c, 6, v.hovered.weak_bg_fill.packed());
      const std::string x = ui::icon_text(ui::Icon::X);
      ImFont* small = ui::font_with_glyph(ui::proportional_font(10), ui::code_point(ui::Icon::X), 10);
      const ImVec2 gs = small != nullptr ? small->CalcTextSizeA(10, FLT_MAX, 0, x.c_str()) : ImVec2(6, 10);
      dl->AddText(small, 10, ImVec2(c.x - gs.x / 2, c.y - gs.y / 2), v.weak_text_color().packed(), x.c_str());
      close_hit = near && hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Left);
      if (close_hit) req.close = s.id;
    }
    if (!close_hit && hovered) {
      if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        req.rename_start = s.id;
      } else if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
        req.select = s.id;
      }
    }
    if (hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
      ImGui::OpenPopup("terminal_tab_menu");
    }
    if (ImGui::BeginPopup("terminal_tab_menu")) {
      menu_for = s.id;
      const std::vector<std::string> labels{ui::icon_label(ui::Icon::PencilSimple, "Rename..."),
                                            ui::icon_label(ui::Icon::X, "Close")};
      if (auto chosen = menu_items(ctx, labels, {}, 118, 220)) {
        if (*chosen == 0) req.rename_start = s.id;
        if (*chosen == 1) req.close = s.id;
      }
      ImGui::EndPopup();
    }
    ImGui::PopID();
  }
  (void)menu_for;
  ImGui::SameLine();
  if (small_icon("new_terminal", ui::code_point(ui::Icon::Plus), "New terminal")) req.new_terminal = true;
  ImGui::PopStyleVar();
  if (req.rename_commit || req.rename_cancel || req.rename_start || req.select || req.close || req.new_terminal) {
    apply_tab_requests(panel, req);
    ctx.request_repaint("terminal tabs");
  }
}

void draw_terminal_toolbar_row(ui::Context& ctx, TerminalPanel& panel) {
  const ui::Visuals& v = ctx.visuals();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  TerminalSession* s = panel.active();
  const bool live = s != nullptr && s->live;
  if (small_icon("clear", ui::code_point(ui::Icon::Eraser), "Clear screen and scrollback", live)) {
    clear_screen_and_scrollback(*s);
    panel.console.terminal_focus = true;
  }
  ImGui::SameLine();
  const bool selected = live && selection_text(*s).has_value();
  if (small_icon("copy", ui::code_point(ui::Icon::Copy),
                 selected ? "Copy selection" : "Copy visible screen (no selection)", live)) {
    copy_selection_or_screen(*s, ctx);
    panel.console.terminal_focus = true;
  }
  ImGui::SameLine();
  if (small_icon("paste", ui::code_point(ui::Icon::ClipboardText), "Paste from clipboard", live)) {
    paste_from_clipboard(*s);
    panel.console.terminal_focus = true;
  }
  ImGui::SameLine();
  ImGui::TextColored(v.weak_text_color().to_float(), "|");
  ImGui::SameLine();
  if (small_icon("smaller", ui::code_point(ui::Icon::MagnifyingGlassMinus), "Decrease font size") && panel.active_id)
    change_font_size(panel, -1);
  ImGui::SameLine();
  ImGui::TextColored(v.weak_text_color().to_float(), "%.0f", std::round(panel.font_size));
  ImGui::SameLine();
  if (small_icon("larger", ui::code_point(ui::Icon::MagnifyingGlassPlus), "Increase font size") && panel.active_id)
    change_font_size(panel, 1);
  ImGui::PopStyleVar();
  // The shell controls, right-aligned: the default-shell menu, then the
  // active tab's shell.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
  const float icon_w =
      ImGui::CalcTextSize(ui::icon_text(ui::Icon::GearSix).c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
  const float controls = icon_w + 6 + 108;
  // The toolbar's group starts 6 points into the body and keeps 6 at its end.
  const float right = ImGui::GetWindowContentRegionMax().x - 12;
  ImGui::SameLine(std::max(right - controls, ImGui::GetCursorPosX() + 8));
  if (small_icon("default_shell", ui::code_point(ui::Icon::GearSix), "Default shell for new terminal tabs")) {
    ImGui::OpenPopup("terminal_default_shell_menu");
  }
  if (ImGui::BeginPopup("terminal_default_shell_menu")) {
    keep_popup_on_top();
    ImGui::Dummy(ImVec2(168, 0));
    ImGui::TextColored(v.active.fg_stroke.color.to_float(), "Default for new tabs");
    ImGui::Dummy(ImVec2(0, 4));
    for (ShellProfile p : panel.available_profiles) {
      const std::string name(terminal::shell_label(p));
      if (ImGui::Selectable(name.c_str(), p == panel.default_profile)) choose_default_shell(panel, p);
      if (ImGui::IsItemHovered()) ui::tooltip("New terminal tabs open in " + name);
    }
    ImGui::EndPopup();
  }
  ImGui::SameLine();
  const ShellProfile current = s != nullptr ? s->profile : panel.default_profile;
  ImGui::SetNextItemWidth(108);
  if (ImGui::BeginCombo("##terminal_active_shell", std::string(terminal::shell_label(current)).c_str())) {
    keep_popup_on_top();
    for (ShellProfile p : panel.available_profiles) {
      if (ImGui::Selectable(std::string(terminal::shell_label(p)).c_str(), p == current) && p != current) {
        choose_active_shell(panel, p);
      }
    }
    ImGui::EndCombo();
  }
  ImGui::PopStyleVar();
}

void draw_canvas_context_menu(ui::Context& ctx, TerminalPanel& panel, TerminalSession& session,
                              const std::optional<std::filesystem::path>& workspace) {
  const bool selected = selection_text(session).has_value();
  const std::vector<std::string> labels{ui::icon_label(ui::Icon::Copy, selected ? "Copy" : "Copy visible"),
                                        ui::icon_label(ui::Icon::ClipboardText, "Paste"),
                                        ui::icon_label(ui::Icon::TerminalWindow, "Open in system terminal"),
                                        ui::icon_label(ui::Icon::Eraser, "Clear screen"),
                                        ui::icon_label(ui::Icon::MagnifyingGlassMinus, "Font smaller"),
                                        ui::icon_label(ui::Icon::MagnifyingGlassPlus, "Font larger")};
  const std::vector<bool> separators{false, false, true, true, false, false};
  if (auto chosen = menu_items(ctx, labels, separators, 150, 240)) {
    switch (*chosen) {
      case 0:
        copy_selection_or_screen(session, ctx);
        break;
      case 1:
        paste_from_clipboard(session);
        break;
      case 2:
        if (workspace) open_system_terminal(panel, *workspace);
        break;
      case 3:
        clear_screen_and_scrollback(session);
        break;
      case 4:
        change_font_size(panel, -1);
        break;
      case 5:
        change_font_size(panel, 1);
        break;
      default:
        break;
    }
    ctx.request_repaint("terminal menu");
  }
  ImGui::TextColored(ctx.visuals().weak_text_color().to_float(), "Size %.0fpt", panel.font_size);
}

void draw_system_terminal_notice(ui::Context& ctx, TerminalPanel& panel) {
  if (!panel.system_terminal_notice) return;
  ImGui::TextColored(ui::Color32::rgb(0xFF, 0x6B, 0x6B).to_float(), "System terminal:");
  ImGui::SameLine();
  ImGui::TextUnformatted(panel.system_terminal_notice->c_str());
  ImGui::SameLine();
  if (ImGui::SmallButton("Dismiss")) {
    panel.system_terminal_notice.reset();
    ctx.request_repaint("notice dismissed");
  }
}

SurfaceSlots console_surface_slots(TerminalPanel& panel, const std::optional<std::filesystem::path>& workspace) {
  SurfaceSlots slots;
  slots.toolbar_row = [&panel](ui::Context& ctx) { draw_terminal_toolbar_row(ctx, panel); };
  slots.notice_row = [&panel](ui::Context& ctx) { draw_system_terminal_notice(ctx, panel); };
  slots.context_menu = [&panel, workspace](ui::Context& ctx, TerminalSession& session) {
    draw_canvas_context_menu(ctx, panel, session, workspace);
  };
  return slots;
}

}  // namespace vessarin::app::terminal_panel
