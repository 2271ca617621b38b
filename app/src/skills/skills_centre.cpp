// The add-capability dialog (a skill written here or fetched from a source,
// an MCP server, a secret) and the skills centre, which shows the capability
// the list selected. A secret's value is typed into a password field and
// never drawn anywhere.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>

#include "skills/skills_draw.hpp"
#include "tool_cards/browser_guide.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app::skills_tab {

namespace {

constexpr ui::Color32 kDialogErrorRed = ui::Color32::rgb(0xff, 0x6b, 0x6b);
constexpr float kDialogWidth = 460;

// The text is edited in place in the form, so the field's response is not needed. Enter is kept
// from submitting: an add starts only from the button, which checks add_ready first.
void dialog_field(ui::Context& ctx, const char* id, std::string& text, const char* hint, bool multiline = false) {
  ui::TextFieldOptions options;
  options.hint = hint;
  options.multiline = multiline;
  options.submit_on_enter = false;
  (void)ui::text_field(ctx, id, text, options);
}

// The text goes through "%s" so that a percent sign in it is not read as a format. It is not
// escaped here; callers do that for text that came from outside.
void weak_line(ui::Context& ctx, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().to_float());
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

// The secret's value: masked, edited in place in the form's string (no copy
// of a fixed size that could cut a long value).
void secret_value_field(std::string& value) {
  ImGui::SetNextItemWidth(-1);
  (void)ImGui::InputTextWithHint("##secret_value", "Value", &value, ImGuiInputTextFlags_Password);
}

// Decides whether the action button is enabled. It checks only that the needed fields are filled;
// whether a name is valid is judged later by the services, whose message comes back into the
// dialog.
bool add_ready(const AddCapabilityForm& f) {
  switch (f.kind) {
    case AddKind::Skill:
      // A skill from a source needs a preview first: with only the address typed, Install stays
      // disabled. A skill written here needs just its slug.
      return f.skill_from_source ? f.preview.has_value() : !text::is_blank(f.slug);
    case AddKind::McpServer:
      return !text::is_blank(f.server_name) && !text::is_blank(f.server_http ? f.url : f.command);
    case AddKind::Secret:
      // The value is tested for empty and not for blank, since a secret made of spaces is still a
      // value.
      return !text::is_blank(f.secret_name) && !f.secret_value.empty();
  }
  return false;
}

void draw_dialog_body(ui::Context& ctx, SkillsTab& tab, const std::optional<std::filesystem::path>& workspace) {
  AddCapabilityForm& f = tab.form;
  // An item with no height that holds the dialog at its width whichever fields are shown below.
  ImGui::Dummy(ImVec2(kDialogWidth, 0));
  ImGui::TextUnformatted("Add capability");
  ImGui::Separator();
  // Freezes the form while a job runs, so the source can't change under a preview in progress. The
  // message and the Close button lie outside this block and stay usable.
  ImGui::BeginDisabled(tab.busy());
  if (ImGui::RadioButton("Skill", f.kind == AddKind::Skill)) f.kind = AddKind::Skill;
  ImGui::SameLine();
  if (ImGui::RadioButton("MCP server", f.kind == AddKind::McpServer)) f.kind = AddKind::McpServer;
  ImGui::SameLine();
  if (ImGui::RadioButton("Secret", f.kind == AddKind::Secret)) f.kind = AddKind::Secret;
  switch (f.kind) {
    case AddKind::Skill:
      if (ImGui::Checkbox("From a git repository or https address", &f.skill_from_source)) f.preview.reset();
      if (f.skill_from_source) {
        const std::string before = f.source;
        dialog_field(ctx, "skill_source", f.source, "owner/repo, git URL or https://…/SKILL.md");
        // A preview is valid only for the exact source it was made from. Changing owner/repo to
        // owner/repo2 drops it, which makes add_ready false and disables Install until the new
        // source is previewed.
        if (f.source != before) f.preview.reset();
        if (ImGui::Button("Preview") && !text::is_blank(f.source)) tab.start_preview();
        if (f.preview) {
          weak_line(ctx, escape_controls(f.preview->name) + " (" + escape_controls(f.preview->kind) + ")");
          weak_line(ctx, escape_controls(f.preview->description));
          weak_line(ctx, escape_controls(f.preview->body_excerpt));
        }
      } else {
        dialog_field(ctx, "skill_slug", f.slug, "slug (folder name)");
        dialog_field(ctx, "skill_title", f.title, "Title");
        dialog_field(ctx, "skill_description", f.description, "Description");
        dialog_field(ctx, "skill_body", f.body, "Instructions", true);
      }
      break;
    case AddKind::McpServer:
      dialog_field(ctx, "server_name", f.server_name, "Name (letters, digits, _ or -)");
      // Only chooses which fields are shown and checked. The url and the command are separate
      // strings in the form, so switching back and forth loses neither.
      ImGui::Checkbox("HTTP server", &f.server_http);
      if (f.server_http) {
        dialog_field(ctx, "server_url", f.url, "https://…/mcp");
      } else {
        dialog_field(ctx, "server_command", f.command, "Command");
        dialog_field(ctx, "server_args", f.arguments, "Arguments");
      }
      break;
    case AddKind::Secret:
      dialog_field(ctx, "secret_name", f.secret_name, "Name (letters, digits, _ or -)");
      secret_value_field(f.secret_value);
      weak_line(ctx, "Kept in the system keyring; servers read it as ${secret:NAME}.");
      break;
  }
  ImGui::EndDisabled();
  if (tab.add_dialog_text) {
    const std::string text = escape_controls(*tab.add_dialog_text);
    if (tab.add_dialog_failed) {
      ImGui::PushStyleColor(ImGuiCol_Text, kDialogErrorRed.to_float());
      ImGui::TextWrapped("%s", text.c_str());
      ImGui::PopStyleColor();
    } else {
      weak_line(ctx, text);
    }
  }
  ImGui::Separator();
  const char* action = f.kind == AddKind::Skill && f.skill_from_source ? "Install" : "Add";
  // start_add needs a folder, so the button is off without one, and the click below tests the
  // workspace again before dereferencing it.
  ImGui::BeginDisabled(tab.busy() || !workspace || !add_ready(f));
  if (ImGui::Button(tab.busy() ? "Working\u2026" : action) && workspace) tab.start_add(*workspace);
  ImGui::EndDisabled();
  ImGui::SameLine();
  // Only clears the flag. draw_add_capability_dialog sees it after the modal returns, in the same
  // frame, and wipes the secret there.
  if (ImGui::Button("Close")) tab.add_dialog_open = false;
}

// Escapes the value itself, so callers pass raw text. The fixed offset lines the values up in one
// column whatever the length of the key.
void centre_row(const char* key, const std::string& value) {
  ImGui::TextDisabled("%s", key);
  ImGui::SameLine(120);
  ImGui::TextWrapped("%s", escape_controls(value).c_str());
}

void draw_skill_detail(const SkillsTab& tab, const std::string& slug) {
  const auto& skills = tab.loaded().skills;
  const auto it =
      std::find_if(skills.begin(), skills.end(), [&](const brain::InstalledSkill& s) { return s.slug == slug; });
  // The selection is only a name and can outlast the skill, for instance after its folder is
  // deleted. Nothing is drawn then.
  if (it == skills.end()) return;
  ImGui::TextUnformatted(escape_controls(it->name).c_str());
  ImGui::Separator();
  centre_row("Description", it->description);
  centre_row("File", it->path.string());
  centre_row("Kept in", it->team ? "the team's skills" : "this project's skills");
  const brain::SkillStat* stat = tab.stat_of(slug);
  // A skill without a recorded stat is shown as level 1 with 0 uses.
  centre_row("Level", stat ? std::to_string(stat->level) : "1");
  centre_row("Uses", stat ? std::to_string(stat->usage_count) : "0");
}

void draw_server_detail(const SkillsTab& tab, const std::string& name) {
  const tools::McpServerConfig* server = tab.server(name);
  if (!server) return;
  ImGui::TextUnformatted(escape_controls(server->name).c_str());
  ImGui::Separator();
  if (server->transport == tools::McpTransport::Http) {
    centre_row("URL", server->url.value_or(""));
  } else {
    centre_row("Command", server->command.value_or(""));
    centre_row("Arguments", text::join(server->args, " "));
  }
  centre_row("Enabled", server->enabled ? "yes" : "no");
  // The section is part of the lookup because a server and a secret can share a name. The text is
  // shown only once the action has ended.
  if (const RowAction* action = tab.row_action({Section::Mcp, name}); action && action->text && !action->running) {
    centre_row("Last action", *action->text);
  }
  const auto running = tab.mcp_running.find(name);
  centre_row("Running", running != tab.mcp_running.end() && running->second ? "yes" : "no");
  // A server without a memory figure gets no row at all, so it doesn't read as using zero bytes.
  if (const auto figure = tab.mcp_figures.find(name); figure != tab.mcp_figures.end()) {
    centre_row("Memory", format_byte_size(figure->second));
  }
  ImGui::Dummy(ImVec2(0, 6));
  // These tools come from the saved entry and not from a live query, so they are listed even while
  // the server is off.
  ImGui::TextDisabled("Cached tools (%zu)", server->tools.size());
  for (const tools::CachedMcpTool& tool : server->tools) {
    ImGui::BulletText("%s", escape_controls(tool.name).c_str());
    if (!tool.description.empty()) {
      ImGui::Indent();
      ImGui::TextWrapped("%s", escape_controls(tool.description).c_str());
      ImGui::Unindent();
    }
  }
}

}  // namespace

