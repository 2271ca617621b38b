// The SKILL.md format: front matter values, the body, the first heading, the
// globs list and the entry a listing makes of one file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "skills/skills_library.hpp"

namespace vessarin::skills {
namespace {

TEST(SkillFormat, FrontMatterValues) {
  struct Case {
    const char* text;
    const char* key;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"---\nname: Deploy\n---\nbody", "name", "Deploy"},
      {"---\nname:   spaced out  \n---\n", "name", "spaced out"},
      {"---\nname: 'Single'\ndescription: \"Double\"\n---\n", "name", "Single"},
      {"---\nname: 'Single'\ndescription: \"Double\"\n---\n", "description", "Double"},
      // One quote at each end, each on its own; nothing else is unescaped.
      {"---\nname: \"mixed'\n---\n", "name", "mixed"},
      {"---\nname: \"\"quoted\"\"\n---\n", "name", "\"quoted\""},
      {"---\nname: it's\n---\n", "name", "it's"},
      // Nothing after the colon: the next non-blank line of the block.
      {"---\nname:\n\n  Follows\n---\n", "name", "Follows"},
      {"---\nname:\ndescription: d\n---\n", "name", "description: d"},
      // At the block's end there is nothing to take.
      {"---\nname:\n---\nName in body", "name", std::nullopt},
      // The first line beginning with the key, case-sensitive, at a line start.
      {"---\nName: upper\n  name: indented\nname: first\nname: second\n---\n", "name", "first"},
      {"---\nnamespace: x\n---\n", "name", std::nullopt},
      // CRLF lines: the carriage return is trimmed away.
      {"---\r\nname: Crlf\r\n---\r\n", "name", "Crlf"},
      // No block: no closing line, a byte-order mark or a space before it.
      {"---\nname: Open\nbody", "name", std::nullopt},
      {"\xEF\xBB\xBF---\nname: Bom\n---\n", "name", std::nullopt},
      {" ---\nname: Space\n---\n", "name", std::nullopt},
      {"name: Plain\n", "name", std::nullopt},
      // The block ends at the first line feed followed by "---".
      {"---\na: 1\n---\nname: after\n---\n", "name", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(frontmatter_value(c.text, c.key), c.want) << c.text << " / " << c.key;
}

TEST(SkillFormat, BodyAndFirstHeading) {
  struct Case {
    const char* text;
    std::string body;
    std::optional<std::string> heading;
  };
  const Case cases[] = {
      {"---\nname: x\n---\n# Title\ntext", "# Title\ntext", "Title"},
      {"---\nname: x\n---\n\n# Title\n", "\n# Title\n", "Title"},
      // "---# Glued" is no heading line, though the body begins with it.
      {"---\nname: x\n---# Glued", "# Glued", std::nullopt},
      {"---\r\nname: x\r\n---\r\n\r\nbody", "\r\n\r\nbody", std::nullopt},
      {"No front matter\n## Second level\n#NoSpace\n   #   Spaced heading   \n",
       "No front matter\n## Second level\n#NoSpace\n   #   Spaced heading   \n", "Spaced heading"},
      {"---\nname: Open\n# In the open block", "---\nname: Open\n# In the open block", "In the open block"},
      // The heading is searched in the whole text, front matter included.
      {"---\n# comment\nname: x\n---\n# Body", "# Body", "comment"},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(skill_body(c.text), c.body) << c.text;
    EXPECT_EQ(first_heading(c.text), c.heading) << c.text;
  }
}

TEST(SkillFormat, Globs) {
  struct Case {
    const char* value;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {R"(["src/**/*.rs", 'docs/*.md',])", {"src/**/*.rs", "docs/*.md"}},
      {"src/*.cpp, include/*.hpp", {"src/*.cpp", "include/*.hpp"}},
      {"[[ a , \"b\" ]]", {"a", "b"}},
      {"  ", {}},
      {"[]", {}},
      {"\"\"\"x\"\"\"", {"x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(skill_globs(c.value), c.want) << c.value;
}

TEST(SkillFormat, EntryOfOneFile) {
  struct Case {
    const char* text;
    std::string name;
    std::string description;
    std::vector<std::string> globs;
  };
  const std::string long_line(250, 'x');
  const std::string long_unicode = std::string(199, 'y') + "\xC3\xA9\xC3\xA9";  // 201 characters
  const Case cases[] = {
      {"---\nname: 'Review PRs'\ndescription: \"How we review\"\n---\n# Review pull requests\nRead.", "Review PRs",
       "How we review", {}},
      {"# Deploy the app\n\nShip it with care.\nMore.", "Deploy the app", "Ship it with care.", {}},
      {"## Only a sub-heading\n--- rule\n\n  first real line  \n", "review", "first real line", {}},
      {"", "review", "", {}},
      // An empty name is no name: the heading, else the folder.
      {"---\nname: ''\n---\n# Heading\n", "Heading", "", {}},
      {"---\nname: \"\"\n---\nplain", "review", "plain", {}},
      {"---\nglobs: [\"src/**/*.ts\", \"*.json\",]\n---\n", "review", "", {"src/**/*.ts", "*.json"}},
      // Without a closing line the whole text is the body.
      {"---\nname: Open\ndescription: never closed", "review", "name: Open", {}},
  };
  for (const Case& c : cases) {
    const brain::InstalledSkill entry = skill_entry("review", "/w/SKILL.md", c.text, true);
    EXPECT_EQ(entry.slug, "review");
    EXPECT_EQ(entry.name, c.name) << c.text;
    EXPECT_EQ(entry.description, c.description) << c.text;
    EXPECT_EQ(entry.globs, c.globs) << c.text;
    EXPECT_EQ(entry.path, "/w/SKILL.md");
    EXPECT_TRUE(entry.team);
  }
  // A description from the body is cut to 200 characters, not bytes; one
  // from the front matter is not cut.
  EXPECT_EQ(skill_entry("s", "f", long_line, false).description, std::string(200, 'x'));
  EXPECT_EQ(skill_entry("s", "f", long_unicode, false).description, std::string(199, 'y') + "\xC3\xA9");
  EXPECT_EQ(skill_entry("s", "f", "---\ndescription: " + long_line + "\n---\n", false).description, long_line);
}

}  // namespace
}  // namespace vessarin::skills
