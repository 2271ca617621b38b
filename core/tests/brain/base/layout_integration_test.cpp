// The brain folder's layout and the atomic replace of brain files.
#include "brain/base/layout.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged_user.hpp"
#include "util/time.hpp"

namespace vessarin::brain {
namespace layout_test {

namespace stdfs = std::filesystem;
using testing::read_text;
using testing::write_text;

constexpr const char* kId = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
// 2026-12-17T09:00:00.123Z
constexpr std::int64_t kNow = 1'797'498'000'123;

// Lists one level only, names starting with a dot included. Directory iteration has no fixed
// order, so the names are sorted before they are compared.
std::vector<std::string> entries(const stdfs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(BrainLayout, AnEmptyWorkspaceGetsTheWholeLayoutOnce) {
  testing::TempDir ws;
  ManualClock clock(kNow);
  ASSERT_TRUE(ensure_brain_layout(ws.path(), clock, kId));
  const stdfs::path brain = brain_dir(ws.path());
  EXPECT_EQ(brain, ws.path() / ".vessarin" / "brain");
  EXPECT_EQ(entries(brain), (std::vector<std::string>{".gitignore", ".index", "agents", "artifacts", "brain.toml",
                                                      "skills", "threads"}));
  // The next check compares the file with the constant, which would still pass if the constant
  // itself were changed by mistake. The fixed size catches most such edits.
  EXPECT_EQ(read_text(brain / ".gitignore").size(), 68u);
  EXPECT_EQ(read_text(brain / ".gitignore"), kBrainGitignore);
  const std::string toml = read_text(brain / "brain.toml");
  // Compares the whole text, so the order of the keys and the empty owner count too. The creation
  // time is taken from the clock passed in, which is why the test can predict it.
  EXPECT_EQ(toml, std::string("schema_version = 1\n") + "brain_id = \"" + kId + "\"\n" + "owner = \"\"\n" +
                      "embedding_model = \"deterministic-384-v1\"\n" + "created_at = \"" +
                      timefmt::rfc3339_ms(kNow) + "\"\n");

  // A second call changes nothing, and does not restore an edited file.
  write_text(brain / ".gitignore", "edited\n");
  // The later time and the missing id make a rewrite visible: a brain.toml written again would
  // carry another created_at, and it would no longer have been given kId.
  clock.advance_ms(5000);
  ASSERT_TRUE(ensure_brain_layout(ws.path(), clock));
  EXPECT_EQ(read_text(brain / "brain.toml"), toml);
  EXPECT_EQ(read_text(brain / ".gitignore"), "edited\n");
  // The layout does not create a memory file, so its absence still means that nothing has been
  // stored.
  EXPECT_FALSE(stdfs::exists(brain / "memories.json"));
}

// Reads the file with an independent TOML parser, so a mistake shared by this project's own writer
// and reader could not hide. Python dicts keep insertion order, which lets the list of keys check
// their order in the file as well.
TEST(BrainLayout, BrainTomlReadsInPythonsTomlReader) {
  REQUIRE_PEER("python3");
  testing::TempDir ws;
  ManualClock clock(kNow);
  ASSERT_TRUE(ensure_brain_layout(ws.path(), clock, kId));
  const std::string check =
      "python3 -c 'import sys, tomllib; d = tomllib.load(open(sys.argv[1], \"rb\")); "
      "assert list(d) == [\"schema_version\", \"brain_id\", \"owner\", \"embedding_model\", \"created_at\"]; "
      "assert d[\"schema_version\"] == 1 and d[\"brain_id\"] == \"" + std::string(kId) + "\"; "
      "assert d[\"created_at\"] == \"" + timefmt::rfc3339_ms(kNow) + "\"' " +
      (brain_dir(ws.path()) / "brain.toml").string();
  EXPECT_EQ(std::system(check.c_str()), 0);
  // Escaping: quotes, backslashes and control characters stay one TOML string.
  write_text(ws / "odd.toml", brain_toml_text("a\"b\\c\n\x01", kNow));
  // After the C++ and Python escapes are undone, the expected id is a, a quote, b, a backslash, c,
  // a newline and the control character 1, the same characters that were passed to
  // brain_toml_text. A failed assert makes python3 exit with a nonzero status.
  const std::string odd =
      "python3 -c 'import sys, tomllib; d = tomllib.load(open(sys.argv[1], \"rb\")); "
      "assert d[\"brain_id\"] == \"a\\\"b\\\\c\\n\\x01\", d' " + (ws / "odd.toml").string();
  EXPECT_EQ(std::system(odd.c_str()), 0);
}

// The old content ends up in the brain folder, and a file with the suffix .migrated stays where
// the old one was. Since the old name is gone, a later call finds nothing to move.
TEST(BrainLayout, TheOlderMemoryFileMovesOnce) {
  testing::TempDir ws;
  write_text(ws / ".vessarin/project-memories.json", "{\"memories\":[]}");
  ASSERT_TRUE(ensure_brain_layout(ws.path()));
  EXPECT_EQ(read_text(brain_dir(ws.path()) / "memories.json"), "{\"memories\":[]}");
  EXPECT_FALSE(stdfs::exists(ws / ".vessarin/project-memories.json"));
  EXPECT_TRUE(stdfs::exists(ws / ".vessarin/project-memories.json.migrated"));

  // With both present nothing moves.
  write_text(ws / ".vessarin/project-memories.json", "older");
  // memories.json exists from the first call by now. Moving the older file again would overwrite
  // newer memories, so it is left under its own name.
  ASSERT_TRUE(ensure_brain_layout(ws.path()));
  EXPECT_EQ(read_text(ws / ".vessarin/project-memories.json"), "older");
}

// The name is the stem, the full file name, the unique part and .tmp, joined by dots; the folder
// is dropped. For quests.json the stem is quests. A name that only begins with a dot is its own
// stem, so .gitignore appears twice, and a.b.c has the stem a.b.
TEST(AtomicWrite, TemporaryNames) {
  EXPECT_EQ(atomic_temp_name("/b/quests.json", "U"), "quests.quests.json.U.tmp");
  EXPECT_EQ(atomic_temp_name("/b/notes", "U"), "notes.notes.U.tmp");
  EXPECT_EQ(atomic_temp_name("/b/.gitignore", "U"), ".gitignore..gitignore.U.tmp");
  EXPECT_EQ(atomic_temp_name("/b/a.b.c", "U"), "a.b.a.b.c.U.tmp");
}

TEST(AtomicWrite, ReplacesAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  ManualClock clock;
  ASSERT_TRUE(write_file_atomically(dir / "quests.json", "one", clock));
  ASSERT_TRUE(write_file_atomically(dir / "quests.json", "two", clock));
  EXPECT_EQ(read_text(dir / "quests.json"), "two");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"quests.json"});

