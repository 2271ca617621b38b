// The project guide and the setup runbook composed from real scans of small
// trees (golden texts), and the guide's exclusive creation: an existing file
// of any content is never touched, of two generations at once one creates.
#include "project_scan/project_guide.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace vessarin::project_scan {
namespace {

namespace stdfs = std::filesystem;
using ::vessarin::testing::TempDir;

// Compares the texts composed from a project scan with the exact wording expected, and checks how
// create_agents_md behaves when the guide exists, when two calls race and when the folder is
// missing. Most tests write small fixture files into a temporary folder, run scan_project on it
// and hand the scan to the compose functions; one fills a ProjectScan by hand to reach the
// fallback lines and limits without a disk. The expected strings are part of the contract here: a
// change of wording, blank lines or order in the composed text has to be made in these strings
// too.
void write_fixture(const stdfs::path& file, std::string_view text) {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Reads in binary so that the bytes are compared as stored. A file that cannot be opened gives an
// empty string, which then fails the comparison with a composed guide.
std::string read_whole(const stdfs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The closing section, the same for every kind of project. Its last newline is also the last byte
// of the guide.
const std::string kGuideWorkflow =
    "## Agent workflow\n"
    "- Prefer the commands above when verifying changes; update this guide when the project workflow changes.\n"
    "- Read the setup docs and inspect the config files above before guessing how local services, secrets, or "
    "databases are wired.\n"
    "- Keep edits focused and avoid committing generated/cache/build output.\n"
    "- If a command is missing or fails because the environment is incomplete, document the blocker in your "
    "handoff.\n";
// Ends with one newline; the test adds another to form the blank line before the snapshot.
const std::string kGuideIntro =
    "This guide was generated from a read-only scan of the workspace. Review and edit it before committing "
    "project-specific conventions.\n";

struct GuideCase {
  // Also the name of the scanned folder, and so the name in the guide's title.
  const char* name;
  // Path relative to the project root, then content. An empty list means a folder with nothing in
  // it.
  std::vector<std::pair<std::string, std::string>> files;
  std::string snapshot_and_commands;  // between the intro and the workflow
};

TEST(ProjectGuide, TheGuideOfEachKindOfProjectIsExactlyItsText) {
  // The cases cover both shapes of each section. Without any finding the snapshot is a single
  // hint, while a docs folder alone is enough to replace it, though no language is detected.
  // Without commands the hint follows its heading directly; with commands a blank line follows the
  // heading and then one block per category, each ending in a blank line.
  const std::vector<GuideCase> cases = {
      {"empty", {},
       "## Project snapshot\n"
       "- No common language manifests or source layout were detected. Add project-specific build, test, and run "
       "instructions here.\n\n"
       "## Common commands\n"
       "- Add the exact install, run, build, test, format, and lint commands for this project.\n\n"},
      {"docs", {{"docs/setup.md", "# Setup\n"}},
       "## Project snapshot\n"
       "- Notable structure:\n"
       "  - `docs` \u2014 documentation\n"
       "- Setup/onboarding docs:\n"
       "  - `docs/setup.md` \u2014 setup or onboarding instructions\n\n"
       "## Common commands\n"
       "- Add the exact install, run, build, test, format, and lint commands for this project.\n\n"},
      {"rust", {{"Cargo.toml", "[package]\nname = \"demo\"\nversion = \"0.1.0\"\n"}, {"src/main.rs", "fn main() {}\n"}},
       "## Project snapshot\n"
       "- Languages detected: Rust.\n"
       "- Package/config manifests:\n"
       "  - `Cargo.toml` (Cargo, package `demo`)\n"
       "- Notable structure:\n"
       "  - `src` \u2014 source code\n\n"
       "## Common commands\n\n"
       "### Build\n- `cargo build` \u2014 from `Cargo.toml`\n\n"
       "### Test\n- `cargo test` \u2014 from `Cargo.toml`\n\n"
       "### Check\n- `cargo check` \u2014 from `Cargo.toml`\n\n"
       "### Format\n- `cargo fmt --all` \u2014 from `Cargo.toml`\n\n"},
      // The install block comes first although installing sorts after running.
      {"npm", {{"package.json", R"({"name":"web","scripts":{"dev":"vite","test":"vitest"}})"}},
       "## Project snapshot\n"
       "- Languages detected: JavaScript/TypeScript.\n"
       "- Package/config manifests:\n"
       "  - `package.json` (npm, package `web`)\n\n"
       "## Common commands\n\n"
       "### Install dependencies\n- `npm install` \u2014 from `package.json`\n\n"
       "### Run\n- `npm run dev` \u2014 from `package.json scripts`\n\n"
       "### Test\n- `npm run test` \u2014 from `package.json scripts`\n\n"},
  };
  for (const GuideCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The project sits in a subfolder with a fixed name because the title is taken from the
    // folder, and the temporary folder's own name would not do for an exact text.
    const stdfs::path root = dir.path() / c.name;
    // Needed for the empty case, where no fixture file is written that would create the folder.
    stdfs::create_directories(root);
    for (const auto& [file, text] : c.files) write_fixture(root / file, text);
    const std::string text = compose_agents_md(scan_project(root.string()));
    // The whole text is compared, so an extra or missing section, line or blank fails, not just a
    // changed one.
    EXPECT_EQ(text, "# Agent guide for " + std::string(c.name) + "\n\n" + kGuideIntro + "\n" + c.snapshot_and_commands +
                        kGuideWorkflow);
    // No carriage returns anywhere, and the last line ends too.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
  }
}

TEST(ProjectGuide, TheRunbookAndItsMemoryOfAnNpmProject) {
  TempDir dir;
  // Two blanks on either side of the name show where it is trimmed. In the title they follow the
  // blank after "for", which makes three in a row.
  const stdfs::path root = dir.path() / "  shop  ";
  // The scripts stand as dev, test, build, so the order run, build, test expected in the memory
  // below cannot come from simply copying the file's order.
  write_fixture(root / "package.json", R"({"name":"web","scripts":{"dev":"vite","test":"vitest","build":"vite build"}})");
  write_fixture(root / "README.md", "# Shop\n");
  write_fixture(root / ".env.example", "KEY=\n");
  const ProjectScan scan = scan_project(root.string());
  // The title keeps the folder's blanks, the heading trims them.
  EXPECT_EQ(setup_runbook_title(scan), "Project setup bootstrap for   shop  ");
  const std::string body = compose_setup_runbook(scan);
  EXPECT_TRUE(body.starts_with("# Project setup bootstrap for shop\n\nThis runbook was auto-generated"));
  EXPECT_NE(body.find("## What to read first\n- `README.md` \u2014 "), std::string::npos) << body;
  EXPECT_NE(body.find("## Setup-sensitive files and directories\n- `.env.example` \u2014 "), std::string::npos) << body;
  // The runbook puts the install block first, directly under the heading, while the memory text
  // below names npm install last.
  EXPECT_NE(body.find("## Candidate commands\n\n### Install dependencies\n- `npm install` \u2014 from `package.json`\n"),
            std::string::npos)
      << body;
  EXPECT_TRUE(body.ends_with("- If the docs disagree with detected defaults, prefer the docs and update `AGENTS.md` or "
                             "this artifact with the resolved truth.\n"));
  // Setup files, docs and manifests come together in one list in byte order: the dot sorts before
  // capitals, and capitals before small letters.
  EXPECT_EQ(runbook_linked_files(scan), (std::vector<std::string>{".env.example", "README.md", "package.json"}));
  const std::string memory = compose_bootstrap_memory(scan);
  EXPECT_TRUE(memory.starts_with("First-open scan captured how this repo is configured, built, and launched. "));
  // These fragments start with a blank and end with a full stop, so the match also proves that
  // README.md is the only doc named there.
  EXPECT_NE(memory.find(" Docs: README.md."), std::string::npos) << memory;
  EXPECT_NE(memory.find(" Candidate commands: npm run dev; npm run build; npm run test; npm install."),
            std::string::npos)
      << memory;
  EXPECT_TRUE(memory.ends_with(" Setup files: .env.example.")) << memory;
}

TEST(ProjectGuide, ANearlyEmptyProjectGetsTheRunbooksFallbackLinesAndMemoryCaps) {
  // Built by hand, so what the scan holds is exactly what is pushed here.
  ProjectScan scan;
  scan.name = "x";
  EXPECT_TRUE(scan_is_empty_for_runbook(scan));
  // The description comes first and the path second, the reverse of the docs entry further down.
  scan.folders.push_back({"source code", "src"});
  EXPECT_TRUE(scan_is_empty_for_runbook(scan));  // folders alone do not count
  const std::string body = compose_setup_runbook(scan);
  // Every one of the three sections is still present with its own fallback line, so the runbook
  // keeps its shape when the scan found nothing to put in them.
  EXPECT_NE(body.find("- No obvious setup docs were detected."), std::string::npos);
  EXPECT_NE(body.find("- No obvious env/config/database scaffolding was detected."), std::string::npos);
  EXPECT_NE(body.find("- No install/build/run/test commands were detected."), std::string::npos);
  // Eight runnable commands: the memory names the first six; other categories are not counted.
  for (int i = 0; i < 8; ++i) scan.commands.push_back({"make t" + std::to_string(i), "Makefile", CommandCategory::Test});
  // The lint command goes to the front on purpose. If it were counted, it would appear ahead of
  // make t0 and push make t5 out of the six.
  scan.commands.insert(scan.commands.begin(), {"make lint", "Makefile", CommandCategory::Lint});
  const std::string memory = compose_bootstrap_memory(scan);
  // The full stop right after make t5 is what shows the cut: make t6 and make t7 are in the scan
  // but do not follow.
  EXPECT_NE(memory.find("Candidate commands: make t0; make t1; make t2; make t3; make t4; make t5."), std::string::npos)
      << memory;
  // Commands make the scan count as non-empty, where the folder alone did not.
  EXPECT_FALSE(scan_is_empty_for_runbook(scan));
  // Backquotes in names are written as found.
  scan.docs.push_back({"a`b.md", "notes"});
  // The name is put between backquotes without escaping the one inside it.
  EXPECT_NE(compose_setup_runbook(scan).find("- `a`b.md` \u2014 notes\n"), std::string::npos);
}

TEST(ProjectGuide, AnExistingGuideIsNeverTouchedAndOfTwoGenerationsOneCreates) {
  TempDir dir;
  // The existing guide is empty, the case that a check for content instead of existence would get
  // wrong by writing to it.
  write_fixture(dir.path() / "AGENTS.md", "");
  struct stat before {};
  ASSERT_EQ(::stat((dir.path() / "AGENTS.md").c_str(), &before), 0);
  const GuideOutcome exists = create_agents_md(dir.path());
  EXPECT_EQ(exists.kind, GuideOutcome::Kind::Exists);
  EXPECT_EQ(exists.path, dir.path() / "AGENTS.md");
  struct stat after {};
  ASSERT_EQ(::stat((dir.path() / "AGENTS.md").c_str(), &after), 0);
  EXPECT_EQ(after.st_size, 0);
  // Together with the size and the inode this tells the ways of touching the file apart: a write
  // in place would move the time, and a new file renamed over the old one would bring another
  // inode.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(guide_outcome_notice(exists), "AGENTS.md already exists at " + (dir.path() / "AGENTS.md").string() +
                                              "; generation skipped so the existing guide was not overwritten. "
                                              "Opened it for review instead.");

  TempDir other;
  write_fixture(other.path() / "Cargo.toml", "[package]\nname = \"demo\"\n");
  // std::launch::async starts each call on a thread of its own; the default policy could defer
  // both until get() and run them one after the other, with no race at all. The lambdas refer to
  // other, which outlives both get() calls.
  auto a = std::async(std::launch::async, [&] { return create_agents_md(other.path()); });
  auto b = std::async(std::launch::async, [&] { return create_agents_md(other.path()); });
  const GuideOutcome first = a.get();
  const GuideOutcome second = b.get();
  // The comparisons add up as 0 or 1, so this demands exactly one creator. The next line demands
  // that the other call found the file, which rules out a loser that reports a failure.
  EXPECT_EQ((first.kind == GuideOutcome::Kind::Created) + (second.kind == GuideOutcome::Kind::Created), 1);
  EXPECT_EQ((first.kind == GuideOutcome::Kind::Exists) + (second.kind == GuideOutcome::Kind::Exists), 1);
  // The project is scanned again with AGENTS.md now in it, and the text must still match. This
  // holds only as long as the guide's own presence does not change what is composed, and it also
  // shows that the file is complete.
  EXPECT_EQ(read_whole(other.path() / "AGENTS.md"), compose_agents_md(scan_project(other.path().string())));
  // Either thread may win, so the creator is picked by its outcome and not by the order of the
  // calls.
  const GuideOutcome& created = first.kind == GuideOutcome::Kind::Created ? first : second;
  EXPECT_EQ(guide_outcome_notice(created), "Created " + (other.path() / "AGENTS.md").string() +
                                               ". Review and edit it before committing project-specific conventions; "
                                               "future agent runs will read it automatically.");
}

TEST(ProjectGuide, AFolderThatCannotTakeTheFileReportsTheSystemsError) {
  TempDir dir;
  // The path is named but not created, so opening the guide inside it fails with the system's "No
  // such file or directory", the text expected in the notice.
  const stdfs::path missing = dir.path() / "gone";
  const GuideOutcome outcome = create_agents_md(missing);
  EXPECT_EQ(outcome.kind, GuideOutcome::Kind::Failed);
  EXPECT_EQ(guide_outcome_notice(outcome),
            "Could not generate AGENTS.md: No such file or directory. Check workspace permissions and try again; no "
            "existing guide was changed.");
  // A failed generation must not create the project folder as a side effect.
  EXPECT_FALSE(stdfs::exists(missing));
}

}  // namespace
}  // namespace vessarin::project_scan
