/*
 * Carries out a requested self-restart: it refuses unsuitable contexts, insists on the run's
 * closeout, builds or reuses a program, stages it, starts a restarter and asks the window to quit.
 * The order matters, since cheap refusals come before the long build, and campaign flags are armed
 * only once a staged program exists. A failed restarter start puts the earlier flags back. The
 * quit request goes out last, after the hand-off for the next run has been attempted. Outside
 * effects such as the board, the data folder and the restarter come in through RestartDeps.
 */
#include "app_control/restart_tool.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <system_error>

#include "app_control/app_tools.hpp"
#include "app_control/restart_build.hpp"
#include "brain/base/write_lock.hpp"
#include "platform/paths.hpp"
#include "relaunch/relaunch.hpp"
#include "tools/base/tool_args.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::app_control {

namespace {

using tools::ToolOutput;

// Stands in for a program without a mission board: no claim, and no
// campaigns to arm.
class NoBoard final : public relaunch::MissionBoard {
 public:
  // Loading succeeds with an empty list, so callers see a board without quests and not a failure.
  Result<std::vector<relaunch::Quest>> load_quests(const stdfs::path&) override {
    return std::vector<relaunch::Quest>{};
  }
  std::optional<std::string> find_claimed_mission(const stdfs::path&, std::string_view) override {
    return std::nullopt;
  }
  Result<relaunch::Quest> find_mission(const stdfs::path&, std::string_view) override {
    return Error(ErrorKind::NotFound, "Mission not found.");
  }
  Status upsert_quest(const stdfs::path&, const relaunch::Quest&) override { return Error("no mission board"); }
  Status checkpoint_mission(const stdfs::path&, std::string_view, std::string_view, std::string_view,
                            const std::vector<std::string>&) override {
    return Error("no mission board");
  }
  Status claim_mission(const stdfs::path&, std::string_view, std::string_view, std::string_view, std::string_view,
                       std::uint64_t) override {
    return Error("no mission board");
  }
  Result<std::vector<relaunch::Campaign>> load_campaigns(const stdfs::path&) override {
    return std::vector<relaunch::Campaign>{};
  }
  // Unlike the other writes this one succeeds: there are no campaigns here whose flag could differ
  // from what was asked.
  Status set_restart_resume_pending(const stdfs::path&, const std::vector<std::string>&) override { return {}; }
  Result<std::vector<memory::MemoryRecord>> list_team_records(const stdfs::path&) override {
    return Error("no mission board");
  }
  Status stage_team_memory_publication(const stdfs::path&, std::string_view) override {
    return Error("no mission board");
  }
};

// A board that fails to load reads the same as one with no campaigns, so callers cannot tell the
// two apart.
std::vector<relaunch::Campaign> campaigns_or_empty(relaunch::MissionBoard& board, const stdfs::path& brain) {
  auto loaded = board.load_campaigns(brain);
  return loaded ? std::move(*loaded) : std::vector<relaunch::Campaign>{};
}

// A failed read gives an empty string, which the closeout check treats like blank notes.
std::string read_agent_notes(const stdfs::path& brain) {
  auto text = brain::read_to_string_with_retry(relaunch::agent_notes_path(brain));
  return text ? std::move(*text) : std::string();
}

// These three texts are shown to the calling agent as list items when closeout is refused, so each
// opens with the tool that clears it.
constexpr std::string_view kCloseoutMemory =
    "MemoryRemember \u2014 file lessons, facts, or a handoff so they survive the reboot";
constexpr std::string_view kCloseoutMission =
    "MissionCheckpoint (or Complete/Release) \u2014 claimed mission next-action must be on the board";
constexpr std::string_view kCloseoutNotes = "NotesSet \u2014 working notes the next prompt will inject";

}  // namespace

