// The composer's slash commands without a window: the parser over its edge
// cases, the catalogue, the scoring and ranking of the popup's rows, the
// tidy prompt and the compaction note.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "composer_tools/slash_commands.hpp"
#include "composer_tools/slash_runner.hpp"
#include "brain/base/progression_services.hpp"

namespace vessarin::agent_panel {
namespace slash_commands_test {

// A command name is case-sensitive and must end at whitespace or the end of the text. Whitespace
// includes the no-break and ideographic spaces. For /dispatch the first colon splits off a
// specialist of up to three words here: "fix the build" counts as one, "fix the CI build" has four
// and stays in the task. With nothing after the colon, the whole text is the task.
TEST(ParseSlashCommand, EdgeCases) {
  const struct {
    std::string text;
    std::optional<SlashCommand> want;
  } cases[] = {
      {"/clear", SlashClear{}},
      {"   /clear  \n", SlashClear{}},
      {"/clear x", std::nullopt},
      {"/clear now", std::nullopt},
      {"/compact", SlashCompact{}},
      {"/Compact", std::nullopt},
      {"/tidy", SlashTidy{}},
      {"/tidy\u00a0", SlashTidy{}},
      {"/cancel", SlashCancel{}},
      {"/cancel all", std::nullopt},
      {"/run-campaign", SlashRunCampaign{""}},
      {"/run-campaign  qst_1", SlashRunCampaign{"qst_1"}},
      {"/run-campaign\u3000qst_2 ", SlashRunCampaign{"qst_2"}},
      {"/run-campaignx", std::nullopt},
      {"/dispatch", SlashDispatch{"", ""}},
      {"/dispatch    ", SlashDispatch{"", ""}},
      {"/dispatchfix it", std::nullopt},
      {"/dispatcher", std::nullopt},
      {"/dispatch Engineer: add a toggle", SlashDispatch{"Engineer", "add a toggle"}},
      {"/dispatch Senior Front End: polish", SlashDispatch{"Senior Front End", "polish"}},
      {"/dispatch fix the CI build: it fails", SlashDispatch{"", "fix the CI build: it fails"}},
      {"/dispatch fix the build: it fails on CI", SlashDispatch{"fix the build", "it fails on CI"}},
      {"/dispatch Engineer:", SlashDispatch{"", "Engineer:"}},
      {"/dispatch : x", SlashDispatch{"", "x"}},
      {"/dispatch :", SlashDispatch{"", ":"}},
      {"/dispatch  : x", SlashDispatch{"", "x"}},
      {"/dispatch a:b:c", SlashDispatch{"a", "b:c"}},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"clear", std::nullopt},
      {"/", std::nullopt},
      {"/unknown", std::nullopt},
  };
  // The brackets make blank inputs and trailing spaces visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(parse_slash_command(c.text), c.want) << "[" << c.text << "]";
}

// Length must neither cut a task nor change how a command is read. The task of 102,400 characters
// comes back whole, and /clear with that much text behind it is still no command.
TEST(ParseSlashCommand, AHundredKilobyteTextIsParsedWhole) {
  const std::string task(100 * 1024, 'x');
  const std::optional<SlashCommand> cmd = parse_slash_command("/dispatch Engineer: " + task);
  ASSERT_TRUE(cmd);
  EXPECT_EQ(std::get<SlashDispatch>(*cmd), (SlashDispatch{"Engineer", task}));
  // Many words before a colon far in: no specialist.
  std::string words;
  // 20,000 words make 40,000 characters before the colon. A colon that far in does not turn the
  // text before it into a specialist.
  for (int i = 0; i < 20000; ++i) words += "w ";
  const std::optional<SlashCommand> many = parse_slash_command("/dispatch " + words + ": go");
  // Asserted first because the next line reads the optional's value.
  ASSERT_TRUE(many);
  EXPECT_TRUE(std::get<SlashDispatch>(*many).specialist.empty());
  EXPECT_FALSE(parse_slash_command("/clear " + task));
}

// The three fixed rows come in a set order, and a campaign adds a fourth at the end with its title
// in the description. The parser also knows dispatch and cancel, yet the catalogue leaves them
// out.
TEST(SlashCatalog, BuiltinsInOrderAndTheCampaignOnlyWhenThereIsOne) {
  const std::vector<SlashCatalogEntry> plain = builtin_slash_catalog(std::nullopt);
  ASSERT_EQ(plain.size(), 3U);
  EXPECT_EQ(plain[0].name, "clear");
  EXPECT_EQ(plain[0].description, "Fold this season into Memory and start a fresh rail (same chat).");
  EXPECT_EQ(plain[1].name, "compact");
  EXPECT_EQ(plain[1].description, "Compact older context now \u2014 frees room, keeps your transcript (lossless).");
  EXPECT_EQ(plain[2].name, "tidy");
  EXPECT_EQ(plain[2].description, "Walk through cleaning this project's chat + memory.");
  for (const SlashCatalogEntry& e : plain) {
    EXPECT_EQ(e.kind, "builtin");
    // Built-in rows carry no path; a skill row does, which tells the two apart besides `kind`.
    EXPECT_FALSE(e.skill_path);
  }
  const std::vector<SlashCatalogEntry> with = builtin_slash_catalog(RunnableCampaign{"qst_1", "Dark mode"});
  ASSERT_EQ(with.size(), 4U);
  EXPECT_EQ(with[3].name, "run-campaign");
  EXPECT_EQ(with[3].description, "Run the campaign \u201cDark mode\u201d to completion (autonomous).");
  // Neither dispatch nor cancel is offered.
  for (const SlashCatalogEntry& e : with) {
    EXPECT_NE(e.name, "dispatch");
    EXPECT_NE(e.name, "cancel");
  }
}

// The row name is formed from the skill's display name, "Release Notes" to "release-notes", and
// not from its slug field, which is "notes" here. The display name itself is kept in skill_name.
TEST(SlashCatalog, SkillRowsAreNamedBySlugAndKeepTheirPath) {
  brain::InstalledSkill a;
  a.slug = "notes";
  a.name = "Release Notes";
  a.path = "/w/.vessarin/skills/notes/SKILL.md";
  a.description = "Write the notes";
  // A name with no letter or digit leaves nothing to type after the slash, so this skill gets no
  // row and the result has one entry, not two.
  brain::InstalledSkill blank;
  blank.slug = "";
  blank.name = "!!!";
  const std::vector<SlashCatalogEntry> rows = skill_slash_entries({a, blank});
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].name, "release-notes");
  EXPECT_EQ(rows[0].kind, "skill");
  EXPECT_EQ(rows[0].skill_name, "Release Notes");
  // Fatal, since the path is read through the optional next.
  ASSERT_TRUE(rows[0].skill_path);
  EXPECT_EQ(*rows[0].skill_path, a.path);
}

