/*
 * Keeps run threads and background probes accounted for until they end, counts what may hold a
 * chat's run back, files prompts for the next run, and caches which model sign-ins exist. Slow
 * questions take one path: a refresh call raises a running flag and posts a job that holds copies,
 * the job sends its answer on a channel, and a drain call applies it to the panel. Applying an
 * answer clears the cached connection verdict, so has_model_connection works it out anew. A turn's
 * checkpoint watermark goes a similar way of ask, read and take, but through a ready flag instead
 * of a channel.
 */
#include "chat_parts/run_services.hpp"

#include <algorithm>
#include <cstdlib>

#include "agent/context/context_window.hpp"
#include "agent/providers/model_rules.hpp"
#include "agent/providers/route.hpp"
#include "agent/roster/agent_class.hpp"
#include "agent/run_start/model_route.hpp"
#include "avatars/avatars.hpp"
#include "brain/telemetry/model_price.hpp"
#include "credentials/codex_session.hpp"
#include "credentials/config_dirs.hpp"
#include "credentials/grok_session.hpp"
#include "credentials/oauth.hpp"
#include "credentials/provider_kinds.hpp"
#include "credentials/secret_store.hpp"
#include "engine/brain_tool_state.hpp"
#include "engine/engine.hpp"
#include "files/checkpoints.hpp"
#include "git/base/github_cli.hpp"
#include "memory/store.hpp"
#include "perf/perf_recorder.hpp"
#include "sessions/session_store.hpp"
#include "settings/model_choices.hpp"
#include "util/blocking_pool.hpp"
#include "util/env.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {

namespace rs = agent::run_start;

// Takes over a thread whose owner goes away before its run ends. Each call first sweeps out the
// entries whose done flag is set, so the list does not grow with every run; a thread with the flag
// still unset is left alone, as joining it here would block the caller.
void RunReaper::adopt(std::shared_ptr<std::atomic<bool>> done, std::jthread thread) {
  std::lock_guard lock(mu);
  // Runs that ended meanwhile are joined (at once) and dropped.
  std::erase_if(threads, [](auto& entry) {
    if (!entry.first->load()) return false;
    if (entry.second.joinable()) entry.second.join();
    return true;
  });
  threads.emplace_back(std::move(done), std::move(thread));
}

// The list is swapped out under the lock and joined outside it, so a long join never blocks adopt.
// A thread adopted after the swap is not waited for by this call.
void RunReaper::join_all() {
  std::vector<std::pair<std::shared_ptr<std::atomic<bool>>, std::jthread>> all;
  {
    std::lock_guard lock(mu);
    all.swap(threads);
  }
  for (auto& entry : all) {
    if (entry.second.joinable()) entry.second.join();
  }
}

// Cancels the run, then avoids waiting for it where it can: an unfinished thread moves to the
// reaper if that still exists. A finished one is joined here, with little left to run, and without
// a reaper the join lasts until the run has ended.
RunThread::~RunThread() {
  cancel.cancel();
  if (!thread.joinable()) return;
  if (auto r = reaper.lock(); r && !done->load()) {
    r->adopt(done, std::move(thread));
    return;
  }
  thread.join();
}

// Must be called before the job is posted: counted only from inside the job, a probe still queued
// would be missed by stop_and_wait.
void ProbeJobs::begin() {
  std::lock_guard lock(mu_);
  ++running_;
}

void ProbeJobs::end() {
  std::lock_guard lock(mu_);
  --running_;
  cv_.notify_all();
}

// Cancels first, so a probe between two questions can skip the second, then blocks until every
// begin has met its end. An end left out on some path would make this wait forever.
void ProbeJobs::stop_and_wait() {
  stop_.cancel();
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return running_ == 0; });
}

sessions::TranscriptEntry new_transcript_entry(sessions::EntryRole role, std::string text) {
  sessions::TranscriptEntry entry;
  entry.role = role;
  entry.text = std::move(text);
  return entry;
}

