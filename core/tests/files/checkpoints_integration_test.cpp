// Checkpoints on disk and the Restore tool.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <thread>

#include "files/file_tools.hpp"
#include "files/files_test_support.hpp"

namespace vessarin::files {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Exercises the path from an edit to a checkpoint and back: the write and edit tools or
// record_checkpoint store old content, read_checkpoint_index lists it, and restore_tool or
// restore_snapshot writes it back. Everything lies in a folder per session inside the workspace,
// as numbered .snap files plus an index.jsonl. Several tests write to that folder by hand, to show
// how numbering and restoring cope with lost, damaged or misleading entries.
Json J(const std::string& text) { return Json::parse(text); }

class Checkpoints : public ::testing::Test {
 protected:
  TempDir ws{"vessarin-ws"};
  agent::RunContext ctx = testing::context_for(ws.path(), "chat 1");
  // Gives "chat_1", the name folder() spells out. Calls that take a scope need this form, while
  // latest_checkpoint_seq is given the raw session key.
  std::string scope = checkpoint_scope("chat 1");
  stdfs::path folder() const { return ws / ".vessarin/checkpoints/chat_1"; }

  // Uses the real edit tool, so the checkpoint is taken as a side effect of the edit. The ASSERT
  // leaves only this helper when it fails; the calling test carries on.
  void edit(const std::string& old_text, const std::string& new_text) {
    auto r = edit_tool(Json{{"file_path", "a.txt"}, {"old_string", old_text}, {"new_string", new_text}}, ctx);
    ASSERT_TRUE(r.ok) << r.text;
  }
};

TEST_F(Checkpoints, NewFileHasNoneEditsHaveOneEach) {
  EXPECT_EQ(restore_tool(J("{}"), ctx).text,
            "No checkpoints yet. One is taken automatically before each Write/Edit/MultiEdit; Restore can then roll a "
            "file back.");
  ASSERT_TRUE(write_tool(J(R"({"file_path":"a.txt","content":"v1"})"), ctx).ok);
  // Creating a file leaves no earlier content, so there is nothing to keep. The three edits that
  // follow store v1, v2 and v3 as #1, #2 and #3, while the file itself ends at v4.
  EXPECT_TRUE(read_checkpoint_index(ws.path(), scope).empty());
  edit("v1", "v2");
  edit("v2", "v3");
  edit("v3", "v4");

  auto list = restore_tool(J("{}"), ctx);
  ASSERT_TRUE(list.ok);
  EXPECT_TRUE(list.text.starts_with("Recent checkpoints (oldest first) \u2014 restore with {path} or {seq}:\n  #1 a.txt ("))
      << list.text;
  EXPECT_NE(list.text.find("\n  #2 a.txt ("), std::string::npos);
  EXPECT_NE(list.text.find("\n  #3 a.txt ("), std::string::npos);
  EXPECT_EQ(list.text.find("#4"), std::string::npos);
  EXPECT_TRUE(list.text.ends_with("+00:00)\n"));

  // With only a path, the newest checkpoint of that path is used: #3, which holds v3, the text
  // before the last edit.
  auto restored = restore_tool(J(R"({"file_path":"a.txt"})"), ctx);
  EXPECT_EQ(restored.text,
            "Restored a.txt from checkpoint #3. The pre-restore content was checkpointed too, so this is reversible.");
  EXPECT_EQ(read_text(ws / "a.txt"), "v3");
  const auto entries = read_checkpoint_index(ws.path(), scope);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[3].seq, 4u);
  // The restore first stored the v4 it was about to replace, which is what makes it reversible.
  EXPECT_EQ(read_text(entries[3].blob), "v4");
  // The session's newest checkpoint, by its key; another session has none.
  EXPECT_EQ(latest_checkpoint_seq(ws.path(), "chat 1"), 4u);
  // 0 stands for no checkpoint; it can't clash with a real one because numbering starts at 1.
  EXPECT_EQ(latest_checkpoint_seq(ws.path(), "chat 2"), 0u);

  EXPECT_EQ(restore_tool(J(R"({"seq":1})"), ctx).text,
            "Restored a.txt from checkpoint #1. The pre-restore content was checkpointed too, so this is reversible.");
  EXPECT_EQ(read_text(ws / "a.txt"), "v1");

  // A path is looked up as it was recorded, so ./a.txt finds nothing although it names the same
  // file. An unknown positive number is an error too.
  struct Case {
    std::string args;
    std::string error;
  } cases[] = {
      {R"({"file_path":"./a.txt"})", "Restore: no checkpoint recorded for ./a.txt."},
      {R"({"seq":99})", "Restore: no checkpoint #99."},
  };
  for (const auto& c : cases) EXPECT_EQ(restore_tool(J(c.args), ctx).text, c.error) << c.args;
  // seq 0 or negative falls back to the path.
  EXPECT_TRUE(restore_tool(J(R"({"seq":0,"path":"a.txt"})"), ctx).ok);
  EXPECT_TRUE(restore_tool(J(R"({"seq":-4,"path":"a.txt"})"), ctx).ok);

