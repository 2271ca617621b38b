// The parallel walk behind Grep and Glob, checked against ripgrep on a
// generated tree with deep nesting, 10,000 files in one folder, links,
// binary files and skipped folders: the same files, counts and rows, and the
// rows and lists in the walk's own order.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <random>

#include "files/file_walk.hpp"
#include "search/search_common.hpp"
#include "search/search_tools.hpp"
#include "search_test_support.hpp"
#include "support/peers.hpp"
#include "util/text.hpp"

namespace vessarin::search {
namespace {

using namespace ::vessarin::search::testing;

bool have_rg() { return run_in("/", {"rg", "--version"}).code == 0; }

void generate_tree(const stdfs::path& root) {
  std::mt19937 rng(11);
  const std::vector<std::string> words = {"size_t", "my_size_t", "Widget_t", "return", "Value_t", "x", "sizes",
                                          "(size_t)", "fn",      "cache",    "{",      "}",       "Item_t2"};
  const auto text_of = [&](int lines) {
    std::string text;
    for (int l = 0; l < lines; ++l) {
      const int n = static_cast<int>(rng() % 6);
      for (int w = 0; w < n; ++w) {
        if (w) text += ' ';
        text += words[rng() % words.size()];
      }
      text += '\n';
    }
    return text;
  };
  // 10,000 files in one folder.
  for (int f = 0; f < 10000; ++f) write_text(root / "wide" / ("w" + std::to_string(f) + ".h"), text_of(f % 7));
  // Deep nesting.
  stdfs::path deep = root / "deep";
  for (int d = 0; d < 70; ++d) {
    deep /= "level" + std::to_string(d);
    write_text(deep / ("f" + std::to_string(d) + ".c"), text_of(3));
  }
  // A few folders of mixed files, skipped folders and hidden ones.
  const std::vector<std::string> dirs = {"src", "src/a", "src/a/b", ".hidden", "node_modules/p", "target/x", "vendor",
                                         "docs"};
  for (int f = 0; f < 300; ++f) {
    write_text(root / dirs[rng() % dirs.size()] / ("m" + std::to_string(f) + (f % 3 ? ".txt" : ".hpp")), text_of(12));
  }
  // Binary files that hold matches.
  for (int f = 0; f < 20; ++f) {
    write_text(root / "bin" / ("b" + std::to_string(f) + ".o"), "size_t Widget_t" + std::string(1, '\0') + text_of(4));
  }
  // Links to a folder and to a file are not followed.
  stdfs::create_directory_symlink(root / "src", root / "src-link");
  stdfs::create_symlink(root / "docs", root / "docs-link.txt");
  stdfs::create_symlink(root / "src/a", root / "deep/level0/back");
}

std::vector<std::string> rg(const stdfs::path& root, std::vector<std::string> extra, const std::string& scope = ".") {
  std::vector<std::string> argv = {"rg", "-j1", "--no-ignore", "--hidden", "--no-heading", "--with-filename",
                                   "--no-messages", "--color", "never"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  for (std::string_view skipped : files::kSkippedDirectories) {
    argv.push_back("-g");
    argv.push_back("!" + std::string(skipped) + "/");
  }
  argv.push_back(scope);
  const Run r = run_in(root, argv);
  EXPECT_TRUE(r.code == 0 || r.code == 1) << r.err;
  std::vector<std::string> rows;
  for (std::string& line : sorted_lines(r.out)) {
    if (line.starts_with("./")) line.erase(0, 2);
    rows.push_back(line);
  }
  return rows;
}

std::vector<std::string> walked(const stdfs::path& root, const std::string& scope = ".") {
  std::vector<std::string> out;
  for (const auto& f : files::walk_search_files(root, root / scope, kGrepWalkCap).files) out.push_back(f.rel);
  return out;
}

// Today's walk order, one folder at a time through std::filesystem.
void reference_order(const stdfs::path& root, const stdfs::path& dir, std::vector<std::string>& out) {
  std::vector<stdfs::path> subdirs;
  for (const auto& e : stdfs::directory_iterator(dir)) {
    const auto st = e.symlink_status();
    if (stdfs::is_directory(st)) {
      if (files::walked_directory(e.path().filename().string())) subdirs.push_back(e.path());
    } else if (stdfs::is_regular_file(st)) {
      out.push_back(e.path().lexically_relative(root).generic_string());
    }
  }
  for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) reference_order(root, *it, out);
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class WalkOracle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = new TempDir("vessarin-walk-oracle");
    generate_tree(tree_->path());
  }
  static void TearDownTestSuite() {
    delete tree_;
    tree_ = nullptr;
  }
  void SetUp() override {
    if (!have_rg()) PEER_UNAVAILABLE("ripgrep (rg) does not run here (scripts/deps installs it)");
  }
  static const stdfs::path& root() { return tree_->path(); }
  static TempDir* tree_;
};
TempDir* WalkOracle::tree_ = nullptr;

TEST_F(WalkOracle, TheWalkListsRipgrepsFilesInTodaysOrder) {
  const std::vector<std::string> got = walked(root());
  EXPECT_EQ(sorted(got), rg(root(), {"--files"}));
  std::vector<std::string> want;
  reference_order(root(), root(), want);
  EXPECT_EQ(got, want);
  EXPECT_EQ(walked(root()), got);
  EXPECT_EQ(sorted(walked(root(), "deep")), rg(root(), {"--files"}, "deep"));
}

TEST_F(WalkOracle, GrepCountsFilesAndRowsEqualRipgrep) {
  const agent::RunContext ctx = context_for(root());
  for (const std::string p : {"size_t", "[A-Z][a-z]+_t", "\\bsize_t\\b"}) {
    // rg leaves binary files out; Grep skips them too.
    const auto count = grep_tool({{"pattern", p}, {"output_mode", "count"}}, ctx);
    EXPECT_EQ(sorted_lines(count.text), rg(root(), {"--count", "-e", p})) << p;
    const auto files_out = grep_tool({{"pattern", p}, {"output_mode", "files_with_matches"}}, ctx);
    EXPECT_EQ(sorted_lines(files_out.text), rg(root(), {"--files-with-matches", "-e", p})) << p;
    const auto rows = grep_tool({{"pattern", p}, {"path", "deep"}}, ctx);
    const auto want = rg(root(), {"-n", "-e", p}, "deep");
    ASSERT_LT(want.size(), 100u) << p;
    EXPECT_EQ(sorted_lines(rows.text), want) << p;
  }
}

TEST_F(WalkOracle, GrepRowsAndListsComeInWalkOrderUpToTheRowLimit) {
  const agent::RunContext ctx = context_for(root());
  const std::string p = "\\bsize_t\\b";
  std::map<std::string, std::vector<std::string>> by_file;  // rg's rows per file, in line order
  std::map<std::string, std::string> count_of;
  for (const std::string& row : rg(root(), {"-n", "-e", p})) {
    const std::size_t colon = row.find(':');
    by_file[row.substr(0, colon)].push_back(row);
  }
  for (auto& [file, rows] : by_file) {
    std::sort(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
      const auto line = [](const std::string& r) { return std::stoul(r.substr(r.find(':') + 1)); };
      return line(a) < line(b);
    });
  }
  std::vector<std::string> order;
  reference_order(root(), root(), order);
  std::vector<std::string> want_rows;
  std::vector<std::string> want_files;
  std::vector<std::string> want_counts;
  for (const std::string& f : order) {
    const auto it = by_file.find(f);
    if (it == by_file.end()) continue;
    want_files.push_back(f);
    want_counts.push_back(f + ":" + std::to_string(it->second.size()));
    for (const std::string& r : it->second) {
      if (want_rows.size() < kGrepContentRows) want_rows.push_back(r);
    }
  }
  const auto join = [](const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : "\n") + x;
    return s;
  };
  EXPECT_EQ(grep_tool({{"pattern", p}}, ctx).text, join(want_rows));
  EXPECT_EQ(grep_tool({{"pattern", p}, {"output_mode", "files_with_matches"}}, ctx).text, join(want_files));
  EXPECT_EQ(grep_tool({{"pattern", p}, {"output_mode", "count"}}, ctx).text, join(want_counts));
  for (const unsigned threads : {1u, 2u, 8u}) {
    EXPECT_EQ(run_grep({{"pattern", p}}, ctx, GrepRunOptions{true, kGrepContentRows, threads}).text, join(want_rows));
  }
}