void draw_add_capability_dialog(ui::Context& ctx, SkillsTab& tab,
                                const std::optional<std::filesystem::path>& workspace) {
  if (!tab.add_dialog_open) return;
  tab.poll();
  const ui::ModalResponse r =
      ui::Modal(std::string(kAddCapabilityDialog)).show(ctx, [&] { draw_dialog_body(ctx, tab, workspace); });
  if (r.close_requested) tab.add_dialog_open = false;
  // Tested again because both the Close button and the modal's own close request clear the flag
  // during this frame. The early return above skips this code from the next frame on, so the
  // cleanup has to happen now.
  if (!tab.add_dialog_open) {
    // The value typed stays nowhere once the dialog is gone.
    tab.form.secret_value.assign(tab.form.secret_value.size(), '\0');
    // The zeros are written first because clear only sets the length to zero and leaves the old
    // characters in the buffer.
    tab.form.secret_value.clear();
    ctx.request_repaint("dialog closed");
  }
}

void draw_skills_work_panel(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                            const SkillsTab& tab) {
  // Every way out of this function below has to pop this id, the two early returns included.
  ImGui::PushID("skills_centre");
  if (!workspace) {
    tool_cards::draw_weak_label(ctx, "Open a folder to see what agents can use here.");
    ImGui::PopID();
    return;
  }
  // While the MCP section is up, the browser guide follows whatever the
  // centre shows, so it is there before any server exists.
  const auto browser_guide = [&] {
    if (tab.active_section != Section::Mcp) return;
    ImGui::Separator();
    (void)tool_cards::draw_browser_automation_guide(ctx);
  };
  if (!tab.selected) {
    tool_cards::draw_weak_label(ctx, "Select a skill, an MCP server or a secret in the side bar.");
    // Called here as well as at the end, since this branch returns before the shared call.
    browser_guide();
    ImGui::PopID();
    return;
  }
  const CapabilityId& id = *tab.selected;
  switch (id.section) {
    case Section::Skills:
      draw_skill_detail(tab, id.name);
      break;
    case Section::Mcp:
      draw_server_detail(tab, id.name);
      break;
    case Section::Secrets:
      ImGui::TextUnformatted(escape_controls(id.name).c_str());
      ImGui::Separator();
      centre_row("Kept in", "the system keyring");
      // Shows the placeholder to write in a server's entry, built from the name alone: a secret
      // called gh reads as ${secret:gh}.
      centre_row("Used as", "${secret:" + id.name + "}");
      if (const RowAction* action = tab.row_action(id); action && action->text && !action->running) {
        centre_row("Last action", *action->text);
      }
      break;
    case Section::Envelope:
      // Envelope rows are not stored. They are rebuilt from the three settings that
      // draw_capabilities_view copies into the tab and matched by id, so a row whose setting is
      // gone draws nothing.
      for (const ListedRow& row : envelope_rows(tab.sandbox_mode_name, tab.permission_mode_label,
                                                tab.sandbox_grant_dirs)) {
        if (row.id == id) {
          ImGui::TextUnformatted(escape_controls(row.title).c_str());
          ImGui::Separator();
          centre_row("Value", row.detail);
        }
      }
      break;
  }
  browser_guide();
  ImGui::PopID();
}

}  // namespace vessarin::app::skills_tab
