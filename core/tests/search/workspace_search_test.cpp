// The side bar's workspace search: the hits of one file, the folders it never
// enters, links, the size and hit limits, Unicode lower-casing and a job that
// a newer search superseded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "search/workspace_search.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::search {
namespace {

namespace stdfs = std::filesystem;
using ::vessarin::testing::TempDir;
using ::vessarin::testing::write_text;

// Flattens hits to "rel:line" in result order, so a match on the file name reads "a.txt:0" and one
// on its first line "a.txt:1".
std::vector<std::string> ws_rels(const SearchResults& r) {
  std::vector<std::string> out;
  for (const SearchHit& h : r.hits) out.push_back(h.rel + ":" + std::to_string(h.line));
  return out;
}

TEST(WorkspaceSearch, NameHitComesBeforeTheLineHits) {
  TempDir dir;
  write_text(dir.path() / "needle.txt", "a needle\r\nnothing\n  NEEDLE twice needle  \nlast needle");
  const auto r = search_workspace(dir.path(), "needle");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->hits.size(), 4u);
  EXPECT_EQ(r->hits[0].line, 0u);
  EXPECT_EQ(r->hits[0].text, "(file name match)");
  EXPECT_EQ(r->hits[1].text, "a needle");
  EXPECT_EQ(r->hits[1].line, 1u);
  EXPECT_EQ(r->hits[2].text, "NEEDLE twice needle");
  EXPECT_EQ(r->hits[2].line, 3u);
  EXPECT_EQ(r->hits[3].line, 4u);
  EXPECT_EQ(r->hits[3].rel, "needle.txt");
  EXPECT_EQ(r->hits[3].path, dir.path() / "needle.txt");
  EXPECT_FALSE(r->capped);
  EXPECT_EQ(r->query, "needle");
}

// A folder is skipped only on an exact name match, so Vendor and vendors are searched. The rule
// holds at any depth, which is why src/out/f.txt must be absent too.
TEST(WorkspaceSearch, SkippedFoldersAreExactAndCaseSensitive) {
  TempDir dir;
  for (const char* folder : {"node_modules", "target", "dist", "dist-app", "builder", ".git", ".cache",
                             ".vitepress", "out", "vendor", "local-data"}) {
    write_text(dir.path() / folder / "f.txt", "hit");
    EXPECT_TRUE(is_skipped_search_folder(folder)) << folder;
  }
  write_text(dir.path() / "Vendor" / "f.txt", "hit");
  write_text(dir.path() / "vendors" / "f.txt", "hit");
  write_text(dir.path() / "src" / "out" / "f.txt", "hit");
  const auto r = search_workspace(dir.path(), "hit");
  ASSERT_TRUE(r);
  std::vector<std::string> rels = ws_rels(*r);
  // Sorting keeps the check independent of the order in which folders are visited; uppercase V
  // sorts before lowercase v.
  std::sort(rels.begin(), rels.end());
  EXPECT_EQ(rels, (std::vector<std::string>{"Vendor/f.txt:1", "vendors/f.txt:1"}));
}

TEST(WorkspaceSearch, LinksAreNeverFollowed) {
  TempDir dir;
  write_text(dir.path() / "real" / "f.txt", "hit");
  stdfs::create_directory_symlink(dir.path(), dir.path() / "real" / "loop");
  // The link's own name contains the query, yet it must not give even a name hit.
  stdfs::create_symlink(dir.path() / "real" / "f.txt", dir.path() / "hit-link.txt");
  const auto r = search_workspace(dir.path(), "hit");
  ASSERT_TRUE(r);
  EXPECT_EQ(ws_rels(*r), (std::vector<std::string>{"real/f.txt:1"}));
}

TEST(WorkspaceSearch, LargeBinaryAndInvalidFilesOnlyByName) {
  TempDir dir;
  write_text(dir.path() / "big-hit.txt", std::string(1'000'001, 'x'));
  // Four bytes of "hit\n" plus 999,996 make exactly 1,000,000 bytes, the largest size that is
  // still read.
  write_text(dir.path() / "limit.txt", "hit\n" + std::string(1'000'000 - 4, 'y'));
  // The bytes ff and fe never occur in UTF-8, so the content is not searched although it holds
  // "hit" twice. The name does not match either, so this file gives no hit at all.
  write_text(dir.path() / "bin.dat", std::string("hit\xff\xfe hit", 9));
  const auto r = search_workspace(dir.path(), "hit");
  ASSERT_TRUE(r);
  std::vector<std::string> rels = ws_rels(*r);
  std::sort(rels.begin(), rels.end());
  EXPECT_EQ(rels, (std::vector<std::string>{"big-hit.txt:0", "limit.txt:1"}));
}

