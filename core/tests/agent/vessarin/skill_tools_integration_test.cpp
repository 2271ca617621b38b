// The skill and extension tools on a file-backed skills store and extension
// host: listing, reading by name or slug form, creating, previewing,
// installing and deprecating skills; creating and installing extensions.
#include "agent/vessarin/skill_tools.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "agent/vessarin/dispatcher.hpp"
#include "support/fake_brain_services.hpp"
#include "support/fake_brain_tool_services.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_output_print.hpp"

namespace vessarin::agent::vessarin {
namespace skill_tools_test {

namespace stdfs = std::filesystem;
using tools::ToolOutput;

// Member order carries the setup: progression is taken from store and host is rooted under dir, so
// both sources must be declared first. services points back into this object, so a Fixture must
// stay where it was built; a copy would still use the first one's progression.
struct Fixture {
  testing::TempDir dir{"vessarin-skill-tools"};
  testing::FakeSkillStore store;
  brain::ProgressionServices progression = store.services();
  testing::FakeExtensionHost host{dir.path() / "user-extensions"};
  BrainToolServices services;
  RunContext ctx;
  Fixture() {
    // The briefing keeps the address, not a copy. A test that assigns to f.progression or one of
    // its members therefore changes what the next call sees.
    services.briefing.progression = &progression;
    services.extensions = host.services();
    // The workspace is a sibling of user-extensions under the temp folder, so a project install
    // and a global install land in places a test can tell apart.
    ctx.workspace_root = dir.path() / "ws";
    ctx.project_root = ctx.workspace_root;
    stdfs::create_directories(ctx.workspace_root);
  }
  const stdfs::path& ws() const { return ctx.workspace_root; }
  // Tools are reached by name through the dispatcher, so a test covers the lookup as well as the
  // tool body. The call context has no run, and services is read afresh on each call.
  ToolOutput call(std::string_view name, const Json& args = Json::object()) {
    return dispatch_brain_tool(name, args, tools::call_context_without_run(ctx), services);
  }
};

TEST(SkillSlug, Form) {
  // Hyphens are barred at the ends but may repeat inside, so "a--b" passes while "-a" and "a-" do
  // not. Dots, slashes, spaces, underscores and capitals are refused anywhere.
  for (const char* ok : {"a", "review-pr", "x2-y3", "a--b"}) EXPECT_TRUE(is_skill_slug(ok)) << ok;
  for (const char* bad : {"", "-a", "a-", "A", "a/b", "..", "../x", "a b", "a_b"}) {
    EXPECT_FALSE(is_skill_slug(bad)) << bad;
  }
}

TEST(Skills, ListReadAndRecordUse) {
  Fixture f;
  // An empty store is a success with a notice, not an error.
  EXPECT_EQ(f.call("SkillsList"), ToolOutput::success("No skills defined for this project."));
  ASSERT_TRUE(f.call("SkillCreate", {{"slug", "review-pr"},
                                     {"title", "Review PR"},
                                     {"description", "How we review"},
                                     {"body", "Read the diff."}})
                  .ok);
  // The listing line shows the store's own summary, not the description passed to SkillCreate,
  // which appears in the file text read below.
  EXPECT_EQ(f.call("SkillsList"), ToolOutput::success("- review-pr \u2014 about review-pr"));
  // The name is reduced to slug form before the lookup: the outer spaces go, letters are lowered
  // and the inner space becomes a hyphen, giving review-pr.
  const ToolOutput read = f.call("SkillRead", {{"name", " Review PR "}});
  EXPECT_EQ(read, ToolOutput::success("# review-pr\n\n---\nname: Review PR\ndescription: How we review\n---\nRead the "
                                      "diff."));
  EXPECT_EQ(f.store.state().uses, (std::vector<std::string>{"review-pr"}));
  EXPECT_EQ(f.call("SkillRead"), ToolOutput::error("SkillRead: missing name"));
  // A name holding a path is matched by its slug form against the installed
  // skills only; the path never reaches the file system.
  EXPECT_EQ(f.call("SkillRead", {{"name", "../review-pr"}}), read);
  // The first name contains an installed slug, but its slug form as a whole is a different one, so
  // it matches nothing. The error quotes the name as it was given.
  for (const char* name : {"review-pr/../../x", "nope"}) {
    EXPECT_EQ(f.call("SkillRead", {{"name", name}}),
              ToolOutput::error("No skill named \"" + std::string(name) +
                                "\". Call SkillsList to see the available skills."));
  }
  // The read through "../review-pr" added the second use. The call without a name and the two
  // unknown names recorded nothing.
  EXPECT_EQ(f.store.state().uses, (std::vector<std::string>{"review-pr", "review-pr"}));
}

TEST(Skills, TeamSkillsAreMarked) {
  Fixture f;
  testing::FakeSkills team;
  // add returns the stored entry by reference, so the team flag is set on the skill that the
  // listing later reads.
  team.add("ship", "Ship", "Ship it", 0.0F).listing.team = true;
  team.add("lint", "Lint", "Lint it", 0.0F);
  f.progression = team.services();
  // Skills appear in the order they were added, Ship before Lint, and the mark follows the
  // description.
  EXPECT_EQ(f.call("SkillsList"), ToolOutput::success("- Ship \u2014 Ship it [TEAM]\n- Lint \u2014 Lint it"));
}

TEST(Skills, CreateChecksAndRegisters) {
  Fixture f;
  const Json args = {{"slug", "ship-check"}, {"title", "Ship"}, {"description", "d"}, {"body", "b"}};
  EXPECT_EQ(f.call("SkillCreate", args),
            ToolOutput::success("Created skill ship-check at .vessarin/skills/ship-check/SKILL.md and registered its "
                                "skill stat. It enters at level 1 and earns its level through use."));
  // The same arguments fail the second time because the first call left the slug taken; the
  // existing skill is not overwritten.
  EXPECT_EQ(f.call("SkillCreate", args).text,
            "SkillCreate: skill slug `ship-check` already exists. Deprecate it first with SkillDeprecate if you "
            "want to replace it.");
  EXPECT_EQ(f.call("SkillCreate", Json::object()), ToolOutput::error("SkillCreate: missing slug."));
  // These slugs are refused before a path is built from them. The body is present, so the slug is
  // the sole reason for the error.
  for (const char* slug : {"../evil", "a/b", "..", "Upper"}) {
    EXPECT_EQ(f.call("SkillCreate", {{"slug", slug}, {"body", "b"}}),
              ToolOutput::error(
                  "SkillCreate: slug must be lowercase ASCII words separated by hyphens (e.g. `review-pr`)."));
  }
  // Joining .vessarin/skills with "../evil" would give .vessarin/evil, which is why that place is
  // checked.
  EXPECT_FALSE(stdfs::exists(f.ws() / ".vessarin" / "evil"));
  // Written but not registered: an error, and the file stays.
  static const std::vector<brain::SkillStat> none;
  // With a stats source that lists nothing, the new skill cannot be found after the write, so the
  // registration step fails on its own.
  f.progression.stats = std::make_shared<testing::ListedSkillStats>(none);
  // Title and description are left out: slug and body are enough to get as far as writing the
  // file.
  EXPECT_EQ(f.call("SkillCreate", {{"slug", "lost"}, {"body", "b"}}),
            ToolOutput::error("SkillCreate: wrote .vessarin/skills/lost/SKILL.md but could not register its skill "
                              "stat."));
  EXPECT_TRUE(stdfs::exists(testing::FakeSkillStore::skills_dir(f.ws()) / "lost" / "SKILL.md"));
}

TEST(Skills, PreviewThenInstall) {
  Fixture f;
  f.store.add_source("owner/repo", "tdd", "Test first", "Write the failing test first, then the code.");
  EXPECT_EQ(f.call("SkillPreview"), ToolOutput::error("SkillPreview: missing source"));
  // The excerpt stops after 40 characters, here inside the word "code", so the operator sees a
  // sample and not the whole body.
  EXPECT_EQ(f.call("SkillPreview", {{"source", "owner/repo"}}),
            ToolOutput::success("Skill \"tdd\" (slug tdd, from git)\nDescription: Test first\n\n--- body "
                                "excerpt ---\nWrite the failing test first, then the c\n\nShow this to the operator and "
                                "call SkillInstall only after they approve."));
  // A preview leaves the workspace alone: not even the skills folder has been created.
  EXPECT_FALSE(stdfs::exists(testing::FakeSkillStore::skills_dir(f.ws())));
  // A failed fetch comes back with the store's own message, without the tool name in front.
  EXPECT_EQ(f.call("SkillPreview", {{"source", "other"}}), ToolOutput::error("cannot fetch other"));
  EXPECT_EQ(f.call("SkillInstall"), ToolOutput::error("SkillInstall: missing source"));
  // The count is taken just before the install, so the check does not depend on how often earlier
  // calls synced.
  const std::size_t syncs = f.store.state().syncs;
  EXPECT_EQ(f.call("SkillInstall", {{"source", "owner/repo"}}),
            ToolOutput::success("Installed skill(s): tdd. Each enters at level 1 and earns its level through use."));
  EXPECT_EQ(f.store.state().syncs, syncs + 1);
  EXPECT_TRUE(stdfs::exists(testing::FakeSkillStore::skills_dir(f.ws()) / "tdd" / "SKILL.md"));
}

TEST(Skills, Deprecate) {
  Fixture f;
  ASSERT_TRUE(f.call("SkillCreate", {{"slug", "old"}, {"body", "b"}}).ok);
  EXPECT_EQ(f.call("SkillDeprecate"), ToolOutput::error("SkillDeprecate: missing slug"));
  // An unknown slug is answered as a success, since there is nothing left to archive.
  EXPECT_EQ(f.call("SkillDeprecate", {{"slug", "nope"}}), ToolOutput::success("No skill with slug nope."));
  // A name holding a path never reaches the folder move.
  // The library as the fixture has it, watched; then one that refuses a team skill.
  struct Watched final : brain::SkillLibrary {
    // asked is held by reference, so both Watched objects below report into the same local flag,
    // which has to outlive them.
    Watched(std::shared_ptr<brain::SkillLibrary> own, bool& asked, std::optional<std::string> refusal)
        : own(std::move(own)), asked(asked), refusal(std::move(refusal)) {}
    std::shared_ptr<brain::SkillLibrary> own;
    bool& asked;
    std::optional<std::string> refusal;
    Result<std::string> write_new_skill(const stdfs::path& ws, const brain::NewSkill& skill) override {
      return own->write_new_skill(ws, skill);
    }
    Result<bool> archive_skill(const stdfs::path& ws, std::string_view slug) override {
      // The flag is set before a refusal is considered, so reaching this method counts even when
      // nothing gets moved.
      asked = true;
      if (refusal) return Error(ErrorKind::InvalidInput, *refusal);
      return own->archive_skill(ws, slug);
    }
  };
  bool asked = false;
  // The original library is kept apart from f.progression, because both wrappers forward to it and
  // the second must not wrap the first.
  const std::shared_ptr<brain::SkillLibrary> own = f.progression.library;
  f.progression.library = std::make_shared<Watched>(own, asked, std::nullopt);
  // Unlike SkillRead, this tool does not reduce the argument to slug form: "../old" does not find
  // the installed skill old.
  for (const char* slug : {"../old", "old/..", ".."}) {
    EXPECT_EQ(f.call("SkillDeprecate", {{"slug", slug}}), ToolOutput::success("No skill with slug " +
                                                                              std::string(slug) + "."));
  }
  // This has to come before the real deprecation below, which sets the flag.
  EXPECT_FALSE(asked);
  EXPECT_EQ(f.call("SkillDeprecate", {{"slug", "old"}}),
            ToolOutput::success("Deprecated skill old. (archived + moved to _archived/; reversible)."));
  EXPECT_TRUE(stdfs::exists(testing::FakeSkillStore::skills_dir(f.ws()) / "_archived" / "old" / "SKILL.md"));
  // No skill t exists in the store, so the answer can come from archive_skill alone; its refusal
  // text is passed on unchanged.
  f.progression.library = std::make_shared<Watched>(own, asked, "SkillDeprecate: `t` is a shared team skill.");
  EXPECT_EQ(f.call("SkillDeprecate", {{"slug", "t"}}), ToolOutput::error("SkillDeprecate: `t` is a shared team skill."));
}

TEST(Skills, WithoutTheSkillsStoreTheWritersSaySo) {
  Fixture f;
  // The briefing still points at progression, which is now empty. The tools must check the
  // services inside it, not just the pointer.
  f.progression = {};
  EXPECT_EQ(f.call("SkillsList"), ToolOutput::success("No skills defined for this project."));
  for (const char* tool : {"SkillCreate", "SkillPreview", "SkillInstall", "SkillDeprecate"}) {
    // One argument object serves all four tools: slug for SkillCreate and SkillDeprecate, source
    // for SkillPreview and SkillInstall.
    const ToolOutput out = f.call(tool, {{"slug", "a"}, {"source", "s"}});
    EXPECT_EQ(out, ToolOutput::error(std::string(tool) + ": the skills store is not available in this build (the "
                                                         "quest store and skills subsystem is not built yet)."));
  }
}

TEST(Extensions, CreateAndInstall) {
  Fixture f;
  EXPECT_EQ(f.call("ExtCreate"), ToolOutput::error("ExtCreate: missing slug"));
  EXPECT_EQ(f.call("ExtCreate", {{"slug", "x"}, {"scope", "team"}}),
            ToolOutput::error("scope must be \"project\" or \"global\" (got team)"));
  const stdfs::path project_ext = f.ws() / ".vessarin" / "extensions";
  // Without a scope the extension goes to the project folder in the workspace.
  EXPECT_EQ(f.call("ExtCreate", {{"slug", "ship-check"}, {"name", "Ship"}}),
            ToolOutput::success("Created extension `ship-check` at " + (project_ext / "ship-check").string() +
                                ". Reload Extensions (or wait for the watcher) to see it."));

  EXPECT_EQ(f.call("ExtInstall"), ToolOutput::error("ExtInstall: missing source"));
  // A folder without extension.json fails before anything is copied.
  stdfs::create_directories(f.ws() / "tools" / "plain");
  // A relative source is resolved against the workspace, while the global scope picks the folder
  // the host was given.
  EXPECT_EQ(f.call("ExtInstall", {{"source", "tools/plain"}, {"scope", "global"}}),
            ToolOutput::error("ExtInstall: tools/plain has no extension.json (and is not a .zip share-pack)"));
  // The target root is still absent, so the refusal came before any folder was made for the copy.
  EXPECT_FALSE(stdfs::exists(f.dir.path() / "user-extensions"));

  // An empty JSON object is enough for the folder to count as an extension. The source folder's
  // name, hello, becomes the installed folder's name.
  testing::write_text(f.ws() / "tools" / "hello" / "extension.json", "{}");
  EXPECT_EQ(f.call("ExtInstall", {{"source", "tools/hello"}, {"scope", "global"}}),
            ToolOutput::success("Installed extension from `tools/hello` to " +
                                (f.dir.path() / "user-extensions" / "hello").string() +
                                ". Reload Extensions (or wait for the watcher) to see it."));
  EXPECT_TRUE(stdfs::exists(f.dir.path() / "user-extensions" / "hello" / "extension.json"));

  // The source is valid at this point, so the missing host is what makes the call fail.
  f.services.extensions = {};
  EXPECT_EQ(f.call("ExtInstall", {{"source", "tools/hello"}}),
            ToolOutput::error("ExtInstall: no extension host is available here."));
}

}  // namespace skill_tools_test
}  // namespace vessarin::agent::vessarin
