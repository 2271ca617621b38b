// The headless driver on the real skills library: a scripted model lists the
// project's and the team's skills, reads one (its use lands in skills.json
// and the quest log), and writes a file one skill's globs match, whose hint
// comes once; `vessarin-agent brief` names the fitting skill with its
// excerpt.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "agent/loop/loop_test_support.hpp"
#include "brain/rpg/quest_codec.hpp"
#include "brain/rpg/quest_store.hpp"
#include "brain/rpg/skill_stats.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/time.hpp"

namespace vessarin::engine {
namespace skills_driver_test {

namespace stdfs = std::filesystem;
using vessarin::testing::write_text;

// The glob covers src/lib.rs because the double star also matches no folder at all. The displayed
// name differs from the folder name review-pr, so the tests can tell a lookup by name from the
// slug used for counting.
constexpr const char* kReviewSkill =
    "---\nname: Review PR\ndescription: How this project reviews a change\nglobs: [\"src/**/*.rs\"]\n---\n\n"
    "# Review PR\n\nRead the diff before the description.\n";

// One skill belongs to the project and one to the team, in separate roots, so a listing has to
// merge both.
struct SkillsProject {
  testing::TempDir dir{"vessarin-driver-skills"};
  stdfs::path ws = dir.path() / "ws";
  SkillsProject() {
    write_text(ws / ".vessarin" / "skills" / "review-pr" / "SKILL.md", kReviewSkill);
    // This skill has no front matter, so its name has to come from the heading and its description
    // from the first text below it, as the listing later shows.
    write_text(ws / ".vessarin-team" / "skills" / "ship" / "SKILL.md", "# Ship\n\nTag, then push.\n");
  }
  // Builds the command without running it. The home, configuration, data and global brain folders
  // lie inside the temporary folder, so skills or statistics of the person running the tests
  // cannot slip into the results.
  platform::ProcessSpec driver(std::vector<std::string> args) const {
    platform::ProcessSpec spec;
    spec.argv = {(testing::bin_dir() / "vessarin-agent").string()};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env.set["HOME"] = (dir.path() / "home").string();
    spec.env.set["XDG_CONFIG_HOME"] = (dir.path() / "config").string();
    spec.env.set["XDG_DATA_HOME"] = (dir.path() / "data").string();
    spec.env.set["VESSARIN_GLOBAL_BRAIN"] = (dir.path() / "global").string();
    // Removed instead of set, so values inherited from the surrounding session do not reach the
    // driver.
    spec.env.remove = {"DBUS_SESSION_BUS_ADDRESS", "VESSARIN_RECALL_TRACE"};
    // Bounds a driver that hangs, so the test fails instead of blocking the whole suite.
    spec.timeout = std::chrono::seconds(60);
    return spec;
  }
};

// The text of the tool message a request ends with.
std::string last_tool_result(const std::string& body) {
  const nlohmann::json request = nlohmann::json::parse(body);
  const nlohmann::json& messages = request.at("messages");
  // A request repeats the whole conversation so far, older tool results included, so the search
  // runs backwards to find the newest one. A conversation without tool messages gives an empty
  // string.
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->value("role", "") == "tool") return it->value("content", "");
  }
  return {};
}