  // A missing folder fails at once, without sleeping.
  const auto before = clock.monotonic_ms();
  // The writer waits on the clock it is given, so an unchanged reading proves that it did not
  // retry. A missing folder is therefore not treated as a passing error.
  EXPECT_FALSE(write_file_atomically(dir / "missing/quests.json", "x", clock));
  EXPECT_EQ(clock.monotonic_ms(), before);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"quests.json"});
}

TEST(AtomicWrite, TransientErrorsAreRetriedOnTheSchedule) {
  RUN_AS_UNPRIVILEGED_USER();
  testing::TempDir dir;
  stdfs::create_directories(dir / "locked");
  // The folder can be entered and listed but not written to, so creating the temporary file is
  // denied. Root would bypass these permissions, hence the switch to an unprivileged user above.
  stdfs::permissions(dir / "locked", stdfs::perms::owner_read | stdfs::perms::owner_exec);
  ManualClock clock;
  const auto before = clock.monotonic_ms();
  auto st = write_file_atomically(dir / "locked/x.json", "x", clock);
  EXPECT_FALSE(st);
  // The sum of the waits between the attempts, read from the manual clock. Changing the number of
  // retries or the length of one wait changes this total.
  EXPECT_EQ(clock.monotonic_ms() - before, 446);
}

TEST(FileStamp, SizeAndTime) {
  testing::TempDir dir;
  // A missing file gives no stamp, which keeps it distinct from an empty file with size 0.
  EXPECT_FALSE(file_stamp(dir / "none"));
  write_text(dir / "f", "12345");
  auto stamp = file_stamp(dir / "f");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->size, 5u);
  EXPECT_GT(stamp->modified_ns, 0);
}

}  // namespace layout_test
}  // namespace vessarin::brain
