/*
 * Turns desk-side control lines into hub state and prints what phones send back as JSON lines on
 * standard output. handle_control places the workspace, the open questions and a run's controls in
 * shared objects that the hub also gets, and publish_line feeds the event channel. poll then
 * drains the hub's frames into a RoundTakes, lets watch_takes turn that into name and value pairs,
 * and prints one line for each. Answers, steering texts and the cancel are read from asks_, steer_
 * and cancel_ rather than from the frames, so a "run" control must come before steering or a
 * cancel can be printed.
 */
#include "devserver/watch_controls.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vessarin::devserver {
namespace {

namespace mod = remote::mod;

namespace client = remote::client;

using DraftOp = std::variant<client::DraftAdd, client::DraftEdit, client::DraftRemove, client::DraftMove,
                             client::DraftRun>;

// What one round took, folded as the devserver prints it: a single request
// replaced by a newer one of its kind, a flag set, a list grown by one entry
// per frame. (The window acts on every frame in its order; this stand-in only
// shows what came.)
struct RoundTakes {
  // An empty optional means that no such frame came this round, and a later frame overwrites an
  // earlier one: SwitchSession with seq 3 and then seq 5 leaves 5, and only 5 is printed.
  std::optional<std::uint64_t> switch_session;
  std::optional<std::uint64_t> kill_bg_job;
  std::optional<std::uint64_t> get_draft;
  std::optional<std::string> mode;
  std::optional<client::SetModel> model;
  std::optional<std::string> project_root;
  std::optional<std::string> reasoning_effort;
  std::optional<std::string> reauthenticate;
  std::optional<std::string> focus_mission;
  std::optional<std::string> resume_mission;
  std::optional<std::string> campaign_merge;
  std::optional<std::string> start_campaign;
  std::optional<std::string> focus_campaign;
  std::optional<std::string> campaign_launch_test;
  std::optional<std::string> campaign_draft_pr;
  std::optional<std::string> abort_campaign;
  std::optional<std::string> commit_message;
  std::optional<std::string> file_diff;
  std::optional<client::SetMcpSecret> mcp_secret;
  std::optional<client::AddMcpServer> add_mcp_server;
  // Optional rather than a plain flag, because a request to resume carries false and must still be
  // printed; the flags below have no such second value.
  std::optional<bool> queue_paused;
  bool sync_source_control = false;
  bool stage_all_source_control = false;
  bool progress_requested = false;
  bool mcp_hub_requested = false;
  bool resync = false;
  std::vector<client::Prompt> prompts;
  std::vector<client::Prompt> queued_prompts;
  std::vector<std::uint64_t> dequeued;
  // One list for the five draft operations, so an add followed by a move and a remove keeps its
  // order across kinds.
  std::vector<DraftOp> draft_ops;