TEST(WorkspaceSearch, TheFourHundredthHitCaps) {
  struct Case {
    int lines;
    std::size_t hits;
    bool capped;
  };
  // Reaching 400 hits sets capped and ends the list there. With 399 lines, sub/b.txt stays empty,
  // since one more match would be the 400th; with 400 lines it adds a 401st match, which must not
  // appear whichever file is read first.
  for (const Case c : {Case{399, 399, false}, Case{400, 400, true}, Case{1000, 400, true}}) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < c.lines; ++i) text += "hit\n";
    write_text(dir.path() / "a.txt", text);
    write_text(dir.path() / "sub" / "b.txt", c.lines >= 400 ? "hit\n" : "");
    const auto r = search_workspace(dir.path(), "hit");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hits.size(), c.hits) << c.lines;
    EXPECT_EQ(r->capped, c.capped) << c.lines;
  }
}

TEST(WorkspaceSearch, UnicodeLowerCaseAndLongLines) {
  TempDir dir;
  // U+0130 lower-cases to a one-byte "i": the match still lines up.
  write_text(dir.path() / "u.txt", "\xC4\xB0stanbul\nÉDITEUR\n" + std::string(300, 'z') + "hit\n");
  const auto r1 = search_workspace(dir.path(), "istanbul");
  ASSERT_TRUE(r1);
  ASSERT_EQ(r1->hits.size(), 1u);
  EXPECT_EQ(r1->hits[0].line, 1u);
  const auto r2 = search_workspace(dir.path(), "éditeur");
  ASSERT_TRUE(r2);
  ASSERT_EQ(r2->hits.size(), 1u);
  const auto r3 = search_workspace(dir.path(), "hit");
  ASSERT_TRUE(r3);
  ASSERT_EQ(r3->hits.size(), 1u);
  // The match starts at column 300, but the hit's text is the first 200 characters of the line, so
  // the shown text need not contain the match.
  EXPECT_EQ(r3->hits[0].text, std::string(200, 'z'));
}

// None of these cases is an error: the search returns a result that has no hits, so a caller can
// tell "found nothing" from a superseded job, which returns no result.
TEST(WorkspaceSearch, EmptyQueryAndMissingWorkspaceFindNothing) {
  TempDir dir;
  write_text(dir.path() / "a.txt", "anything");
  const auto r1 = search_workspace(dir.path(), "");
  ASSERT_TRUE(r1);
  EXPECT_TRUE(r1->hits.empty());
  const auto r2 = search_workspace(dir.path() / "gone", "a");
  ASSERT_TRUE(r2);
  EXPECT_TRUE(r2->hits.empty());
  // The query is far longer than the 8 bytes of the file, so a match cannot fit.
  const auto r3 = search_workspace(dir.path(), std::string(10'000, 'q'));
  ASSERT_TRUE(r3);
  EXPECT_TRUE(r3->hits.empty());
}

TEST(WorkspaceSearch, InvalidNamesAndVanishingFiles) {
  TempDir dir;
  // The name is not valid UTF-8, but it is matched and returned with its raw bytes, and the file's
  // content is searched as usual.
  write_text(dir.path() / std::string("hit\xff\xfe.txt"), "hit inside");
  write_text(dir.path() / "gone-hit.txt", "hit");
  WorkspaceSearchHooks hooks;
  // The file vanishes between the listing and its read: only its name hit.
  hooks.visited = [&](std::string_view rel) {
    if (rel == "gone-hit.txt") stdfs::remove(dir.path() / "gone-hit.txt");
  };
  const auto r = search_workspace(dir.path(), "hit", hooks);
  ASSERT_TRUE(r);
  std::vector<std::string> rels = ws_rels(*r);
  std::sort(rels.begin(), rels.end());
  EXPECT_EQ(rels, (std::vector<std::string>{"gone-hit.txt:0", std::string("hit\xff\xfe.txt:0"),
                                            std::string("hit\xff\xfe.txt:1")}));
}

TEST(WorkspaceSearch, ASupersededJobStopsWithoutAResult) {
  TempDir dir;
  for (int i = 0; i < 20; ++i) write_text(dir.path() / ("f" + std::to_string(i) + ".txt"), "hit");
  std::atomic<int> visited = 0;
  WorkspaceSearchHooks hooks;
  hooks.visited = [&](std::string_view) { ++visited; };
  // The search has to poll this between files: after the third visit it turns true, and the job
  // must stop before a fourth of the 20 files is visited.
  hooks.superseded = [&] { return visited.load() >= 3; };
  EXPECT_FALSE(search_workspace(dir.path(), "hit", hooks));
  EXPECT_EQ(visited.load(), 3);
  // Superseded from the start, the job must stop before its first visit. The counting hook stays
  // in place, so the counter has to be reset first for the check on 0 to mean anything.
  hooks.superseded = [] { return true; };
  visited = 0;
  EXPECT_FALSE(search_workspace(dir.path(), "hit", hooks));
  EXPECT_EQ(visited.load(), 0);
}

}  // namespace
}  // namespace vessarin::search
