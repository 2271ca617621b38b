/*
 * Checks the small calculations behind notice cards in the chat: shortened ids, popup widths,
 * percentages, level texts, time labels and dispatch states. The functions work on plain records
 * and share no state, so each test fills in the fields it needs and compares the result. Many
 * inputs sit at a limit, such as NaN, the largest integers, empty lists and characters of several
 * bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "chat_text/notice_records.hpp"

namespace vessarin::chat_text {
namespace {

TEST(MemoryCredit, ShortIdCountsCharacters) {
  // Eight characters are kept, counted after "mem-" when enough follow: "mem-0123456789ab" gives
  // "01234567", but "mem-abcd" has just four behind the dash and stays whole. The accented row
  // would come out half as long if bytes were counted.
  const std::pair<std::string, std::string> cases[] = {
      {"abcdefghijkl", "abcdefgh"},
      {"mem-abcd", "mem-abcd"},
      {"mem-0123456789ab", "01234567"},
      {"mem-\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
      {"", ""},
      {"tail-", "tail-"},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(memory_short_id(id), want) << id;
}

TEST(MemoryCredit, WidthsAndStrength) {
  EXPECT_FLOAT_EQ(memory_credit_block_width({}), 18 * 3.2f + 250);  // 307.6
  std::vector<CreditedMemory> m(1);
  m[0].title = std::string(100, 'x');
  // The title counts for at most 42 characters, so 100 of them give 134.4 + 250 = 384.4.
  EXPECT_FLOAT_EQ(memory_credit_block_width(m), 42 * 3.2f + 250);
  m[0].title = "ab";
  // Two characters would give 256.4, which is raised to the minimum of 300.
  EXPECT_FLOAT_EQ(memory_credit_block_width(m), 300);
  // Values are held between 0 and 100 and rounded, so 0.426 becomes 43. NaN needs its own handling
  // before the conversion, since casting it to an integer is undefined in C++.
  const std::pair<float, int> strengths[] = {{0, 0}, {1.3f, 100}, {-2, 0}, {NAN, 0}, {0.426f, 43}, {0.999f, 100}};
  for (const auto& [s, pct] : strengths) EXPECT_EQ(strength_percent(s), pct) << s;
}

TEST(SkillXp, PopupWidthsAndLevels) {
  EXPECT_FLOAT_EQ(skill_xp_popup_width({}), 275);
  std::vector<SkillXp> skills(2);
  skills[0].name = std::string(40, 'n');
  EXPECT_FLOAT_EQ(skill_xp_popup_width(skills), 356);
  skills[0].name = std::string(200, 'n');
  // 40 and 200 characters give the same width, so a long name cannot stretch the popup further.
  EXPECT_FLOAT_EQ(skill_xp_popup_width(skills), 356);
  skills[0].name = "a";
  skills[1].name = "";
  EXPECT_FLOAT_EQ(skill_xp_popup_width(skills), 270);
  skills[0].xp_gained = std::numeric_limits<std::uint32_t>::max();
  skills[1].xp_gained = std::numeric_limits<std::uint32_t>::max();
  // The sum is 8589934590, which needs a 64-bit total; in 32 bits it would wrap.
  EXPECT_EQ(total_skill_xp(skills), 2ull * std::numeric_limits<std::uint32_t>::max());
  skills[0].leveled = true;
  skills[0].level_before = 2;
  skills[0].level_after = 3;
  skills[1].level_after = 5;
  // The count follows the leveled flag. The second skill has a level_after but no flag set, so it
  // is not counted and its text shows a single level.
  EXPECT_EQ(skill_level_ups(skills), 1u);
  EXPECT_EQ(skill_level_text(skills[0]), "Lv 2 -> 3");
  EXPECT_EQ(skill_level_text(skills[1]), "Lv 5");
}

TEST(Progression, PercentsLettersAndNotch) {
  ProgressionRecord r;
  r.level = 4;
  const std::pair<float, std::string> cases[] = {
      {0.999f, "100% to Lv 5"}, {0, "0% to Lv 5"}, {1.7f, "100% to Lv 5"}, {-0.3f, "0% to Lv 5"}, {NAN, "0% to Lv 5"}};
  for (const auto& [xp, want] : cases) {
    r.xp_after = xp;
    EXPECT_EQ(xp_to_level_text(r), want) << xp;
  }
  r.level = std::numeric_limits<std::uint32_t>::max();
  r.xp_after = 0.5f;
  // The next level is 4294967295 + 1, so the addition must be done in a wider type than the level
  // field, or it would wrap to 0.
  EXPECT_EQ(xp_to_level_text(r), "50% to Lv 4294967296");
  // An ASCII letter is raised to upper case, other characters are returned unchanged and whole.
  // The combining accent is two bytes and must not be split.
  const std::pair<std::string, std::string> letters[] = {
      {"mia", "M"}, {"", "?"}, {"\u00e9mile", "\u00e9"}, {"7up", "7"}, {"\xcc\x81x", "\xcc\x81"}, {"Zed", "Z"}};
  for (const auto& [name, want] : letters) EXPECT_EQ(initial_letter(name), want) << name;
  EXPECT_EQ(skill_chip_hover(0), "Show skill XP details");
  EXPECT_EQ(skill_chip_hover(2), "Show skill XP details \u2014 2 level up");
  // The notch follows its anchor but stays 14 away from both ends, here between 14 and 286. A
  // width of 27 cannot hold both margins of 14, so there is no notch.
  EXPECT_EQ(popup_notch_x(50, 0, 300), 50.0f);
  EXPECT_EQ(popup_notch_x(5, 0, 300), 14.0f);
  EXPECT_EQ(popup_notch_x(400, 0, 300), 286.0f);
  EXPECT_EQ(popup_notch_x(10, 0, 27), std::nullopt);
}

TEST(MissionCompletion, TimeLabels) {
  // The label needs five bytes after the "T" and must not split a character. "17:é" is exactly
  // five bytes and passes; in "17:4é" the fifth byte falls inside the last letter, so just the
  // date remains.
  const std::pair<std::string, std::string> cases[] = {
      {"2025-03-04T17:42:09Z", "2025-03-04 17:42"},
      {"2025-03-04", "2025-03-04"},
      {"2025-03-04T7:42", "2025-03-04"},
      {"2025-03-04T17:4", "2025-03-04"},
      {"T17:42:00", " 17:42"},
      {"T7", "T7"},
      {"2025-03-04T17:\u00e9", "2025-03-04 17:\u00e9"},
      {"2025-03-04T17:4\u00e9", "2025-03-04"},
      {"", ""},
  };
  for (const auto& [at, want] : cases) EXPECT_EQ(completion_time_label(at), want) << at;
  EXPECT_EQ(level_ups_text(1), "1 level up");
  EXPECT_EQ(level_ups_text(2), "2 level ups");
}

TEST(Dispatch, StatesAndCounts) {
  struct Case {
    bool queued, running, needs;
    DispatchState want;
  };
  // Queued wins over the other flags. A needed answer counts while the card is running; once it
  // has stopped, the state is Done either way.
  const Case cases[] = {
      {true, true, true, DispatchState::Queued},   {false, true, true, DispatchState::NeedsYou},
      {false, true, false, DispatchState::Running}, {false, false, true, DispatchState::Done},
      {false, false, false, DispatchState::Done},
  };
  for (const Case& c : cases) {
    DispatchCard card;
    card.queued = c.queued;
    card.running = c.running;
    card.needs_answer = c.needs;
    EXPECT_EQ(dispatch_state(card), c.want) << c.queued << c.running << c.needs;
  }
  EXPECT_EQ(dispatch_state_label(DispatchState::NeedsYou), "needs you");
  EXPECT_EQ(counted_noun(1, "file"), "1 file");
  EXPECT_EQ(counted_noun(0, "file"), "0 files");
  EXPECT_EQ(counted_noun(std::numeric_limits<std::uint64_t>::max(), "commit"), "18446744073709551615 commits");
  DispatchCard done;
  EXPECT_FALSE(dispatch_has_counts(done));
  done.files_changed = 1;
  EXPECT_TRUE(dispatch_has_counts(done));
}

TEST(HookOutcomes, WordsBothWays) {
  // Each outcome must survive the trip to its word and back. Parsing is exact, so a capital letter
  // or a trailing blank is refused below.
  for (HookOutcome o : {HookOutcome::Ran, HookOutcome::Failed, HookOutcome::Blocked, HookOutcome::Skipped}) {
    EXPECT_EQ(parse_hook_outcome(hook_outcome_word(o)), o);
  }
  EXPECT_FALSE(parse_hook_outcome("Skipped"));
  EXPECT_FALSE(parse_hook_outcome(""));
  EXPECT_FALSE(parse_hook_outcome("ran "));
}

}  // namespace
}  // namespace vessarin::chat_text
