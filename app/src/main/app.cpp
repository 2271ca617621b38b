#include "main/app.hpp"

#include <imgui.h>

#include <stdexcept>
#include <system_error>

#include "agent/roster/roster.hpp"
#include "main/brand.hpp"
#include "main/describe_app.hpp"
#include "main/folder_watchers.hpp"
#include "settings/user_files.hpp"
#include "theme/theme_visuals.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::app {

namespace {

constexpr float kTitleBarHeight = 32.0f;

bool is_folder(const std::string& p) {
  std::error_code ec;
  return !p.empty() && stdfs::is_directory(p, ec);
}

}  // namespace

std::optional<stdfs::path> workspace_from_args(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--workspace" && is_folder(args[i + 1])) return stdfs::path(args[i + 1]);
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Values of flags are not positional folders.
    if (args[i] == "--workspace" || args[i] == "--session") {
      ++i;
      continue;
    }
    if (is_folder(args[i])) return stdfs::path(args[i]);
  }
  return std::nullopt;
}

std::unique_ptr<App> App::create(ui::Context ctx, const LaunchArgs& launch) {
  std::unique_ptr<App> app(new App());
  app->ctx_ = ctx;
  app->title_mark_.emplace(BrandTextureSlot::for_window(kTitleMarkTextureName, app_icon_png, ctx));
  // A request posted by a tool worker repaints the window at once: the frame
  // loop idles until input arrives or a repaint is requested. The channel may
  // outlive this App (tool workers hold it), so it wakes the loop only while
  // the App is alive.
  app->app_requests_ = std::make_shared<app_control::AppRequestChannel>(
      [ctx, alive = std::weak_ptr<const void>(app->alive_)] {
        if (alive.lock()) ctx.request_repaint();
      });
  engine::EngineOptions options;
  options.app_requests = app->app_requests_;
  options.app_description = make_app_description_provider();
  auto engine = engine::Engine::create(std::move(options));
  if (!engine) throw std::runtime_error("the engine could not start: " + engine.error().message);
  app->engine_ = std::move(*engine);
  // The settings come first: everything after reads them. A damaged file has
  // been moved aside by now; the operator hears where it was kept.
  app->settings_file_ =
      std::make_unique<settings::SettingsFile>(settings::SettingsFile::for_user(&app->engine_->secrets()));
  settings::SettingsLoad loaded = settings::Settings::load(*app->settings_file_);
  app->settings_ = std::move(loaded.settings);
  if (!loaded.warning.empty()) app->engine_->notices().notify(loaded.warning);
  const settings::UserFolders folders = settings::UserFolders::for_user();
  app->model_choices_ = settings::load_model_choices(folders, app->engine_->notices());
  // Themes: seed and load the themes folder and resolve the settings' theme
  // (applied on the first logic pass, on the UI thread); then the watchers
  // of the themes folder and of the global extensions folder, so edits made
  // outside the program restyle and reload the running window.
  theme::start_themes(app->themes_, app->settings_, settings::themes_dir(folders));
  const bool idle_trace = env::text("VESSARIN_IDLE_TRACE").has_value();
  if (app->themes_.registry.dir) {
    app->themes_.watcher = start_folder_watcher(*app->themes_.registry.dir, app->themes_.changed, ctx, idle_trace);
  }
  if (auto extensions = settings::global_extensions_dir(folders)) {
    std::error_code ec;
    stdfs::create_directories(*extensions, ec);
    app->extensions_watcher_ = start_folder_watcher(*extensions, app->extensions_changed_, ctx, idle_trace);
  }
  app->workspace_ = workspace_from_args(launch.args);
  // A project opened by name gets its agent roster (the default team) when it
  // has none, and retired default texts upgraded.
  if (app->workspace_) {
    if (auto seeded = agent::roster::seed_default_agents(*app->workspace_, app->engine_->roster()); !seeded) {
      app->engine_->notices().notify("The agent roster could not be set up: " + seeded.error().message);
    }
  }
  if (!app->workspace_) {
    std::error_code ec;
    auto cwd = stdfs::current_path(ec);
    if (!ec) app->workspace_ = cwd;
  }
  if (auto shot = env::non_empty("VESSARIN_SHOT")) {
    app->shot_path_ = stdfs::path(*shot);
    app->shot_.emplace(*app->shot_path_);
  }
  return app;
}