// Scores are 100 for the full name, 50 for a prefix, 25 for a match further in, and 1 for an empty
// query, which fits every row. Case is ignored. No match gives no score at all, not a zero:
// "tidyx" is longer than "tidy" and so fails.
TEST(SlashScoring, Table) {
  const SlashCatalogEntry tidy{"tidy", "", std::nullopt, "builtin", {}};
  const SlashCatalogEntry skill{"Data-Tables", "", std::filesystem::path("x"), "skill", "Data Tables"};
  const struct {
    const SlashCatalogEntry* entry;
    const char* query;
    std::optional<std::uint8_t> want;
  } cases[] = {
      {&tidy, "", 1},        {&tidy, "tidy", 100}, {&tidy, "TIDY", 100}, {&tidy, "ti", 50},
      {&tidy, "id", 25},     {&tidy, "x", std::nullopt}, {&tidy, "tidyx", std::nullopt},
      {&skill, "ta", 25},    {&skill, "data", 50},  {&skill, "data-tables", 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(score_slash_entry(*c.entry, c.query), c.want) << c.entry->name << " / " << c.query;
    // The ranking keeps exactly the entries the score keeps.
    const std::vector<SlashCatalogEntry> ranked = rank_slash_entries({*c.entry}, c.query);
    EXPECT_EQ(ranked.size(), c.want ? 1u : 0u) << c.entry->name << " / " << c.query;
  }
}

// Four built-in rows come first, because a campaign is given, then n skills. So skill-0 sits at
// index 4, and the total is n + 4.
std::vector<SlashCatalogEntry> catalog_with_skills(std::size_t n) {
  std::vector<SlashCatalogEntry> all = builtin_slash_catalog(RunnableCampaign{"qst_1", "Ship"});
  for (std::size_t i = 0; i < n; ++i) {
    all.push_back(SlashCatalogEntry{"skill-" + std::to_string(i), "d", std::filesystem::path("p"), "skill", "s"});
  }
  return all;
}

// Ranking sorts by score, keeps catalogue order among equals and shows at most eight rows. An
// empty query scores all rows alike, so the 14 rows here give the four built-ins and skill-0 to
// skill-3.
TEST(SlashRanking, ASlashAloneShowsEightAndTheBestComesFirst) {
  const std::vector<SlashCatalogEntry> all = catalog_with_skills(10);
  const std::vector<SlashCatalogEntry> slash = rank_slash_entries(all, "");
  ASSERT_EQ(slash.size(), 8U);
  EXPECT_EQ(slash[0].name, "clear");
  EXPECT_EQ(slash[3].name, "run-campaign");
  EXPECT_EQ(slash[4].name, "skill-0");
  // "/ta": "tasks" after nothing better; the contained match keeps catalogue order.
  std::vector<SlashCatalogEntry> ta = all;
  ta.push_back(SlashCatalogEntry{"tasks", "", std::filesystem::path("p"), "skill", "Tasks"});
  const std::vector<SlashCatalogEntry> ranked = rank_slash_entries(ta, "ta");
  ASSERT_FALSE(ranked.empty());
  EXPECT_EQ(ranked[0].name, "tasks");
  const std::vector<SlashCatalogEntry> exact = rank_slash_entries(all, "tidy");
  ASSERT_EQ(exact.size(), 1U);
  EXPECT_EQ(exact[0].name, "tidy");
  // A prefix beats a contained match although it comes later in the catalogue.
  std::vector<SlashCatalogEntry> order = {{"recompact", "", std::nullopt, "builtin", {}},
                                          {"compact", "", std::nullopt, "builtin", {}},
                                          {"compactor", "", std::nullopt, "builtin", {}}};
  // The scores are 25 for recompact, 100 for compact and 50 for compactor, so the row that is
  // first in the catalogue ends up last.
  const std::vector<SlashCatalogEntry> c = rank_slash_entries(order, "compact");
  ASSERT_EQ(c.size(), 3U);
  EXPECT_EQ(c[0].name, "compact");
  EXPECT_EQ(c[1].name, "compactor");
  EXPECT_EQ(c[2].name, "recompact");
  EXPECT_TRUE(rank_slash_entries(all, "zzz").empty());
  // Five hundred skills: still eight rows, the built-ins first.
  const std::vector<SlashCatalogEntry> big = rank_slash_entries(catalog_with_skills(500), "");
  ASSERT_EQ(big.size(), 8U);
  EXPECT_EQ(big[0].name, "clear");
  // skill-499 is the last of 504 rows. Finding it shows that the limit of eight is applied after
  // scoring, not to the catalogue beforehand.
  const std::vector<SlashCatalogEntry> one = rank_slash_entries(catalog_with_skills(500), "skill-499");
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(one[0].name, "skill-499");
}

// The query ends at the first whitespace, a no-break space included, so an argument does not
// disturb the search. It is lower-cased although the parser is not so lenient: "/Compact" finds
// its row but does not parse. Text without a slash gives the same empty query as "/" alone, so the
// result cannot tell them apart.
TEST(SlashQuery, TheWordAfterTheSlashLowerCased) {
  EXPECT_EQ(slash_query_of("/"), "");
  EXPECT_EQ(slash_query_of("/TA"), "ta");
  EXPECT_EQ(slash_query_of("/run-campaign qst_1"), "run-campaign");
  EXPECT_EQ(slash_query_of("/tidy\u00a0x"), "tidy");
  EXPECT_EQ(slash_query_of("plain"), "");
}

// The boundary lies between 160 and 161: at 160 the text gives the bare count, one more adds the
// watermark phrase inside the same parentheses. The checks on the start and the end fix the
// wording around that varying part.
TEST(TidyPrompt, TheWatermarkFrom161Entries) {
  const std::string at160 = tidy_prompt_text(160);
  const std::string at161 = tidy_prompt_text(161);
  EXPECT_NE(at160.find("(160 live turns); do not start a second chat."), std::string::npos) << at160;
  EXPECT_EQ(at160.find("auto-fold watermark"), std::string::npos);
  EXPECT_NE(at161.find("(161 live turns, already past the auto-fold watermark); do not start"), std::string::npos)
      << at161;
  EXPECT_TRUE(at160.starts_with("Walk me through cleaning up this project's chat and memory. This is still the one "
                                "project conversation ("));
  EXPECT_TRUE(at160.ends_with("\n\n1. MemoryRecall what this project already knows that this rail is repeating.\n"
                              "2. MemoryRemember any durable fact/lesson still trapped only in the live transcript.\n"
                              "3. MemoryConsolidate if the brain has redundancy (reversible).\n"
                              "4. If the rail is still noisy, tell me to run /clear \u2014 that folds this season into "
                              "Memory and keeps the same chat.\n"
                              "5. Tell me what you filed and what you left alone. Confirm before applying any memory "
                              "write."));
}

// The freed amount is before minus after: 3000 - 1500 is shown as 1.5k, while 1000 - 1 stays below
// a thousand and is shown as 999. Equal counts and a conversation that grew from 10 to 12 both
// give the "Nothing to compact" sentence; for unsigned counts that case must be caught before
// subtracting, or the difference would wrap to a huge number.
TEST(CompactionNote, FreedTokensOrNothingToCompact) {
  EXPECT_EQ(compaction_note_text(3000, 1500),
            "Compacted \u2014 freed ~1.5k tokens of older context. Your transcript is unchanged; the lighter context "
            "takes effect on your next message.");
  EXPECT_NE(compaction_note_text(1000, 1).find("freed ~999 tokens"), std::string::npos);
  EXPECT_EQ(compaction_note_text(10, 10), "Nothing to compact yet \u2014 the conversation is still small.");
  EXPECT_EQ(compaction_note_text(10, 12), "Nothing to compact yet \u2014 the conversation is still small.");
}

}  // namespace slash_commands_test
}  // namespace vessarin::agent_panel
