// The phone hub: where a paired phone's requests wait until the application
// takes them on its next frame, with the handles of the shown chat's run that
// a phone's Answer, Steer and Cancel reach at once, the open project's name
// and the change callback that asks the window to look again.
//
// Three parties meet here without calling each other: the phone server's
// thread writes (`dispatch_client_frame`, `notify_change`), the window's
// thread takes and sets, and the runs read their own handles. One mutex
// guards the whole record; a run handle's own lock is taken only inside it
// (hub first), and the change callback is called after it is released, so a
// callback may use the hub. Every operation leaves the record as it was when
// it throws. Nothing here bounds a list or a text: the window takes the
// lists every frame.
//
// Beside it, the current-workspace slot (the open project's folder, read by
// the phone server's routes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "agent/shared_cells.hpp"
#include "remote/mod/phone/client_frame.hpp"
#include "util/cancel.hpp"

namespace vessarin::remote::mod {

// What the requests hold are the phone frames' own records: a prompt (text
// and its images as data URLs), a draft operation (ids are the drafts'
// own), a model choice (the entry's key, a route word or an account id, and
// the model) and an MCP secret (name and value).
using PendingPrompt = client::Prompt;
namespace draft_op {
using Add = client::DraftAdd;
using Edit = client::DraftEdit;
using Remove = client::DraftRemove;
using Move = client::DraftMove;
using Run = client::DraftRun;
}  // namespace draft_op
using DraftOp = std::variant<draft_op::Add, draft_op::Edit, draft_op::Remove, draft_op::Move, draft_op::Run>;
using ModelRequest = client::SetModel;
using McpSecretRequest = client::SetMcpSecret;

// The requests waiting for the application. Each starts empty; taking one
// leaves it empty. A single request is replaced by a newer one of its kind,
// a flag stays set until taken, a list grows by one entry per frame.
struct PhoneRequests {
  std::optional<std::uint64_t> switch_session;
  std::optional<std::uint64_t> kill_bg_job;
  std::optional<std::uint64_t> get_draft;
  std::optional<std::string> mode;
  std::optional<ModelRequest> model;
  std::optional<std::string> project_root;
  std::optional<std::string> reasoning_effort;
  std::optional<std::string> reauthenticate;  // a provider id ("grok")
  std::optional<std::string> focus_mission;
  std::optional<std::string> resume_mission;
  std::optional<std::string> campaign_merge;
  std::optional<std::string> start_campaign;
  std::optional<std::string> focus_campaign;
  std::optional<std::string> campaign_launch_test;
  std::optional<std::string> campaign_draft_pr;
  std::optional<std::string> abort_campaign;
  std::optional<std::string> commit_message;
  std::optional<std::string> file_diff;  // a path
  std::optional<McpSecretRequest> mcp_secret;
  // A server the phone asks to add; the desk adds it disabled until the
  // operator confirms it there.
  std::optional<client::AddMcpServer> add_mcp_server;
  std::optional<bool> queue_paused;

  bool sync_source_control = false;
  bool stage_all_source_control = false;
  bool progress_requested = false;
  bool mcp_hub_requested = false;
  bool resync = false;

  std::vector<PendingPrompt> prompts;
  std::vector<PendingPrompt> queued_prompts;
  std::vector<std::uint64_t> dequeued;
  std::vector<DraftOp> draft_ops;

  bool operator==(const PhoneRequests&) const = default;
};

// A run's answer slot and steering queue (the run's agent::OperatorChannel
// and agent::SteeringQueue; the same types, without the run context's
// header).
using AnswerSlot = agent::SharedSlot<std::string>;
using SteeringTexts = agent::SharedQueue<std::string>;

// The questions of the shown run that a phone may answer, by ask id.
using PhoneAsks = std::map<std::string, std::shared_ptr<AnswerSlot>>;

class PhoneHub {
 public:
  using ChangeCallback = std::function<void()>;

  // Takes one request field: its value, leaving the field empty.
  //   std::vector<PendingPrompt> prompts = hub.take(&PhoneRequests::prompts);
  template <class T>
  T take(T PhoneRequests::*field) {
    std::lock_guard lock(mu_);
    return std::exchange(requests_.*field, T{});
  }
  // Every request at once, each taken exactly once.
  PhoneRequests take_all();
  // Whether a phone prompt waits to be taken: looked at under the lock,
  // nothing taken (the window's mirror asks before it tells a phone the
  // chat is idle).
  bool prompts_waiting() const;

  // The open project's name (every Hello carries it); absent: none open.
  void set_project(std::optional<std::string> name);
  std::optional<std::string> project() const;

  // Replaces the whole map.
  void set_asks(PhoneAsks asks);
  // The shown run's stop flag, steering queue and answer slot, set and
  // cleared together. A phone's answer goes only to an id in the asks: the
  // answer slot is the run's one operator channel, so an answer to an
  // earlier or a hidden chat's question would answer whatever the run asks
  // next. The slot is kept with the other two and routes nothing.
  void set_run_controls(CancelFlag cancel, std::shared_ptr<SteeringTexts> steer,
                        std::shared_ptr<AnswerSlot> answer);
  void clear_run_controls();
  bool has_run_controls() const;

  // Installed by the application; empty: none.
  void set_change_callback(ChangeCallback callback);
  // Calls the change callback, after the lock (a phone's Hello, a relay's
  // change of state).
  void notify_change();

 private:
  friend bool dispatch_client_frame(PhoneHub& hub, ClientFrame frame);
  struct Apply;

  mutable std::mutex mu_;
  PhoneRequests requests_;
  std::optional<std::string> project_;
  PhoneAsks asks_;
  std::optional<CancelFlag> cancel_;
  std::shared_ptr<SteeringTexts> steer_;
  std::shared_ptr<AnswerSlot> answer_;
  std::shared_ptr<const ChangeCallback> change_callback_;
};

// Records one decoded phone frame where the application or the run takes it
// (never doing the work it asks for and never answering the phone), then
// calls the change callback after the lock, also for a frame that changed
// nothing. Answer writes the asked question's slot, Steer appends to the
// run's steering queue and Cancel stops the run, at once; without a run
// (or for an id not asked) those frames are dropped. Returns whether the
// frame was taken: false only for an Answer, Steer or Cancel that reached no
// run (an answer from a notification tells its sender so). An exception from
// the callback reaches the caller with the frame already recorded.
bool dispatch_client_frame(PhoneHub& hub, ClientFrame frame);

// The folder of the project the desktop has open, for the phone server's
// routes. Only the application writes it.
class CurrentWorkspaceSlot {
 public:
  std::optional<std::filesystem::path> current_workspace() const;
  void set_current_workspace(std::optional<std::filesystem::path> folder);

 private:
  mutable std::mutex mu_;
  std::optional<std::filesystem::path> folder_;
};

}  // namespace vessarin::remote::mod
