/*
 * Works out the widths, short texts and states that notice cards show. The functions depend only
 * on their arguments and keep no state, so they can be called in any order. Strengths and progress
 * fractions pass through one shared clamp before they become percentages, and hook outcomes are
 * read and written through a single word table.
 */
#include "chat_text/notice_records.hpp"

#include <algorithm>
#include <cmath>

#include "util/text.hpp"

namespace vessarin::chat_text {

std::string memory_short_id(std::string_view id) {
  const std::size_t dash = id.rfind('-');
  const std::string_view tail = dash == std::string_view::npos ? id : id.substr(dash + 1);
  // Counted in characters, not bytes. "mem-1234567890" becomes "12345678", while "mem-1234" and an
  // id ending in "-" come back whole.
  if (text::char_count(tail) < 8) return std::string(id);
  return std::string(text::take_chars(tail, 8));
}

float memory_credit_block_width(std::span<const CreditedMemory> credited) {
  std::size_t longest = credited.empty() ? 18 : 0;
  for (const CreditedMemory& m : credited) longest = std::max(longest, m.title.size());
  const float t = static_cast<float>(std::min<std::size_t>(longest, 42));
  return std::clamp(t * 3.2f + 250.0f, 300.0f, 440.0f);
}

// Not-a-number is tested first because std::clamp would pass it through: each of its comparisons
// with such a value is false.
float clamp_strength(float strength) { return std::isnan(strength) ? 0.0f : std::clamp(strength, 0.0f, 1.0f); }

// Clamping before the rounding keeps the result within 0..100 and gives lround a finite value.
int strength_percent(float strength) { return static_cast<int>(std::lround(clamp_strength(strength) * 100.0f)); }

float skill_xp_popup_width(std::span<const SkillXp> skills) {
  // An empty list gives 10 * 4.5 + 230 = 275; names of up to 8 bytes fall below 270 and are raised
  // to it.
  std::size_t longest = skills.empty() ? 10 : 0;
  for (const SkillXp& s : skills) longest = std::max(longest, s.name.size());
  const float l = static_cast<float>(std::min<std::size_t>(longest, 28));
  return std::clamp(l * 4.5f + 230.0f, 270.0f, 420.0f);
}

std::uint64_t total_skill_xp(std::span<const SkillXp> skills) {
  std::uint64_t total = 0;
  for (const SkillXp& s : skills) total += s.xp_gained;  // u32 values: no overflow below 2^32 skills
  return total;
}

std::size_t skill_level_ups(std::span<const SkillXp> skills) {
  return static_cast<std::size_t>(std::count_if(skills.begin(), skills.end(), [](const SkillXp& s) { return s.leveled; }));
}

std::string skill_level_text(const SkillXp& skill) {
  if (skill.leveled) return "Lv " + std::to_string(skill.level_before) + " -> " + std::to_string(skill.level_after);
  return "Lv " + std::to_string(skill.level_after);
}

float clamp_fraction(float fraction) { return clamp_strength(fraction); }

int xp_percent(float xp_after) { return strength_percent(xp_after); }

std::string xp_to_level_text(const ProgressionRecord& record) {
  // The level is widened to 64 bits before the addition, so the highest 32-bit level does not wrap
  // to 0. Level 4 at 0.37 reads "37% to Lv 5".
  return std::to_string(xp_percent(record.xp_after)) + "% to Lv " +
         std::to_string(static_cast<std::uint64_t>(record.level) + 1);
}

std::string initial_letter(std::string_view name) {
  if (name.empty()) return "?";
  const text::DecodedChar c = text::decode_char(name);
  // Bytes that do not decode are shown as U+FFFD, so the result stays valid UTF-8. Only ASCII
  // letters are upper-cased; any other character is copied with all its bytes.
  if (!c.valid) return "\xEF\xBF\xBD";
  if (c.cp >= 'a' && c.cp <= 'z') return std::string(1, static_cast<char>(c.cp - 'a' + 'A'));
  return std::string(name.substr(0, c.length));
}

std::string skill_chip_hover(std::size_t level_ups) {
  if (level_ups == 0) return "Show skill XP details";
  return "Show skill XP details \u2014 " + std::to_string(level_ups) + " level up";
}

std::optional<float> popup_notch_x(float anchor_centre, float popup_left, float popup_right) {
  // Written as a negated comparison so that not-a-number edges are refused too. Below 28 the lower
  // bound would pass the upper one, which std::clamp does not allow. For a popup from 100 to 300,
  // an anchor at 90 gives 114.
  if (!(popup_right - popup_left >= 28.0f)) return std::nullopt;
  return std::clamp(anchor_centre, popup_left + 14.0f, popup_right - 14.0f);
}

std::string completion_time_label(std::string_view at) {
  const std::size_t t = at.find('T');
  if (t == std::string_view::npos) return std::string(at);
  const std::string_view rest = at.substr(t + 1);
  const std::string_view five = text::take_bytes(rest, 5);
  // Takes hours and minutes as written, with no time zone conversion. "2025-03-04T9:05" has only
  // four bytes after the "T", so it gives the date alone.
  if (five.size() == 5 && rest.size() >= 3 && rest[2] == ':') {
    return std::string(at.substr(0, t)) + " " + std::string(five);
  }
  // The date part alone; a text that starts with "T" has none, so it stays whole.
  if (t == 0) return std::string(at);
  return std::string(at.substr(0, t));
}

std::string level_ups_text(std::size_t level_ups) {
  if (level_ups == 1) return "1 level up";
  return std::to_string(level_ups) + " level ups";
}

DispatchState dispatch_state(const DispatchCard& card) {
  if (card.queued) return DispatchState::Queued;
  if (card.running) return card.needs_answer ? DispatchState::NeedsYou : DispatchState::Running;
  return DispatchState::Done;
}

std::string_view dispatch_state_label(DispatchState state) {
  switch (state) {
    case DispatchState::Queued: return "queued";
    case DispatchState::NeedsYou: return "needs you";
    case DispatchState::Running: return "running";
    case DispatchState::Done: return "done";
  }
  return "done";
}

std::string counted_noun(std::uint64_t count, std::string_view noun) {
  std::string out = std::to_string(count) + " " + std::string(noun);
  // Zero takes the plural as well: "0 files".
  if (count != 1) out += 's';
  return out;
}

bool dispatch_has_counts(const DispatchCard& card) {
  return card.files_changed != 0 || card.lines_added != 0 || card.lines_removed != 0 || card.commits != 0;
}

std::string_view hook_outcome_word(HookOutcome outcome) {
  switch (outcome) {
    case HookOutcome::Ran: return "ran";
    case HookOutcome::Failed: return "failed";
    case HookOutcome::Blocked: return "blocked";
    case HookOutcome::Skipped: return "skipped";
  }
  return "ran";
}

std::optional<HookOutcome> parse_hook_outcome(std::string_view word) {
  // Compares against hook_outcome_word, so both directions share one spelling. An outcome missing
  // from this list would never be read back.
  for (HookOutcome o : {HookOutcome::Ran, HookOutcome::Failed, HookOutcome::Blocked, HookOutcome::Skipped}) {
    if (hook_outcome_word(o) == word) return o;
  }
  return std::nullopt;
}

}  // namespace vessarin::chat_text