// Counts what the admission rules look at for one chat about to run. Chats are counted in the
// given project only, while merges, missions and retries come from the conductor, which the whole
// panel shares.
rs::TrafficSnapshot admission_snapshot(const PanelServices& panel, const ProjectSession& project,
                                       const ChatChannel& chat) {
  rs::TrafficSnapshot snap;
  // The writers are the busy chats of the project being admitted: each open
  // project has its own checkout, so a run in another project never holds
  // this one's lane.
  auto count = [&snap](const ChatChannel& chat) {
    if (!chat.run.running) return;
    // A dispatch working in its own worktree writes beside the checkout.
    if (chat.isolated || (chat.dispatch_id && chat.isolation_worktree)) {
      ++snap.worktrees;
    } else {
      ++snap.writers;
    }
  };
  // Example: three running chats, one of them isolated, give two writers and one worktree. The
  // chat being admitted is counted too if it runs already.
  project.for_each(count);
  // A campaign ship promotes into the checkout for minutes (merge, gate,
  // commit): it holds the writer lane, so a prompt sent meanwhile waits
  // instead of editing files under the merge.
  for (const auto& [id, folder] : panel.conductor.ships_in_flight) {
    // The empty-folder test keeps the session of no project from matching a ship. Several ships
    // into this checkout still add one writer; with one ordinary chat running, that makes two
    // against the limit of one.
    if (!project.folder.empty() && folder == project.folder) {
      ++snap.writers;
      break;
    }
  }
  // Pending merges: the finished missions' worktrees waiting to be merged back.
  snap.pending_merges = static_cast<std::uint32_t>(panel.conductor.ship_requests.size());
  snap.writer_limit = 1;
  const std::uint64_t setting =
      panel.run_services && panel.run_services->settings ? panel.run_services->settings->mission_concurrency : 1;
  snap.worktree_limit = static_cast<std::uint32_t>(rs::mission_concurrency_limit(setting));
  snap.queued_operator_prompts = static_cast<std::uint32_t>(chat.prompts.operator_queue.size());
  snap.pending_kickoff = chat.prompts.pending_kickoff.has_value();
  snap.dispatch_confirmation_pending = chat.pending_dispatch_confirmation.has_value();
  // The shown chat is held outside `channels`, hence the one added.
  snap.sessions = static_cast<std::uint32_t>(project.channels.size() + 1);
  snap.running = snap.writers + snap.worktrees;
  // The condition spans all three tests, so this is 0 or 1 and not a count: a kickoff and an open
  // question together still give 1.
  snap.pending_asks =
      snap.pending_kickoff || snap.dispatch_confirmation_pending || chat.run.pending_question.has_value() ? 1 : 0;
  snap.background_wakeups = 0;
  snap.inflight_missions = static_cast<std::uint32_t>(panel.conductor.missions_in_flight.size());
  snap.retrying_missions = static_cast<std::uint32_t>(panel.conductor.mission_retries.size());
  snap.conductor_active = panel.conductor.conductor_campaign.has_value();
  return snap;
}

void push_deferred_notice(PanelServices& panel, std::string_view caller, rs::DeferralReason reason) {
  rs::push_deferred_notice(panel.deferred_notices, caller, reason);
}

// Differs from queue_system_prompt in that it also empties the composer, dropping whatever was
// typed there.
void queue_kickoff(PanelServices& panel, ChatChannel& chat, std::string display, std::string prompt) {
  chat.prompts.composer_text.clear();
  queue_system_prompt(panel, chat, std::move(display), std::move(prompt));
}

// A running chat gets the prompt at the end of its operator queue, with a sequence number that
// orders it among all chats' entries. An idle chat has a single kickoff slot: a second call before
// the first kickoff is taken replaces it.
void queue_system_prompt(PanelServices& panel, ChatChannel& chat, std::string display, std::string prompt) {
  if (chat.run.running) {
    OperatorQueueEntry entry;
    entry.display = std::move(display);
    entry.prompt = std::move(prompt);
    entry.sequence_id = panel.next_queue_sequence();
    chat.prompts.operator_queue.push_back(std::move(entry));
  } else {
    chat.prompts.pending_kickoff = PendingKickoff{std::move(display), std::move(prompt)};
  }
}

sessions::TranscriptEntry compose_run_request(const ChatChannel& chat, const std::filesystem::path& workspace,
                                              std::string label, std::vector<std::string> image_data_urls,
                                              std::vector<sessions::AttachedDocument> documents) {
  sessions::TranscriptEntry entry = new_transcript_entry(sessions::EntryRole::User, std::move(label));
  for (std::string& url : image_data_urls) entry.images.push_back(sessions::EntryImage{std::move(url), {}});
  entry.documents = std::move(documents);
  // The checkpoint watermark is the run's thread's to read (ask_turn_watermark).
  (void)workspace;
  // The message count before this turn's run adds its own, for example 6 when six messages exist.
  // watermark_turn later recognises the entry by this number.
  entry.history_watermark = chat.transcript.api_messages.size();
  return entry;
}

