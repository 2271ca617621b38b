// Rewinding a chat's files from its checkpoints, with the real file tools in
// a throw-away workspace; results are compared byte for byte.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "files/file_tools.hpp"
#include "files/files_test_support.hpp"
#include "files/rewind.hpp"

namespace vessarin::files {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Each test gets its own workspace and a separate folder outside it. The key and the context name
// the same session, so checkpoints made by the tools and notes asked for by key work on one index.
class Rewind : public ::testing::Test {
 protected:
  TempDir ws{"vessarin-ws"};
  TempDir scratch{"vessarin-scratch"};
  std::string key = "ses-1-1";
  // Declared after ws and key because its initialiser reads both, and members are built in
  // declaration order.
  agent::RunContext ctx = testing::context_for(ws.path(), key);

  // The folder name comes from checkpoint_scope, not from the raw session key. Tests that build or
  // read an index by hand must go through the same mapping, or the rewind would look in another
  // folder.
  stdfs::path folder(const std::string& session) const {
    return ws / ".vessarin/checkpoints" / checkpoint_scope(session);
  }
  // Returns void because ASSERT_TRUE needs that. A failed edit leaves only this helper; the
  // calling test goes on.
  void edit(const std::string& file, const std::string& old_text, const std::string& new_text) {
    auto r = edit_tool(Json{{"file_path", file}, {"old_string", old_text}, {"new_string", new_text}}, ctx);
    ASSERT_TRUE(r.ok) << r.text;
  }
  // An index written by hand: (seq, path, blob text); the blobs are "{seq}.snap".
  struct Line {
    std::uint64_t seq;
    std::string path;
    std::string text;
  };
  // Puts every blob on disk next to the index that names it. The text in extra is appended as it
  // stands, so a test can add malformed or contradictory lines after the good ones.
  void write_index(const std::vector<Line>& lines, const std::string& extra = "") {
    std::string index;
    for (const Line& l : lines) {
      write_text(folder(key) / (std::to_string(l.seq) + ".snap"), l.text);
      index += checkpoint_index_line(l.seq, l.path, "2026-01-01T00:00:00+00:00") + "\n";
    }
    write_text(folder(key) / "index.jsonl", index + extra);
  }
};

TEST_F(Rewind, RestoreAndRewindHereGiveBackTheEarlierBytesAgainAndAgain) {
  // The CRLF and the control byte would show any newline or text conversion on the way through a
  // checkpoint. Creating the file records nothing, so the first edit below is #1.
  ASSERT_TRUE(write_tool(Json{{"file_path", "a.txt"}, {"content", "one\r\n\x01 bytes\n"}}, ctx).ok);
  edit("a.txt", "one", "two");    // #1 holds "one"
  edit("a.txt", "two", "three");  // #2 holds "two"

  EXPECT_EQ(restore_checkpoint_note(ws.path(), key, 1), "Restored a.txt from checkpoint #1.");
  EXPECT_EQ(read_text(ws / "a.txt"), "one\r\n\x01 bytes\n");

  // The restore kept "three" as #3; rewinding to before #2 takes #2's copy.
  EXPECT_EQ(rewind_files_note(ws.path(), key, 2), "Rewound 1 file to before checkpoint #2.");
  EXPECT_EQ(read_text(ws / "a.txt"), "two\r\n\x01 bytes\n");

  // That rewind checkpointed "one" as #4: a second rewind undoes the first.
  EXPECT_EQ(read_checkpoint_index(ws.path(), checkpoint_scope(key)).back().seq, 4u);
  // From #4 on there is only #4 itself, which holds "one", the text on disk just before the
  // previous rewind.
  EXPECT_EQ(rewind_files_note(ws.path(), key, 4), "Rewound 1 file to before checkpoint #4.");
  EXPECT_EQ(read_text(ws / "a.txt"), "one\r\n\x01 bytes\n");

  // A restore needs exactly the number asked for, a rewind any checkpoint from that number on,
  // hence the two error texts.
  EXPECT_EQ(restore_checkpoint_note(ws.path(), key, 99), "Restore failed: no checkpoint #99");
  EXPECT_EQ(rewind_files_note(ws.path(), key, 99), "Rewind failed: no checkpoints at or after #99");
}

TEST_F(Rewind, EachFileTakesItsFirstCopyInTheRange) {
  write_text(ws / "A", "A now");
  write_text(ws / "B", "B now");
  // From #7 on the index holds A7, B8 and A9. A gets A7, its state just before change #7; A5 lies
  // below the range and A9 is a later state.
  write_index({{5, "A", "A5"}, {7, "A", "A7"}, {8, "B", "B8"}, {9, "A", "A9"}});
  EXPECT_EQ(rewind_files_note(ws.path(), key, 7), "Rewound 2 files to before checkpoint #7.");
  EXPECT_EQ(read_text(ws / "A"), "A7");
  EXPECT_EQ(read_text(ws / "B"), "B8");
  // Both current texts were checkpointed first.
  const auto index = read_checkpoint_index(ws.path(), checkpoint_scope(key));
  // The four written lines plus one for each file rewound, so the new ones sit at positions 4 and
  // 5.
  ASSERT_EQ(index.size(), 6u);
  EXPECT_EQ(read_text(index[4].blob), "A now");
  EXPECT_EQ(read_text(index[5].blob), "B now");

  // A conversation rewind takes what came after its watermark.
  write_index({{5, "A", "A5"}, {7, "A", "A7"}, {8, "B", "B8"}, {9, "A", "A9"}});
  // The watermark itself is left out: only numbers above 7 count, which leaves B8 and A9. The same
  // index and number gave A7 in the rewind above, where the bound is included.
  EXPECT_EQ(conversation_files_note(ws.path(), key, 7), "Rewound 2 files to conversation checkpoint #7.");
  EXPECT_EQ(read_text(ws / "A"), "A9");
  EXPECT_EQ(read_text(ws / "B"), "B8");
  EXPECT_EQ(conversation_files_note(ws.path(), key, 99), "File rewind failed: no checkpoints after #99");
}

TEST_F(Rewind, AnotherSessionIsUntouched) {
  agent::RunContext other = testing::context_for(ws.path(), "ses-1-2");
  ASSERT_TRUE(write_tool(Json{{"file_path", "a.txt"}, {"content", "a1"}}, ctx).ok);
  ASSERT_TRUE(write_tool(Json{{"file_path", "b.txt"}, {"content", "b1"}}, other).ok);
  edit("a.txt", "a1", "a2");
  ASSERT_TRUE(edit_tool(Json{{"file_path", "b.txt"}, {"old_string", "b1"}, {"new_string", "b2"}}, other).ok);
  // Taken after the other session's last edit, so the comparison at the end shows even a single
  // line added by the rewind.
  const std::string other_index = read_text(folder("ses-1-2") / "index.jsonl");

  // Both sessions edited a file in this workspace, but the count is 1: the range is drawn from the
  // index of this key alone.
  EXPECT_EQ(rewind_files_note(ws.path(), key, 1), "Rewound 1 file to before checkpoint #1.");
  EXPECT_EQ(read_text(ws / "a.txt"), "a1");
  EXPECT_EQ(read_text(ws / "b.txt"), "b2");
  EXPECT_EQ(read_text(folder("ses-1-2") / "index.jsonl"), other_index);
}

TEST_F(Rewind, BadIndexesNeverWriteHalfASet) {
  write_text(ws / "A", "A now");
  write_text(ws / "B", "B now");
  // Bad lines are skipped; of two lines with one seq the first counts.
  write_index({{5, "A", "A5"}, {6, "B", "B6"}},
              "garbage\n{\"seq\":-1,\"path\":\"A\",\"blob\":\"5.snap\"}\n"
              "{\"seq\":5,\"path\":\"B\",\"at\":\"\",\"blob\":\"6.snap\"}\n");
  // The count shows which duplicate won. Had the later line for seq 5 replaced the first, A would
  // have no entry in the range and only B would be rewound.
  EXPECT_EQ(rewind_files_note(ws.path(), key, 5), "Rewound 2 files to before checkpoint #5.");
  EXPECT_EQ(read_text(ws / "A"), "A5");
  EXPECT_EQ(read_text(ws / "B"), "B6");

  // A missing blob, and a blob that is a link: nothing is written.
  struct Case {
    std::string name;
    // Runs after write_index has laid down a complete set, so each case damages only 6.snap and
    // 5.snap stays good. The linked case points at a file that exists, so its failure cannot come
    // from a missing target.
    std::function<void()> spoil;
  } cases[] = {
      {"missing", [&] { stdfs::remove(folder(key) / "6.snap"); }},
      {"linked",
       [&] {
         write_text(scratch / "elsewhere", "outside");
         stdfs::remove(folder(key) / "6.snap");
         stdfs::create_symlink(scratch / "elsewhere", folder(key) / "6.snap");
       }},
  };
  for (const Case& c : cases) {
    write_text(ws / "A", "A now");
    write_text(ws / "B", "B now");
    write_index({{5, "A", "A5"}, {6, "B", "B6"}});
    c.spoil();
    // A comes first and its blob is intact. A rewind that wrote file by file would have changed A
    // before failing on B, so all blobs must be checked before the first write.
    const std::string note = rewind_files_note(ws.path(), key, 5);
    EXPECT_TRUE(note.starts_with("Rewind failed: ")) << c.name << ": " << note;
    EXPECT_EQ(read_text(ws / "A"), "A now") << c.name;
    EXPECT_EQ(read_text(ws / "B"), "B now") << c.name;
    // Still the two written lines: a rewind that fails here must not checkpoint the current texts
    // either.
    EXPECT_EQ(read_checkpoint_index(ws.path(), checkpoint_scope(key)).size(), 2u) << c.name;
  }
}

TEST_F(Rewind, AFullIndexStaysAtItsCap) {
  // Text i ends up under #i, which lets the rewind below be checked by number. That needs a cap of
  // at least 150.
  for (int i = 1; i <= static_cast<int>(kMaxCheckpointLines); ++i) {
    ASSERT_TRUE(record_checkpoint(ws.path(), checkpoint_scope(key), "f.txt", "text " + std::to_string(i)));
  }
  write_text(ws / "f.txt", "now");
  EXPECT_EQ(rewind_files_note(ws.path(), key, 150), "Rewound 1 file to before checkpoint #150.");
  EXPECT_EQ(read_text(ws / "f.txt"), "text 150");
  const auto index = read_checkpoint_index(ws.path(), checkpoint_scope(key));
  // The rewind had to checkpoint "now" into a full index. The size stays the same and "now" is
  // last, so an older line made way for it.
  EXPECT_EQ(index.size(), kMaxCheckpointLines);
  EXPECT_EQ(read_text(index.back().blob), "now");
}

TEST_F(Rewind, SessionKeysNeverLeaveTheCheckpointFolder) {
  for (const std::string bad : {"../../x", "a/b", ".."}) {
    agent::RunContext c = testing::context_for(ws.path(), bad);
    ASSERT_TRUE(write_tool(Json{{"file_path", "k.txt"}, {"content", "k1"}}, c).ok);
    // k.txt is left over from the round before, so the write may meet an existing file. The test
    // therefore takes the last entry, which holds "k1" from this edit, and not a fixed number.
    ASSERT_TRUE(edit_tool(Json{{"file_path", "k.txt"}, {"old_string", "k1"}, {"new_string", "k2"}}, c).ok);
    const auto index = read_checkpoint_index(ws.path(), checkpoint_scope(bad));
    ASSERT_FALSE(index.empty()) << bad;
    // The blob's folder must sit directly under the checkpoints folder. A key such as "a/b" used
    // unchanged would add a level and fail here.
    EXPECT_EQ(index.back().blob.parent_path().parent_path(), ws / ".vessarin/checkpoints") << bad;
    EXPECT_EQ(rewind_files_note(ws.path(), bad, index.back().seq),
              "Rewound 1 file to before checkpoint #" + std::to_string(index.back().seq) + ".")
        << bad;
    EXPECT_EQ(read_text(ws / "k.txt"), "k1");
  }
}

}  // namespace
}  // namespace vessarin::files
