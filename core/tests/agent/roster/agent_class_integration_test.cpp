// Agent classes: built-in configurations, the merge of stored values, the
// file's form and the posture rule.
#include "roster_fixture.hpp"

namespace vessarin::agent::roster::testing {
namespace {

using AgentClasses = RosterFixture;

// Exercises the class table a workspace ends up with, from text put into agent-classes.json or
// configurations saved by the program, and compares it with `default_class_config`. The tests
// reach table entries by position, so the order of `kAgentClasses` matters throughout. The posture
// test goes through `tool_posture_for_class`, where an explicit override comes before the table.
// `class_entry` writes one keyed entry with the key and the slug given separately, so that a test
// can make them disagree. It escapes nothing, so its arguments must be plain text without quotes
// or backslashes.
std::string class_entry(std::string_view key, std::string_view slug, std::string_view posture,
                        std::string_view display = "", std::string_view color = "") {
  return "\"" + std::string(key) + "\": {\"slug\": \"" + std::string(slug) + "\", \"displayName\": \"" +
         std::string(display) + "\", \"defaultExpertise\": \"\", \"color\": \"" + std::string(color) +
         "\", \"sigil\": \"\", \"toolPosture\": \"" + std::string(posture) + "\"}";
}

TEST_F(AgentClasses, WithoutAFileTheBuiltInTableHolds) {
  const std::vector<AgentClassConfig> classes = load_agent_classes(ws_);
  ASSERT_EQ(classes.size(), 5u);
  // Table order, not alphabetical: the other tests count on 3 being the auditor and 4 the scout.
  const std::vector<std::string> names = {"architect", "engineer", "scribe", "auditor", "scout"};
  const std::vector<ToolPosture> postures = {ToolPosture::Full, ToolPosture::Full, ToolPosture::DocsOnly,
                                             ToolPosture::ReadOnly, ToolPosture::ReadWeb};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(classes[i].slug, names[i]);
    EXPECT_EQ(classes[i].display_name, names[i]);
    EXPECT_EQ(classes[i].tool_posture, postures[i]);
    EXPECT_EQ(classes[i], default_class_config(kAgentClasses[i]));
  }
  EXPECT_EQ(classes[0].color, "#9d8cff");
  EXPECT_EQ(classes[0].sigil, "\u25C8");
  EXPECT_EQ(classes[4].sigil, "\u27B3");
  EXPECT_EQ(classes[2].default_expertise, "documentation, changelogs, release notes, writing artifacts and guides");
}

TEST_F(AgentClasses, StoredEntriesMergeOverTheBuiltInOnes) {
  // The key picks the class and the slug inside the entry is ignored: the `scout` entry claims to
  // be `engineer`, yet position 4 changes and position 1 stays built-in. `lead` names no class and
  // is dropped. A display name of spaces falls back to the built-in one, " Pathfinder " is
  // trimmed, and the empty color keeps "#e06ad1".
  write_classes("{\"classes\": {" + class_entry("auditor", "auditor", "read-web", "   ", "#010203") + ", " +
                class_entry("scout", "engineer", "docs-only", " Pathfinder ") + ", " +
                class_entry("lead", "lead", "full") + "}}");
  const std::vector<AgentClassConfig> classes = load_agent_classes(ws_);
  EXPECT_EQ(classes[3].display_name, "auditor");
  EXPECT_EQ(classes[3].color, "#010203");
  EXPECT_EQ(classes[3].tool_posture, ToolPosture::ReadWeb);
  EXPECT_EQ(classes[4].slug, "scout");
  EXPECT_EQ(classes[4].display_name, "Pathfinder");
  EXPECT_EQ(classes[4].color, "#e06ad1");
  EXPECT_EQ(classes[4].tool_posture, ToolPosture::DocsOnly);
  EXPECT_EQ(classes[1], default_class_config(AgentClass::Engineer));
  EXPECT_EQ(find_agent_class(ws_, AgentClass::Scout).display_name, "Pathfinder");
}

TEST_F(AgentClasses, OneBrokenEntryMakesEveryClassBuiltIn) {
  // A single unreadable entry discards the whole file, not just that entry. The `lead` text shows
  // that an entry is checked even when its key names no class and a valid one would be dropped.
  // The last three have the wrong JSON type for the classes, the version and the whole document.
  const std::vector<std::string> bad = {
      // an entry without "sigil"
      R"({"classes": {"scout": {"slug": "scout", "displayName": "S", "defaultExpertise": "", "color": "#000000", "toolPosture": "full"}}})",
      "{\"classes\": {" + class_entry("scout", "scout", "admin") + "}}",
      "{\"classes\": {" + class_entry("lead", "lead", "root") + "}}",
      R"({"classes": []})",
      R"({"schemaVersion": "1"})",
      "[]",
  };
  for (const std::string& text : bad) {
    write_classes(text);
    const std::vector<AgentClassConfig> classes = load_agent_classes(ws_);
    // The failing text is printed, because the loop alone would not tell which input broke the
    // rule.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(classes[i], default_class_config(kAgentClasses[i])) << text;
  }
}

TEST_F(AgentClasses, SavedFilesListTheFiveClassesSortedAndDropOtherSlugs) {
  // A copy of a valid configuration under a foreign slug, so the slug alone is the reason it is
  // left out of the file.
  AgentClassConfig lead = default_class_config(AgentClass::Engineer);
  lead.slug = "lead";
  AgentClassConfig scout = default_class_config(AgentClass::Scout);
  scout.color = "  #abcdef ";
  ASSERT_TRUE(save_agent_classes(ws_, {lead, scout}, services_).ok());
  const std::string text = read(classes_file());
  EXPECT_EQ(text.back(), '\n');
  // Sorted by key, unlike the table: the auditor comes before the engineer here.
  const std::vector<std::string> order = {"\"architect\": {", "\"auditor\": {", "\"engineer\": {", "\"scout\": {",
                                          "\"scribe\": {"};
  std::size_t at = 0;
  for (const std::string& key : order) {
    // Each search starts at the previous hit, so a key that stands too early in the file is not
    // found and the order is tested along with the presence.
    const std::size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  EXPECT_EQ(text.find("lead"), std::string::npos);
  // `rfind` with position 0 can match only at the very start, so this pins the key order and the
  // indentation of the head of the file.
  EXPECT_EQ(text.rfind("{\n  \"schemaVersion\": 1,\n  \"classes\": {\n    \"architect\": {\n      \"slug\": "
                       "\"architect\",\n      \"displayName\": \"architect\",",
                       0),
            0u);
  // The spaces around "  #abcdef " are gone after the round trip.
  EXPECT_EQ(load_agent_classes(ws_)[4].color, "#abcdef");

  ASSERT_TRUE(reset_agent_classes(ws_, services_).ok());
  EXPECT_EQ(load_agent_classes(ws_)[4].color, "#e06ad1");
}

TEST_F(AgentClasses, TheOverrideDecidesWhenGiven) {
  EXPECT_EQ(tool_posture_for_class(ws_, AgentClass::Auditor, ToolPosture::Full, services_), ToolPosture::Full);
  EXPECT_EQ(tool_posture_for_class(ws_, AgentClass::Auditor, std::nullopt, services_), ToolPosture::ReadOnly);
  AgentClassConfig auditor = default_class_config(AgentClass::Auditor);
  auditor.tool_posture = ToolPosture::ReadWeb;
  // A save by the program also accepts the file, so the new posture counts at once. The same text
  // put there by `write_classes` would leave the auditor read-only until accepted.
  ASSERT_TRUE(save_agent_classes(ws_, {auditor}, services_).ok());
  EXPECT_EQ(tool_posture_for_class(ws_, AgentClass::Auditor, std::nullopt, services_), ToolPosture::ReadWeb);
}

TEST_F(AgentClasses, ADamagedClassFileIsMovedAsideBeforeASave) {
  // Cut off after the colon, so it is not JSON. The reset still succeeds, since the old bytes are
  // kept under another name first.
  write_classes("{\"classes\": ");
  ASSERT_TRUE(reset_agent_classes(ws_, services_).ok());
  const auto aside = brain_files_starting("agent-classes.json.corrupt-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read(aside[0]), "{\"classes\": ");
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_NE(notices()[0].find("agent-classes.json is damaged"), std::string::npos);
}

TEST(AgentClassWords, PostureAndClassWordsRoundTrip) {
  EXPECT_EQ(tool_posture_word(ToolPosture::ReadWeb), "read-web");
  EXPECT_EQ(parse_tool_posture_word("docs-only"), ToolPosture::DocsOnly);
  // The words must match exactly: another separator or a capital letter yields an empty optional,
  // not a nearest guess.
  EXPECT_FALSE(parse_tool_posture_word("read+web"));
  EXPECT_FALSE(parse_tool_posture_word("Full"));
  EXPECT_EQ(parse_agent_class("scout"), AgentClass::Scout);
  EXPECT_FALSE(parse_agent_class("lead"));
  EXPECT_FALSE(parse_agent_class("Scout"));
}

}  // namespace
}  // namespace vessarin::agent::roster::testing