std::optional<stdfs::path> configured_source_root_in(const stdfs::path& settings_json) {
  auto bytes = fs::read_file(settings_json);
  if (!bytes) return std::nullopt;
  // With exceptions turned off, malformed JSON gives a discarded value, which is not an object and
  // so ends in nullopt on the next line.
  const Json doc = Json::parse(*bytes, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  auto it = doc.find(std::string(kSourceRootSetting));
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  // The view points into doc's own string, so it is copied into a path before doc goes out of
  // scope.
  const std::string_view value = text::trim(it->get_ref<const std::string&>());
  if (value.empty()) return std::nullopt;
  return stdfs::path(std::string(value));
}

std::optional<stdfs::path> configured_source_root() {
  const stdfs::path dir = platform::user_config_dir();
  // An empty folder joined with the file name would give the relative path "settings.json", and a
  // file in the current directory would then be read as the operator's settings.
  if (dir.empty()) return std::nullopt;
  return configured_source_root_in(dir / "settings.json");
}

RestartDeps system_restart_deps(std::shared_ptr<relaunch::MissionBoard> board) {
  RestartDeps deps;
  // Held as a callback, so the setting is read again at each call and a changed setting counts
  // without rebuilding the deps. The clock and the poll interval keep their defaults.
  deps.source_root = [] { return configured_source_root(); };
  deps.board = std::move(board);
  deps.data_dir = []() -> std::optional<stdfs::path> {
    stdfs::path dir = platform::user_data_dir();
    if (dir.empty()) return std::nullopt;
    return dir;
  };
  deps.spawn_restarter = [](std::uint32_t pid, const stdfs::path& program, const stdfs::path& workspace) {
    return relaunch::spawn_restarter(pid, program, workspace);
  };
  deps.self_pid = static_cast<std::uint32_t>(::getpid());
  return deps;
}

// Every early return before step 8 comes ahead of this function's own writes to the campaign
// flags. Callbacks in deps may be empty: a missing source_root or data_dir acts like an unset
// value, and a missing spawn_restarter becomes a start error.
ToolOutput restart_vessarin_tool(const Json& args, const agent::RunContext& ctx, const WindowLink& window,
                                 const RestartDeps& deps) {
  // 1. Only a window can be restarted.
  if (!window) {
    // Nothing is done in this case, yet the call counts as a success and not as a tool error.
    return ToolOutput::success("(No desktop app here to restart \u2014 headless/sub-agent context.)");
  }
  // Building runs the tree's build scripts outside any sandbox: never in an
  // OS-sandbox run, and only where the operator could approve the call.
  if (ctx.sandbox_mode == agent::SandboxMode::Os) {
    return ToolOutput::error(
        "RestartVessarin refused: the OS sandbox is on, and a rebuild and relaunch would run outside it. Nothing was "
        "built.");
  }
  if (!ctx.can_ask_operator()) {
    return ToolOutput::error(
        "RestartVessarin refused: rebuilding Vessarin needs the operator's approval, and this context has no operator "
        "to ask. Nothing was built.");
  }

  // 2. The source tree: the configured one, nothing else.
  std::optional<stdfs::path> configured = deps.source_root ? deps.source_root() : std::nullopt;
  if (!configured) {
    return ToolOutput::error(
        "RestartVessarin needs the Vessarin source root configured: the operator sets `self_rebuild_source_root` in "
        "Settings to this program's source tree (the folder holding CMakeLists.txt, app/ and core/). Nothing was "
        "built.");
  }
  std::error_code ec;
  // A relative path is not resolved, since the result would depend on the current directory; it
  // stays as it is and the next line rejects it. weakly_canonical accepts parts that do not exist,
  // so is_source_root still has to confirm the files.
  const stdfs::path source = configured->is_absolute() ? stdfs::weakly_canonical(*configured, ec) : *configured;
  if (!configured->is_absolute() || ec || !is_source_root(source)) {
    return ToolOutput::error("RestartVessarin: the configured source root " + configured->string() +
                             " is not the Vessarin source tree (an absolute folder holding CMakeLists.txt, "
                             "app/CMakeLists.txt and core/CMakeLists.txt). Nothing was built.");
  }

  std::shared_ptr<relaunch::MissionBoard> board = deps.board ? deps.board : std::make_shared<NoBoard>();
  // The brain folder falls back to the workspace when the run has no project root. The restarter
  // is given workspace_root in either case.
  const stdfs::path brain = ctx.project_root.empty() ? ctx.workspace_root : ctx.project_root;

  // 3. Closeout first, so the run's memory survives the reboot.
  std::vector<std::string_view> missing;
  // The marks record what this run has already filed. Without them all three count as not done, so
  // the memory item alone is enough to refuse the call.
  const bool remembered = ctx.marks && ctx.marks->remembered.load();
  const bool mission_closed = ctx.marks && ctx.marks->mission_closed.load();
  const bool notes_set = ctx.marks && ctx.marks->notes_set.load();
  if (!remembered) missing.push_back(kCloseoutMemory);
  // A checkpoint is demanded only when the session has an id and holds a claimed mission; a run
  // without one is not asked to close anything.
  if (!ctx.session_id.empty() && board->find_claimed_mission(brain, ctx.session_id) && !mission_closed) {
    missing.push_back(kCloseoutMission);
  }
  // Either is enough: notes already on disk that are not blank, or notes set during this run.
  if (text::trim(read_agent_notes(brain)).empty() && !notes_set) missing.push_back(kCloseoutNotes);
  if (!missing.empty()) {
    std::string items;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      // The separator goes between items only, because the message below supplies the first "- ".
      // Two missing items thus give two list lines.
      if (i) items += "\n- ";
      items += missing[i];
    }
    return ToolOutput::error("RestartVessarin refused \u2014 closeout first so memory survives the reboot:\n- " + items +
                             "\nFile those, then call RestartVessarin again. Do not skip this when rebuilding "
                             "Vessarin.");
  }

  // 4. The campaign to continue, if one is named.
  std::optional<std::string> resume_id;
  if (const Json* named = tools::arg_member(args, "resume_campaign_id")) {
    // A value of another type is refused outright and not treated as absent, as that would restart
    // without the continuation the caller asked for.
    if (!named->is_string()) return ToolOutput::error("RestartVessarin `resume_campaign_id` must name a campaign.");
    resume_id = tools::arg_text(args, "resume_campaign_id");
  }
  if (resume_id) {
    // Asked before the build so that a campaign that cannot be continued ends the call early. Step
    // 8 checks again, since the board can change while the build runs.
    auto ok = relaunch::continue_campaign_after_restart(*board, brain, *resume_id);
    if (!ok) return ToolOutput::error(ok.error().message);
  }

  // 5. The program to stage.
  const bool rebuild = !tools::arg_is_false(args, "rebuild");
  stdfs::path program;
  if (!rebuild) {
    program = relaunch::next_build_exe(relaunch::next_build_dir(source));
    if (!stdfs::is_regular_file(program, ec)) {
      return ToolOutput::error("No previously built Vessarin in build-next. Call again with rebuild=true.");
    }
  } else {
    // Blocks until the build ends or ctx.cancel is set. Neither the brain lock nor a changed
    // campaign flag is held by this function meanwhile.
    auto built = build_next_program(source, ctx.cancel, deps.poll);
    if (!built) return ToolOutput::error(built.error().message);
    program = std::move(*built);
  }

  // 6. Stage it.
  const Clock& clock = deps.clock ? *deps.clock : system_clock();
  // A missing data_dir callback passes nullopt, which stage_program turns into an error. The
  // tool's clock supplies the number in the staged name, so a test clock makes that name
  // predictable.
  auto staged = stage_program(program, deps.data_dir ? deps.data_dir() : std::nullopt, clock.now_ms());
  if (!staged) return ToolOutput::error(staged.error().message);

  // 7. The campaigns armed before this call, to restore when the relaunch
  // cannot start.
  std::vector<std::string> prior;
  // Collected before step 8 changes the flags, because afterwards the earlier state could no
  // longer be read from the board.
  for (const relaunch::Campaign& c : campaigns_or_empty(*board, brain)) {
    if (c.restart_resume_pending) prior.push_back(c.id);
  }

  // 8. Arm the chosen campaign, or disarm one left armed by an earlier call.
  {
    // The lock lives until the closing brace of this block. It covers the fresh load, the check
    // and the write together, and is released before the restarter starts or the rollback runs.
    auto lock = brain::BrainWriteLock::acquire(brain);
    if (!lock) return ToolOutput::error(lock.error().message);
    std::vector<relaunch::Campaign> campaigns = campaigns_or_empty(*board, brain);
    if (resume_id) {
      // Works on the list loaded under the lock, not on the answer from step 4. Only success
      // matters here; the index itself is not used.
      auto index = relaunch::check_restart_continuation(campaigns, *board, brain, *resume_id);
      if (!index) return ToolOutput::error(index.error().message);
      Status saved = board->set_restart_resume_pending(brain, {*resume_id});
      if (!saved.ok()) return ToolOutput::error(saved.error().message);
    } else if (!prior.empty()) {
      // The empty list disarms what an earlier call left behind, so a restart without a named
      // campaign does not continue an old one. With nothing armed the write is skipped.
      Status saved = board->set_restart_resume_pending(brain, {});
      if (!saved.ok()) return ToolOutput::error(saved.error().message);
    }
  }

  // 9. The restarter waits for this process to end, then starts the staged program.
  Result<std::uint32_t> spawned = deps.spawn_restarter
                                       ? deps.spawn_restarter(deps.self_pid, *staged, ctx.workspace_root)
                                       : Result<std::uint32_t>(Error("spawn restarter: no restarter"));
  // Undoes step 8 by arming the campaigns in prior again; if prior is empty, none is to stay
  // armed. The window stays open because no quit is posted. The staged copy remains until a later
  // call prunes it.
  if (!spawned.ok()) {
    Status restored = relaunch::arm_campaign_restart_resume(*board, brain, prior);
    if (!restored.ok()) {
      // Both errors are reported, since the flags may now differ from their state before the call
      // and the start error alone would hide that.
      return ToolOutput::error(spawned.error().message +
                               " Additionally, restoring the prior restart authorization failed: " +
                               restored.error().message);
    }
    return ToolOutput::error(spawned.error().message);
  }

  // 10. Leave the next run its place: checkpoint and one-shot hand-off.
  if (!ctx.session_id.empty()) {
    (void)relaunch::checkpoint_claimed_mission_for_relaunch(*board, brain, ctx.session_id);
    (void)relaunch::write_restart_handoff(*board, brain, ctx.session_id, {}, clock);
  }

  // 11. Ask the window to close.
  QuitForRestartRequest quit;
  // Zero means the restarter runs but its id is unknown, so the field is left untouched and 0 is
  // not passed on as a process id.
  if (*spawned != 0) quit.restarter_pid = *spawned;
  // Comes after the checkpoint and hand-off, since the window may close once this is posted.
  // Failures of those two writes are ignored: the restarter is already waiting for this process to
  // end, so the restart goes ahead.
  window.post(std::move(quit));

  // Returned while this process is still running, so the text tells the agent to make no more
  // calls before the window closes. The sentence about the campaign appears only if one was named
  // and armed.
  return ToolOutput::success(
      "Vessarin is restarting with " + staged->string() + "." +
      (resume_id ? " The explicitly selected agent-owned campaign is armed for one safe continuation after relaunch."
                 : "") +
      "\nThis window will close; the phone companion will drop until the new window is up \u2014 wait about a "
      "minute, then reconnect if it does not come back on its own.\nDo not call more tools this turn.");
}

}  // namespace vessarin::app_control
