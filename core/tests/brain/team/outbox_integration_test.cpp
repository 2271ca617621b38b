// The team outbox against real files: its strict reader and exact writer,
// path normalisation, staging, the team folder's listing, verification and
// the publication policy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "brain/team/outbox.hpp"
#include "memory/ops.hpp"
#include "memory/record.hpp"
#include "relaunch/mission_board.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::team {
namespace {

namespace stdfs = std::filesystem;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

// A failed read comes back as an empty string, so a missing file and an empty one look alike. The
// callers compare against or search for text that is not empty, so a failed read still fails their
// test.
std::string read_all(const stdfs::path& path) {
  auto bytes = fs::read_file(path);
  return bytes ? *bytes : std::string();
}

TEST(TeamOutboxPath, NormalizesOrRefusesByTable) {
  struct Case {
    std::string in;
    std::string out;  // empty: refused
  };
  // Backslashes become slashes and leading `./` parts are dropped, however many there are. The
  // folder name matches in either letter case, but the result keeps the case it was given. Two
  // dots are refused wherever they stand, even inside a name such as `a..b.json`, and the folder
  // name must be followed by a slash or the end, which rules out `.vessarin-teamx`. The NUL row
  // passes an explicit length, because a plain literal would stop at the NUL and become
  // `.vessarin-team/a`, an acceptable path.
  const Case cases[] = {
      {".\\.vessarin-team\\abc.json", ".vessarin-team/abc.json"},
      {"./././.vessarin-team/abc.json", ".vessarin-team/abc.json"},
      {".VESSARIN-TEAM/x.json", ".VESSARIN-TEAM/x.json"},
      {".vessarin-team", ".vessarin-team"},
      {".vessarin-team/skills/s/SKILL.md", ".vessarin-team/skills/s/SKILL.md"},
      {".vessarin-team/../secrets.json", ""},
      {".vessarin-team/a..b.json", ""},
      {"docs/x.md", ""},
      {".vessarin-teamx/a.json", ""},
      {std::string(".vessarin-team/a\0b.json", 24), ""},
  };
  for (const Case& c : cases) {
    auto got = normalize_team_path(c.in);
    // An empty `out` can stand for a refusal because no accepted path normalises to nothing. The
    // message is checked only at its two ends, since the middle repeats the path.
    if (c.out.empty()) {
      ASSERT_FALSE(got.ok()) << c.in;
      EXPECT_TRUE(got.error().message.starts_with("Team publication path `")) << got.error().message;
      EXPECT_TRUE(got.error().message.ends_with("` is outside .vessarin-team/.")) << got.error().message;
    } else {
      ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().message;
      EXPECT_EQ(*got, c.out);
    }
  }
  // The refusal quotes the path after its separators were changed, so a caller who passed
  // `docs\x.md` reads `docs/x.md`.
  EXPECT_EQ(normalize_team_path("docs\\x.md").error().message, "Team publication path `docs/x.md` is outside .vessarin-team/.");
}

TEST(TeamOutboxFile, WritesTwoSpaceJsonWithOneLineFeed) {
  TempDir tmp;
  TeamOutbox outbox;
  // A default outbox has version 1, and an empty list is printed as `[]` on the same line as its
  // key.
  EXPECT_EQ(team_outbox_text(outbox), "{\n  \"version\": 1,\n  \"proposals\": []\n}\n");
  outbox.proposals.push_back({"mem_a", ".vessarin-team/mem_a.json", std::string(64, 'a'), "memory",
                              "2026-01-02T03:04:05.006Z"});
  ASSERT_TRUE(save_team_outbox(tmp.path(), outbox).ok());
  // The whole text is compared, so key order, indentation and the single final line feed are all
  // part of the format. A change to any of them would rewrite outbox files whose proposals are the
  // same.
  EXPECT_EQ(read_all(team_outbox_path(tmp.path())),
            "{\n  \"version\": 1,\n  \"proposals\": [\n    {\n      \"id\": \"mem_a\",\n      \"rel_path\": "
            "\".vessarin-team/mem_a.json\",\n      \"revision\": \"" +
                std::string(64, 'a') +
                "\",\n      \"kind\": \"memory\",\n      \"created_at\": \"2026-01-02T03:04:05.006Z\"\n    }\n  ]\n}\n");
  auto back = load_team_outbox(tmp.path());
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(back->proposals.size(), 1u);
  EXPECT_EQ(back->proposals[0].created_at, "2026-01-02T03:04:05.006Z");
}

TEST(TeamOutboxFile, ReadsStrictlyByTable) {
  struct Case {
    std::string text;
    bool readable;
    std::uint32_t version;
  };
  // One proposal with all five required fields; the refused rows below each differ from this shape
  // by one missing or repeated key.
  const std::string full = R"({"id":"a","rel_path":".vessarin-team/a.json","revision":"r","kind":"memory","created_at":"t"})";
  // An absent version reads as 0 and unknown keys are ignored, but the rest is strict. A top level
  // that is not an object, a key given twice at either level, a proposal without `created_at`, a
  // negative version and cut-off JSON each make the whole file unreadable.
  const Case cases[] = {
      {R"({"proposals": []})", true, 0},
      {R"({"version": 1, "proposals": [)" + full + R"(], "extra": 3})", true, 1},
      {"[]", false, 0},
      {R"({"version": 1, "version": 2})", false, 0},
      {R"({"proposals": [{"id":"a","rel_path":"p","revision":"r","kind":"memory"}]})", false, 0},
      {R"({"proposals": [{"id":"a","id":"b","rel_path":"p","revision":"r","kind":"memory","created_at":"t"}]})", false, 0},
      {R"({"version": -1})", false, 0},
      {"{", false, 0},
  };
  for (const Case& c : cases) {
    // Each row gets a folder of its own, so no outbox file is carried over from the row before.
    TempDir tmp;
    write_text(team_outbox_path(tmp.path()), c.text);
    auto got = load_team_outbox(tmp.path());
    // This has to be an ASSERT: the branches below read the value or the error according to
    // `readable`, which is valid only when the result agrees with it.
    ASSERT_EQ(got.ok(), c.readable) << c.text;
    if (c.readable) {
      EXPECT_EQ(got->version, c.version) << c.text;
    } else {
      EXPECT_TRUE(got.error().message.starts_with("Team outbox is unreadable: ")) << got.error().message;
    }
  }
  // A missing file is not an error: it gives the default outbox with version 1. A file that exists
  // but names no version gives 0, so the two cases stay distinguishable.
  TempDir fresh;
  auto missing = load_team_outbox(fresh.path());
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->version, 1u);
  EXPECT_TRUE(missing->proposals.empty());
}

