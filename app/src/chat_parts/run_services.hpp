// What the panel starts runs with and what a run's start reads of the
// panel: the run services the window builds, the traffic snapshot the
// admission reads, the deferred notices, the kickoff hand-over, the user
// turn of a prompt, the next run's model, and the model offer with the
// connection status it rests on. The run start itself is the agent panel's
// (agent_panel/run_start/panel_run.hpp).
#pragma once

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/run_start/model_offer.hpp"
#include "agent/run_start/run_admission.hpp"
#include "agent/run_start/run_start.hpp"
#include "brain/base/maintenance_services.hpp"
#include "chat_parts/operator_prompt.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "credentials/browser_opener.hpp"
#include "git/base/github_cli.hpp"
#include "util/cancel.hpp"
#include "ui/context.hpp"

namespace vessarin::brain::telemetry {
class RunPerfLog;
}
namespace vessarin::brain::missions {
class MissionEngine;
}

namespace vessarin {
class Clock;
}
namespace vessarin::avatars {
class AvatarCache;
}
namespace vessarin::credentials {
class SecretStore;
struct XaiOAuthConfig;
}
namespace vessarin::jobs {
class JobTable;
}
namespace vessarin::settings {
struct ModelChoices;
}
namespace vessarin::engine {
class Engine;
}

namespace vessarin::agent::mcp_client {
class McpSecrets;
class McpManager;
}
namespace vessarin::tools {
class McpServerList;
}

namespace vessarin::agent_panel {

struct ChatChannel;

// What the panel starts runs with. The window builds it once from its
// engine and settings (which outlive the panel's runs). The model choice is
// the panel's own (its provider, accounts and selection, which the model
// picker and the account manager change), read at each start.
// The panel's background probes on the blocking pool (the GitHub tool's
// questions): the window's close raises `stop`, which ends a probe's child
// process, and waits for every probe to return, so none is still running
// (and using the process's libraries) while the program exits.
class ProbeJobs {
 public:
  const CancelFlag& stop() const { return stop_; }
  void begin();
  void end();
  // Raises the stop and waits until every begun probe has ended.
  void stop_and_wait();

