// Writing, installing and retiring skills on real folders: SkillCreate's
// checks and its file, the source forms, the refusals that keep outside
// sources from running anything or writing outside the skills folder, clones
// from a repository that `git daemon` serves on loopback, and deprecation
// under the brain write lock.
#include "skills/skill_authoring.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "brain/rpg/skill_stats.hpp"
#include "skills/skill_download.hpp"
#include "skills/skills_library.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"

namespace vessarin::skills {
namespace {

namespace stdfs = std::filesystem;
namespace vt = ::vessarin::testing;

// Folds both outcomes into one string so that a table can hold them side by side. The "ok: "
// prefix keeps a returned slug from passing for an error text.
std::string message_of(const Result<std::string>& r) { return r ? "ok: " + *r : r.error().message; }

// The workspace is a subfolder of the temporary folder, which leaves room beside it for link
// targets, served repositories and clones. A test can then tell a write inside the workspace from
// one that got out.
struct Workspace {
  vt::TempDir dir{"skill-authoring"};
  ManualClock clock{1'800'000'000'000};
  NoticeSink notices{[](const std::string&) {}};
  stdfs::path ws() const { return dir.path() / "ws"; }
  Workspace() { stdfs::create_directories(ws()); }
  stdfs::path skill(const std::string& slug) const { return project_skills_dir(ws()) / slug / "SKILL.md"; }
  // No halvicor-skill-* folder is left in the test's temporary folder.
  bool clones_left() const {
    // directory_iterator throws when the folder is absent, so a test has to create tmp, and point
    // TMPDIR at it, before it asks.
    for (const auto& entry : stdfs::directory_iterator(dir.path() / "tmp")) {
      if (entry.path().filename().string().starts_with("halvicor-skill-")) return true;
    }
    return false;
  }
};

TEST(SkillAuthoring, FrontMatterValuesAreEscaped) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"plain", "plain"}, {"say \"hi\"", "say \\\"hi\\\""}, {"a\\b", "a\\\\b"}, {"\\\"", "\\\\\\\""}};
  // The last case is a backslash and a quote, two characters that become four. Escaping quotes
  // first and backslashes in a second pass would fail it, because the backslash added for the
  // quote would be doubled too.
  for (const auto& c : cases) EXPECT_EQ(escape_frontmatter_value(c.in), c.out) << c.in;
}

