// The system prompt of an operator run, assembled fresh for every run: who
// the agent is (its roster agent, class, expertise and tool posture), where
// it works (the project's portable identity and the other projects the
// operator knows), how the operator wants it to work (a fixed working
// contract shaped by a few run flags) and what the brain and the repository
// know that matters for this task. Everything read from the project or the
// brain (the briefing, repository guides, working notes, the mission board,
// campaign lines, the mission checklist, the restart hand-off) sits inside a
// fence that names its source and marks it as untrusted data; nothing inside
// can end its fence early. Headings and the program's own rules stay outside.
//
// Building never fails: a source that cannot be read is left out. It reads
// files and brain stores and writes nothing of its own, apart from the
// briefing's optional recall trace, the prompt's activity event and the
// throttled mission-board tidy. Blocking: call it off the window thread.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The operator run's system prompt, `build_system_prompt` over a `SystemPromptRequest` and `SystemPromptServices`
// (briefing, roster, mission board, maintenance's run performance report, the recall recorders, the board-tidy
// throttle `BoardTidyThrottle` and the prompt-usage listener slot `PromptUsageSlot`); `folder_key`, `display_path`,
// `untrusted_fence` (every brain or repository text of the prompt sits in a fence naming its source, its end line
// escaped with `tools::neutralize_fence_end`), `restart_handoff_block`; the long fixed paragraphs are data files in
// `prompt/texts/` embedded at build time and pinned by golden prompts (`core/tests/prompt/golden`); the repository
// guides (`guides.hpp`: AGENTS.md, CLAUDE.md, .cursorrules, .cursor/rules read only through `brain::read_inside`
// with the workspace as root, `append_project_guides`, `find_bootstrap_artifact`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/roster/roster.hpp"
#include "agent/vessarin/recall_signals.hpp"
#include "brief/briefing.hpp"

namespace vessarin {
class Clock;
}
namespace vessarin::brain {
struct MaintenanceServices;
}
namespace vessarin::relaunch {
class MissionBoard;
}

namespace vessarin::perf {
class PerfRecorder;
}

namespace vessarin::prompt {

namespace stdfs = std::filesystem;

// Another project folder the operator works with. `flag` belongs to the run
// starter; the prompt carries it along and does not read it.
struct KnownProject {
  stdfs::path folder;
  bool flag = false;
};

struct SystemPromptRequest {
  stdfs::path workspace_root;
  std::string prompt;  // the operator's message that starts the run
  std::optional<agent::roster::Agent> agent;  // none: a run without a roster agent
  std::string session_id;  // the chat session; finds the mission it has claimed
  std::vector<KnownProject> known_projects;  // in the run starter's order
  bool memory_review = false;  // the memory clean-up workflow runs in this chat
  bool team_mode = false;  // teammates can be involved (the run's can_delegate)
  bool ci_auto_fix = false;  // "Auto-fix CI & address comments" is on
  bool full_access = false;  // the run's permission mode is bypass
  bool agent_handles_campaigns = false;
  bool agent_publishes_team_memory = false;
  // The restart hand-off, read once by the run start before the build (the
  // builder never reads the file itself); none (or blank): no hand-off section.
  std::optional<std::string> restart_handoff;
};

struct SystemPrompt {
  std::string text;
  std::vector<brief::BriefMemory> recalled;  // the briefing's memories, in briefing order
};

// What one build placed in the prompt, for a listener that learns from it.
struct PromptUsage {
  stdfs::path workspace;
  std::optional<std::string> mission_id;
  std::string query;
  std::vector<std::pair<memory::MemoryOrigin, std::string>> memories;  // (origin, id)
  std::vector<std::string> project_memory_ids;
  std::vector<std::pair<std::string, std::vector<std::string>>> match_reasons;  // project memories only
  std::vector<std::string> artifact_slugs;
  std::vector<std::string> artifact_ids;  // the included artifacts whose record id is known
};

// The optional listener of prompt usage: empty until a sender registers;
// while empty a build sends nothing. A sender answers false once its
// listener has gone away; the record is then dropped.
class PromptUsageSlot {
 public:
  using Sender = std::function<bool(const PromptUsage&)>;
  void register_sender(Sender sender);
  void clear();
  // Sends under the slot's mutex; false when no sender took the record.
  bool send(const PromptUsage& usage);

 private:
  std::mutex mu_;
  Sender sender_;
};

inline constexpr std::int64_t kBoardTidyIntervalMs = 120'000;
inline constexpr std::uint64_t kBoardTidyIdleSeconds = 21'600;

// When each workspace's mission board was last tidied (monotonic time of the
// clock), so back-to-back runs do not tidy it again within two minutes.
class BoardTidyThrottle {
 public:
  // True (and the time recorded, before the tidy runs, so a failing tidy is
  // not retried at once) when `key` was not tidied within the interval.
  bool claim(const std::string& key, const Clock& clock);

 private:
  std::mutex mu_;
  std::map<std::string, std::int64_t> last_ms_;
};

// What the builder reads through. Null members leave their sections out:
// no board (no mission, board, campaign or checklist sections and no tidy),
// no maintenance (no performance report), no throttle (the tidy runs every
// time), no usage slot (nothing sent). A board without its mission work
// gives no board, checklist or active-mission section, one without its
// campaign engine no open campaigns.
struct SystemPromptServices {
  brief::BriefingServices briefing;
  const agent::roster::RosterServices* roster = nullptr;  // null: per-user services
  relaunch::MissionBoard* board = nullptr;
  const brain::MaintenanceServices* maintenance = nullptr;
  agent::vessarin::RecallSignalServices signals;
  BoardTidyThrottle* throttle = nullptr;
  PromptUsageSlot* usage = nullptr;
  const Clock* clock = nullptr;  // null: the system clock
  // Where the build's scopes and the briefing's figures are recorded; null:
  // the process's recorder.
  perf::PerfRecorder* perf = nullptr;
  // The tools the run's engine does not offer (`Engine::withheld_tools`):
  // the prompt names none of them (prompt/tool_mentions.hpp). The mission
  // board's sections follow the parts the board carries.
  std::vector<std::string> withheld_tools;
};

// The whole prompt for the run (see the file comment). Never fails.
SystemPrompt build_system_prompt(const SystemPromptServices& services, const SystemPromptRequest& request);

// The key two folders are compared by: the canonical path when the file
// system can canonicalise it, else the path as given; compared exactly (this
// platform's paths keep their letter case).
std::string folder_key(const stdfs::path& path);
// A folder as the model is shown it.
std::string display_path(const stdfs::path& path);

// An untrusted fence naming its source: the begin line, the text (in which
// the end line cannot occur unescaped) and the end line.
std::string untrusted_fence(std::string_view source, std::string_view text);
inline constexpr std::string_view kUntrustedFenceEnd = "--- end untrusted context ---";

// The restart hand-off section: the program's own heading paragraph, a blank
// line, then the trimmed hand-off inside an untrusted fence.
std::string restart_handoff_block(std::string_view text);

// The first sentence of a run without a roster agent.
inline constexpr std::string_view kNeutralIdentity =
    "You are an AI coding agent working inside the user's project workspace. You have filesystem + shell tools "
    "(Read/Write/Edit/Glob/Grep/Bash), all confined to the workspace root. Use them to inspect and modify the "
    "project.";

}  // namespace vessarin::prompt