  // Another session sees none of these.
  auto other = testing::context_for(ws.path(), "other");
  EXPECT_TRUE(restore_tool(J("{}"), other).text.starts_with("No checkpoints yet."));
}

TEST_F(Checkpoints, PrunesToTheNewest200) {
  // One more than the limit, so exactly one checkpoint has to go.
  for (int i = 1; i <= 201; ++i) {
    auto seq = record_checkpoint(ws.path(), scope, "f.txt", "text " + std::to_string(i));
    ASSERT_TRUE(seq);
    EXPECT_EQ(*seq, static_cast<std::uint64_t>(i));
  }
  const auto entries = read_checkpoint_index(ws.path(), scope);
  ASSERT_EQ(entries.size(), 200u);
  // Numbers aren't reassigned after pruning: the first entry is now #2, so a position in the list
  // can't be used to work out a number.
  EXPECT_EQ(entries.front().seq, 2u);
  EXPECT_EQ(entries.back().seq, 201u);
  // The snapshot file goes along with its index line; otherwise the folder would keep growing.
  EXPECT_FALSE(stdfs::exists(folder() / "1.snap"));
  EXPECT_TRUE(stdfs::exists(folder() / "2.snap"));
}

TEST_F(Checkpoints, CorruptIndexLinesAreSkippedAndKept) {
  ASSERT_TRUE(record_checkpoint(ws.path(), scope, "a.txt", "one"));
  {
    // The inner block closes the stream, so these lines are on disk before the next checkpoint is
    // recorded. The JSON lines fail on a negative number, a missing blob and a blob outside the
    // folder.
    std::ofstream idx(folder() / "index.jsonl", std::ios::app);
    idx << "garbage\n{\"seq\":-3,\"path\":\"a.txt\",\"blob\":\"x.snap\"}\n{\"seq\":7,\"path\":\"a.txt\"}\n"
        << "{\"seq\":8,\"path\":\"a.txt\",\"blob\":\"../../a.txt\"}\n";
  }
  ASSERT_TRUE(record_checkpoint(ws.path(), scope, "a.txt", "two"));
  const auto entries = read_checkpoint_index(ws.path(), scope);
  ASSERT_EQ(entries.size(), 2u);
  // The next number is 2, not 9: the 7 and 8 in the rejected lines don't count.
  EXPECT_EQ(entries[1].seq, 2u);
  auto list = restore_tool(J("{}"), ctx);
  EXPECT_EQ(list.text.find("#-3"), std::string::npos);
  EXPECT_EQ(list.text.find("#7"), std::string::npos);
  EXPECT_NE(read_text(folder() / "index.jsonl").find("garbage\n"), std::string::npos);
}

TEST_F(Checkpoints, ConcurrentWritersNeverShareASeq) {
  std::vector<std::thread> threads;
  std::mutex mu;
  std::vector<std::uint64_t> seqs;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // The text encodes its writer: thread 3 at step 7 writes "307" for f3, and 307 / 100 gives
        // 3 again. This works while a thread makes fewer than 100 writes.
        auto seq = record_checkpoint(ws.path(), scope, "f" + std::to_string(t), std::to_string(t * 100 + i));
        // Guards only the vector. Taking it before record_checkpoint would make the writers run
        // one after another and the test would prove nothing.
        std::lock_guard lock(mu);
        if (seq) seqs.push_back(*seq);
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(seqs.size(), 160u);
  EXPECT_EQ(std::set<std::uint64_t>(seqs.begin(), seqs.end()).size(), 160u);
  const auto entries = read_checkpoint_index(ws.path(), scope);
  // 8 threads with 20 writes each make 160, which stays under the limit of 200, so no entry is
  // pruned and every blob can be checked against its path.
  ASSERT_EQ(entries.size(), 160u);
  for (const auto& e : entries) {
    const std::string body = read_text(e.blob);
    EXPECT_EQ(e.path, "f" + std::to_string(std::stoi(body) / 100));
  }
}

TEST_F(Checkpoints, LostIndexNeverReusesANumber) {
  ASSERT_TRUE(record_checkpoint(ws.path(), scope, "a.txt", "first"));
  ASSERT_TRUE(record_checkpoint(ws.path(), scope, "a.txt", "second"));
  stdfs::remove(folder() / "index.jsonl");
  auto seq = record_checkpoint(ws.path(), scope, "a.txt", "third");
  ASSERT_TRUE(seq);
  // 1.snap and 2.snap are still in the folder. Starting again at 1 would overwrite the first of
  // them.
  EXPECT_EQ(*seq, 3u);
  EXPECT_EQ(read_text(folder() / "1.snap"), "first");
}

