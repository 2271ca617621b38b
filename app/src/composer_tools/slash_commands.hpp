// The composer's slash commands: a prompt whose trimmed text is one of the
// built-in commands is carried out by the panel in the visible chat instead
// of going to the model ("/clear", "/compact", "/tidy", "/run-campaign",
// "/dispatch", "/cancel"). This header holds what is computed without
// drawing: the parser, the popup's catalogue and its scoring, and the
// campaign lookup; the runner is slash_runner.hpp, the popup slash_popup.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vessarin::brain::missions {
class MissionEngine;
}
namespace vessarin::brain {
struct InstalledSkill;
}

namespace vessarin::agent_panel {

struct SlashClear {
  bool operator==(const SlashClear&) const = default;
};
struct SlashCompact {
  bool operator==(const SlashCompact&) const = default;
};
struct SlashTidy {
  bool operator==(const SlashTidy&) const = default;
};
struct SlashRunCampaign {
  std::string campaign;  // may be empty
  bool operator==(const SlashRunCampaign&) const = default;
};
struct SlashDispatch {
  std::string specialist;  // may be empty
  std::string task;        // may be empty: the usage text
  bool operator==(const SlashDispatch&) const = default;
};
struct SlashCancel {
  bool operator==(const SlashCancel&) const = default;
};
using SlashCommand = std::variant<SlashClear, SlashCompact, SlashTidy, SlashRunCampaign, SlashDispatch, SlashCancel>;

// The command a prompt is, none for an ordinary prompt. Trimmed of Unicode
// white space first; the four bare commands must match whole and exactly
// (letter case counts); "/run-campaign" and "/dispatch" must be followed by
// white space or nothing. A dispatch's "specialist:" prefix counts only with
// at most three words before the colon and a task after it.
std::optional<SlashCommand> parse_slash_command(std::string_view text);

inline constexpr std::string_view kSlashKindBuiltin = "builtin";
inline constexpr std::string_view kSlashKindSkill = "skill";

// One row of the command popup.
struct SlashCatalogEntry {
  std::string name;  // without the slash
  std::string description;
  std::optional<std::filesystem::path> skill_path;  // skills only
  std::string kind{kSlashKindBuiltin};              // "builtin" or "skill"
  std::string skill_name;                           // skills only: the name the skill reads as
  bool operator==(const SlashCatalogEntry&) const = default;
};

struct RunnableCampaign {
  std::string id;
  std::string title;
  bool operator==(const RunnableCampaign&) const = default;
};

inline constexpr std::string_view kClearDescription = "Fold this season into Memory and start a fresh rail (same chat).";
inline constexpr std::string_view kCompactDescription =
    "Compact older context now \u2014 frees room, keeps your transcript (lossless).";
inline constexpr std::string_view kTidyDescription = "Walk through cleaning this project's chat + memory.";

// clear, compact, tidy, then run-campaign naming `campaign` when there is one.
std::vector<SlashCatalogEntry> builtin_slash_catalog(const std::optional<RunnableCampaign>& campaign);

// A skill's name as a slash command: ASCII letters lower-cased and digits
// kept, every other character "-", then the dashes at both ends removed
// (runs are kept). The phone's skill commands match by it too.
std::string skill_slug(std::string_view text);

// One row per installed skill: named by the skill's slug, as a phone types
// it ("/release-notes").
std::vector<SlashCatalogEntry> skill_slash_entries(const std::vector<brain::InstalledSkill>& skills);

// The entry's score for the query (the text typed after the slash), both
// sides lower-cased: empty query 1, equal 100, prefix 50, contained 25;
// otherwise none, and the entry is dropped. The score alone: the ranking
// keeps entries by their place in the catalogue.
std::optional<std::uint8_t> score_slash_entry(const SlashCatalogEntry& entry, std::string_view query);

inline constexpr std::size_t kSlashPopupRows = 8;
// The popup's rows: the kept entries by score, highest first, equal scores
// in catalogue order, at most eight.
std::vector<SlashCatalogEntry> rank_slash_entries(const std::vector<SlashCatalogEntry>& catalog, std::string_view query);

// The query of a composer text in command mode: the text after "/" up to
// its first white space, lower-cased.
std::string slash_query_of(std::string_view text);

// The campaign /run-campaign starts: the one whose id is the trimmed
// argument when it is runnable, else the newest runnable campaign (planning,
// running or paused, with a mission not done). None without a board.
std::optional<RunnableCampaign> find_runnable_campaign(brain::missions::MissionEngine* missions,
                                                       const std::filesystem::path& workspace,
                                                       std::string_view argument);
std::optional<RunnableCampaign> newest_runnable_campaign(brain::missions::MissionEngine* missions,
                                                         const std::filesystem::path& workspace);

// The tidy prompt for a transcript of `live_turns` entries (past the
// auto-fold watermark from 161 on).
std::string tidy_prompt_text(std::size_t live_turns);

}  // namespace vessarin::agent_panel
