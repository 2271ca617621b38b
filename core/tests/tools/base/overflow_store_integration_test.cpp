// The overflow store against a real temporary workspace: payload files, the
// index document, handle lookup and concurrent spills.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "support/files.hpp"
#include "tools/base/overflow_store.hpp"
#include "tools_test_support.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::tools {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;

// A failed read yields a marker text, so the comparison in the test fails and prints it instead of
// the test dereferencing an empty result.
std::string read_all(const stdfs::path& p) {
  auto r = fs::read_file(p);
  return r ? *r : std::string("<missing>");
}

using vessarin::testing::write_text;

// The parts of a notice, taken apart again.
struct Notice {
  std::string path, handle;
  std::uint64_t bytes = 0, chars = 0;
  std::string head, tail;
};

// Returns nothing unless the text opens with the exact notice wording, names the same handle in
// both places and has a tail marker. A plain text that was passed through therefore never parses
// as a notice by accident of length.
std::optional<Notice> parse_notice(const std::string& text) {
  // Static, so the pattern is compiled once; the threaded test shares it, which works because it
  // is const and its initialisation is thread-safe.
  static const std::regex re(
      "^Tool result overflowed the model-visible budget and was written in full to `([^`]*)` \\(handle: ([^;]*); "
      "([0-9]+) bytes, ([0-9]+) chars\\)\\. Grep/Read this file \xE2\x80\x94 or pass handle ([^ ]*) \xE2\x80\x94 do "
      "not re-run the same tool hoping for a longer dump\\.\n--- head ---\n");
  std::smatch m;
  if (!std::regex_search(text, m, re)) return std::nullopt;
  // Group 2 is the handle in the brackets, group 5 the one in the advice to the reader; they have
  // to agree.
  if (m[2] != m[5]) return std::nullopt;
  Notice n{m[1], m[2], std::stoull(m[3]), std::stoull(m[4]), "", ""};
  // The match starts at the first character, so its length is also the offset where the head
  // begins.
  const std::string rest = text.substr(static_cast<std::size_t>(m.length(0)));
  // The last marker is taken, so a result whose head happens to contain the marker text is still
  // split at the real one.
  const std::size_t sep = rest.rfind("\n--- tail ---\n");
  if (sep == std::string::npos) return std::nullopt;
  n.head = rest.substr(0, sep);
  // 14 is the length of the marker: 12 visible characters and two line breaks.
  n.tail = rest.substr(sep + 14);
  return n;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own workspace
// and no store folder.
class OverflowStore : public ::testing::Test {
 protected:
  stdfs::path dir() const { return tool_results_dir(ws.path()); }
  TempDir ws;
};

// The notice wording up to and including the backtick before the path is 76 bytes long. A text
// that starts with this prefix is recognised as a notice, see the next test.
TEST_F(OverflowStore, PrefixIsTheFirst76Bytes) { EXPECT_EQ(kOverflowNoticePrefix.size(), 76u); }

TEST_F(OverflowStore, FitsTheBudgetInCharacters) {
  // A text exactly as long as the budget still fits; the limit is inclusive.
  EXPECT_EQ(spill_tool_result(ws.path(), "Bash", std::string(100, 'x'), 100), std::string(100, 'x'));
  std::string wide;
  for (int i = 0; i < 60000; ++i) wide += "\xE2\x82\xAC";  // 180000 bytes, 60000 characters
  EXPECT_EQ(spill_tool_result(ws.path(), "Read", wide, 60000), wide);
  EXPECT_FALSE(stdfs::exists(dir()));
  // A text that already is a notice comes back unchanged however small the budget, so a notice is
  // not spilled a second time.
  const std::string notice = std::string(kOverflowNoticePrefix) + std::string(100000, 'n');
  EXPECT_EQ(spill_tool_result(ws.path(), "Read", notice, 10), notice);
  EXPECT_FALSE(stdfs::exists(dir()));
}

TEST_F(OverflowStore, OneCharacterOverTheBudgetSpills) {
  // A fixed clock makes the file name, the handle and the creation time predictable. The number
  // after the time is matched only as digits, because the clock does not determine it.
  const ManualClock clock(1'750'000'000'123);
  const std::string text = "a" + std::string(99, 'b') + "z";
  const std::string out = spill_tool_result(ws.path(), "Bash", text, 100, clock);
  auto n = parse_notice(out);
  ASSERT_TRUE(n) << out;
  EXPECT_TRUE(std::regex_match(n->path, std::regex(R"(\.vessarin/cache/tool-results/bash-1750000000123-[0-9]+\.txt)")))
      << n->path;
  // The handle carries the same milliseconds in hexadecimal: 1750000000123 is 1977420dc7b.
  EXPECT_TRUE(std::regex_match(n->handle, std::regex("trh_1977420dc7b_[0-9]+"))) << n->handle;
  EXPECT_EQ(n->bytes, 101u);
  EXPECT_EQ(n->chars, 101u);
  // The head gets two thirds of the preview, rounded down, and the tail the rest: 100 * 2 / 3 =
  // 66, and 100 - 66 = 34. The preview leaves out only one of the 101 characters.
  EXPECT_EQ(n->head, "a" + std::string(65, 'b'));  // P = 100, H = 66
  EXPECT_EQ(n->tail, std::string(33, 'b') + "z");   // T = 34
  EXPECT_EQ(read_all(ws.path() / n->path), text);

  const auto index = load_tool_result_index(dir());
  ASSERT_EQ(index.size(), 1u);
  // The index keeps whole seconds, so the 123 milliseconds are dropped. It records the tool name
  // as given, "Bash", while the file name uses the slug "bash".
  EXPECT_EQ(index[0], (ToolResultHandle{n->handle, "Bash", n->path, 101, 101, "2025-06-15T15:06:40Z"}));
  // Two-space pretty print, keys in their order, one final newline.
  const std::string doc = read_all(dir() / "index.json");
  EXPECT_EQ(doc, "{\n  \"handles\": [\n    {\n      \"id\": \"" + n->handle + "\",\n      \"tool\": \"Bash\",\n"
                 "      \"path\": \"" + n->path + "\",\n      \"bytes\": 101,\n      \"chars\": 101,\n"
                 "      \"created_at\": \"2025-06-15T15:06:40Z\"\n    }\n  ]\n}\n");
}

TEST_F(OverflowStore, UsualBudgetPreviewIs5333And2667Characters) {
  std::string text;
  // Every seventh character takes two bytes, which makes 70000 characters but 80000 bytes.
  // Counting or cutting by bytes would give other numbers, or split a character.
  for (int i = 0; i < 70000; ++i) text += (i % 7 == 0) ? "\xC3\xA9" : "x";
  const std::size_t count = text::char_count(text);
  auto n = parse_notice(spill_tool_result(ws.path(), "Read", text, 60000));
  ASSERT_TRUE(n);
  // The preview is capped at 8000 characters although the budget is 60000: 8000 * 2 / 3 = 5333 for
  // the head, 2667 for the tail.
  EXPECT_EQ(text::char_count(n->head), 5333u);
  EXPECT_EQ(text::char_count(n->tail), 2667u);
  EXPECT_EQ(n->head, std::string(text::take_chars(text, 5333)));
  EXPECT_EQ(n->tail, std::string(text::take_last_chars(text, 2667)));
  EXPECT_EQ(n->chars, count);
  EXPECT_EQ(n->bytes, text.size());
}

TEST_F(OverflowStore, BudgetZeroOrOneShowsOneCharacterEachSide) {
  // Two thirds of 0 or of 1 rounds down to 0, so each side has a minimum of one character, even
  // though the preview then exceeds the budget.
  for (std::size_t budget : {0u, 1u}) {
    auto n = parse_notice(spill_tool_result(ws.path(), "Bash", "abcdef", budget));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->head, "a");
    EXPECT_EQ(n->tail, "f");
  }
  EXPECT_EQ(load_tool_result_index(dir()).size(), 2u);
}

