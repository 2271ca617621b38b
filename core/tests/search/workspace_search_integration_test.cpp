// The workspace search against GNU grep on a generated tree of UTF-8 text
// files: with the same folder exclusions and links left alone, the line hits
// and their line numbers agree with `grep -rnF -i`.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "search/workspace_search.hpp"
#include "search_test_support.hpp"
#include "support/peers.hpp"

namespace vessarin::search {
namespace {

using namespace ::vessarin::search::testing;

// Writes 12 folders of 6 files each, file0.txt to file71.txt; n runs on across folders, so no file
// name repeats. A file gets 0 to 39 lines of 0 to 6 words, so empty files and blank lines are
// possible.
void ws_generate_tree(const stdfs::path& root) {
  // The fixed seed and plain % give the same tree on every run; a standard distribution could draw
  // differently from one library to another.
  std::mt19937 rng(182);
  const std::vector<std::string> words = {"alpha", "Beta", "GAMMA", "delta_x", "café", "Café", "naïve",
                                          "return", "{", "}", "size_t", "Widget", "  ", "\t"};
  // Vendor and dist-app2 differ from excluded names by case or suffix and must be searched, while
  // build/out puts an excluded folder below the top level.
  const std::vector<std::string> folders = {"", "src", "src/deep/er", "docs", "node_modules/pkg", "vendor",
                                            "Vendor", "out", "build/out", ".git", "local-data", "dist-app2"};
  int n = 0;
  for (const std::string& folder : folders) {
    for (int f = 0; f < 6; ++f) {
      std::string text;
      const int lines = static_cast<int>(rng() % 40);
      for (int l = 0; l < lines; ++l) {
        const int count = static_cast<int>(rng() % 7);
        for (int w = 0; w < count; ++w) text += words[rng() % words.size()] + " ";
        text += (rng() % 5 == 0) ? "\r\n" : "\n";
      }
      write_text(root / folder / ("file" + std::to_string(n++) + ".txt"), text);
    }
  }
  stdfs::create_directory_symlink(root / "src", root / "docs" / "src-link");
}

std::set<std::pair<std::string, std::uint32_t>> ws_grep_hits(const stdfs::path& root, const std::string& query) {
  // The UTF-8 locale lets -i match É with é; in the plain C locale the query CAFÉ would miss café.
  std::vector<std::string> argv = {"env", "LC_ALL=C.UTF-8", "grep", "-rnF", "-i"};
  for (const char* folder : {"node_modules", "target", "dist", "dist-app", "builder", ".git", ".cache",
                             ".vitepress", "out", "vendor", "local-data"}) {
    argv.push_back(std::string("--exclude-dir=") + folder);
  }
  argv.push_back("--");
  argv.push_back(query);
  argv.push_back(".");
  const Run run = run_in(root, argv);
  // grep exits with 1 when no line matches, which is a valid answer; higher codes mean an error.
  EXPECT_TRUE(run.code == 0 || run.code == 1) << run.err;
  std::set<std::pair<std::string, std::uint32_t>> hits;
  std::size_t start = 0;
  while (start < run.out.size()) {
    std::size_t end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    const std::string line = run.out.substr(start, end - start);
    start = end + 1;
    const std::size_t c1 = line.find(':');
    const std::size_t c2 = line.find(':', c1 + 1);
    if (c1 == std::string::npos || c2 == std::string::npos) continue;
    std::string rel = line.substr(0, c1);
    if (rel.rfind("./", 0) == 0) rel = rel.substr(2);
    hits.emplace(rel, static_cast<std::uint32_t>(std::stoul(line.substr(c1 + 1, c2 - c1 - 1))));
  }
  return hits;
}

TEST(WorkspaceSearchOracle, LineHitsAgreeWithGrep) {
  REQUIRE_PEER("grep");
  TempDir dir;
  ws_generate_tree(dir.path());
  for (const std::string query : {"alpha", "beta", "gamma", "CAFÉ", "naïve", "a_x", "size_t {", "}", "widget"}) {
    const auto ours = search_workspace(dir.path(), query);
    ASSERT_TRUE(ours);
    ASSERT_FALSE(ours->capped) << query;
    std::set<std::pair<std::string, std::uint32_t>> lines;
    for (const SearchHit& hit : ours->hits) {
      if (hit.line != 0) lines.emplace(hit.rel, hit.line);
    }
    const auto expected = ws_grep_hits(dir.path(), query);
    // Without this, two empty sets would count as agreement.
    EXPECT_FALSE(expected.empty()) << query;
    EXPECT_EQ(lines, expected) << query;
  }
}

}  // namespace
}  // namespace vessarin::search