TEST_F(WalkOracle, GlobListsRipgrepsFilesInWalkOrder) {
  const agent::RunContext ctx = context_for(root());
  // Under 200 hits: the deep chain's C files, in walk order.
  const auto deep = glob_tool({{"pattern", "**/*.c"}, {"path", "deep"}}, ctx);
  EXPECT_EQ(sorted_lines(deep.text), rg(root(), {"--files", "-g", "*.c"}, "deep"));
  std::vector<std::string> order;
  reference_order(root(), root(), order);
  std::vector<std::string> want;
  for (const auto& f : order) {
    if (f.ends_with(".hpp") && want.size() < kGlobMaxHits) want.push_back(f);
  }
  std::string joined;
  for (const auto& w : want) joined += (joined.empty() ? "" : "\n") + w;
  EXPECT_EQ(glob_tool({{"pattern", "**/*.hpp"}}, ctx).text, joined);
}

TEST_F(WalkOracle, UnreadableFilesAndFoldersAreSkippedLikeRipgrep) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: permissions do not make a file unreadable";
  TempDir ws("vessarin-walk-unreadable");
  write_text(ws.path() / "ok.txt", "size_t here\n");
  write_text(ws.path() / "locked.txt", "size_t hidden\n");
  write_text(ws.path() / "closed/inside.txt", "size_t inside\n");
  ::chmod((ws.path() / "locked.txt").c_str(), 0);
  ::chmod((ws.path() / "closed").c_str(), 0);
  const agent::RunContext ctx = context_for(ws.path());
  EXPECT_EQ(sorted(walked(ws.path())), rg(ws.path(), {"--files"}));
  const auto out = grep_tool({{"pattern", "size_t"}, {"output_mode", "files_with_matches"}}, ctx);
  EXPECT_EQ(sorted_lines(out.text), rg(ws.path(), {"--files-with-matches", "-e", "size_t"}));
  ::chmod((ws.path() / "closed").c_str(), 0755);
}

}  // namespace
}  // namespace vessarin::search
