// The records the transcript's notice cards draw (a run's progression, a
// delegated specialist's dispatch, a completed mission) and the plain rules
// the cards follow: sizes, cuts, labels and states, kept free of UI types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::chat_text {

// One skill of a mission that a run worked on.
struct SkillXp {
  std::string name;
  std::uint32_t xp_gained = 0;
  std::uint32_t level_before = 0;
  std::uint32_t level_after = 0;
  float strength = 0;  // nominally 0..1
  bool leveled = false;
};

// A memory that was in context for a clean completion.
struct CreditedMemory {
  std::string id;
  std::string label;
  std::string title;
  std::uint32_t recalls = 0;
  std::uint32_t outcomes = 0;
  float strength = 0;  // nominally 0..1
};

struct LearnedItem {
  std::string kind;
  std::string text;
};

struct MissionXp {
  std::string id;
  std::string title;
  std::vector<SkillXp> skills;
  std::vector<CreditedMemory> credited;
};

// What a run earned, carried by its summary entry.
struct ProgressionRecord {
  std::string name;  // the agent's display name
  std::vector<LearnedItem> learned;
  std::optional<MissionXp> mission;
  std::uint32_t level = 0;  // after the run
  float xp_after = 0;       // toward the next level, 0..1
  float xp_before = 0;
  std::uint32_t runs = 0;
  bool leveled_up = false;
};

// RGBA bytes (premultiplied).
struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba8&) const = default;
};

// A delegated specialist's task as a transcript note carries it.
struct DispatchCard {
  std::string name;
  std::string title;    // the task as shown, at most 60 characters
  std::string summary;  // the closing summary once finished
  std::optional<std::string> activity;
  std::string detail;  // a one-line aside after the state chip; blank: none
  std::uint64_t id = 0;  // also the number of the dispatch's chat
  std::uint64_t files_changed = 0;
  std::uint32_t lines_added = 0;
  std::uint32_t lines_removed = 0;
  std::uint32_t commits = 0;
  Rgba8 colour;
  bool queued = false;
  bool running = false;
  bool needs_answer = false;
};

// How a hook of the run ended.
enum class HookOutcome : std::uint8_t { Ran, Failed, Blocked, Skipped };
// "ran", "failed", "blocked", "skipped".
std::string_view hook_outcome_word(HookOutcome outcome);
// One of the four words exactly; none otherwise.
std::optional<HookOutcome> parse_hook_outcome(std::string_view word);

// A hook's result as its note carries it.
struct HookRecord {
  std::string event;  // "RunFinished", "PreMissionComplete", ...
  std::string detail;
  HookOutcome outcome = HookOutcome::Ran;
};

// A campaign's card as its note carries it: `finished` marks the
// ready-for-review card; the title, goal and mission count are the
// campaign's when the card was posted (a card outlives its campaign).
struct CampaignCardRecord {
  std::string id;
  bool started = false;
  bool finished = false;
  std::string text;
  std::string title;
  std::string goal;
  std::uint64_t mission_count = 0;
};

// The cards a note or summary entry carries while the program runs (none
// is saved with the transcript).
struct NoticeRecords {
  std::optional<CampaignCardRecord> campaign;
  std::optional<DispatchCard> dispatch;
  std::optional<HookRecord> hook;
  std::optional<ProgressionRecord> progression;
  std::string progression_agent_id;
  double progression_time = 0;  // toolkit seconds when recorded; 0: not recorded
};

// What a completed mission reports under its row.
struct MissionCompletionInfo {
  std::string summary;
  std::optional<std::string> completed_at;  // RFC 3339
  std::size_t recalled = 0;
  std::size_t linked = 0;
};

// --- Memory credit ---
// The first 8 characters of the part after the id's last "-" (of the whole
// id without one); the whole id when that part is shorter than 8.
std::string memory_short_id(std::string_view id);
// T = the longest title in bytes (18 for none), at most 42; T·3.2 + 250
// clamped to 300..440.
float memory_credit_block_width(std::span<const CreditedMemory> credited);
// Clamped to 0..1; not a number is 0.
float clamp_strength(float strength);
// The strength × 100 rounded, after clamping.
int strength_percent(float strength);

// --- Skill XP ---
// L = the longest name in bytes (10 for none), at most 28; L·4.5 + 230
// clamped to 270..420.
float skill_xp_popup_width(std::span<const SkillXp> skills);
std::uint64_t total_skill_xp(std::span<const SkillXp> skills);
std::size_t skill_level_ups(std::span<const SkillXp> skills);
// "Lv {} -> {}" when levelled, else "Lv {}".
std::string skill_level_text(const SkillXp& skill);

// --- Progression ---
// The progress fraction clamped to 0..1 (not a number is 0).
float clamp_fraction(float fraction);
// xp_after × 100 rounded (after clamping).
int xp_percent(float xp_after);
// "{}% to Lv {}" with the level after next.
std::string xp_to_level_text(const ProgressionRecord& record);
// The disc letter: the first character of the name with a..z upper-cased,
// "?" for an empty name.
std::string initial_letter(std::string_view name);
// "{} level up"/"Show skill XP details" hover text of the skill chip.
std::string skill_chip_hover(std::size_t level_ups);
// Where a popup's notch sits: the anchor's centre kept 14 points inside
// both edges of the popup; nothing when the popup is narrower than 28.
std::optional<float> popup_notch_x(float anchor_centre, float popup_left, float popup_right);

// --- Mission completion ---
// "2025-03-04T17:42:09Z" → "2025-03-04 17:42"; the text before the "T" when
// the time part does not fit; the whole text without a "T".
std::string completion_time_label(std::string_view completed_at);
// "1 level up", "{} level ups".
std::string level_ups_text(std::size_t level_ups);

// --- Dispatch ---
enum class DispatchState : std::uint8_t { Queued, NeedsYou, Running, Done };
// Queued wins; waiting for an answer counts only while running.
DispatchState dispatch_state(const DispatchCard& card);
std::string_view dispatch_state_label(DispatchState state);
// "{} {}{}": the count, the noun, "s" unless the count is 1.
std::string counted_noun(std::uint64_t count, std::string_view noun);
// Whether a done card's counts row shows.
bool dispatch_has_counts(const DispatchCard& card);

}  // namespace vessarin::chat_text