  // These overloads make the struct a visitor for std::visit, which needs a matching call for each
  // alternative of ClientFrame, so a new frame type needs an overload here. Frames come by
  // non-const reference and are moved from, so a frame must not be read again after its visit.
  void operator()(client::Prompt& f) { prompts.push_back(std::move(f)); }
  // Empty on purpose: the visitor must accept these three, but poll reports them from the answer
  // slots, steer_ and cancel_, and printing them here too would show them twice.
  void operator()(client::Answer&) {}
  void operator()(client::Steer&) {}
  void operator()(client::Cancel&) {}
  void operator()(client::SetMode& f) { mode = std::move(f.mode); }
  void operator()(client::SetModel& f) { model = std::move(f); }
  void operator()(client::SetProject& f) { project_root = std::move(f.root); }
  void operator()(client::SetReasoningEffort& f) { reasoning_effort = std::move(f.effort); }
  void operator()(client::Reauthenticate& f) { reauthenticate = std::move(f.provider); }
  void operator()(client::FocusMission& f) { focus_mission = std::move(f.id); }
  void operator()(client::ResumeMission& f) { resume_mission = std::move(f.id); }
  void operator()(client::CampaignMerge& f) { campaign_merge = std::move(f.id); }
  void operator()(client::StartCampaign& f) { start_campaign = std::move(f.id); }
  void operator()(client::FocusCampaign& f) { focus_campaign = std::move(f.id); }
  void operator()(client::CampaignLaunchTest& f) { campaign_launch_test = std::move(f.id); }
  void operator()(client::CampaignDraftPr& f) { campaign_draft_pr = std::move(f.id); }
  void operator()(client::AbortCampaign& f) { abort_campaign = std::move(f.id); }
  void operator()(client::Resync&) { resync = true; }
  void operator()(client::SwitchSession& f) { switch_session = f.seq; }
  // Rebuilt as a Prompt so that queued and direct prompts share prompt_json, while the separate
  // list keeps them apart in the output.
  void operator()(client::QueuePrompt& f) { queued_prompts.push_back(client::Prompt{std::move(f.text), std::move(f.images)}); }
  void operator()(client::Dequeue& f) { dequeued.push_back(f.id); }
  void operator()(client::SetQueuePaused& f) { queue_paused = f.paused; }
  void operator()(client::DraftAdd& f) { draft_ops.emplace_back(std::move(f)); }
  void operator()(client::DraftEdit& f) { draft_ops.emplace_back(std::move(f)); }
  void operator()(client::DraftRemove& f) { draft_ops.emplace_back(f); }
  void operator()(client::DraftMove& f) { draft_ops.emplace_back(f); }
  void operator()(client::DraftRun& f) { draft_ops.emplace_back(f); }
  void operator()(client::SyncSourceControl&) { sync_source_control = true; }
  void operator()(client::StageAllSourceControl&) { stage_all_source_control = true; }
  void operator()(client::CommitSourceControl& f) { commit_message = std::move(f.message); }
  void operator()(client::GetFileDiff& f) { file_diff = std::move(f.path); }
  void operator()(client::KillBgJob& f) { kill_bg_job = f.id; }
  void operator()(client::GetProgress&) { progress_requested = true; }
  void operator()(client::GetDraft& f) { get_draft = f.id; }
  void operator()(client::GetMcpHub&) { mcp_hub_requested = true; }
  void operator()(client::SetMcpSecret& f) { mcp_secret = std::move(f); }
  void operator()(client::AddMcpServer& f) { add_mcp_server = std::move(f); }
};

Json prompt_json(const client::Prompt& p) { return Json{{"text", p.text}, {"images", p.images}}; }

// Tests the alternatives one by one and treats whatever remains as DraftRun. A sixth alternative
// without its own branch would reach the last std::get, which throws std::bad_variant_access.
Json draft_op_json(const DraftOp& op) {
  if (const auto* add = std::get_if<client::DraftAdd>(&op)) {
    return Json{{"op", "Add"}, {"text", add->text}, {"images", add->images}};
  }
  if (const auto* edit = std::get_if<client::DraftEdit>(&op)) {
    Json out{{"op", "Edit"}, {"id", edit->id}, {"text", edit->text}, {"images", edit->images}};
    // Left out when unset, so a reader can tell an edit that names no positions from one that
    // carries an empty list.
    if (edit->removed_positions) out["removed_positions"] = *edit->removed_positions;
    return out;
  }
  if (const auto* remove = std::get_if<client::DraftRemove>(&op)) return Json{{"op", "Remove"}, {"id", remove->id}};
  if (const auto* move = std::get_if<client::DraftMove>(&op)) {
    return Json{{"op", "Move"}, {"id", move->id}, {"up", move->up}};
  }
  return Json{{"op", "Run"}, {"id", std::get<client::DraftRun>(op).id}};
}

// The takes of one round, each a field name and its value.
std::vector<std::pair<std::string, Json>> watch_takes(const RoundTakes& r) {
  // The output order is the order of the calls below, not that of arrival: a Resync followed by a
  // SetMode prints "mode" first and "resync" near the end.
  std::vector<std::pair<std::string, Json>> out;
  // Tests whether the optional holds something, not what it holds, so an id of 0, an empty text or
  // a false queue_paused still gets its entry.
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
  // The command and the url appear only when set. Of the environment only the names are copied to
  // env_names, so the values stay out of the output; the args are printed as they came.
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
  // A flag is printed only when true, so the absence of its name means that no such request came
  // in this round.
  auto flag = [&out](const char* name, bool value) {
    if (value) out.emplace_back(name, Json(true));
  };
  flag("sync_source_control", r.sync_source_control);
  flag("stage_all_source_control", r.stage_all_source_control);
  flag("progress_requested", r.progress_requested);
  flag("mcp_hub_requested", r.mcp_hub_requested);
  flag("resync", r.resync);
  // An empty list adds no entry, which keeps a quiet round from printing anything; otherwise the
  // whole list becomes one array under one name.
  auto prompts = [&out](const char* name, const std::vector<client::Prompt>& list) {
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

// The three objects are shared with the caller and used later without a null check, so none of
// them may be null.
WatchControls::WatchControls(std::shared_ptr<remote::EventChannel> events, std::shared_ptr<mod::PhoneHub> hub,
                             std::shared_ptr<mod::CurrentWorkspaceSlot> workspace)
    : events_(std::move(events)), hub_(std::move(hub)), workspace_(std::move(workspace)) {}

// Each kind replaces state here and then hands it to the hub. An unknown kind changes nothing and
// returns false, which lets the caller try it elsewhere.
bool WatchControls::handle_control(const std::string& kind, const Json& control) {
  if (kind == "workspace") {
    const std::filesystem::path folder(json::string_or(control, "path"));
    workspace_->set_current_workspace(folder);
    // The project's name, as the desk names an opened folder.
    const std::string name = folder.filename().empty() ? folder.string() : folder.filename().string();
    // For "/work/app" the name is "app". A path such as "/" or "/work/app/" has no filename part,
    // so its whole text becomes the name instead of an empty one.
    hub_->set_project(name);
    return true;
  }
  if (kind == "ask") {
    // A repeated id gets a fresh slot, and poll stops looking at the old one. The hub is given the
    // whole map again, so questions asked earlier stay open beside the new one.
    asks_[json::string_or(control, "id")] = std::make_shared<mod::AnswerSlot>();
    hub_->set_asks(asks_);
    return true;
  }
  if (kind == "run") {
    // A new run starts with a new flag and a new steering list, so a cancel or a text meant for
    // the previous run does not count for this one. Clearing cancel_printed_ lets this run's
    // cancel be printed in its turn.
    cancel_ = CancelFlag();
    cancel_printed_ = false;
    steer_ = std::make_shared<mod::SteeringTexts>();
    // The hub gets the same steering list and cancel flag that poll reads; this must come after
    // both are replaced, or the hub would go on filling those of the previous run.
    hub_->set_run_controls(cancel_, steer_, std::make_shared<mod::AnswerSlot>());
    return true;
  }
  return false;
}

// The text is sent as given, with no parsing or check, in a shared constant string that receivers
// can hold without copying it.
void WatchControls::publish_line(const std::string& line) {
  events_->send(std::make_shared<const std::string>(line));
}

// Meant to be called over and over from a loop. Nothing is printed between calls, so requests wait
// in the hub until a call falls due.
void WatchControls::poll() {
  const auto now = std::chrono::steady_clock::now();
  // After a round at 1000 ms, a call at 1030 ms returns at once and takes nothing, and one at 1055
  // ms runs. The steady clock keeps changes of the system time from stalling or hurrying the
  // rounds.
  if (now - last_poll_ < std::chrono::milliseconds(50)) return;
  last_poll_ = now;
  RoundTakes takes;
  // The same RoundTakes object is passed to each visit, so the frames of this round add up in it;
  // it starts empty with every round.
  for (remote::ClientFrame& frame : hub_->frames()->take_all()) std::visit(takes, frame);
  // Each take becomes an object with a single member, such as {"mode":"..."}, on a line of its
  // own.
  for (auto& [name, value] : watch_takes(takes)) print(Json{{std::move(name), std::move(value)}});
  // The question's id goes with the text because several questions can be open at once; a slot
  // with nothing to take prints nothing.
  for (const auto& [id, slot] : asks_) {
    if (std::optional<std::string> text = slot->take()) print(Json{{"answer", Json{{"id", id}, {"text", *text}}}});
  }
  // Null until the first "run" control, so the check is needed for rounds before any run.
  if (steer_) {
    for (std::string& text : steer_->take_all()) print(Json{{"steer", std::move(text)}});
  }
  // The flag stays set once cancelled, so without cancel_printed_ the line would repeat every
  // round. A non-null steer_ serves as the sign that a run has begun.
  if (steer_ && !cancel_printed_ && cancel_.is_cancelled()) {
    cancel_printed_ = true;
    print(Json{{"cancel", true}});
  }
}

void WatchControls::print(const Json& line) const {
  // The compact form holds no line breaks, which keeps one message to one line for a reader that
  // splits on newlines.
  std::printf("%s\n", json::dump_compact(line).c_str());
  // Standard output is usually block-buffered when it goes to a pipe, so without the flush a
  // reading program could wait long for a line already printed.
  std::fflush(stdout);
}

}  // namespace vessarin::devserver
