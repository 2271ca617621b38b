// The clone dialog's modal and form: heading, the operator's repositories
// (while they load, a spinner), the URL, the destination with "Browse…", the
// note, the error line and the buttons. Only "Cancel" or a finished clone
// closes it: neither Escape nor a click on the backdrop does, so a typed URL
// is never lost by a stray key.
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <utility>

#include "clone_dialog/clone_dialog.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "widgets/card_text.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::app::clone_dialog {

namespace {

constexpr float kCloneHeadingSize = 18;
constexpr float kCloneModalMargin = 12;
constexpr float kBrowseRoom = 92;

ui::Rect last_item() {
  const ImVec2 a = ImGui::GetItemRectMin();
  const ImVec2 b = ImGui::GetItemRectMax();
  return ui::Rect{a.x, a.y, b.x, b.y};
}

void clone_gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

void weak_line(const ui::Visuals& v, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().packed());
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

// The picker: a choice puts its HTTPS address in the URL field.
void draw_repo_picker(ui::Context& ctx, CloneDialogState& state, CloneDialogLayout& layout, float width) {
  const std::string preview = state.selection && *state.selection < state.repos.size()
                                  ? state.repos[*state.selection].name_with_owner
                                  : std::string("Select a repository\u2026");
  ImGui::SetNextItemWidth(width);
  if (state.open_picker) {
    // The combo's own list, opened as a click on it would.
    state.open_picker = false;
    ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, ImGui::GetID("##clone_repo_picker")));
    ctx.request_repaint("repository list opened");
  }
  const bool open = ImGui::BeginCombo("##clone_repo_picker", preview.c_str());
  layout.picker = last_item();
  // The list opens on the click's release and sizes itself in its first
  // frame, which it draws hidden: one more frame shows it.
  if (ImGui::IsItemDeactivated()) ctx.request_repaint("repository list opened");
  if (open) {
    // The modal is brought to the front every frame; the list drawn inside
    // it must stay above it, or after its first frame it hides behind.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    for (std::size_t i = 0; i < state.repos.size(); ++i) {
      const GhRepo& repo = state.repos[i];
      const std::string label =
          (repo.is_private ? ui::icon_label(ui::Icon::LockSimple, repo.name_with_owner) : repo.name_with_owner) +
          "##repo" + std::to_string(i);
      if (ImGui::Selectable(label.c_str(), state.selection == i)) {
        state.selection = i;
        state.url = repo.url;
        state.url_replaced = true;
        state.error.reset();
      }
      if (repo.description && !repo.description->empty()) ui::hover_text(*repo.description);
    }
    ImGui::EndCombo();
  }
}

}  // namespace

CloneRequests draw_clone_dialog(ui::Context& ctx, CloneDialogState& state, CloneDialogLayout& layout) {
  CloneRequests requests;
  const ui::Visuals& v = ctx.visuals();
  const float width = kCloneDialogWidth;
  ImGui::Dummy(ImVec2(width, 0));

  // 1-2. Heading and what the dialog does.
  const std::string icon = ui::icon_text(ui::Icon::GitBranch);
  ImGui::PushFont(ui::font_with_glyph(ui::proportional_font(kCloneHeadingSize), ui::code_point(ui::Icon::GitBranch),
                                      kCloneHeadingSize));
  ImGui::TextUnformatted(icon.c_str());
  ImGui::PopFont();
  ImGui::SameLine();
  ImGui::PushFont(ui::proportional_font(kCloneHeadingSize));
  ImGui::TextUnformatted("Clone a repository");
  ImGui::PopFont();
  clone_gap(2);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  weak_line(v, "Pull a git repository onto this machine and open it as your project.");
  clone_gap(8);

  ImGui::BeginDisabled(state.cloning);
  // 3. The operator's repositories.
  if (state.loading) {
    widgets::add_small_spinner(ctx, v.weak_text_color());
    ImGui::SameLine();
    weak_line(v, "Loading your GitHub repositories\u2026");
    clone_gap(6);
  } else if (!state.repos.empty()) {
    ImGui::TextUnformatted("From your GitHub account");
    draw_repo_picker(ctx, state, layout, width);
    clone_gap(4);
    weak_line(v, "or paste a URL");
    clone_gap(4);
  }

  // 4. The URL; editing it leaves the picked entry.
  ImGui::TextUnformatted("Repository URL");
  ui::TextFieldOptions url_options;
  url_options.hint = "https://github.com/owner/repo.git";
  url_options.width = width;
  url_options.submit_on_enter = false;
  url_options.text_replaced = std::exchange(state.url_replaced, false);
  const std::string url_before = state.url;
  const ui::TextFieldResponse url = ui::text_field(ctx, "clone_url", state.url, url_options);
  layout.url_field = url.rect;
  if (url.changed && state.url != url_before) state.selection.reset();
  clone_gap(6);

  // 5. The destination and "Browse…".
  ImGui::TextUnformatted("Destination folder");
  ui::TextFieldOptions destination_options;
  destination_options.hint = "~/dev/repo";
  destination_options.width = width - kBrowseRoom;
  destination_options.submit_on_enter = false;
  destination_options.text_replaced = std::exchange(state.destination_replaced, false);
  layout.destination_field = ui::text_field(ctx, "clone_destination", state.destination, destination_options).rect;
  ImGui::SameLine();
  requests.browse = ImGui::Button("Browse\u2026");
  layout.browse = last_item();
  ImGui::EndDisabled();
  clone_gap(4);

  // 6-7. The note and the error line.
  weak_line(v, "A new folder is created here \u2014 it must not already exist.");
  if (state.error) {
    clone_gap(4);
    ImGui::PushStyleColor(ImGuiCol_Text, v.error.packed());
    ImGui::TextWrapped("%s", ui::icon_label(ui::Icon::Warning, *state.error).c_str());
    ImGui::PopStyleColor();
  }
  ImGui::PopTextWrapPos();
  clone_gap(10);

  // 8. The buttons; while a clone runs, "Cloning…" and still "Cancel": the
  // modal holds the window, and a remote that never answers must not.
  if (state.cloning) {
    widgets::add_small_spinner(ctx, v.text_color());
    ImGui::SameLine();
    ImGui::TextUnformatted("Cloning\u2026");
    layout.clone = last_item();
  } else {
    requests.clone = ImGui::Button(ui::icon_label(ui::Icon::GitBranch, "Clone & open").c_str());
    layout.clone = last_item();
  }
  ImGui::SameLine();
  requests.cancel = ImGui::Button("Cancel");
  layout.cancel = last_item();
  return requests;
}

CloneRequests CloneDialog::draw(ui::Context& ctx) {
  CloneRequests requests;
  if (!state_) return requests;
  const ui::ModalResponse modal =
      ui::Modal("clone_dialog").size(kCloneDialogWidth + 2 * kCloneModalMargin, 0).show(ctx, [&] {
        requests = draw_clone_dialog(ctx, *state_, layout_);
      });
  layout_.shown = true;
  layout_.dialog = modal.rect;
  // Escape and the backdrop are ignored on purpose (see the top of the file).
  return requests;
}

}  // namespace vessarin::app::clone_dialog
