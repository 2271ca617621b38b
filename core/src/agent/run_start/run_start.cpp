/*
 * Takes a run request from its start to the turn loop or the Copilot route. run_start_task builds
 * the system prompt on the blocking pool, removes the restart hand-off that prompt carried,
 * reports the recalled memories, picks a provider adapter and then starts the run. A failure in
 * preparing the prompt or signing in ends the run with an error event followed by an end event.
 * The request is consumed on the way: build_run_args moves its prompt, history and images out, so
 * whatever else needs them must read them earlier.
 */
#include "agent/run_start/run_start.hpp"

#include <cmath>
#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/vessarin/mission_tools.hpp"
#include "brain/base/confine.hpp"
#include "brain/base/write_lock.hpp"
#include "credentials/grok_session.hpp"
#include "memory/store.hpp"
#include "perf/perf_recorder.hpp"
#include "relaunch/mission_board.hpp"
#include "relaunch/mission_card.hpp"
#include "relaunch/restart_handoff.hpp"
#include "util/blocking_pool.hpp"
#include "util/notice_sink.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent::run_start {

namespace {

// Compared with the trimmed prompt in its exact case, unlike the two phrases below, which are
// compared with a lower-cased copy.
constexpr std::string_view kResumePrefix = "Resume the mission \"";
constexpr std::string_view kHandedOverAscii = "you've been handed this mission";
// ASCII lower-casing does not turn a curly apostrophe into a straight one, so each spelling needs
// its own constant.
constexpr std::string_view kHandedOverTypographic = "you\u2019ve been handed this mission";

// Counts the steps from white space into a word, so runs of blanks and blanks at either end add
// nothing: "  fix  it " gives 2. Only ASCII white space separates words.
std::size_t word_count(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (char c : text) {
    const bool space = text::is_ascii_white_space(c);
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

std::optional<std::string> conversation_id(const RunIdentity& identity) {
  // An empty id becomes no id at all, so the adapters are not handed an empty conversation name.
  if (identity.session_id.empty()) return std::nullopt;
  return identity.session_id;
}

// The error text goes out before the end event, so a listener that stops at the end has already
// seen the message.
void fail(const EventSink& sink, std::string text, std::string_view reason) {
  sink(ev::Error{std::move(text)});
  sink(ev::End{std::string(reason)});
}

prompt::SystemPromptRequest prompt_request(const RunStartRequest& request, std::optional<std::string> handoff) {
  prompt::SystemPromptRequest out;
  // The prompt is built for the project root even when the run works in a separate worktree; the
  // worktree path reaches the run later, through its context.
  out.workspace_root = request.project_root;
  // Copied, because build_run_args still has to move the prompt out of the request afterwards.
  out.prompt = request.prompt;
  out.agent = request.extras.agent;
  out.session_id = request.identity.session_id;
  out.known_projects = request.extras.known_projects;
  out.memory_review = request.flags.memory_review;
  out.team_mode = request.flags.can_delegate;
  out.ci_auto_fix = request.flags.ci_auto_fix;
  out.full_access = request.flags.full_access;
  out.agent_handles_campaigns = request.flags.agent_handles_campaigns;
  out.agent_publishes_team_memory = request.flags.agent_publishes_team_memory;
  out.restart_handoff = std::move(handoff);
  return out;
}

// The hand-off travels beside the prompt because its text and stamp are needed again, after the
// build, to decide whether the file may be removed.
struct PreparedPrompt {
  prompt::SystemPrompt prompt;
  std::optional<HandoffRead> handoff;
};

// The blocking part of the start: the hand-off read, the index warm-up, the
// mission check and the system prompt. Notices raised here are the run's.
PreparedPrompt prepare_prompt(const RunStartServices& services, const RunStartRequest& request, const Clock& clock,
                              perf::PerfRecorder& perf) {
  const EventSink sink = request.sink;
  perf::PerfScope whole(perf, "prompt.build");

  PreparedPrompt out;
  out.handoff = read_restart_handoff(request.project_root, clock);

  // A jthread joins when it is destroyed, so an exception from the mission check still waits for
  // the warm-up. A plain joinable std::thread would end the program there.
  std::jthread warm_up;
  if (services.warm_index) {
    // The callable, root and notices are captured by value, so the thread does not depend on the
    // request. An exception leaving a thread function would terminate the process, hence the catch
    // of everything inside.
    warm_up = std::jthread([warm = services.warm_index, root = request.project_root, notices = request.notices()] {
      // Only a head start for the briefing, which builds the index itself
      // when this failed.
      try {
        warm(root, notices);
      } catch (...) {
      }
    });
  }
  {
    perf::PerfScope mission_scope(perf, "prompt.mission");
    // The mission check runs while the index warms up. Without a board it is skipped and the
    // prompt is built all the same.
    if (services.board != nullptr) {
      if (auto mission = check_mission(*services.board, request, sink, clock)) perf.set_run_mission(*mission);
    }
  }
  // The warm-up must be over before the prompt is built, so the two do not work on the index at
  // the same time.
  if (warm_up.joinable()) warm_up.join();

  perf::PerfScope system_scope(perf, "prompt.system");
  // The briefing's recall tells this run of a failure.
  const NoticeSink notices = request.notices();
  // The shared services are copied because the notices pointer and the recorder belong to this run
  // alone. The pointer refers to the local above, which lives until the build has returned.
  prompt::SystemPromptServices prompt_services = services.prompt;
  prompt_services.briefing.notices = &notices;
  prompt_services.perf = &perf;
  out.prompt = prompt::build_system_prompt(
      prompt_services, prompt_request(request, out.handoff ? std::optional(out.handoff->text) : std::nullopt));
  return out;
}

// The exceptions that keep the mission whatever its topic score.
bool prompt_keeps_mission(std::string_view prompt) {
  const std::string_view trimmed = text::trim(prompt);
  // A short prompt says too little to judge its topic, so it counts as a follow-up to the current
  // mission.
  if (word_count(prompt) < kTopicKeepWords) return true;
  if (trimmed.starts_with(kResumePrefix)) return true;
  const std::string lower = text::to_lower_ascii(trimmed);
  if (lower.starts_with(kHandedOverAscii) || lower.starts_with(kHandedOverTypographic)) return true;
  // The wakeup marker is searched for in the whole prompt and in its exact case, not just at its
  // start.
  return prompt.find(kAutomaticWakeupMarker) != std::string_view::npos;
}

}  // namespace

bool mission_check_applies(std::string_view prompt, std::string_view session_id, bool read_only) {
  // Missions are looked up by the session that claimed them, so without a session id there is
  // nothing to find. A read-only run leaves missions as they are.
  if (session_id.empty() || read_only) return false;
  const std::string_view trimmed = text::trim(prompt);
  if (trimmed.empty()) return false;
  const std::string lower = text::to_lower_ascii(trimmed);
  for (std::string_view small : kSmallTalk) {
    // The whole trimmed prompt must equal an entry, so a longer request that merely begins with a
    // greeting is still checked. Entries in the list have to be lower case to match.
    if (lower == small) return false;
  }
  return prompt.find(kPlanModeDraftMarker) == std::string_view::npos;
}

bool keeps_mission(std::string_view prompt, std::optional<double> topic_score) {
  if (prompt_keeps_mission(prompt)) return true;
  // A missing score never costs the session its mission. NaN needs its own test because it
  // compares false with everything, and the line below would read it as a change of topic.
  if (!topic_score || std::isnan(*topic_score)) return true;
  // A score exactly at the threshold keeps the mission.
  return *topic_score >= kTopicKeepScore;
}

// Returns the mission the run goes on under, or none when the check does not apply or the session
// has claimed nothing. In those cases no card is published either.
std::optional<std::string> check_mission(relaunch::MissionBoard& board, const RunStartRequest& request,
                                         const EventSink& sink, const Clock& clock) {
  const RunIdentity& who = request.identity;
  if (!mission_check_applies(request.prompt, who.session_id, request.flags.read_only)) return std::nullopt;
  const std::optional<std::string> claimed = board.find_claimed_mission(request.project_root, who.session_id);
  if (!claimed) return std::nullopt;
  std::string mission = *claimed;
  // The score is asked only when nothing else keeps the mission.
  std::optional<double> score;
  // If the board cannot give a score it stays empty, and keeps_mission then holds on to the
  // mission.
  if (!prompt_keeps_mission(request.prompt)) {
    if (auto asked = board.mission_topic_score(request.project_root, mission, request.prompt)) score = *asked;
  }
  if (!prompt_keeps_mission(request.prompt) && !keeps_mission(request.prompt, score)) {
    // The operator changed topic: the old mission is paused and a new one
    // made from the prompt. When either step fails the old one stays.
    if (board.release_mission(request.project_root, mission, std::nullopt, kTopicChangeNote)) {
      // Reached only after the old mission was released. The new one is claimed for this session
      // and agent from the start, and its id replaces the old one for the card and the return
      // value.
      auto created = board.create_run_mission(request.project_root, request.prompt, who.session_id, who.agent_id,
                                              who.agent_name, kRunMissionClaimSeconds);
      if (created) mission = *created;
    }
  }
  // The card goes out whether the mission was kept or replaced, so the listener sees the one that
  // applies now.
  relaunch::publish_mission_card(board, sink, request.project_root, mission, clock);
  return mission;
}

std::optional<HandoffRead> read_restart_handoff(const stdfs::path& project_root, const Clock& clock) {
  const stdfs::path path = relaunch::restart_handoff_path(project_root);
  std::error_code ec;
  // The file may have come with a repository: a link is never followed, and
  // a folder is no hand-off.
  const stdfs::file_status status = stdfs::symlink_status(path, ec);
  if (ec || !stdfs::is_regular_file(status)) return std::nullopt;
  HandoffRead read;
  // The stamp is taken before the content is read. If the file is rewritten in between, the stamp
  // is older than the text, and consume_restart_handoff then sees a mismatch and leaves the file
  // alone.
  read.stamp = brain::file_stamp(path);
  auto bytes = brain::read_inside_with_retry(project_root, brain::brain_dir(project_root), "restart-handoff.md", clock);
  if (!bytes) return std::nullopt;
  const std::string_view trimmed = text::trim(*bytes);
  // A blank file counts as no hand-off, so it is neither put in the prompt nor removed.
  if (trimmed.empty()) return std::nullopt;
  read.text = std::string(trimmed);
  return read;
}

// Removes the file only when its text is known to be in the prompt and the file is unchanged since
// the read. False means it was not removed, which leaves it for a later run.
bool consume_restart_handoff(const stdfs::path& project_root, const HandoffRead& read,
                             std::string_view system_prompt, const Clock& clock) {
  // Held until the function returns, so the stamp comparison and the removal happen under one
  // lock.
  auto lock = brain::BrainWriteLock::acquire(project_root, clock);
  if (!lock) return false;
  // The block is rendered again from the same trimmed text and must appear word for word. If the
  // prompt builder left it out, the model has not seen it and the file stays.
  if (system_prompt.find(prompt::restart_handoff_block(read.text)) == std::string_view::npos) return false;
  const stdfs::path path = relaunch::restart_handoff_path(project_root);
  // A hand-off written since the read is a new one: it stays for the next run.
  if (!read.stamp || brain::file_stamp(path) != read.stamp) return false;
  std::error_code ec;
  // remove returns false without an error when the file is already gone, so true means this call
  // deleted it.
  return stdfs::remove(path, ec) && !ec;
}

std::vector<RecalledEntry> recalled_entries(const std::vector<brief::BriefMemory>& memories) {
  std::vector<RecalledEntry> out;
  out.reserve(memories.size());
  for (const brief::BriefMemory& m : memories) {
    RecalledEntry entry;
    entry.id = m.id;
    entry.kind = m.kind;
    entry.origin = std::string(memory::to_text(m.origin));
    entry.text = m.text;
    entry.flags = m.flags;
    entry.via = m.via;
    // Each further source of the same memory becomes an alias with its own origin and text, so the
    // entry stays single.
    for (const auto& [origin, text] : m.also) entry.aliases.push_back({std::string(memory::to_text(origin)), text});
    out.push_back(std::move(entry));
  }
  return out;
}

// Empties parts of the request: prompt, history, images, workspace root and the forwarded handles
// are moved. The project root, identity, sink and stop handle are copied and stay usable. The
// adapter, sink and seams of the result are left for the caller to set.
loop::AgentRunArgs build_run_args(RunStartRequest& request, std::string system_prompt) {
  loop::AgentRunArgs args;
  args.max_turns = request.max_turns;
  args.system_prompt = std::move(system_prompt);
  args.history = std::move(request.history);
  args.prompt = std::move(request.prompt);
  args.images.urls = std::move(request.images);
  args.attached_files_text = context::render_attached_files(request.attached_files);
  args.lead = request.flags.can_delegate;

  RunContext ctx = make_attended_run_context();
  ctx.workspace_root = std::move(request.workspace_root);
  ctx.project_root = request.project_root;
  ctx.session_id = request.identity.session_id;
  ctx.agent_id = request.identity.agent_id;
  ctx.agent_name = request.identity.agent_name;
  const RunStartFlags& f = request.flags;
  // The read-only flag is what the run context calls plan mode.
  ctx.plan_mode = f.read_only;
  ctx.auto_continue = f.auto_continue;
  ctx.long_run = f.long_run;
  ctx.quality_gate = f.quality_gate;
  ctx.full_access = f.full_access;
  ctx.command_approval = f.command_approval;
  ctx.edit_review = f.edit_review;
  ctx.review_first_edit = f.review_first_edit;
  ctx.team_publish_permission = f.agent_publishes_team_memory;
  ctx.campaign_guard = f.agent_handles_campaigns;
  ctx.ask_timeout_secs = request.ask_timeout_secs;
  ctx.tool_posture = request.tool_posture;
  ctx.sandbox_mode = request.sandbox_mode;
  ctx.cancel = request.stop;
  ctx.operator_channel = std::move(request.forwarded.operator_channel);
  ctx.steering = std::move(request.forwarded.steering);
  ctx.first_edit_pending = std::move(request.forwarded.first_edit_pending);
  ctx.connected_routes = std::move(request.forwarded.connected_routes);
  args.ctx = std::move(ctx);
  return args;
}

copilot::CopilotRunRequest build_copilot_request(RunStartRequest& request, std::string system_prompt) {
  copilot::CopilotRunRequest out;
  out.model = request.model;
  out.attached_files = request.attached_files;
  // Counted before build_run_args moves the images out of the request; afterwards the list could
  // no longer be relied on for the count.
  out.image_count = request.images.size();
  out.read_only = request.flags.read_only;
  out.tool_posture = request.tool_posture;
  out.stop = request.stop;
  out.sink = request.sink;
  loop::AgentRunArgs args = build_run_args(request, std::move(system_prompt));
  // Copied rather than moved, because the context itself goes on to approvals below and needs its
  // workspace root there.
  out.workspace_root = args.ctx.workspace_root;
  out.system_prompt = std::move(args.system_prompt);
  out.history = std::move(args.history);
  out.prompt = std::move(args.prompt);
  // No run entry derives the first-edit flag on this route.
  if (!args.ctx.first_edit_pending) {
    args.ctx.first_edit_pending = make_first_edit_pending(args.ctx.review_first_edit, args.ctx.edit_review);
  }
  out.approvals = std::move(args.ctx);
  return out;
}

void run_start_task(const RunStartServices& services, RunStartRequest request) {
  // Clock, recorder and pool fall back to the process-wide ones, so services need to name only
  // those they replace.
  const Clock& clock = services.clock != nullptr ? *services.clock : system_clock();
  perf::PerfRecorder& perf = services.perf != nullptr ? *services.perf : perf::PerfRecorder::global();
  BlockingPool& pool = services.pool != nullptr ? *services.pool : BlockingPool::global();
  const EventSink sink = request.sink;
  if (services.mcp_workspace != nullptr) services.mcp_workspace->set(request.workspace_root);

  // 1. The prompt, on the blocking pool; the task waits for it.
  PreparedPrompt prepared;
  try {
    // The lambda captures by reference, which holds because get() keeps this function waiting
    // until the work is done. It also rethrows here whatever prepare_prompt threw.
    prepared = pool.submit([&] { return prepare_prompt(services, request, clock, perf); }).get();
  } catch (const std::exception& e) {
    // Returning at this point leaves the hand-off file in place, so the next run can still read
    // it.
    fail(sink, std::string(kContextPrepFailedPrefix) + e.what(), kContextPrepFailedReason);
    return;
  } catch (...) {
    fail(sink, std::string(kContextPrepFailedPrefix) + "unknown failure", kContextPrepFailedReason);
    return;
  }

  // 2. The hand-off has reached the model once: its file goes.
  if (prepared.handoff) (void)consume_restart_handoff(request.project_root, *prepared.handoff, prepared.prompt.text, clock);

  // 3. What the briefing recalled.
  sink(ev::Recalled{recalled_entries(prepared.prompt.recalled)});

  // 4. The route.
  const std::optional<std::string> conversation = conversation_id(request.identity);
  std::shared_ptr<const ProviderAdapter> adapter;
  // An API route takes precedence; the subscription route is looked at only when there is none.
  if (request.api_route) {
    adapter = providers::build_api_route_adapter(*request.api_route, conversation, request.effort);
  } else {
    switch (request.subscription_route) {
      case SubscriptionRoute::Grok: {
        if (services.grok == nullptr) {
          fail(sink, "Not signed in to Grok.", providers::kNotSignedInStopReason);
          return;
        }
        // The session is checked before the adapter is built, so a failed sign-in ends the run
        // here with its own message instead of during the first model request.
        if (auto usable = services.grok->ensure_grok_session(); !usable) {
          fail(sink, usable.error().message, providers::kNotSignedInStopReason);
          return;
        }
        adapter = providers::build_grok_sign_in_adapter(*services.grok, request.model, conversation,
                                                        request.effort);
        break;
      }
      case SubscriptionRoute::Codex: {
        if (services.codex == nullptr) {
          fail(sink, "Not signed in to ChatGPT. Use the account panel to sign in.", providers::kNotSignedInStopReason);
          return;
        }
        auto built = providers::build_codex_sign_in_adapter(*services.codex, request.model, conversation,
                                                            request.effort, request.codex_base_url);
        // Unlike the Grok builder, this one can fail itself, and its error message is passed on to
        // the operator.
        if (!built) {
          fail(sink, built.error().message, providers::kNotSignedInStopReason);
          return;
        }
        adapter = std::move(built).value();
        break;
      }
      case SubscriptionRoute::Copilot:
        // The Copilot CLI drives the whole exchange; the turn loop is not used.
        copilot::run_copilot_route(build_copilot_request(request, std::move(prepared.prompt.text)),
                                   services.copilot);
        // The request has been moved from at this point, so the Copilot case must leave here and
        // not fall into step 5.
        return;
    }
  }

  // 5. The run, in its workspace.
  loop::AgentRunArgs args = build_run_args(request, std::move(prepared.prompt.text));
  // These three fields complete what build_run_args left open.
  args.adapter = std::move(adapter);
  args.sink = sink;
  args.seams = services.seams;
  // A supplied start_run replaces the built-in turn loop entirely and takes ownership of the
  // arguments.
  if (services.start_run) {
    services.start_run(std::move(args));
  } else {
    (void)loop::start_agent_run(std::move(args));
  }
}

}  // namespace vessarin::agent::run_start
