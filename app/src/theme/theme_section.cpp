/*
 * Draws the theme section anew each frame and acts on its clicks in the same pass. A frame first
 * takes the answer of a finished create job, then draws the theme buttons, the active line and the
 * status, and then either the naming row or the action buttons, depending on whether
 * `new_theme_name` holds a value. Switching and a successful create both end in `select_theme`.
 * With `state.post` set, the job and the drawing code meet only in `state.create`, under its
 * mutex. Requests to the rest of the window are queued on `commands`.
 */
#include "theme/theme_section.hpp"

#include <imgui.h>

#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"

namespace vessarin::theme {

namespace {

constexpr ui::Color32 kStatusUnderActive = ui::Color32::rgb(0xdc, 0x78, 0x50);
constexpr ui::Color32 kStatusCaution = ui::Color32::rgb(0xff, 0xb4, 0x54);

void vertical_space(float points) { ImGui::Dummy(ImVec2(0, points)); }

void colored_text(ui::Color32 color, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, color.to_float());
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

// Places the next item of a wrapping row: on this line when `width` still
// fits, else at the start of the next.
void wrap_row_item(bool first, float width, float row_right) {
  if (first) return;
  // `SameLine` already adds the item spacing to the cursor. With the previous item ending at 220,
  // spacing 8 and a right edge of 300, an item 80 wide would end at 308, so `NewLine` takes it
  // down.
  ImGui::SameLine();
  if (ImGui::GetCursorScreenPos().x + width > row_right) ImGui::NewLine();
}

float button_width(std::string_view label) {
  const ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
  return size.x + ImGui::GetStyle().FramePadding.x * 2;
}

ui::Rect last_item_rect() {
  return ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                  ImGui::GetItemRectMax().y};
}

bool hand_button(const std::string& label) {
  const bool clicked = ImGui::Button(label.c_str());
  if (ImGui::IsItemHovered()) ui::set_cursor(ui::Cursor::PointingHand);
  return clicked;
}

}  // namespace

bool draw_theme_buttons(ui::Context& ctx, const std::vector<ThemeSpec>& themes, std::string& current_slug,
                        std::vector<ui::Rect>* rects) {
  (void)ctx;
  bool clicked = false;
  const float row_right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  // The choice waits here so that `current_slug` stays the same while the rest of the row is
  // compared with it; without a click it is written back unchanged.
  std::string picked = current_slug;
  for (std::size_t i = 0; i < themes.size(); ++i) {
    const ThemeSpec& t = themes[i];
    const float width = button_width(t.label);
    wrap_row_item(i == 0, width, row_right);
    // The index keeps the ids apart when two themes share a label.
    ImGui::PushID(static_cast<int>(i));
    // A zero width would make the `Selectable` fill the rest of the line, so the measured width is
    // given.
    const ImVec2 size(width, ImGui::GetFrameHeight());
    if (ImGui::Selectable(t.label.c_str(), t.slug == current_slug, 0, size)) {
      picked = t.slug;
      clicked = true;
    }
    if (ImGui::IsItemHovered()) ui::set_cursor(ui::Cursor::PointingHand);
    if (rects) rects->push_back(last_item_rect());
    ImGui::PopID();
  }
  current_slug = std::move(picked);
  return clicked;
}

bool active_theme_editable(const ThemeState& state) { return !themes::is_builtin_slug(state.theme.slug); }

std::string active_theme_file_text(const ThemeState& state) {
  const auto path = themes::theme_file_path(state.registry, state.theme.slug);
  if (!path) return "(no themes directory)";
  const std::string name = path->filename().string();
  return text::is_valid_utf8(name) ? name : path->string();
}

// The bracketed part is for the user to replace before sending. The space after the hex escape is
// needed: without it the "ed" of "edit" would be read as more hex digits.
std::string restyle_prompt(std::string_view label) {
  return "Restyle my \"" + std::string(label) +
         "\" theme using the theme-designer skill \xE2\x80\x94 edit its theme file and I'll see each change live. "
         "Here's the look I want: [describe the colors and mood, e.g. \"warm dark theme, soft amber accent, easy on "
         "the eyes\", then send]";
}