namespace {

// The user turn a run start is for: the newest user entry, when it still
// waits for its checkpoint watermark and holds the chat's message count.
sessions::TranscriptEntry* watermark_turn(ChatChannel& chat, std::uint64_t history) {
  // Only the newest user entry is judged; entries of other roles after it are skipped. If it has
  // its watermark already or carries another count, the search ends instead of falling back to an
  // older turn.
  for (auto it = chat.transcript.entries.rbegin(); it != chat.transcript.entries.rend(); ++it) {
    if (it->role != sessions::EntryRole::User) continue;
    if (it->checkpoint_watermark || it->history_watermark != history) return nullptr;
    return &*it;
  }
  return nullptr;
}

}  // namespace

// Returns nothing when no turn waits, so no checkpoint read is needed. The count is kept in the
// request because the chat's messages may grow before the answer is taken.
std::optional<TurnWatermark> ask_turn_watermark(ChatChannel& chat) {
  const std::uint64_t history = chat.transcript.api_messages.size();
  if (watermark_turn(chat, history) == nullptr) return std::nullopt;
  TurnWatermark asked;
  asked.history = history;
  return asked;
}

// The number is written before the flag is released, and take_turn_watermark loads the flag with
// acquire before reading it. Swapping the two steps would let the chat's side read a number that
// is still being written.
void read_turn_watermark(const TurnWatermark& asked, const std::filesystem::path& workspace, const std::string& session_key) {
  *asked.seq = files::latest_checkpoint_seq(workspace, session_key);
  asked.ready->store(true, std::memory_order_release);
}

// Leaves the request in place until its answer is ready, so it can be called repeatedly. A ready
// answer is used up even if its turn is gone; true means that an entry really changed.
bool take_turn_watermark(ChatChannel& chat) {
  if (!chat.run.turn_watermark || !chat.run.turn_watermark->ready->load(std::memory_order_acquire)) return false;
  const TurnWatermark asked = std::move(*chat.run.turn_watermark);
  chat.run.turn_watermark.reset();
  // Looks up the turn by the count at the time of asking: if that was 6 and the run has since
  // brought the chat to 9 messages, the entry marked 6 is still found.
  sessions::TranscriptEntry* turn = watermark_turn(chat, asked.history);
  if (turn == nullptr) return false;
  turn->checkpoint_watermark = *asked.seq;
  return true;
}

// The typed model wins over the override, and the override over the provider's own choice. A typed
// text of spaces alone counts as none, and surrounding spaces are cut off.
std::string current_model_id(const PanelServices& panel) {
  if (!text::is_blank(panel.typed_model)) return std::string(text::trim(panel.typed_model));
  // The window's agent side refreshes this every frame from the model choice.
  if (!panel.model_override.empty()) return panel.model_override;
  switch (panel.provider_family) {
    case settings::ActiveProvider::Codex:
      return panel.codex_model;
    case settings::ActiveProvider::Copilot:
      return panel.copilot_model;
    case settings::ActiveProvider::Grok:
      break;
  }
  return "grok-build";
}

namespace {

// Ends a probe, whether its answer came from the pool or was made up on the spot for want of a
// tool. A login is kept only together with an installed tool, and a pending recheck stays pending
// until some answer brings a login.
void apply_github_state(PanelServices& panel, GithubStateResult result) {
  const PanelRunServices* svc = panel.run_services.get();
  panel.github.github_probe_running = false;
  panel.github.github_cli_installed = result.cli_installed;
  panel.github.github_login = result.cli_installed ? std::move(result.login) : std::nullopt;
  panel.github.github_checked = true;
  const Clock& clock = svc && svc->clock ? *svc->clock : system_clock();
  panel.github.github_checked_at = clock.monotonic_ms();
  if (panel.github.github_login) panel.github.github_recheck_pending = false;
  // The cached connection answer was made without this one.
  panel.github.connection_cache.reset();
}

class SystemGithubCli final : public GithubCli {
 public:
  explicit SystemGithubCli(git::CommandBounds bounds) : bounds_(std::move(bounds)) {}
  bool installed() override { return git::gh_available(bounds_); }
  std::optional<std::string> login() override { return git::github_auth_status(bounds_); }

