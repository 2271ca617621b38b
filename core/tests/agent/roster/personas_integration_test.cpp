// The operator's library of saved agents in the per-user folder.
#include "agent/roster/personas.hpp"

#include "roster_fixture.hpp"

namespace vessarin::agent::roster::testing {
namespace {

using Personas = RosterFixture;

// Saves agents into the per-user library and reads them back, covering replacement by name, a file
// that does not parse and a missing or unusable folder. All calls find the library through
// `services_.config_dir`, which the fixture sets and the last test changes. `named` makes scouts
// that differ in name and expertise, so the expertise tells which of several saves survived.
Agent named(std::string_view name, std::string_view expertise) {
  return Agent::from_class(name, AgentClass::Scout, {}).with_expertise(expertise);
}

TEST_F(Personas, ASaveReplacesEveryPersonaOfTheSameNameAndKeepsTheOthersInOrder) {
  const stdfs::path file = *personas_path(services_);
  EXPECT_EQ(file, dir_.path() / "config" / "personas.json");
  EXPECT_TRUE(load_personas(services_).empty());
  ASSERT_TRUE(save_persona(named("Ada", "one"), services_).ok());
  ASSERT_TRUE(save_persona(named("Bo", "two"), services_).ok());
  ASSERT_TRUE(save_persona(named("Ada", "three"), services_).ok());
  // A second "Ada" written by hand: a save replaces both.
  std::vector<Agent> listed = load_personas(services_);
  // The file now holds Ada "hand", Bo, Ada "three". Saving Ada "four" removes both Adas and
  // appends the new one, which leaves Bo, Ada "four".
  listed.insert(listed.begin(), named("Ada", "hand"));
  vessarin::testing::write_text(file, agents_file_text(listed, false));
  ASSERT_TRUE(save_persona(named("Ada", "four"), services_).ok());
  const std::vector<Agent> personas = load_personas(services_);
  ASSERT_EQ(personas.size(), 2u);
  EXPECT_EQ(personas[0].display_name, "Bo");
  EXPECT_EQ(personas[1].expertise, "four");
  const std::string text = read(file);
  // Unlike agents.json, the library ends without a newline.
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.rfind("{\n  \"schemaVersion\": 1,\n  \"agents\": [", 0), 0u);
}

TEST_F(Personas, ALibraryThatDoesNotParseIsMovedAsideNotShrunk) {
  const stdfs::path file = *personas_path(services_);
  // Valid JSON, but with a list at the top where an object is expected, so it counts as damaged.
  vessarin::testing::write_text(file, "[{\"agents\": []}]");
  EXPECT_TRUE(load_personas(services_).empty());
  ASSERT_TRUE(save_persona(named("Ada", "one"), services_).ok());
  int aside = 0;
  for (const auto& e : stdfs::directory_iterator(file.parent_path())) {
    if (e.path().filename().string().rfind("personas.json.corrupt-", 0) == 0) {
      ++aside;
      EXPECT_EQ(read(e.path()), "[{\"agents\": []}]");
    }
  }
  EXPECT_EQ(aside, 1);
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_NE(notices()[0].find("personas.json is damaged"), std::string::npos);
  // The new library holds just the saved agent; the old content lives on only in the file moved
  // aside.
  EXPECT_EQ(load_personas(services_).size(), 1u);
}

TEST_F(Personas, WithoutAConfigurationFolderThereIsNoLibrary) {
  services_.config_dir.reset();
  EXPECT_FALSE(personas_path(services_));
  EXPECT_TRUE(load_personas(services_).empty());
  // Loading without a folder is quietly empty, but a save has to report that nothing was stored.
  auto saved = save_persona(named("Ada", "one"), services_);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message, "No config dir available.");

  // The path exists but is a regular file, so no library can be created beneath it and the save
  // must fail.
  services_.config_dir = dir_.path() / "file";
  vessarin::testing::write_text(dir_.path() / "file", "x");  // the folder is a file
  EXPECT_FALSE(save_persona(named("Ada", "one"), services_).ok());
}

}  // namespace
}  // namespace vessarin::agent::roster::testing