TEST(TeamOutboxFile, KeepsTheVersionItRead) {
  TempDir tmp;
  write_text(team_outbox_path(tmp.path()), R"({"proposals": []})");
  auto got = load_team_outbox(tmp.path());
  ASSERT_TRUE(got.ok());
  ASSERT_TRUE(save_team_outbox(tmp.path(), *got).ok());
  // The writer stores the version held in the struct. Loading a file without a version and saving
  // it therefore writes an explicit 0, not the default 1.
  EXPECT_NE(read_all(team_outbox_path(tmp.path())).find("\"version\": 0"), std::string::npos);
}

TEST(TeamStaging, RestagingMovesTheIdToTheEndWithItsNewRevision) {
  TempDir tmp;
  write_text(tmp.path() / ".vessarin-team/a.json", "one");
  write_text(tmp.path() / ".vessarin-team/b.json", "two");
  // The path goes in with backslashes and a leading dot part. The later restaging uses the plain
  // form; the entry is matched by its id.
  ASSERT_TRUE(stage_team_proposal(tmp.path(), "a", ".\\.vessarin-team\\a.json", "memory").ok());
  ASSERT_TRUE(stage_team_proposal(tmp.path(), "b", ".vessarin-team/b.json", "memory").ok());
  // The new bytes must differ from the first ones, otherwise the revision check below could not
  // tell a fresh revision from the old one.
  write_text(tmp.path() / ".vessarin-team/a.json", "one!");
  auto again = stage_team_proposal(tmp.path(), "a", ".vessarin-team/a.json", "memory");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->revision, content_revision("one!"));
  EXPECT_EQ(again->rel_path, ".vessarin-team/a.json");
  // A UTC time with milliseconds, such as `2026-01-02T03:04:05.006Z`, is 24 characters long.
  EXPECT_EQ(again->created_at.size(), 24u);
  EXPECT_TRUE(again->created_at.ends_with("Z"));
  auto outbox = load_team_outbox(tmp.path());
  ASSERT_TRUE(outbox.ok());
  // Staging `a`, `b` and then `a` again leaves `b`, `a`: the old entry is removed and the new one
  // appended, so an id occurs once and the list follows the latest staging.
  ASSERT_EQ(outbox->proposals.size(), 2u);
  EXPECT_EQ(outbox->proposals[0].id, "b");
  EXPECT_EQ(outbox->proposals[1].id, "a");
}

