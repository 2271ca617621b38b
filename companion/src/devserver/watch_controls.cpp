#include "devserver/watch_controls.hpp"

#include <cstdio>
#include <filesystem>
#include <utility>
#include <variant>

namespace vessarin::devserver {
namespace {

namespace mod = remote::mod;

Json prompt_json(const mod::PendingPrompt& p) { return Json{{"text", p.text}, {"images", p.images}}; }

Json draft_op_json(const mod::DraftOp& op) {
  if (const auto* add = std::get_if<mod::draft_op::Add>(&op)) {
    return Json{{"op", "Add"}, {"text", add->text}, {"images", add->images}};
  }
  if (const auto* edit = std::get_if<mod::draft_op::Edit>(&op)) {
    Json out{{"op", "Edit"}, {"id", edit->id}, {"text", edit->text}, {"images", edit->images}};
    if (edit->removed_positions) out["removed_positions"] = *edit->removed_positions;
    return out;
  }
  if (const auto* remove = std::get_if<mod::draft_op::Remove>(&op)) return Json{{"op", "Remove"}, {"id", remove->id}};
  if (const auto* move = std::get_if<mod::draft_op::Move>(&op)) {
    return Json{{"op", "Move"}, {"id", move->id}, {"up", move->up}};
  }
  return Json{{"op", "Run"}, {"id", std::get<mod::draft_op::Run>(op).id}};
}

// The takes of one round, each a field name and its value.
std::vector<std::pair<std::string, Json>> watch_takes(mod::PhoneRequests r) {
  std::vector<std::pair<std::string, Json>> out;
  auto one = [&out](const char* name, const auto& value) {
    if (value) out.emplace_back(name, Json(*value));
  };
  one("switch_session", r.switch_session);
  one("kill_bg_job", r.kill_bg_job);
  one("get_draft", r.get_draft);
  one("mode", r.mode);
  if (r.model) out.emplace_back("model", Json{{"key", r.model->key}, {"model", r.model->model}});
  one("project_root", r.project_root);
  one("reasoning_effort", r.reasoning_effort);
  one("reauthenticate", r.reauthenticate);
  one("focus_mission", r.focus_mission);
  one("resume_mission", r.resume_mission);
  one("campaign_merge", r.campaign_merge);
  one("start_campaign", r.start_campaign);
  one("focus_campaign", r.focus_campaign);
  one("campaign_launch_test", r.campaign_launch_test);
  one("campaign_draft_pr", r.campaign_draft_pr);
  one("abort_campaign", r.abort_campaign);
  one("commit_message", r.commit_message);
  one("file_diff", r.file_diff);
  // A secret's value is never printed, only that one came.
  if (r.mcp_secret) out.emplace_back("mcp_secret", Json{{"name", r.mcp_secret->name}});
  if (r.add_mcp_server) {
    Json server{{"name", r.add_mcp_server->name}, {"args", r.add_mcp_server->args}};
    if (r.add_mcp_server->command) server["command"] = *r.add_mcp_server->command;
    if (r.add_mcp_server->url) server["url"] = *r.add_mcp_server->url;
    Json env_names = Json::array();
    for (const auto& [name, value] : r.add_mcp_server->env) env_names.push_back(name);
    server["env_names"] = std::move(env_names);
    out.emplace_back("add_mcp_server", std::move(server));
  }
  one("queue_paused", r.queue_paused);
  auto flag = [&out](const char* name, bool value) {
    if (value) out.emplace_back(name, Json(true));
  };
  flag("sync_source_control", r.sync_source_control);
  flag("stage_all_source_control", r.stage_all_source_control);
  flag("progress_requested", r.progress_requested);
  flag("mcp_hub_requested", r.mcp_hub_requested);
  flag("resync", r.resync);
  auto prompts = [&out](const char* name, const std::vector<mod::PendingPrompt>& list) {
    if (list.empty()) return;
    Json items = Json::array();
    for (const auto& p : list) items.push_back(prompt_json(p));
    out.emplace_back(name, std::move(items));
  };
  prompts("prompts", r.prompts);
  prompts("queued_prompts", r.queued_prompts);
  if (!r.dequeued.empty()) out.emplace_back("dequeued", Json(r.dequeued));
  if (!r.draft_ops.empty()) {
    Json ops = Json::array();
    for (const auto& op : r.draft_ops) ops.push_back(draft_op_json(op));
    out.emplace_back("draft_ops", std::move(ops));
  }
  return out;
}

}  // namespace

WatchControls::WatchControls(std::shared_ptr<remote::EventChannel> events, std::shared_ptr<mod::PhoneHub> hub,
                             std::shared_ptr<mod::CurrentWorkspaceSlot> workspace)
    : events_(std::move(events)), hub_(std::move(hub)), workspace_(std::move(workspace)) {}

bool WatchControls::handle_control(const std::string& kind, const Json& control) {
  if (kind == "workspace") {
    const std::filesystem::path folder(json::string_or(control, "path"));
    workspace_->set_current_workspace(folder);
    // The project's name, as the desk names an opened folder.
    const std::string name = folder.filename().empty() ? folder.string() : folder.filename().string();
    hub_->set_project(name);
    return true;
  }
  if (kind == "ask") {
    asks_[json::string_or(control, "id")] = std::make_shared<mod::AnswerSlot>();
    hub_->set_asks(asks_);
    return true;
  }
  if (kind == "run") {
    cancel_ = CancelFlag();
    cancel_printed_ = false;
    steer_ = std::make_shared<mod::SteeringTexts>();
    hub_->set_run_controls(cancel_, steer_, std::make_shared<mod::AnswerSlot>());
    return true;
  }
  return false;
}

void WatchControls::publish_line(const std::string& line) {
  events_->send(std::make_shared<const std::string>(line));
}

void WatchControls::poll() {
  const auto now = std::chrono::steady_clock::now();
  if (now - last_poll_ < std::chrono::milliseconds(50)) return;
  last_poll_ = now;
  for (auto& [name, value] : watch_takes(hub_->take_all())) print(Json{{std::move(name), std::move(value)}});
  for (const auto& [id, slot] : asks_) {
    if (std::optional<std::string> text = slot->take()) print(Json{{"answer", Json{{"id", id}, {"text", *text}}}});
  }
  if (steer_) {
    for (std::string& text : steer_->take_all()) print(Json{{"steer", std::move(text)}});
  }
  if (steer_ && !cancel_printed_ && cancel_.is_cancelled()) {
    cancel_printed_ = true;
    print(Json{{"cancel", true}});
  }
}

void WatchControls::print(const Json& line) const {
  std::printf("%s\n", json::dump_compact(line).c_str());
  std::fflush(stdout);
}

}  // namespace vessarin::devserver