std::array<std::uint8_t, 4> App::background() const {
  const ui::Color32 c = theme::theme_color(themes_.theme.background);
  return {c.r, c.g, c.b, 255};
}

void App::logic(ui::Context& ctx) {
  if (!theme_applied_) {
    theme::apply_theme(themes_.theme, ctx);
    theme_applied_ = true;
  }
  (void)theme::reload_themes_if_changed(themes_, settings_, ctx, engine_->notices());
  // Taken every pass; the extension manifests are rescanned here once the
  // window loads extensions.
  (void)extensions_changed_->exchange(false);
  for (const app_control::PostedAppRequest& posted : app_requests_->take_all()) handle_app_request(posted.request);
  settings_file_->save_if_pending(settings_);
}

void App::handle_app_request(const app_control::AppRequest& request) {
  if (closing_) return;  // the window is closing for a restart: nothing else is started
  if (std::holds_alternative<app_control::QuitForRestartRequest>(request)) {
    // The restarter is waiting for this process to end.
    closing_ = true;
    save_workspace_ui_states();
    ctx_.send_viewport_command(ui::ViewportCommand::close_window());
    return;
  }
  if (const auto* set = std::get_if<app_control::SetSettingRequest>(&request); set && set->key == "theme") {
    theme::select_theme(themes_, settings_, *settings_file_, ctx_, text::trim(set->value));
  }
  last_app_request_ = request;
  ctx_.request_repaint();
}

void App::ui(ui::Context& ctx) {
  if (shot_) shot_->frame(ctx);

  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                                     ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::Begin("##main-frame", nullptr, flags);
  ImGui::PopStyleVar(3);

  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 top_left = vp->Pos;
  dl->AddRectFilled(top_left, ImVec2(top_left.x + vp->Size.x, top_left.y + kTitleBarHeight),
                    theme::theme_color(themes_.theme.extreme_bg).packed());
  ctx.set_window_drag_area({top_left.x, top_left.y, top_left.x + vp->Size.x, top_left.y + kTitleBarHeight});

  ImGui::SetCursorScreenPos(ImVec2(top_left.x, top_left.y + 4.0f));
  draw_title_bar(title_mark_->get(), [this] {
    if (!workspace_) return;
    ImGui::Dummy(ImVec2(16.0f, 24.0f));
    ImGui::SameLine();
    ImFont* font = ui::proportional_font(14.0f);
    const std::string text = workspace_->filename().empty() ? workspace_->string() : workspace_->filename().string();
    const ImVec2 size = font->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, text.c_str());
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size.x, 24.0f));
    ImGui::GetWindowDrawList()->AddText(font, 14.0f, ImVec2(p.x, p.y + 12.0f - size.y * 0.5f),
                                        ImGui::GetColorU32(ImGuiCol_TextDisabled), text.c_str());
  });
  draw_theme_effects(ui::Rect{top_left.x, top_left.y + kTitleBarHeight, top_left.x + vp->Size.x,
                                   top_left.y + vp->Size.y});
  ImGui::End();
}

void App::draw_theme_effects(const ui::Rect& centre) {
  const ui::Painter painter = ui::Painter::window();
  // The theme's status stays in view while it is set (a bad colour, a theme
  // file that does not load).
  if (themes_.status) {
    ImFont* font = ui::proportional_font(14.0f);
    painter.list()->AddText(font, 14.0f, ImVec2(centre.x0 + 12.0f, centre.y0 + 8.0f),
                            ui::Color32::rgb(0xff, 0xb4, 0x54).packed(), themes_.status->c_str());
  }
  if (themes_.theme.bevels) theme::paint_bevel(painter, centre);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const bool button_held = ImGui::IsMouseDown(ImGuiMouseButton_Left);
  if (themes_.theme.scanlines && settings_.scanlines && !settings_.reduced_effects && !button_held) {
    theme::paint_scanlines(painter, ui::Rect{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y});
  }
}

void App::save_workspace_ui_states() {
  // No project state is kept in the window yet; the editor's saved layout
  // joins here, active project first.
}

void App::release_gl(ui::GlContext& gl) {
  // No project owns GPU objects yet; the brain view releases its own here.
}

}  // namespace vessarin::app