 private:
  const git::CommandBounds bounds_;
};

void post_github_probe(BlockingPool& pool, const PanelRunServices& svc, PanelServices& panel) {
  // The job captures copies and shared handles, never the panel, which changes only when the
  // answer is drained.
  pool.post([gh = svc.gh, out = panel.jobs.github_state, ctx = panel.ctx, probes = svc.probes] {
    struct Ended {
      ProbeJobs& probes;
      // Runs on every way out of the job, an exception included, and after the send, because
      // `ended` is declared first and so destroyed last.
      ~Ended() { probes.end(); }
    } ended{*probes};
    GithubStateResult result;
    result.cli_installed = gh->installed();
    // Once a stop is asked for, the login question is skipped, so stop_and_wait waits for at most
    // the question already under way.
    if (result.cli_installed && !probes->stop().is_cancelled()) result.login = gh->login();
    if (out->send(std::move(result))) ctx.request_repaint("github_state");
  });
}

}  // namespace

std::shared_ptr<GithubCli> system_github_cli(git::CommandBounds bounds) {
  return std::make_shared<SystemGithubCli>(std::move(bounds));
}

void refresh_github_login(PanelServices& panel) {
  if (panel.github.github_probe_running) return;
  const PanelRunServices* svc = panel.run_services.get();
  // With no tool to ask, an empty answer is applied at once. That marks GitHub as checked, so
  // callers testing `github_checked` do not ask again each time.
  if (svc == nullptr || !svc->gh) {
    apply_github_state(panel, GithubStateResult{});
    return;
  }
  // The tool runs as a child process with a limit of seconds per question:
  // never on the UI thread, which only takes the answer at a later drain.
  panel.github.github_probe_running = true;
  BlockingPool& pool = svc->start.pool ? *svc->start.pool : BlockingPool::global();
  svc->probes->begin();
  try {
    post_github_probe(pool, *svc, panel);
  } catch (...) {
    // A job that was never posted cannot end itself, so the count and the flag are put back here;
    // otherwise stop_and_wait would hang and no later probe would start.
    svc->probes->end();
    panel.github.github_probe_running = false;
    throw;
  }
}

bool drain_github_state(PanelServices& panel) {
  bool took = false;
  while (std::optional<GithubStateResult> result = panel.jobs.github_state->try_recv()) {
    apply_github_state(panel, std::move(*result));
    took = true;
  }
  return took;
}

namespace {

// Measured from when the last read was asked for, not from when it was answered.
constexpr std::int64_t kConnectionRereadMs = 1000;

std::int64_t connection_clock_ms(const PanelServices& panel) {
  const PanelRunServices* svc = panel.run_services.get();
  const Clock& clock = svc && svc->clock ? *svc->clock : system_clock();
  return clock.monotonic_ms();
}

void apply_model_connection(PanelServices& panel, ModelConnectionFacts facts) {
  panel.github.connection_facts = std::move(facts);
  panel.github.connection_cache.reset();
}

}  // namespace

// Runs on a pool thread or directly on the caller's, using only what the object holds. A source
// that is null leaves its facts at their defaults.
ModelConnectionFacts ModelConnectionRead::operator()() const {
  ModelConnectionFacts facts;
  // Taken before anything is read, so tickets rank reads by when they began. fetch_add returns the
  // old value: a counter at 4 gives ticket 5.
  if (tickets) facts.ticket = tickets->fetch_add(1) + 1;
  if (grok != nullptr) {
    if (auto session = grok->current_grok_session()) {
      facts.grok_signed_in = true;
      facts.grok_email = session->email;
      facts.grok_name = session->name;
      facts.grok_expires_at_ms = session->expires_at_ms;
    }
  }
  if (codex != nullptr) {
    if (auto session = codex->load_codex_session()) {
      facts.codex_signed_in = true;
      facts.codex_email = session->email;
      facts.codex_account_id = session->account_id;
      facts.codex_plan = session->plan;
    }
  }
  // Lists every account, disabled ones too, so that take_model_connection can tell which list the
  // read was for.
  for (const credentials::Account& a : accounts) facts.read_for.push_back(a.id);
  if (secrets != nullptr) {
    for (const credentials::Account& a : accounts) {
      if (a.needs_api_key() && a.has_credentials(*secrets)) facts.keyed_accounts.push_back(a.id);
    }
  }
  facts.stored_accounts_usable = stored_accounts_usable && stored_accounts_usable();
  return facts;
}

