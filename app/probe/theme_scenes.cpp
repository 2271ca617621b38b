// The theme section as a scene, until the settings window hosts it:
// "theme_section": draw_themes_section over the themes folder of the fixture
//   ("dir"; absent: no themes folder) with the settings in "config" (a
//   folder; absent: none are written) and the starting theme "theme"
//   (default "hacker"). A "theme" line whenever the active theme, the status,
//   the name row or whether a field takes typing changes, an "items" line
//   with the controls' rectangles whenever they move, and a "host" line per
//   command the section pushed for the window ("composer" with its text,
//   "show_agent_panel", "open_in_editor" with its path, "close_settings").
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "agent_panel/agent_panel.hpp"
#include "scene.hpp"
#include "settings/settings.hpp"
#include "theme/theme_section.hpp"
#include "theme/theme_visuals.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::probe {

namespace {

// One "host" line for a command the section pushed.
nlohmann::json host_line(const app::AppCommand& command) {
  nlohmann::json line = {{"type", "host"}, {"command", std::string(app::command_name(command))}};
  if (const auto* put = std::get_if<app::cmd::PutPromptInComposer>(&command)) {
    line["call"] = "composer";
    line["text"] = put->prompt;
  } else if (std::holds_alternative<app::cmd::ShowAgentPanel>(command)) {
    line["call"] = "show_agent_panel";
  } else if (const auto* open = std::get_if<app::cmd::OpenFile>(&command)) {
    line["call"] = "open_in_editor";
    line["path"] = open->path.string();
  } else if (std::holds_alternative<app::cmd::CloseSettingsWindow>(command)) {
    line["call"] = "close_settings";
  }
  return line;
}

class ThemeSectionScene : public Scene {
 public:
  explicit ThemeSectionScene(const SceneArgs& args)
      : file_(args.fixture.contains("config") ? std::optional<std::filesystem::path>(args.fixture["config"].get<std::string>())
                                              : std::nullopt,
              nullptr) {
    settings_.theme = args.fixture.value("theme", std::string("hacker"));
    std::optional<std::filesystem::path> dir;
    if (args.fixture.contains("dir")) dir = args.fixture["dir"].get<std::string>();
    theme::start_themes(state_, settings_, dir);
    // As in the window: a created theme is written and read back by a job,
    // and the settings are saved by their writer job.
    state_.post = [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); };
    file_.write_in_jobs(state_.post);
  }

  void frame(ui::Context& ctx, Output& out) override {
    if (!applied_) {
      theme::apply_theme(state_.theme, ctx);
      applied_ = true;
    }
    ImGui::PushItemWidth(-1);
    ImGui::BeginChild("theme-section", ImVec2(560, 0));
    const app::SettingsStore store = [this](settings::SectionValue section) {
      settings::store_section(settings_, section);
      file_.request_save();
    };
    const theme::ThemeSectionLayout layout = theme::draw_themes_section(ctx, state_, settings_, store, commands_);
    file_.save_if_pending(settings_);  // the window's save point, at its frame's end
    for (const app::AppCommand& c : commands_.take_all()) out.line(host_line(c));
    ImGui::EndChild();
    ImGui::PopItemWidth();
    nlohmann::json now = {{"type", "theme"},
                          {"slug", state_.theme.slug},
                          {"label", state_.theme.label},
                          {"setting", settings_.theme},
                          {"status", state_.status ? nlohmann::json(*state_.status) : nlohmann::json(nullptr)},
                          {"name_row", state_.new_theme_name ? nlohmann::json(*state_.new_theme_name) : nlohmann::json(nullptr)},
                          {"themes", state_.registry.themes.size()},
                          {"typing", ImGui::GetIO().WantTextInput}};
    if (now != last_) {
      out.line(now);
      last_ = now;
    }
    nlohmann::json items = nlohmann::json::object();
    for (const auto& [name, r] : layout.items) items[name] = {r.x0, r.y0, r.x1, r.y1};
    if (items != last_items_) {
      out.line({{"type", "items"}, {"items", items}});
      last_items_ = items;
    }
  }

  ui::Rgba clear_color() const override {
    const ui::Color32 c = theme::theme_color(state_.theme.background);
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1};
  }

 private:
  settings::SettingsFile file_;
  settings::Settings settings_;
  theme::ThemeState state_;
  app::CommandList commands_;
  bool applied_ = false;
  nlohmann::json last_;
  nlohmann::json last_items_;
};

}  // namespace

void add_theme_scenes(SceneRegistry& registry) {
  registry.add("theme_section", [](const SceneArgs& a) { return std::make_unique<ThemeSectionScene>(a); });
}

}  // namespace vessarin::probe