TEST(TeamStaging, RefusesWhatItCannotPin) {
  TempDir tmp;
  // Neither the folder nor the file exists here, yet the message is about the path, so the path is
  // checked before anything is read.
  auto outside = stage_team_proposal(tmp.path(), "x", "docs/x.md", "memory");
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().message, "Team publication path `docs/x.md` is outside .vessarin-team/.");
  auto missing = stage_team_proposal(tmp.path(), "x", ".vessarin-team/x.json", "memory");
  ASSERT_FALSE(missing.ok());
  // The message gives the full path on disk, not the relative one. Only the text up to the bracket
  // is compared, because what follows is the reason for the failed read.
  EXPECT_TRUE(missing.error().message.starts_with("Cannot enqueue x: " + (tmp.path() / ".vessarin-team/x.json").string() +
                                                  " is unreadable ("))
      << missing.error().message;
  // A record id that climbs out of the folder never names a file.
  EXPECT_FALSE(stage_team_memory(tmp.path() / ".vessarin-team", "mem_../x").ok());
  // None of the three refusals may leave an outbox behind, not even an empty one.
  EXPECT_FALSE(stdfs::exists(team_outbox_path(tmp.path())));
}

TEST(TeamStaging, StagesMemoriesOfATeamFolderOnly) {
  TempDir tmp;
  write_text(tmp.path() / ".vessarin-team/mem_a.json", "{}");
  // A folder with another name succeeds and stages nothing, although it holds no `mem_a.json`.
  // Callers can thus pass whichever memory folder they wrote to without checking it first.
  EXPECT_TRUE(stage_team_memory(tmp.path() / "team", "mem_a").ok());
  EXPECT_FALSE(stdfs::exists(team_outbox_path(tmp.path())));
  // The function receives the team folder, while the outbox is found through the workspace, so the
  // workspace is taken to be the folder's parent.
  ASSERT_TRUE(stage_team_memory(tmp.path() / ".vessarin-team", "mem_a").ok());
  auto outbox = load_team_outbox(tmp.path());
  ASSERT_TRUE(outbox.ok());
  ASSERT_EQ(outbox->proposals.size(), 1u);
  EXPECT_EQ(outbox->proposals[0].rel_path, ".vessarin-team/mem_a.json");
  EXPECT_EQ(outbox->proposals[0].kind, "memory");
}

TEST(TeamRecords, ListsTheJsonFilesOfTheFolderStrictly) {
  TempDir tmp;
  const stdfs::path team = tmp.path() / ".vessarin-team";
  // The folder has not been created yet; that counts as an empty list, not as a failure.
  auto none = list_team_records(team);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  memory::MemoryRecord record = memory::new_memory_record(memory::MemoryKind::Lesson, "a lesson", {}, system_clock());
  // Each file beside this record would break the strict listing if it were read, as none of them
  // holds valid JSON. The listing succeeds only because it takes files ending in lower-case
  // `.json` directly in the folder and does not go down into `skills`.
  write_text(team / (record.id + ".json"), memory::memory_record_pretty(record));
  write_text(team / "README.md", "not a record");
  write_text(team / "X.JSON", "not read either");
  write_text(team / "skills/s/nested.json", "{");
  auto one = list_team_records(team);
  ASSERT_TRUE(one.ok()) << one.error().message;
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].id, record.id);
  // One damaged record fails the whole listing instead of being skipped, so the caller never gets
  // a partial list that looks complete.
  write_text(team / "bad.json", "{ not json");
  EXPECT_FALSE(list_team_records(team).ok());
}