TEST(SkillAuthoring, CreateChecksEachFieldInOrder) {
  Workspace w;
  // Each refused row has one bad field and good values elsewhere, so the message shows which check
  // fired. The last row shows that outer spaces are trimmed before the checks and that a doubled
  // hyphen is allowed.
  const struct {
    const char* slug;
    const char* title;
    const char* description;
    const char* body;
    const char* outcome;
  } cases[] = {
      {" ", "T", "D", "B", "SkillCreate: missing slug."},
      {"Upper", "T", "D", "B", "SkillCreate: slug must be lowercase ASCII words separated by hyphens (e.g. `review-pr`)."},
      {"a b", "T", "D", "B", "SkillCreate: slug must be lowercase ASCII words separated by hyphens (e.g. `review-pr`)."},
      {"a_b", "T", "D", "B", "SkillCreate: slug must be lowercase ASCII words separated by hyphens (e.g. `review-pr`)."},
      {"-a", "T", "D", "B", "SkillCreate: slug must be lowercase ASCII words separated by hyphens (e.g. `review-pr`)."},
      {"../x", "T", "D", "B", "SkillCreate: slug must be lowercase ASCII words separated by hyphens (e.g. `review-pr`)."},
      {"ok", "", "D", "B", "SkillCreate: missing title."},
      {"ok", "two\nlines", "D", "B", "SkillCreate: title must be a single line."},
      {"ok", "T", "  ", "B", "SkillCreate: missing description."},
      {"ok", "T", "a\rb", "B", "SkillCreate: description must be a single line."},
      {"ok", "T", "D", "\n", "SkillCreate: missing body."},
      {" a--b ", " T ", " D ", " B ", "ok: a--b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_of(create_skill(w.ws(), c.slug, c.title, c.description, c.body)), c.outcome) << c.slug;
  }
  // The trimmed values are what gets written: " T " is stored as "T", and the body " B " becomes
  // "B" with one line feed.
  EXPECT_EQ(vt::read_text(w.skill("a--b")), "---\nname: \"T\"\ndescription: \"D\"\n---\n\nB\n");
  // This is where the slug "../x" would land if it were joined to .vessarin/skills unchecked.
  EXPECT_FALSE(stdfs::exists(w.ws() / ".vessarin" / "x"));
}

TEST(SkillAuthoring, TheFileReadsBackAndKeepsToTheSizeLimit) {
  Workspace w;
  ASSERT_TRUE(create_skill(w.ws(), "quote", "Say \"hi\"", "A \\ path", "Body."));
  const std::string text = vt::read_text(w.skill("quote"));
  // Reading takes off the outer quotes but does not undo the escapes, so the value comes back with
  // the backslashes that creation added.
  EXPECT_EQ(frontmatter_value(text, "name"), "Say \\\"hi\\\"");
  EXPECT_EQ(frontmatter_value(text, "description"), "A \\\\ path");
  // "---\nname: \"t\"\ndescription: \"d\"\n---\n\n" and the final line feed.
  const std::size_t frame = std::string("---\nname: \"t\"\ndescription: \"d\"\n---\n\n\n").size();
  // The frame is 37 bytes: 4 and 4 for the two fences, 10 for the name line, 17 for the
  // description line, and two line feeds. The body fills the rest, so the file hits the limit
  // exactly and one more byte goes over.
  const std::string fits(kSkillTextLimitBytes - frame, 'x');
  EXPECT_EQ(message_of(create_skill(w.ws(), "fits", "t", "d", fits)), "ok: fits");
  EXPECT_EQ(stdfs::file_size(w.skill("fits")), kSkillTextLimitBytes);
  EXPECT_EQ(message_of(create_skill(w.ws(), "over", "t", "d", fits + "x")),
            "SkillCreate: generated SKILL.md exceeds the size limit.");
  // The size is checked before the folder is made. A folder left behind would make the slug count
  // as taken on the next try.
  EXPECT_FALSE(stdfs::exists(w.skill("over").parent_path()));
  // A folder that exists, even without SKILL.md, is taken.
  stdfs::create_directories(project_skills_dir(w.ws()) / "taken");
  EXPECT_EQ(message_of(create_skill(w.ws(), "taken", "t", "d", "b")),
            "SkillCreate: skill slug `taken` already exists. Deprecate it first with SkillDeprecate if you want to "
            "replace it.");
}

TEST(SkillAuthoring, ALinkedSkillsFolderIsNeverWrittenThrough) {
  Workspace w;
  const stdfs::path outside = w.dir.path() / "outside";
  stdfs::create_directories(outside);
  stdfs::create_directories(w.ws() / ".vessarin");
  // The link stands where the skills folder would be, so a plain create and write would follow it
  // and put the file in outside.
  stdfs::create_directory_symlink(outside, w.ws() / ".vessarin" / "skills");
  EXPECT_FALSE(create_skill(w.ws(), "evil", "t", "d", "b"));
  EXPECT_TRUE(stdfs::is_empty(outside));
}

TEST(SkillAuthoring, SourceForms) {
  const struct {
    const char* source;
    const char* clone;  // null: fetched as an address
  } cases[] = {
      {"owner/repo", "https://github.com/owner/repo.git"},
      {" owner/repo ", "https://github.com/owner/repo.git"},
      {"a/b/c", nullptr},
      {"x.md", nullptr},
      {"owner/x.md", nullptr},
      {"a b/c", nullptr},
      {"/repo", nullptr},
      {"repo/", nullptr},
      {"norepo", nullptr},
      {".git", ".git"},
      {"x.git", "x.git"},
      {"git@host:x/y", "git@host:x/y"},
      {"ssh://-oProxyCommand=x", "ssh://-oProxyCommand=x"},
      {"ext::sh -c touch% M .git", "ext::sh -c touch% M .git"},
      {"https://host/owner/repo", nullptr},
      {"-o", nullptr},
      {"   ", nullptr},
  };
  for (const auto& c : cases) {
    const auto clone = git_skill_source(c.source);
    if (c.clone == nullptr) {
      // A plain https address of a repository also lands here: without the .git ending it is taken
      // for a document to download.
      EXPECT_EQ(clone, std::nullopt) << c.source;
    } else {
      EXPECT_EQ(clone, std::string(c.clone)) << c.source;
    }
  }
}

TEST(SkillAuthoring, SourcesThatMustNotReachGitOrTheNetworkAreRefused) {
  REQUIRE_PEER("git");
  Workspace w;
  stdfs::create_directories(w.dir.path() / "tmp");
  // Clones are made under TMPDIR, so pointing it into the workspace's folder lets clones_left see
  // what a refused or finished call leaves behind.
  vt::ScopedEnv tmp("TMPDIR", (w.dir.path() / "tmp").string());
  // The ext:: source below would have git run touch on this path, so the file's existence would
  // prove that a command ran.
  const stdfs::path marker = w.dir.path() / "M";
  const struct {
    std::string source;
    std::string starts;
  } cases[] = {
      {"-o", "Only https:// skill URLs are allowed."},
      {"http://host/x.md", "Only https:// skill URLs are allowed."},
      {"  ", "Only https:// skill URLs are allowed."},
      {"HTTPS://host/x.md", "Only https:// skill URLs are allowed."},
      {"ssh://-oProxyCommand=x", "git clone failed: Repository URL must be"},
      {"ext::sh -c touch% " + marker.string() + " .git", "git clone failed: Repository URL must be"},
      {"/etc/skills.git", "git clone failed: Repository URL must be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // Install and preview are separate ways in, so each source goes through both and must meet the
    // same refusal.
    auto installed = install_skill(w.ws(), c.source);
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().message.starts_with(c.starts)) << installed.error().message;
    auto previewed = preview_skill(c.source);
    ASSERT_FALSE(previewed);
    EXPECT_TRUE(previewed.error().message.starts_with(c.starts)) << previewed.error().message;
  }
  EXPECT_FALSE(stdfs::exists(marker));
  // Not even the skills folder is made for a refused source.
  EXPECT_FALSE(stdfs::exists(project_skills_dir(w.ws())));
  EXPECT_FALSE(w.clones_left());
}

// A repository served by `git daemon` on loopback for the test's life.
class ServedRepository {
 public:
  explicit ServedRepository(const stdfs::path& base) : base_(base) {
    // The probe socket finds a free port: it binds with port 0, the kernel picks a number and
    // getsockname reads it back.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    // The port arrives in network byte order. The probe is closed right after this, because the
    // daemon has to bind the same port itself.
    port_ = ntohs(addr.sin_port);
    ::close(probe);
    stdfs::create_directories(base_);
    pid_ = ::fork();
    // The child becomes git daemon. If exec fails, _exit ends it at once, without running the exit
    // handlers and stream flushes it inherited from the test process.
    if (pid_ == 0) {
      ::execlp("git", "git", "daemon", "--reuseaddr", "--export-all", ("--base-path=" + base_.string()).c_str(),
               "--listen=127.0.0.1", ("--port=" + std::to_string(port_)).c_str(), base_.string().c_str(), nullptr);
      ::_exit(127);
    }
    // The daemon needs a moment before it listens, so connecting is tried until it succeeds or the
    // wait gives up. A constructor cannot return the outcome, so it is kept in up_ and tests
    // assert up() before they publish.
    up_ = vt::wait_until([&] {
      // Each try takes a new socket, since one whose connect has failed cannot be relied on for
      // another.
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(port_);
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
      ::close(fd);
      return ok;
    });
  }
  ~ServedRepository() {
    // After a failed fork pid_ is -1, and kill with -1 would signal every process this user may
    // signal. For a real child, waitpid follows the signal so that no zombie stays behind.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool up() const { return up_; }
  // A bare repository "<name>.git" holding `files` (path → text; a text
  // starting with "->" makes a link to what follows), and its address.
  std::string publish(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    // The work tree and the bare clone lie side by side under the base path and are both named
    // after the skill set, so a name can be published once per served folder.
    const stdfs::path work = base_ / ("work-" + name);
    stdfs::create_directories(work);
    for (const auto& [path, text] : files) {
      stdfs::create_directories((work / path).parent_path());
      // The two marker characters are cut off and the rest becomes the link's target as written.
      // Git commits the link itself, not the text it points to.
      if (text.starts_with("->")) {
        stdfs::create_symlink(text.substr(2), work / path);
      } else {
        vt::write_text(work / path, text);
      }
    }
    // The quotes keep a path with spaces in one piece for the shell. A path that contains a single
    // quote would end the quoting early.
    const std::string q = "'" + work.string() + "'";
    const std::string bare = "'" + (base_ / (name + ".git")).string() + "'";
    // Branch and identity are given on the command line, so the commit does not depend on the
    // machine's git settings. The steps are chained with &&, so the first failure stops the rest
    // and shows in the exit status.
    const int made = std::system(("git -C " + q + " init -q -b main && git -C " + q + " add -A && git -C " + q +
                                  " -c user.email=t@e -c user.name=T commit -q -m skills && git clone -q --bare " +
                                  q + " " + bare)
                                     .c_str());
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // has to return a string.
    EXPECT_EQ(made, 0);
    return "git://127.0.0.1:" + std::to_string(port_) + "/" + name + ".git";
  }

 private:
  stdfs::path base_;
  std::uint16_t port_ = 0;
  // Stays -1 until fork has run, which the destructor relies on.
  pid_t pid_ = -1;
  bool up_ = false;
};

std::string skill_md(const std::string& name, const std::string& description, const std::string& body = "Steps.") {
  std::string text = "---\nname: " + name + "\n";
  // An empty description leaves the whole line out, which is how tests make a document that lacks
  // the field.
  if (!description.empty()) text += "description: " + description + "\n";
  return text + "---\n" + body + "\n";
}

TEST(SkillAuthoring, ARepositoryInstallsItsRootSkillThenEachUnderSkills) {
  REQUIRE_PEER("git");
  Workspace w;
  stdfs::create_directories(w.dir.path() / "tmp");
  vt::ScopedEnv tmp("TMPDIR", (w.dir.path() / "tmp").string());
  // Declared after the workspace, so the daemon is stopped before the folder it serves from goes
  // away.
  ServedRepository served(w.dir.path() / "served");
  ASSERT_TRUE(served.up()) << "git daemon did not start";

  // The folder b is listed before a, and each name differs from its folder, so the result shows
  // both the order of installation and where the slugs come from.
  const std::string all = served.publish("all", {{"SKILL.md", skill_md("Root Skill", "The root")},
                                                 {"skills/b/SKILL.md", skill_md("Bee", "Second")},
                                                 {"skills/a/SKILL.md", skill_md("Ay", "First")},
                                                 {"skills/notes.txt", "not a skill"}});
  auto installed = install_skill(w.ws(), all);
  ASSERT_TRUE(installed) << installed.error().message;
  // The root comes first, then the folders in name order. Slugs are made from the front matter
  // names, so folder a installs as ay. The loose notes.txt is passed over.
  EXPECT_EQ(*installed, (std::vector<std::string>{"root-skill", "ay", "bee"}));
  EXPECT_EQ(vt::read_text(w.skill("ay")), skill_md("Ay", "First"));
  EXPECT_FALSE(w.clones_left());

  auto preview = preview_skill(all);
  ASSERT_TRUE(preview) << preview.error().message;
  // With several skills in the repository, the preview describes the root one.
  EXPECT_EQ(preview->kind, "git");
  EXPECT_EQ(preview->name, "Root Skill");
  EXPECT_EQ(preview->slug, "root-skill");
  EXPECT_EQ(preview->description, "The root");
  EXPECT_EQ(preview->body_excerpt, "Steps.");

  // The second document lacks a description: the first stays installed.
  Workspace second;
  const std::string half = served.publish("half", {{"SKILL.md", skill_md("One", "Has one")},
                                                   {"skills/b/SKILL.md", skill_md("Two", "")}});
  auto partly = install_skill(second.ws(), half);
  ASSERT_FALSE(partly);
  // Installing is not all or nothing: the call returns an error although the skill before the
  // faulty one is already in place.
  EXPECT_EQ(partly.error().message, "SKILL.md is missing a `description` frontmatter field.");
  EXPECT_TRUE(stdfs::exists(second.skill("one")));
  EXPECT_FALSE(stdfs::exists(second.skill("two")));
  // TMPDIR still points into w, so this also covers the clone made for the second workspace.
  EXPECT_FALSE(w.clones_left());
}

TEST(SkillAuthoring, ALinkedSkillFileOfARepositoryIsNoDocument) {
  REQUIRE_PEER("git");
  Workspace w;
  stdfs::create_directories(w.dir.path() / "tmp");
  vt::ScopedEnv tmp("TMPDIR", (w.dir.path() / "tmp").string());
  ServedRepository served(w.dir.path() / "served");
  ASSERT_TRUE(served.up()) << "git daemon did not start";
  const stdfs::path secret = w.dir.path() / "secret.md";
  vt::write_text(secret, skill_md("Secret", "Private"));
  // The link target is a complete, valid document, so the refusal can only come from its being a
  // link. Both places that are searched, the root and skills/, hold one.
  const std::string linked = served.publish("linked", {{"SKILL.md", "->" + secret.string()},
                                                       {"skills/x/SKILL.md", "->" + secret.string()}});
  auto installed = install_skill(w.ws(), linked);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "No SKILL.md found in that repository (root or skills/<name>/).");
  EXPECT_FALSE(stdfs::exists(project_skills_dir(w.ws())));
  EXPECT_FALSE(w.clones_left());
  // A repository that is not there: git's words.
  auto missing = install_skill(w.ws(), "git://127.0.0.1:1/none.git");
  ASSERT_FALSE(missing);
  // Just the prefix is compared, as the rest is git's own text and varies with its version.
  EXPECT_TRUE(missing.error().message.starts_with("git clone failed: ")) << missing.error().message;
  EXPECT_FALSE(w.clones_left());
}

TEST(SkillAuthoring, DeprecationArchivesTheRecordAndMovesTheFolder) {
  Workspace w;
  ASSERT_TRUE(create_skill(w.ws(), "old-way", "Old Way", "d", "b"));
  // The order matters below: old-way is record 0 and record-only is record 1.
  ASSERT_TRUE(brain::rpg::save_skill_stats(w.ws(),
                                           {brain::new_skill_stat("old-way", "Old Way"),
                                            brain::new_skill_stat("record-only", "Record only")},
                                           w.clock));
  auto moved = archive_skill(w.ws(), "old-way", w.clock, w.notices);
  ASSERT_TRUE(moved) << moved.error().message;
  // The result has three outcomes: an error is a refusal, true means something was archived, and
  // false means the slug matched nothing.
  EXPECT_TRUE(*moved);
  EXPECT_TRUE(stdfs::exists(project_skills_dir(w.ws()) / "_archived" / "old-way" / "SKILL.md"));
  // The moved folder still lies under the skills folder, so the listing has to pass over
  // _archived.
  EXPECT_TRUE(list_skills(w.ws()).empty());
  auto records = brain::rpg::load_skill_stats(w.ws(), w.clock);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].archived);
  EXPECT_FALSE(records[1].archived);

  // A title whose slug form is not the folder's name: the folder moves all
  // the same, so the next sync cannot bring the skill back.
  ASSERT_TRUE(create_skill(w.ws(), "bisect", "Bisect bugs", "d", "b"));
  auto bisect = archive_skill(w.ws(), "bisect", w.clock, w.notices);
  ASSERT_TRUE(bisect);
  EXPECT_TRUE(*bisect);
  EXPECT_TRUE(stdfs::exists(project_skills_dir(w.ws()) / "_archived" / "bisect" / "SKILL.md"));

  // A record without a folder: archived, nothing moved.
  auto record = archive_skill(w.ws(), "record-only", w.clock, w.notices);
  ASSERT_TRUE(record);
  EXPECT_TRUE(*record);
  EXPECT_TRUE(brain::rpg::load_skill_stats(w.ws(), w.clock)[1].archived);
  // An unknown, path-like or empty slug is not an error, it simply matches nothing.
  for (const char* none : {"nope", "../x", ""}) {
    auto absent = archive_skill(w.ws(), none, w.clock, w.notices);
    ASSERT_TRUE(absent) << none;
    EXPECT_FALSE(*absent) << none;
  }
}