// Each scripted step is answered in the following request: the result of call_1 is in requests[1],
// that of call_4 in requests[4].
TEST(SkillsDriver, ListReadAndPathHintOnTheRealLibrary) {
  SkillsProject project;
  testing::ScriptServer server;
  const auto step = [&](const std::string& id, const std::string& name, const nlohmann::json& args) {
    auto reply = testing::sse_response(agent::loop::test::cc_tool_call_reply(id, name, args));
    // One use per step makes the replies come in the order they were added; the closing answer has
    // no limit and so also covers a closeout turn.
    reply.times = 1;
    server.add(reply);
  };
  step("call_1", "SkillsList", nlohmann::json::object());
  // The spelling matches neither the name "Review PR" in case nor the slug in its hyphen, so the
  // lookup has to bridge both.
  step("call_2", "SkillRead", {{"name", "review pr"}});
  step("call_3", "Write", {{"file_path", "src/lib.rs"}, {"content", "fn main() {}\n"}});
  // The same path with slightly different content: a second real write to a matching file, for
  // which the hint must not come again.
  step("call_4", "Write", {{"file_path", "src/lib.rs"}, {"content", "fn main() { }\n"}});
  server.add(testing::sse_response(agent::loop::test::cc_reply("reviewed")));

  auto ran = platform::run_process(project.driver(
      {"run", "--workspace", project.ws.string(), "--provider", "custom", "--base-url", server.base_url() + "/v1",
       "--model", "m", "--sandbox", "off", "--command-approval", "off", "--permission-mode", "AcceptEdits",
       "review the parser change"}));
  ASSERT_TRUE(ran) << ran.error().message;
  // Checked before the requests are read, so a driver that failed early is reported with its own
  // error output.
  ASSERT_EQ(ran->exit_code, 0) << ran->stderr_text;

  const auto requests = server.requests();
  // A closeout turn may follow the final answer; the tool results come first.
  ASSERT_GE(requests.size(), 5u);
  EXPECT_EQ(last_tool_result(requests[1].body),
            "- Review PR \u2014 How this project reviews a change\n- Ship \u2014 Tag, then push. [TEAM]");
  // The heading appears twice because the tool puts the skill's name above the body, and the body
  // opens with the same heading. The front matter and the final line break are left out.
  EXPECT_EQ(last_tool_result(requests[2].body), "# Review PR\n\n# Review PR\n\nRead the diff before the description.");
  const std::string hint = "[skill] The \"Review PR\" skill applies to src/lib.rs";
  EXPECT_NE(last_tool_result(requests[3].body).find(hint), std::string::npos) << last_tool_result(requests[3].body);
  EXPECT_EQ(last_tool_result(requests[4].body).find(hint), std::string::npos) << last_tool_result(requests[4].body);

  // The read counted once under the name's slug, and the quest log says so.
  const std::vector<brain::SkillStat> stats = brain::rpg::load_skill_stats(project.ws, system_clock());
  // Found by slug and not by position, since the statistics also cover the team's skill.
  const auto used = std::find_if(stats.begin(), stats.end(), [](const auto& s) { return s.slug == "review-pr"; });
  ASSERT_NE(used, stats.end());
  EXPECT_EQ(used->usage_count, 1u);
  EXPECT_TRUE(used->last_used_at.ends_with("Z")) << used->last_used_at;
  const auto quests = brain::rpg::decode_quest_store_strict(
      vessarin::testing::read_text(brain::rpg::quest_file_path(project.ws)));
  ASSERT_TRUE(quests);
  // The use is recorded in the board's own log, not in the event log of a single quest; no quest
  // has been claimed in this project.
  const auto logged = std::find_if(quests->log.begin(), quests->log.end(),
                                   [](const auto& e) { return e.kind == "skill-used"; });
  ASSERT_NE(logged, quests->log.end());
  EXPECT_EQ(logged->message, "review-pr applied");
}

// No script server or provider is given: the briefing has to come from the skills on disk alone.
// The whole of stdout must be one JSON document, or the parse below throws.
TEST(SkillsDriver, TheBriefingNamesTheFittingSkillWithItsExcerpt) {
  SkillsProject project;
  auto ran = platform::run_process(project.driver({"brief", "--workspace", project.ws.string(), "review the parser"}));
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_EQ(ran->exit_code, 0) << ran->stderr_text;
  const nlohmann::json line = nlohmann::json::parse(ran->stdout_text);
  const std::string text = line.at("text");
  EXPECT_NE(text.find("- Review PR \u2014 How this project reviews a change"), std::string::npos) << text;
  // The excerpt is indented by two spaces on each line, including the blank one, so the empty line
  // is expected as two spaces.
  EXPECT_NE(text.find("Guidance excerpt:\n  # Review PR\n  \n  Read the diff before the description."),
            std::string::npos)
      << text;
  // The team's skill shares no word with the task, so naming it would mean the briefing lists
  // skills regardless of fit.
  EXPECT_EQ(text.find("Ship"), std::string::npos) << text;
  // The briefing brought the statistics in line with the installed skills.
  EXPECT_EQ(brain::rpg::load_skill_stats(project.ws, system_clock()).size(), 2u);
}