TEST_F(Checkpoints, RestoreChecksEveryStoredPath) {
  TempDir outside{"vessarin-outside"};
  write_text(outside / "target.txt", "outside stays\n");
  write_text(outside / "secret.txt", "outside secret\n");
  stdfs::create_directory_symlink(outside.path(), ws / "out");
  stdfs::create_directories(folder());
  write_text(folder() / "5.snap", "evil\n");
  stdfs::create_symlink(outside / "secret.txt", folder() / "6.snap");
  // Entries 1 to 4 share an ordinary snapshot, so only their target path can be the reason for a
  // refusal. Entry 5 turns this round: its target is fine, but its blob is a link to a file
  // outside the folder.
  write_text(folder() / "index.jsonl",
             "{\"seq\":1,\"path\":\"../escape.txt\",\"at\":\"\",\"blob\":\"5.snap\"}\n"
             "{\"seq\":2,\"path\":\"out/target.txt\",\"at\":\"\",\"blob\":\"5.snap\"}\n"
             "{\"seq\":3,\"path\":\"" + (outside / "target.txt").string() + "\",\"at\":\"\",\"blob\":\"5.snap\"}\n"
             "{\"seq\":4,\"path\":\".vessarin/hooks.json\",\"at\":\"\",\"blob\":\"5.snap\"}\n"
             "{\"seq\":5,\"path\":\"copy.txt\",\"at\":\"\",\"blob\":\"6.snap\"}\n");

  const std::string parent = ws.path().parent_path().string();
  struct Case {
    int seq;
    std::string error;
  } cases[] = {
      {1, "Restore: Refused: ../escape.txt resolves outside the workspace (" + parent + "/escape.txt)."},
      {2, "Restore: Refused: out/target.txt resolves through a link outside the workspace (" +
              (outside / "target.txt").string() + ")."},
      {3, "Restore: Refused: " + (outside / "target.txt").string() + " resolves outside the workspace (" +
              (outside / "target.txt").string() + ")."},
      {4, "Restore: Refused: .vessarin/hooks.json decides what agents may run or load; checkpoints never write it."},
  };
  for (const auto& c : cases) {
    auto r = restore_tool(Json{{"seq", c.seq}}, ctx);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.error);
  }
  auto linked_blob = restore_tool(Json{{"seq", 5}}, ctx);
  // Only the failure is checked here, not its wording. That copy.txt doesn't appear shows that the
  // linked file's text was not brought into the workspace.
  EXPECT_FALSE(linked_blob.ok);
  EXPECT_FALSE(stdfs::exists(ws / "copy.txt"));
  EXPECT_EQ(read_text(outside / "target.txt"), "outside stays\n");
  EXPECT_FALSE(stdfs::exists(ws.path().parent_path() / "escape.txt"));
  EXPECT_FALSE(stdfs::exists(ws / ".vessarin/hooks.json"));
}

TEST_F(Checkpoints, CheckpointFolderBehindALinkIsRefused) {
  TempDir outside{"vessarin-outside"};
  stdfs::create_directories(ws / ".vessarin");
  stdfs::create_directory_symlink(outside.path(), ws / ".vessarin/checkpoints");
  write_text(ws / "a.txt", "x");
  EXPECT_FALSE(record_checkpoint(ws.path(), scope, "a.txt", "x"));
  // The edit itself still goes ahead; only the checkpoint is skipped.
  edit("x", "y");
  // Neither the direct call nor the one made by the edit may leave a file in the folder the link
  // points to.
  EXPECT_TRUE(stdfs::is_empty(outside.path()));
}

TEST_F(Checkpoints, RestoreSnapshotIsCheckedBeforeAnythingIsWritten) {
  write_text(ws / "a.txt", "a0");
  write_text(ws / "b.txt", "b0");
  // a.txt is valid and listed first, so it would already read "a1" if each path were checked just
  // before its own write.
  auto refused = restore_snapshot(ws.path(), scope, {{"a.txt", "a1"}, {"../z.txt", "z"}});
  EXPECT_FALSE(refused);
  EXPECT_EQ(read_text(ws / "a.txt"), "a0");
  EXPECT_TRUE(read_checkpoint_index(ws.path(), scope).empty());

  ASSERT_TRUE(restore_snapshot(ws.path(), scope, {{"b.txt", "b1"}, {"a.txt", "a1"}, {"new/c.txt", "c1"}}));
  EXPECT_EQ(read_text(ws / "a.txt"), "a1");
  EXPECT_EQ(read_text(ws / "b.txt"), "b1");
  EXPECT_EQ(read_text(ws / "new/c.txt"), "c1");
  const auto entries = read_checkpoint_index(ws.path(), scope);
  // Three files are written but only two entries appear, since new/c.txt didn't exist before. They
  // come in path order, a.txt before b.txt, although the call lists b.txt first.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "a.txt");
  EXPECT_EQ(read_text(entries[0].blob), "a0");
  EXPECT_EQ(entries[1].path, "b.txt");
}

}  // namespace
}  // namespace vessarin::files