// Equal texts are not merged. The names have to differ even when both calls fall in the same
// millisecond, so the time alone cannot be the whole name.
TEST_F(OverflowStore, SameTextTwiceGivesTwoPayloadsAndHandles) {
  auto a = parse_notice(spill_tool_result(ws.path(), "Bash", std::string(50, 'q'), 10));
  auto b = parse_notice(spill_tool_result(ws.path(), "Bash", std::string(50, 'q'), 10));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->path, b->path);
  EXPECT_NE(a->handle, b->handle);
  EXPECT_EQ(load_tool_result_index(dir()).size(), 2u);
}

TEST_F(OverflowStore, Slugs) {
  EXPECT_EQ(tool_result_slug("Bash"), "bash");
  // Letters become lower case and a run of other characters becomes a single "-".
  EXPECT_EQ(tool_result_slug("mcp__files__Read File"), "mcp-files-read-file");
  // When no usable character is left, the slug falls back to "tool", so the file name never starts
  // with a bare "-".
  EXPECT_EQ(tool_result_slug("__"), "tool");
  EXPECT_EQ(tool_result_slug(""), "tool");
  // The bytes of the accented letters are not kept, and the dashes they would leave at both ends
  // are trimmed.
  EXPECT_EQ(tool_result_slug("\xC3\xA9t\xC3\xA9"), "t");
  // Cut to 40 after slugging; a "-" left at the cut stays.
  EXPECT_EQ(tool_result_slug(std::string(39, 'a') + "_b"), std::string(39, 'a') + "-");

  // The fallback affects only the file name; the index still holds the original "__".
  auto n = parse_notice(spill_tool_result(ws.path(), "__", std::string(20, 'x'), 5));
  ASSERT_TRUE(n);
  EXPECT_TRUE(n->path.starts_with(".vessarin/cache/tool-results/tool-")) << n->path;
  EXPECT_EQ(load_tool_result_index(dir()).at(0).tool, "__");
}