// Follows one skill through its whole life in a single run, so the order of the steps matters: it
// has to exist before it can be deprecated, and the listing comes last to show the result.
TEST(SkillsDriver, ASkillIsCreatedRegisteredAndDeprecatedOnRealFolders) {
  SkillsProject project;
  testing::ScriptServer server;
  const auto step = [&](const std::string& id, const std::string& name, const nlohmann::json& args) {
    auto reply = testing::sse_response(agent::loop::test::cc_tool_call_reply(id, name, args));
    reply.times = 1;
    server.add(reply);
  };
  step("call_1", "SkillCreate",
       {{"slug", "bisect-bugs"},
        {"title", "Bisect \"bugs\""},
        {"description", "Find the commit that broke it"},
        {"body", "Run git bisect with the failing test."}});
  // This step takes a request of its own, which is why the deprecation's answer is looked up in
  // requests[3]; the result in requests[2] is not checked.
  step("call_2", "LoadTools", nlohmann::json::object());
  step("call_3", "SkillDeprecate", {{"slug", "bisect-bugs"}});
  step("call_4", "SkillsList", nlohmann::json::object());
  server.add(testing::sse_response(agent::loop::test::cc_reply("done")));

  auto ran = platform::run_process(project.driver(
      {"run", "--workspace", project.ws.string(), "--provider", "custom", "--base-url", server.base_url() + "/v1",
       "--model", "m", "--sandbox", "off", "--command-approval", "off", "--permission-mode", "AcceptEdits",
       "keep the bisect steps"}));
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_EQ(ran->exit_code, 0) << ran->stderr_text;
  const auto requests = server.requests();
  ASSERT_GE(requests.size(), 5u);
  EXPECT_EQ(last_tool_result(requests[1].body),
            "Created skill bisect-bugs at .vessarin/skills/bisect-bugs/SKILL.md and registered its skill stat. It "
            "enters at level 1 and earns its level through use.");
  EXPECT_EQ(last_tool_result(requests[3].body),
            "Deprecated skill bisect-bugs. (archived + moved to _archived/; reversible).");
  const std::string listed = last_tool_result(requests[4].body);
  EXPECT_EQ(listed.find("Bisect"), std::string::npos) << listed;
  // Shows that the listing really came back; an empty result would also lack the deprecated skill.
  EXPECT_NE(listed.find("Review PR"), std::string::npos) << listed;

  // The skill was moved and not deleted: its folder keeps the slug below _archived, which is what
  // makes the step reversible.
  EXPECT_TRUE(stdfs::exists(project.ws / ".vessarin" / "skills" / "_archived" / "bisect-bugs" / "SKILL.md"));
  const std::vector<brain::SkillStat> stats = brain::rpg::load_skill_stats(project.ws, system_clock());
  // Deprecating keeps the statistics entry and only marks it as archived, so it is still found by
  // its slug.
  const auto made = std::find_if(stats.begin(), stats.end(), [](const auto& s) { return s.slug == "bisect-bugs"; });
  ASSERT_NE(made, stats.end());
  EXPECT_EQ(made->level, 1u);
  // The expected name contains the backslashes themselves, one before each quote, so it is
  // compared in its escaped form and not as the title was passed in.
  EXPECT_EQ(made->name, "Bisect \\\"bugs\\\"");
  EXPECT_TRUE(made->archived);
}

}  // namespace skills_driver_test
}  // namespace vessarin::engine