std::string created_theme_status(std::string_view name) {
  return "Created \xE2\x80\x9C" + std::string(name) + "\xE2\x80\x9D. Use \xE2\x80\x9CModify with AI\xE2\x80\x9D to restyle it.";
}

namespace {

// What a Create made, applied: the list read again, the new theme selected,
// the status its outcome.
void apply_created_theme(ThemeState& state, const settings::GeneralSettings& settings,
                         const app::SettingsStore& store, const ui::Context& ctx, const Result<themes::CreatedTheme>& created,
                         const std::vector<std::string>& errors) {
  if (!created) {
    state.status = "Couldn't create theme: " + created.error().message;
    return;
  }
  // The registry must already hold the new theme, since `select_theme` resolves the slug against
  // it. That call also writes its own colour warning to the status, so the outcome is set after
  // it.
  select_theme(state, settings, store, ctx, created->slug);
  state.status = errors.empty() ? created_theme_status(created->label) : errors.front();
}

}  // namespace

void create_theme_from_current(ThemeState& state, const settings::GeneralSettings& settings,
                               const app::SettingsStore& store, const ui::Context& ctx) {
  if (!state.new_theme_name) return;
  const std::string name = *state.new_theme_name;
  state.new_theme_name.reset();
  if (state.post) {
    // The file is written and the folder read again by a job; the section's
    // next draw after its answer selects the theme.
    if (state.create_running) return;
    state.create_running = true;
    // The job works on copies of the list, the base theme and the name, so a switch made meanwhile
    // can't alter what it writes. It shares only the `create` block, kept alive by its own
    // `shared_ptr`; `mutable` lets it reload its registry copy and move it out.
    state.post([create = state.create, registry = state.registry, base = state.theme, name, ctx]() mutable {
      Result<themes::CreatedTheme> created = themes::create_theme_file(registry, base, name);
      std::vector<std::string> errors;
      if (created) errors = themes::load_theme_registry(registry);
      {
        // The disk work is finished by now, so the drawing code never waits for it on this mutex.
        std::lock_guard lock(create->mu);
        create->created.emplace(std::move(created));
        create->registry = std::move(registry);
        create->errors = std::move(errors);
      }
      // Comes after the answer is stored: a frame woken earlier could find nothing, and an idle
      // window might not draw again.
      ctx.request_repaint("theme created");
    });
    return;
  }
  auto created = themes::create_theme_file(state.registry, state.theme, name);
  std::vector<std::string> errors;
  if (created) errors = themes::load_theme_registry(state.registry);
  apply_created_theme(state, settings, store, ctx, created, errors);
}

void take_created_theme(ThemeState& state, const settings::GeneralSettings& settings,
                        const app::SettingsStore& store, const ui::Context& ctx) {
  if (!state.create_running) return;
  std::optional<Result<themes::CreatedTheme>> created;
  std::vector<std::string> errors;
  {
    std::lock_guard lock(state.create->mu);
    if (!state.create->created) return;
    // Emptied by the exchange so that one answer is applied once. `*created` is the `Result`,
    // whose own truth value tells whether the theme was made; after a failure the job's registry
    // copy was not reloaded, and the current list is kept.
    created = std::exchange(state.create->created, std::nullopt);
    if (*created) state.registry = std::move(state.create->registry);
    errors = std::move(state.create->errors);
  }
  state.create_running = false;
  apply_created_theme(state, settings, store, ctx, *created, errors);
}