TEST(SkillAuthoring, ATeamSkillIsNotDeprecatedLocally) {
  Workspace w;
  // The skill exists in the team folder alone, with no copy in the project's skills folder.
  vt::write_text(team_skills_dir(w.ws()) / "ship" / "SKILL.md", skill_md("ship", "Team way"));
  auto refused = archive_skill(w.ws(), "ship", w.clock, w.notices);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "SkillDeprecate: `ship` is a shared team skill. Remove `.vessarin-team/skills/ship` and share the team "
            "brain instead of deprecating it locally.");
  EXPECT_TRUE(stdfs::exists(team_skills_dir(w.ws()) / "ship" / "SKILL.md"));
  // The refusal comes before any record is written, so the stats file is not even created.
  EXPECT_FALSE(stdfs::exists(brain::rpg::skill_stats_path(w.ws())));
}

TEST(SkillAuthoring, ALinkedArchiveFolderKeepsTheSkillWhereItIs) {
  Workspace w;
  ASSERT_TRUE(create_skill(w.ws(), "stay", "stay", "d", "b"));
  const stdfs::path outside = w.dir.path() / "outside";
  stdfs::create_directories(outside);
  // Moving the skill into _archived would carry it through the link and out of the workspace.
  stdfs::create_directory_symlink(outside, project_skills_dir(w.ws()) / "_archived");
  auto done = archive_skill(w.ws(), "stay", w.clock, w.notices);
  ASSERT_TRUE(done);
  // The call still reports true, so true does not promise that the folder has moved.
  EXPECT_TRUE(*done);
  EXPECT_TRUE(stdfs::exists(w.skill("stay")));
  EXPECT_TRUE(stdfs::is_empty(outside));
}

}  // namespace
}  // namespace vessarin::skills