TEST(TeamVerification, TakesIdsInOrderAndChecksTheBytes) {
  TempDir tmp;
  write_text(tmp.path() / ".vessarin-team/a.json", "a");
  write_text(tmp.path() / ".vessarin-team/b.json", "b");
  ASSERT_TRUE(stage_team_proposal(tmp.path(), "a", ".vessarin-team/a.json", "memory").ok());
  ASSERT_TRUE(stage_team_proposal(tmp.path(), "b", ".vessarin-team/b.json", "memory").ok());
  // The ids are requested in the opposite order to their staging, which shows that the result
  // follows the request and not the outbox.
  auto both = select_verified_proposals(tmp.path(), std::vector<std::string>{"b", "a"});
  ASSERT_TRUE(both.ok());
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[0].id, "b");
  // An empty list selects nothing, whereas `std::nullopt` selects every proposal. Mixing the two
  // up would turn "none" into "all".
  auto nothing = select_verified_proposals(tmp.path(), std::vector<std::string>{});
  ASSERT_TRUE(nothing.ok());
  EXPECT_TRUE(nothing->empty());
  EXPECT_EQ(select_verified_proposals(tmp.path(), std::vector<std::string>{"c"}).error().message,
            "No team publication proposal `c`. Stage the memory or skill first.");
  // The file keeps its path and only its bytes change, so the stored revision is what reveals the
  // edit.
  write_text(tmp.path() / ".vessarin-team/a.json", "a!");
  EXPECT_EQ(select_verified_proposals(tmp.path(), std::nullopt).error().message,
            "Proposal `a` changed since it was staged (revision mismatch). Re-stage the exact content before "
            "publishing.");
  // From here on only `b` is requested, so the mismatch still present on `a` does not hide the
  // message about the missing file.
  stdfs::remove(tmp.path() / ".vessarin-team/b.json");
  EXPECT_EQ(select_verified_proposals(tmp.path(), std::vector<std::string>{"b"}).error().message,
            "Proposal `b` path `.vessarin-team/b.json` is missing; left unstaged.");
}

TEST(TeamVerification, AStoredPathWithANulNamesNoFile) {
  TempDir tmp;
  // This file has the name that remains if the stored path is cut at its NUL, and its content
  // matches the stored revision. A check that passed the path on as a C string would find it and
  // accept the proposal.
  write_text(tmp.path() / ".vessarin-team/a", "shorter name");
  // The outbox is written by hand because staging refuses a path with a NUL. The reader accepts
  // the escaped form, so verification has to deal with it.
  write_text(team_outbox_path(tmp.path()),
             R"({"version": 1, "proposals": [{"id": "a", "rel_path": ".vessarin-team/a\u0000b.json", "revision": ")" +
                 content_revision("shorter name") + R"(", "kind": "memory", "created_at": "t"}]})");
  auto got = select_verified_proposals(tmp.path(), std::nullopt);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().message.starts_with("Proposal `a` path `.vessarin-team/a")) << got.error().message;
  EXPECT_TRUE(got.error().message.ends_with("` is missing; left unstaged.")) << got.error().message;
}

TEST(TeamPolicy, RefusesByTheFirstRuleThatApplies) {
  using memory::MemoryKind;
  struct Case {
    MemoryKind kind;
    memory::MemoryStatus status;
    std::vector<std::string> tags;
    bool is_private;
    bool sensitive;
    std::optional<std::string> reason;
  };
  // Two rows break two rules at once and so fix the order. A private record tagged `timeline` gets
  // the history reason, and a record both private and sensitive gets the private one. An empty
  // reason means the record may be published.
  const Case cases[] = {
      {MemoryKind::Lesson, memory::MemoryStatus::Active, {}, false, false, std::nullopt},
      {MemoryKind::Skill, memory::MemoryStatus::Active, {}, false, false, std::nullopt},
      {MemoryKind::Lesson, memory::MemoryStatus::Superseded, {}, false, false, "inactive project memory"},
      {MemoryKind::Handoff, memory::MemoryStatus::Active, {}, false, false,
       "only lessons, facts, warnings, and skills can be shared with a team"},
      {MemoryKind::Lesson, memory::MemoryStatus::Active, {"timeline"}, true, false,
       "episode/history memories stay local until distilled"},
      {MemoryKind::Fact, memory::MemoryStatus::Active, {}, true, true, "private records stay local"},
      {MemoryKind::Warning, memory::MemoryStatus::Active, {}, false, true,
       "sensitive records cannot be published; git history is not a delete"},
  };
  for (const Case& c : cases) {
    memory::MemoryRecord r = memory::new_memory_record(c.kind, "text", c.tags, system_clock());
    r.status = c.status;
    r.is_private = c.is_private;
    // The other rows keep the sensitivity a new record starts with, which the policy lets through.
    if (c.sensitive) r.sensitivity = memory::MemorySensitivity::Sensitive;
    EXPECT_EQ(relaunch::team_publish_policy(r), c.reason);
  }
}

}  // namespace
}  // namespace vessarin::team