ThemeSectionLayout draw_themes_section(ui::Context& ctx, ThemeState& state, const settings::GeneralSettings& settings,
                                       const app::SettingsStore& store, app::CommandList& commands) {
  ThemeSectionLayout layout;
  auto note = [&](std::string name) { layout.items.emplace_back(std::move(name), last_item_rect()); };
  // Done before drawing so that the buttons, the active line and the status of this frame agree.
  take_created_theme(state, settings, store, ctx);
  ImGui::PushID("themes-section");
  // Both pushes are undone at the end of the function, so nothing in between may return early.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8));

  // 1. The theme buttons; a click switches once the row is drawn.
  std::string picked = state.theme.slug;
  std::vector<ui::Rect> buttons;
  const bool clicked = draw_theme_buttons(ctx, state.registry.themes, picked, &buttons);
  for (std::size_t i = 0; i < buttons.size(); ++i) layout.items.emplace_back("theme:" + state.registry.themes[i].slug, buttons[i]);
  bool acted = clicked;
  // Runs before the active line is drawn, which thus shows the new theme in the same frame.
  // Clicking the theme that is already active applies and stores it again.
  if (clicked) select_theme(state, settings, store, ctx, picked);
  vertical_space(4);

  // 3. The active line with the file behind it.
  const std::string file_text = active_theme_file_text(state);
  ImGui::TextUnformatted(("Active: " + state.theme.label + " \xC2\xB7 " + file_text).c_str());
  if (ImGui::IsItemHovered()) {
    const auto path = themes::theme_file_path(state.registry, state.theme.slug);
    const std::string where = path ? path->string() : "(no themes directory)";
    ImGui::SetTooltip("%s", (where + "\nSaved as `" + state.theme.slug + "`").c_str());
  }
  if (state.status) colored_text(kStatusUnderActive, *state.status);
  vertical_space(2);

  if (state.new_theme_name) {
    ImGui::TextUnformatted("Name your new theme:");
    std::string name = *state.new_theme_name;
    ui::TextFieldOptions options;
    options.hint = "e.g. Sunset, Midnight, Solarized";
    options.width = 200;
    const ui::TextFieldResponse field = ui::text_field(ctx, "new-theme-name", name, options);
    layout.items.emplace_back("name_field", field.rect);
    bool create = field.submitted;
    bool cancel = false;
    // On a submit the Create button is skipped, as its result would overwrite `create` with false.
    if (!field.submitted) {
      ImGui::SameLine();
      create = hand_button("Create");
      note("create");
    }
    ImGui::SameLine();
    cancel = hand_button("Cancel");
    note("cancel");
    // Cancel wins over a submit in the same frame: the emptied name makes the create test below
    // fail.
    if (cancel) {
      state.new_theme_name.reset();
    } else {
      state.new_theme_name = name;
    }
    if (create && state.new_theme_name) create_theme_from_current(state, settings, store, ctx);
    acted = acted || cancel || create;
  } else {
    const bool editable = active_theme_editable(state);
    ImGui::TextWrapped("%s", std::string(editable ? kEditableNote : kReadOnlyNote).c_str());
    const float row_right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    if (hand_button(std::string(kNewThemeLabel))) {
      state.new_theme_name = "My theme";
      acted = true;
    }
    note("new_theme");
    if (editable) {
      wrap_row_item(false, button_width(kModifyWithAiLabel), row_right);
      const bool modify = hand_button(std::string(kModifyWithAiLabel));
      note("modify_with_ai");
      acted = acted || modify;
      if (modify) {
        commands.push(app::cmd::PutPromptInComposer{restyle_prompt(state.theme.label)});
        commands.push(app::cmd::ShowAgentPanel{});
        commands.push(app::cmd::CloseSettingsWindow{});
      }
      if (const auto path = themes::theme_file_path(state.registry, state.theme.slug)) {
        wrap_row_item(false, button_width(kOpenInEditorLabel), row_right);
        const bool open = hand_button(std::string(kOpenInEditorLabel));
        note("open_in_editor");
        acted = acted || open;
        if (open) {
          commands.push(app::cmd::OpenFile{*path, std::nullopt, std::nullopt});
          commands.push(app::cmd::CloseSettingsWindow{});
        }
      }
    }
  }

  // 8. The status again at the bottom.
  if (state.status) {
    // The colour hangs on the wording: "Couldn't create theme: ..." from `apply_created_theme`
    // matches and gets the caution colour, while a plain "Created ..." is drawn weak. Rewording
    // such a message can change its colour.
    const bool caution = state.status->find("isn't a valid") != std::string::npos ||
                         state.status->find("Couldn't") != std::string::npos;
    colored_text(caution ? kStatusCaution : ctx.visuals().weak_text_color(), *state.status);
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
  // What a click changed is drawn by the next frame, which an idle window
  // would otherwise only run on the next input.
  if (acted) ctx.request_repaint("theme section");
  return layout;
}

}  // namespace vessarin::theme