TEST_F(OverflowStore, KeepsTheNewest256Handles) {
  std::string first_path;
  std::string first_id;
  // 257 spills are one more than the index keeps, so exactly the first entry has to drop out.
  for (int i = 0; i < 257; ++i) {
    auto n = parse_notice(spill_tool_result(ws.path(), "Bash", "result number " + std::to_string(i), 3));
    ASSERT_TRUE(n);
    if (i == 0) {
      first_path = n->path;
      first_id = n->handle;
    }
  }
  const auto index = load_tool_result_index(dir());
  ASSERT_EQ(index.size(), 256u);
  // Entries run from oldest to newest: the front is no longer the first spill and the back is the
  // last one, number 256.
  EXPECT_NE(index.front().id, first_id);
  EXPECT_EQ(read_all(ws.path() / index.back().path), "result number 256");
  EXPECT_TRUE(stdfs::exists(ws.path() / first_path));  // payloads are never deleted
  // Lookup goes through the index, so a dropped handle stops resolving even though its payload is
  // still on disk.
  EXPECT_FALSE(resolve_tool_result_handle(ws.path(), first_id));
}

TEST_F(OverflowStore, DamagedOrForeignIndexReadsEmptyAndIsMovedAside) {
  // Each document breaks one expectation, from syntax and encoding to a missing created_at, a
  // negative count and a repeated key. One bad entry is enough to reject the whole index.
  const std::vector<std::string> bad = {
      "{ not json",
      "[1,2,3]",
      "{\"handles\": {}}",
      "{\"handles\": []} trailing",
      "{\"handles\": [{\"id\":\"trh_1_1\",\"tool\":\"x\",\"path\":\"p\",\"bytes\":1,\"chars\":1}]}",
      "{\"handles\": [{\"id\":\"trh_1_1\",\"tool\":\"x\",\"path\":\"p\",\"bytes\":-1,\"chars\":1,\"created_at\":\"t\"}]}",
      "{\"handles\": [], \"handles\": []}",
      "\xFF\xFE",
  };
  for (const std::string& doc : bad) {
    // A workspace per document keeps the count of moved files separate for each case.
    TempDir w;
    const stdfs::path d = tool_results_dir(w.path());
    write_text(d / "index.json", doc);
    EXPECT_TRUE(load_tool_result_index(d).empty()) << doc;
    auto n = parse_notice(spill_tool_result(w.path(), "Bash", std::string(30, 'z'), 10));
    ASSERT_TRUE(n) << doc;
    // The spill succeeds despite the damage and starts a new index that holds just its own entry.
    const auto index = load_tool_result_index(d);
    ASSERT_EQ(index.size(), 1u) << doc;
    EXPECT_EQ(index[0].id, n->handle);
    int moved = 0;
    for (const auto& e : stdfs::directory_iterator(d)) {
      if (e.path().filename().string().starts_with("index.json.corrupt-")) {
        ++moved;
        // The rejected document is kept byte for byte under the new name, so nothing in it is
        // lost.
        EXPECT_EQ(read_all(e.path()), doc);
      }
    }
    EXPECT_EQ(moved, 1) << doc;
  }
}