// Copies the accounts and handles on the calling thread, so that the read can run elsewhere while
// the panel's list changes.
ModelConnectionRead model_connection_read(const PanelServices& panel) {
  ModelConnectionRead read;
  read.accounts = panel.accounts;
  if (const PanelRunServices* svc = panel.run_services.get()) {
    read.grok = svc->start.grok;
    read.codex = svc->start.codex;
    read.secrets = svc->secrets;
    read.stored_accounts_usable = svc->stored_accounts_usable;
    read.tickets = svc->connection_reads;
  }
  return read;
}

bool take_model_connection(PanelServices& panel, ModelConnectionFacts facts) {
  const auto for_panel = [&](const ModelConnectionFacts& f) {
    // Comparing with both ends makes lists of different length unequal. Order counts as well: a
    // reordered list is another list.
    return std::equal(f.read_for.begin(), f.read_for.end(), panel.accounts.begin(), panel.accounts.end(),
                      [](const std::string& id, const credentials::Account& a) { return id == a.id; });
  };
  // A read for the panel's accounts replaces one for another list (the
  // accounts before a reload), even one begun after it, and is never
  // replaced by one; between two reads of the same standing the one begun
  // last holds. The change of the list asked for a read of its own.
  if (const auto& shown = panel.github.connection_facts) {
    // Example: the panel now has accounts a and b. A read for a and b with ticket 6 replaces one
    // for a alone with ticket 7, but a later read for a alone, ticket 8, is then refused.
    const bool fresh = for_panel(facts), shown_fresh = for_panel(*shown);
    if (!fresh && shown_fresh) return false;
    if (fresh == shown_fresh && facts.ticket < shown->ticket) return false;
  }
  apply_model_connection(panel, std::move(facts));
  return true;
}

// Works from the last answer without starting a read. Before the first answer, accounts that need
// a key are left out, while enabled ones that need none are still listed.
std::vector<credentials::Account> keyed_usable_accounts(const PanelServices& panel) {
  std::vector<credentials::Account> out;
  const std::optional<ModelConnectionFacts>& read = panel.github.connection_facts;
  const auto keyed = [&](const credentials::Account& a) {
    return read && std::find(read->keyed_accounts.begin(), read->keyed_accounts.end(), a.id) != read->keyed_accounts.end();
  };
  for (const credentials::Account& a : panel.accounts) {
    if (!a.enabled) continue;
    if (a.needs_api_key() && !keyed(a)) continue;
    out.push_back(a);
  }
  return out;
}

// Reads on the calling thread and applies the result without comparing tickets. Without run
// services it stores empty facts, so `connection_facts` is set either way, as
// model_connection_facts relies on.
void read_model_connection_now(PanelServices& panel) {
  panel.github.connection_asked_at = connection_clock_ms(panel);
  if (panel.run_services == nullptr) {
    apply_model_connection(panel, ModelConnectionFacts{});
    return;
  }
  apply_model_connection(panel, model_connection_read(panel)());
}

void refresh_model_connection(PanelServices& panel) {
  const PanelRunServices* svc = panel.run_services.get();
  if (svc == nullptr) return;
  // Any number of requests during a read collapse into one more read, started by the drain after
  // the current answer.
  if (panel.github.connection_reading) {
    panel.github.connection_read_again = true;
    return;
  }
  panel.github.connection_asked_at = connection_clock_ms(panel);
  panel.github.connection_reading = true;
  panel.github.connection_read_again = false;
  BlockingPool& pool = svc->start.pool ? *svc->start.pool : BlockingPool::global();
  svc->probes->begin();
  try {
    pool.post([read = model_connection_read(panel), out = panel.jobs.model_connection, ctx = panel.ctx,
               probes = svc->probes] {
      struct Ended {
        ProbeJobs& probes;
        ~Ended() { probes.end(); }
      } ended{*probes};
      if (out->send(read())) ctx.request_repaint("model_connection");
    });
  } catch (...) {
    svc->probes->end();
    panel.github.connection_reading = false;
    throw;
  }
}

