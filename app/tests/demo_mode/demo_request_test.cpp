// Screenshot mode's choices from the environment: nothing without a picture
// path, the side-bar tab matched trimmed in any case, the skills section
// words, the centre words compared whole in any ASCII case.
#include <gtest/gtest.h>

#include <map>

#include "demo_mode/demo_request.hpp"

namespace vessarin::app::demo_mode {
namespace {

// The returned lookup owns its map, moved into the closure, so it stays valid after the braced
// temporaries the tests pass in are gone. A name that is missing gives nullopt, while a name
// stored with "" gives an empty string; the tests below rely on telling the two apart.
EnvLookup table(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    // The map's keys are std::string and its default ordering takes no string_view, so the name is
    // copied into a string for the search.
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(DemoRequest, WithoutAPicturePathTheVariablesChangeNothing) {
  // Sets the other variables but leaves out VESSARIN_SHOT, so the three requests below differ only
  // in the picture path: missing, empty, then "/tmp/x.png".
  const std::map<std::string, std::string> fixtures = {{"VESSARIN_BRAIN_DEMO", "1"},
                                                       {"VESSARIN_SHOT_TAB", "Skills"},
                                                       {"VESSARIN_SHOT_SECTION", "mcp"},
                                                       {"VESSARIN_SHOT_SELECT", "x"},
                                                       {"VESSARIN_SHOT_CENTER", "welcome"}};
  EXPECT_FALSE(read_demo_request(table(fixtures)));
  auto with_empty = fixtures;
  // An empty path counts like a missing one, although the lookup does return a value for it.
  with_empty["VESSARIN_SHOT"] = "";
  EXPECT_FALSE(read_demo_request(table(with_empty)));
  auto with_shot = fixtures;
  with_shot["VESSARIN_SHOT"] = "/tmp/x.png";
  auto request = read_demo_request(table(with_shot));
  // Stops the test here when there is no request, since the lines below dereference it.
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->brain_demo);
  EXPECT_EQ(request->tab, SidebarView::Skills);
  EXPECT_EQ(request->section, "mcp");
  EXPECT_EQ(request->select, std::optional<std::string>("x"));
  EXPECT_EQ(request->centre, DemoCentre::Welcome);
}

TEST(DemoRequest, ThePicturePathAloneAsksForNoFixture) {
  auto request = read_demo_request(table({{"VESSARIN_SHOT", "/tmp/x.png"}}));
  ASSERT_TRUE(request);
  EXPECT_FALSE(request->brain_demo);
  // The tab, selection and centre stay empty optionals when unset; the section is a plain string
  // and stays "".
  EXPECT_FALSE(request->tab);
  EXPECT_EQ(request->section, "");
  EXPECT_FALSE(request->select);
  EXPECT_FALSE(request->centre);
  // Any value turns the brain demo on, the empty one too.
  EXPECT_TRUE(read_demo_request(table({{"VESSARIN_SHOT", "/tmp/x.png"}, {"VESSARIN_BRAIN_DEMO", ""}}))->brain_demo);
}

TEST(DemoRequest, TheSideBarTabIsMatchedTrimmedInAnyCase) {
  // The words matched are the tabs' labels, not the enumerators: "Explorer" gives Files, and
  // "Files" gives nothing. Trimming touches only the ends, so "sourcecontrol" without its inner
  // space does not match.
  const struct {
    const char* value;
    std::optional<SidebarView> tab;
  } rows[] = {
      {"Explorer", SidebarView::Files},
      {"Source Control", SidebarView::SourceControl},
      {" source control ", SidebarView::SourceControl},
      {"EXPLORER", SidebarView::Files},
      {"\tSkills\n", SidebarView::Skills},
      {"extensions", SidebarView::Extensions},
      {"Missions", SidebarView::Missions},
      {"sourcecontrol", std::nullopt},
      {"Files", std::nullopt},
      {"", std::nullopt},
  };
  // The quotes in the message make leading and trailing blanks visible when a row fails.
  for (const auto& r : rows) EXPECT_EQ(match_side_bar_tab(r.value), r.tab) << "'" << r.value << "'";
}

TEST(DemoRequest, SectionWordsGiveTheSkillsTabsSections) {
  // Two words may share a section, as "MCP" and "servers" both give 1. Unknown words give 0, and
  // so does " mcp", because this match ignores case but does not trim.
  const struct {
    const char* word;
    int section;
  } rows[] = {
      {"MCP", 1}, {"servers", 1}, {"Secrets", 2}, {"hooks", 3}, {"ENVELOPE", 3},
      {"other", 0}, {"", 0}, {" mcp", 0}, {"skills", 0},
  };
  for (const auto& r : rows) EXPECT_EQ(skills_section_number(r.word), r.section) << "'" << r.word << "'";
}

TEST(DemoRequest, CentreWordsAreComparedWholeInAnyCase) {
  // A blank at either end is enough to refuse a word, unlike the side-bar tab. The underscore
  // belongs to the word too: "Console_Preview" matches and "console preview" does not.
  const struct {
    const char* value;
    std::optional<DemoCentre> centre;
  } rows[] = {
      {"Welcome", DemoCentre::Welcome},
      {"welcome", DemoCentre::Welcome},
      {" welcome", std::nullopt},
      {"welcome ", std::nullopt},
      {"EDITOR", DemoCentre::Editor},
      {"projects", DemoCentre::Projects},
      {"Progress", DemoCentre::Progress},
      {"backup", DemoCentre::Backup},
      {"export", DemoCentre::Export},
      {"Import", DemoCentre::Import},
      {"clone", DemoCentre::Clone},
      {"Console_Preview", DemoCentre::ConsolePreview},
      {"console preview", std::nullopt},
      {"settings", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(parse_demo_centre(r.value), r.centre) << "'" << r.value << "'";
}

}  // namespace
}  // namespace vessarin::app::demo_mode