TEST_F(OverflowStore, UnknownKeysAreIgnoredAndAMissingListIsEmpty) {
  // A missing "handles" key reads as an empty list, unlike one of the wrong type, which makes the
  // index count as damaged.
  write_text(dir() / "index.json", "{\"version\": 3}");
  EXPECT_TRUE(load_tool_result_index(dir()).empty());
  write_text(dir() / "index.json",
             "{\"x\":1,\"handles\":[{\"id\":\"trh_1_1\",\"tool\":\"t\",\"path\":\"p\",\"bytes\":2,\"chars\":3,"
             "\"created_at\":\"c\",\"extra\":true}]}");
  const auto index = load_tool_result_index(dir());
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0], (ToolResultHandle{"trh_1_1", "t", "p", 2, 3, "c"}));
  // A readable index is kept, not moved aside.
  ASSERT_TRUE(parse_notice(spill_tool_result(ws.path(), "Bash", std::string(30, 'z'), 10)));
  EXPECT_EQ(load_tool_result_index(dir()).size(), 2u);
}

TEST_F(OverflowStore, UnwritableStoreLetsTheWholeTextThrough) {
  // A plain file in place of the folder makes creating the store fail whatever rights the user
  // has. The spill then returns the full text, since a notice would point to a payload that does
  // not exist.
  write_text(ws.path() / ".vessarin" / "cache", "a file where the folder should be");
  const std::string text(500, 'w');
  EXPECT_EQ(spill_tool_result(ws.path(), "Bash", text, 10), text);
}

TEST_F(OverflowStore, AnIndexLockThatCannotBeTakenLeavesThePayloadUnregistered) {
  stdfs::create_directories(dir() / "index.json.lock");  // a folder where the lock file goes
  // The payload is written although the index cannot be updated. The notice then carries the word
  // "unregistered" in place of a handle, and the text stays reachable through its path.
  auto n = parse_notice(spill_tool_result(ws.path(), "Bash", std::string(50, 'q'), 10));
  ASSERT_TRUE(n);
  EXPECT_EQ(n->handle, "unregistered");
  EXPECT_EQ(read_all(ws.path() / n->path), std::string(50, 'q'));
  EXPECT_FALSE(stdfs::exists(dir() / "index.json"));
}

TEST_F(OverflowStore, StoreLinkedOutsideTheWorkspaceIsNotUsed) {
  TempDir elsewhere;
  stdfs::create_directories(ws.path() / ".vessarin");
  // The link leads out of the workspace, so the spill has to behave as if there were no store:
  // full text back, and nothing written behind the link.
  stdfs::create_directory_symlink(elsewhere.path(), ws.path() / ".vessarin" / "cache");
  const std::string text(500, 'w');
  EXPECT_EQ(spill_tool_result(ws.path(), "Bash", text, 10), text);
  EXPECT_TRUE(stdfs::is_empty(elsewhere.path()));
}