 private:
  CancelFlag stop_;
  std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;
};

// The GitHub command-line tool, asked on the blocking pool.
class GithubCli {
 public:
  virtual ~GithubCli() = default;
  virtual bool installed() = 0;
  // The signed-in login; none when signed out.
  virtual std::optional<std::string> login() = 0;
};

// The installed tool (git::gh_available, git::github_auth_status) within `bounds`.
std::shared_ptr<GithubCli> system_github_cli(git::CommandBounds bounds);

struct PanelRunServices {
  agent::run_start::RunStartServices start;
  const agent::roster::RosterServices* roster = nullptr;
  // The same services as a copy the pool's jobs hold: a job can end after
  // the window that asked for it went. Null: jobs read without them.
  std::shared_ptr<const agent::roster::RosterServices> roster_for_jobs;
  avatars::AvatarCache* avatars = nullptr;
  credentials::SecretStore* secrets = nullptr;
  // The MCP servers' secrets, for the phones' MCP view (names only).
  const agent::mcp_client::McpSecrets* mcp_secrets = nullptr;
  // The projects' MCP server lists (the phone's MCP page writes through it)
  // and the running servers (one replaced from the phone is let go).
  std::shared_ptr<const tools::McpServerList> mcp_servers;
  agent::mcp_client::McpManager* mcp_manager = nullptr;
  jobs::JobTable* jobs = nullptr;
  const settings::Settings* settings = nullptr;
  // The campaigns' missions and quest store (the campaign operations, the
  // live campaign ids); null: a window without a mission board, whose
  // campaign actions then report that.
  std::shared_ptr<brain::missions::MissionEngine> missions;
  std::shared_ptr<std::atomic<bool>> phone_active;
  // A run's notifications (the operator's fan-out) and the link to paired
  // phones (the window's event channel). A present link says nothing of
  // whether a phone listens: `phone_active` does.
  agent::run_start::PhoneSide phone;
  const Clock* clock = nullptr;  // null: the system clock
  // The engine's brain maintenance, whose consolidation pass follows the
  // memory a season fold stores (null: no pass). Shared, so a fold job still
  // waiting on the brain lock when the window goes keeps what it uses.
  std::shared_ptr<const brain::MaintenanceServices> maintenance;
  // Where finished runs' performance records are written (off the UI
  // thread); null: no records.
  brain::telemetry::RunPerfLog* perf_log = nullptr;
  // How long a frame may spend taking one chat's events before it leaves
  // the rest to the next frame. Tests that check what one intake applies
  // raise it, so a slow machine cannot split their events across frames.
  std::chrono::nanoseconds intake_budget{2'000'000};
  // Runs the task to its end on the calling thread (a run thread); empty:
  // run_start_task with `start`. Tests stop here.
  std::function<void(agent::run_start::RunStartRequest)> run_task;
  // The prompt router; empty: mission_board::route_prompt_to_agent over the
  // engine's roster and profile cache.
  std::function<std::optional<mission_board::AgentAssignment>(const std::filesystem::path&, std::string_view)>
      route_prompt;
  // The GitHub command-line tool; none: not installed.
  std::shared_ptr<GithubCli> gh;
  // Whether the stored accounts file holds a usable account (the welcome's
  // model card asks it); run on the blocking pool with the sign-in reads.
  std::function<bool()> stored_accounts_usable;
  // Numbers the reads of the credential files as they begin (shared with
  // the jobs that read them), so the panel keeps the newest.
  std::shared_ptr<std::atomic<std::uint64_t>> connection_reads = std::make_shared<std::atomic<std::uint64_t>>(0);
  // The probes above while they run; the engine's functions end their child
  // processes when its stop is raised.
  std::shared_ptr<ProbeJobs> probes = std::make_shared<ProbeJobs>();
  // Runs of chats that were closed while they worked.
  std::shared_ptr<RunReaper> reaper = std::make_shared<RunReaper>();
  // The subscription model lists' refreshes (model_lists.hpp), counted with
  // `probes`: the xAI API's version-1 root, and how long the Copilot CLI may
  // take to start and to answer its listing.
  std::string xai_api_root{"https://api.x.ai/v1"};
  std::chrono::milliseconds copilot_list_limit{30'000};
  // The browser sign-ins (provider_sign_in.hpp), counted with `probes`: how
  // the system browser is shown the issuer's page, the xAI issuer as the
  // settings name it (the settings.json of this folder, read at each
  // sign-in, so a client id the operator adds needs no restart; none: sign-in
  // not configured), and the port the
  // issuer sends Grok's redirect to (the registered one; 0 in tests: a free
  // port).
  credentials::BrowserOpener open_browser;
  std::optional<std::filesystem::path> xai_oauth_config_dir;
  std::uint16_t grok_callback_port = 56121;
};

// A transcript entry of the role with the text, nothing else set.
sessions::TranscriptEntry new_transcript_entry(sessions::EntryRole role, std::string text);

// The traffic the admission reads for `chat` of `project`: writers and
// worktrees in use by that project's chats (each open project has its own
// checkout), pending merges, and the chat's queue, kickoff and confirmation.
agent::run_start::TrafficSnapshot admission_snapshot(const PanelServices& svc, const ProjectSession& project,
                                                     const ChatChannel& chat);

// "{caller} deferred: {reason}" into the panel's notices (newest 8 kept).
void push_deferred_notice(PanelServices& svc, std::string_view caller, agent::run_start::DeferralReason reason);

// A system prompt for `chat`: the composer's text is emptied, then the
// prompt is queued behind a running run, else it becomes the chat's
// pending kickoff (replacing an earlier one).
void queue_kickoff(PanelServices& svc, ChatChannel& chat, std::string display, std::string prompt);
// The same with the composer's text left as it is (a request from the
// phone must not take what the operator is typing).
void queue_system_prompt(PanelServices& svc, ChatChannel& chat, std::string display, std::string prompt);

// The user turn of a prompt in `chat`: the label, images and documents and
// the number of provider messages the chat holds. The newest checkpoint of
// the chat's session in `workspace` joins it as its checkpoint watermark once
// the run's thread read it (ask_turn_watermark at the run start,
// take_turn_watermark at the drain).
sessions::TranscriptEntry compose_run_request(const ChatChannel& chat, const std::filesystem::path& workspace,
                                              std::string label, std::vector<std::string> image_data_urls,
                                              std::vector<sessions::AttachedDocument> documents);
// The watermark to read for the chat's newest user turn, when it waits for one.
std::optional<TurnWatermark> ask_turn_watermark(ChatChannel& chat);
// The run's thread: the newest checkpoint of `session_key` in `workspace`.
void read_turn_watermark(const TurnWatermark& asked, const std::filesystem::path& workspace, const std::string& session_key);
// The drain: a read watermark written into its turn; true when one was.
bool take_turn_watermark(ChatChannel& chat);

// The model id of the next run: the typed model, else by the active
// provider ("grok-build", the Codex choice, the Copilot choice).
std::string current_model_id(const PanelServices& svc);

// A run the panel starts: the prompt's content, where it runs, and the
// agent it runs as (none: the chat's own).
struct RunStartArgs : PromptContent, RunPlace {
  std::optional<agent::roster::Agent> agent;
};
// -- Model choices and connection status --------------------------------------

// Asks the GitHub tool for its state on the blocking pool (once at a time;
// never waits): the answer reaches the panel (installed, login, when) at the
// drain that takes it. A panel without the tool's services takes "not
// installed" at once.
void refresh_github_login(PanelServices& panel);
// Takes the GitHub tool's answers that arrived; true when one did. The
// cached connection answer is dropped then.
bool drain_github_state(PanelServices& panel);
// The credential files (the Grok and ChatGPT sign-ins, the accounts' keys in
// the secret store) are read on the blocking pool; the frame reads only their
// last answer. `read_model_connection_now` reads them at once: before the
// first frame, when the panel never had an answer. `refresh_model_connection`
// asks the pool again (one read at a time; after a sign-in, a sign-out or an
// account change); `drain_model_connection` takes its answer, dropping the
// cached connection answer, and asks again once a second. True when one came.
void read_model_connection_now(PanelServices& panel);
void refresh_model_connection(PanelServices& panel);
bool drain_model_connection(PanelServices& panel);
const ModelConnectionFacts& model_connection_facts(PanelServices& panel);
// What a read of the credential files needs, copied in a frame, so a job of
// its own (a sign-in, a sign-out, an account save) can read them once its
// work is done and hand the answer back with its result.
struct ModelConnectionRead {
  credentials::GrokSessions* grok = nullptr;
  credentials::CodexSessions* codex = nullptr;
  credentials::SecretStore* secrets = nullptr;
  std::vector<credentials::Account> accounts;
  std::function<bool()> stored_accounts_usable;
  std::shared_ptr<std::atomic<std::uint64_t>> tickets;
  // Reads the files (on the pool); the ticket is taken before the read.
  ModelConnectionFacts operator()() const;
};
ModelConnectionRead model_connection_read(const PanelServices& panel);
// Takes an answer read by a job; one older than what the panel shows goes,
// and so does one read for another list of accounts than the panel's while
// the panel shows one read for its list. True when it was taken.
bool take_model_connection(PanelServices& panel, ModelConnectionFacts facts);
// The enabled accounts of the panel whose key the last read found (or that
// need none): what the model choices offer.
std::vector<credentials::Account> keyed_usable_accounts(const PanelServices& panel);
// The facts the model offer is built from (the GitHub state asked for when
// it never was; until it arrives GitHub counts as not signed in).
agent::run_start::ModelOfferFacts model_offer_facts(PanelServices& panel);
std::vector<agent::run_start::ModelChoice> available_models_for_route(PanelServices& panel);
// Cached until a GitHub recheck invalidates it.
bool has_model_connection(PanelServices& panel);
// The sign-ins for the panel's header: Grok and ChatGPT sessions, the
// GitHub state (read again at most every 2 s while a sign-in asked for it).
// The sign-in in progress and its status line come with the provider
// sign-in sessions, which this build does not run from the panel yet.
agent::run_start::SignInStatus connected_providers(PanelServices& panel);

}  // namespace vessarin::agent_panel