// Takes answers first and decides on a new read afterwards, so a read that has just ended can be
// followed by the next in the same pass. True means that at least one answer was accepted.
bool drain_model_connection(PanelServices& panel) {
  bool took = false;
  while (std::optional<ModelConnectionFacts> facts = panel.jobs.model_connection->try_recv()) {
    // Cleared even when the answer is then refused, since the read is over either way. Results on
    // the second channel do not touch the flag.
    panel.github.connection_reading = false;
    took |= take_model_connection(panel, std::move(*facts));
  }
  while (std::optional<ModelConnectionFacts> facts = panel.jobs.model_connection_changed->try_recv()) {
    took |= take_model_connection(panel, std::move(*facts));
  }
  const std::int64_t now = connection_clock_ms(panel);
  // Asked at 5000, the next read is due at 6000, not at 5999. A clock that stands before the
  // asking time also counts as due.
  if (!panel.github.connection_reading &&
      (panel.github.connection_read_again || now - panel.github.connection_asked_at >= kConnectionRereadMs ||
       now < panel.github.connection_asked_at)) {
    refresh_model_connection(panel);
  }
  return took;
}

// The first call may block on the credential reads. The reference points into the panel's cached
// facts, so use it before another answer is applied.
const ModelConnectionFacts& model_connection_facts(PanelServices& panel) {
  if (!panel.github.connection_facts) read_model_connection_now(panel);
  return *panel.github.connection_facts;
}

rs::ModelOfferFacts model_offer_facts(PanelServices& panel) {
  // While the first probe is on its way this is reached on each call, but the running flag turns
  // the repeats into no-ops.
  if (!panel.github.github_checked) refresh_github_login(panel);
  rs::ModelOfferFacts facts;
  facts.github_login = panel.github.github_login;
  const PanelRunServices* svc = panel.run_services.get();
  if (svc == nullptr) return facts;
  const ModelConnectionFacts& read = model_connection_facts(panel);
  // The cached sign-in counts only while the provider's session source is present.
  facts.grok_signed_in = svc->start.grok && read.grok_signed_in;
  facts.codex_signed_in = svc->start.codex && read.codex_signed_in;
  {
    facts.grok_models = panel.account_models;
    facts.codex_models = panel.codex_models;
    for (const auto& m : panel.copilot_models) facts.copilot_models.push_back(m.id);
    for (const credentials::Account& a : panel.accounts) {
      if (!a.enabled) continue;
      if (a.needs_api_key() && (svc->secrets == nullptr || std::find(read.keyed_accounts.begin(),
                                                                     read.keyed_accounts.end(),
                                                                     a.id) == read.keyed_accounts.end())) {
        continue;
      }
      facts.usable_accounts.push_back(a);
    }
  }
  return facts;
}

std::vector<rs::ModelChoice> available_models_for_route(PanelServices& panel) {
  return rs::available_models_for_route(model_offer_facts(panel));
}

bool has_model_connection(PanelServices& panel) {
  if (panel.github.connection_cache) return *panel.github.connection_cache;
  const bool connected = rs::has_model_connection(model_offer_facts(panel));
  // Stored after the facts are gathered, because gathering them can itself apply an answer and
  // clear the cache.
  panel.github.connection_cache = connected;
  return connected;
}

rs::SignInStatus connected_providers(PanelServices& panel) {
  const PanelRunServices* svc = panel.run_services.get();
  const Clock& clock = svc && svc->clock ? *svc->clock : system_clock();
  if (!panel.github.github_checked) {
    refresh_github_login(panel);
  } else if (rs::github_recheck_due(panel.github.github_recheck_pending, panel.github.github_login.has_value(),
                                    panel.github.github_checked_at, clock.monotonic_ms())) {
    // The answer resets the cached connection when it arrives.
    refresh_github_login(panel);
  }
  rs::SignInStatus status;
  const ModelConnectionFacts& read = model_connection_facts(panel);
  if (svc && svc->start.grok && read.grok_signed_in) {
    status.grok = rs::sign_in_display_name(read.grok_email, read.grok_name);
    // An expiry of 0 never counts as expired; otherwise the moment itself does, so 5000 is expired
    // at 5000. A negative clock value is raised to 0 first, as the unsigned cast would turn it
    // into a huge time and expire every session.
    status.grok_expired =
        read.grok_expires_at_ms != 0 &&
        read.grok_expires_at_ms <= static_cast<std::uint64_t>(std::max<std::int64_t>(0, clock.now_ms()));
  }
  if (svc && svc->start.codex && read.codex_signed_in) {
    status.codex = rs::sign_in_display_name(read.codex_email, read.codex_account_id);
  }
  status.github_login = panel.github.github_login;
  status.github_cli_installed = panel.github.github_cli_installed;
  return status;
}

}  // namespace vessarin::agent_panel