TEST_F(OverflowStore, SixteenThreadsSpillingAtOnceLoseNoHandle) {
  // 16 * 8 = 128 spills stay below the 256 entries the index keeps, so a missing handle means a
  // lost update and not the normal trimming.
  constexpr int kThreads = 16;
  constexpr int kEach = 8;
  // Sized before the threads start, and each thread appends only to its own list, so no lock is
  // needed.
  std::vector<std::vector<std::string>> ids(kThreads);
  std::vector<std::thread> threads;
  // Holds the threads back until all have been created, so that their spills overlap. Without it
  // the first could finish before the last begins.
  std::atomic<bool> go{false};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kEach; ++i) {
        const std::string text = "thread " + std::to_string(t) + " result " + std::to_string(i) + std::string(64, '.');
        auto n = parse_notice(spill_tool_result(ws.path(), "Bash", text, 16));
        if (n) ids[static_cast<std::size_t>(t)].push_back(n->handle);
      }
    });
  }
  go = true;
  for (auto& th : threads) th.join();

  // The lists are read only after every thread has been joined. A handle given out twice would
  // shrink the set below 128.
  std::set<std::string> all;
  for (const auto& list : ids) {
    EXPECT_EQ(list.size(), static_cast<std::size_t>(kEach));
    all.insert(list.begin(), list.end());
  }
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(all.count("unregistered"), 0u);
  const auto index = load_tool_result_index(dir());
  ASSERT_EQ(index.size(), all.size());
  for (const ToolResultHandle& h : index) {
    EXPECT_EQ(all.count(h.id), 1u);
    auto file = resolve_tool_result_handle(ws.path(), h.id);
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_TRUE(read_all(*file).starts_with("thread "));
  }
}

TEST(ToolResultHandles, ParseReferences) {
  // Surrounding blanks, backticks and a "handle:" prefix are accepted in these combinations. The
  // bare "trh_" passes as well: the form is checked here, not whether the handle exists.
  for (const char* ok : {"trh_19a3f0c2b1e_2", "handle:trh_1_2", "`trh_1_2`", "handle:`trh_1_2`", "  `handle:trh_1_2`  ",
                         " handle: trh_1_2 ", "trh_"}) {
    EXPECT_TRUE(parse_tool_result_handle(ok)) << ok;
  }
  EXPECT_EQ(parse_tool_result_handle("handle:`trh_a_1`"), "trh_a_1");
  // The prefix is case-sensitive and has to come first. Dashes, inner blanks, dots and slashes are
  // refused, so a reference cannot carry path parts.
  for (const char* bad : {"", "trh", "TRH_1", "trh_1-2", "trh_1 2", "src/main.rs", "handle:", "xtrh_1",
                          "trh_1/../../x"}) {
    EXPECT_FALSE(parse_tool_result_handle(bad)) << bad;
  }
  // The limit covers the whole id: 4 + 75 = 79 characters pass, 4 + 76 = 80 do not.
  EXPECT_TRUE(parse_tool_result_handle("trh_" + std::string(75, 'a')));
  EXPECT_FALSE(parse_tool_result_handle("trh_" + std::string(76, 'a')));
}

class HandleLookup : public OverflowStore {
 protected:
  // Writes an index with a single entry, trh_1_1, whose payload path the test chooses freely. Each
  // call replaces the previous index, so a loop can reuse the same id.
  void index_with_path(const std::string& path) {
    Json doc = {{"handles", Json::array({Json{{"id", "trh_1_1"},
                                              {"tool", "Bash"},
                                              {"path", path},
                                              {"bytes", 1},
                                              {"chars", 1},
                                              {"created_at", "2025-01-01T00:00:00Z"}}})}};
    write_text(dir() / "index.json", doc.dump());
  }
};

TEST_F(HandleLookup, ResolvesLivePayloadsOnly) {
  auto n = parse_notice(spill_tool_result(ws.path(), "Bash", std::string(200, 'p'), 10));
  ASSERT_TRUE(n);
  auto file = resolve_tool_result_handle(ws.path(), "handle:`" + n->handle + "`");
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(*file, ws.path() / n->path);
  EXPECT_EQ(read_all(*file), std::string(200, 'p'));

  // Three failures have their own messages: a text not shaped like a handle, a well-formed handle
  // absent from the index, and an indexed one whose file is gone.
  EXPECT_EQ(resolve_tool_result_handle(ws.path(), "src/a.rs").error().message, "not a tool-result handle: src/a.rs");
  EXPECT_EQ(resolve_tool_result_handle(ws.path(), "trh_9_9").error().message, "unknown tool-result handle: trh_9_9");
  // Deleting the file leaves the index entry in place, which is why the last message can still
  // name the path.
  stdfs::remove(ws.path() / n->path);
  EXPECT_EQ(resolve_tool_result_handle(ws.path(), n->handle).error().message,
            "tool-result handle " + n->handle + " expired (payload missing at " + n->path + ")");
}

TEST_F(HandleLookup, RefusesPathsOutsideTheStore) {
  TempDir outside;
  // Both target files exist, so a refusal below cannot be mistaken for a missing payload.
  write_text(outside.path() / "secret.txt", "top secret");
  write_text(ws.path() / "src" / "main.rs", "fn main() {}");
  // The third path starts inside the store and climbs out again: three ".." undo its three folders
  // and leave src/main.rs. Lying inside the workspace is not enough, and the store folder itself
  // is no payload either.
  const std::string escapes[] = {
      (outside.path() / "secret.txt").string(),  // absolute
      "../" + outside.path().filename().string() + "/secret.txt",
      ".vessarin/cache/tool-results/../../../src/main.rs",
      "src/main.rs",
      ".vessarin/cache/tool-results",
      ".vessarin/cache/tool-results/",
  };
  for (const std::string& path : escapes) {
    index_with_path(path);
    auto r = resolve_tool_result_handle(ws.path(), "trh_1_1");
    ASSERT_FALSE(r) << path;
    // The message repeats the path as the index has it, not a resolved form.
    EXPECT_EQ(r.error().message, "tool-result handle trh_1_1 refused: its payload path " + path +
                                     " lies outside .vessarin/cache/tool-results")
        << path;
  }
}

TEST_F(HandleLookup, RefusesLinksOutOfTheStore) {
  TempDir outside;
  write_text(outside.path() / "secret.txt", "top secret");
  stdfs::create_directories(dir());
  // The path in the index looks correct as text; only following the link shows that the target
  // lies elsewhere.
  stdfs::create_symlink(outside.path() / "secret.txt", dir() / "bash-1-1.txt");
  index_with_path(".vessarin/cache/tool-results/bash-1-1.txt");
  auto r = resolve_tool_result_handle(ws.path(), "trh_1_1");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("refused"), std::string::npos);

  // A link that stays inside the store is fine.
  write_text(dir() / "real.txt", "inside");
  // The old link has to go first, because create_symlink fails on an existing name. The index
  // needs no change, as the new link has the same path.
  stdfs::remove(dir() / "bash-1-1.txt");
  // A relative target is resolved from the folder that holds the link, here the store.
  stdfs::create_symlink("real.txt", dir() / "bash-1-1.txt");
  auto ok = resolve_tool_result_handle(ws.path(), "trh_1_1");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(read_all(*ok), "inside");
}

TEST_F(HandleLookup, RefusesAStoreFolderLinkedOutOfTheWorkspace) {
  TempDir outside;
  write_text(outside.path() / "tool-results" / "bash-1-1.txt", "elsewhere");
  stdfs::create_directories(ws.path() / ".vessarin");
  stdfs::create_directory_symlink(outside.path(), ws.path() / ".vessarin" / "cache");
  // This write goes through the link too, so index and payload both exist in the outside folder.
  // The payload does lie inside the linked store, so the refusal depends on the store itself
  // having to lie in the workspace.
  index_with_path(".vessarin/cache/tool-results/bash-1-1.txt");
  auto r = resolve_tool_result_handle(ws.path(), "trh_1_1");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("refused"), std::string::npos);
}

}  // namespace
}  // namespace vessarin::tools
