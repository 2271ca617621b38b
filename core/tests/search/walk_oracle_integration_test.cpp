// The parallel walk behind Grep and Glob, checked against ripgrep on a
// generated tree with deep nesting, 10,000 files in one folder, links,
// binary files and skipped folders: the same files, counts and rows, and the
// rows and lists in the walk's own order. Then the search's read blocks:
// matches and lines cut by a block's edge, CRLF lines, no final line feed, a
// line longer than the buffer, zero bytes after the first block, and a
// 1 GiB file searched in bounded memory.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <map>
#include <random>

#include "files/file_walk.hpp"
#include "search/search_common.hpp"
#include "search/search_tools.hpp"
#include "search_test_support.hpp"
#include "support/peers.hpp"
#include "support/unprivileged_user.hpp"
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

// `unreadable`: the tree holds files rg may not read, for which it ends with
// status 2 after listing everything else.
std::vector<std::string> rg(const stdfs::path& root, std::vector<std::string> extra, const std::string& scope = ".",
                            bool unreadable = false) {
  std::vector<std::string> argv = {"rg", "-j1", "--no-ignore", "--hidden", "--no-heading", "--with-filename",
                                   "--no-messages", "--color", "never"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  for (std::string_view skipped : files::kSkippedDirectories) {
    argv.push_back("-g");
    argv.push_back("!" + std::string(skipped) + "/");
  }
  argv.push_back(scope);
  const Run r = run_in(root, argv);
  EXPECT_TRUE(r.code == 0 || r.code == 1 || (unreadable && r.code == 2)) << r.code << ": " << r.err;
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
  RUN_AS_UNPRIVILEGED_USER();
  TempDir ws("vessarin-walk-unreadable");
  write_text(ws.path() / "ok.txt", "size_t here\n");
  write_text(ws.path() / "locked.txt", "size_t hidden\n");
  write_text(ws.path() / "closed/inside.txt", "size_t inside\n");
  ::chmod((ws.path() / "locked.txt").c_str(), 0);
  ::chmod((ws.path() / "closed").c_str(), 0);
  const agent::RunContext ctx = context_for(ws.path());
  EXPECT_EQ(sorted(walked(ws.path())), rg(ws.path(), {"--files"}, ".", true));
  const auto out = grep_tool({{"pattern", "size_t"}, {"output_mode", "files_with_matches"}}, ctx);
  EXPECT_EQ(sorted_lines(out.text), rg(ws.path(), {"--files-with-matches", "-e", "size_t"}, ".", true));
  ::chmod((ws.path() / "closed").c_str(), 0755);
}

// ---- read blocks ----------------------------------------------------------

// Lines of words that none of the block patterns matches.
std::string filler(std::mt19937& rng, std::size_t bytes, const std::string& eol = "\n") {
  const std::vector<std::string> words = {"alpha", "beta", "gamma", "x", "delta_u", "{", "}", "return", "ok"};
  std::string text;
  while (text.size() < bytes) {
    const int n = static_cast<int>(rng() % 12);
    for (int w = 0; w < n; ++w) {
      if (w) text += ' ';
      text += words[rng() % words.size()];
    }
    text += eol;
  }
  return text;
}

const std::vector<std::string> kBlockPatterns = {"EXIT_FAILURE", "size_t",          "[A-Z][a-z]+_t", "\\bmalloc\\b",
                                                 "(?i)exit_failure", "(?i)size_t", "_t\\r$",       "FAILURE$"};

void write_block_fixtures(const stdfs::path& root) {
  const std::size_t block = kGrepBlockBytes;
  const std::string needle = "EXIT_FAILURE";
  std::mt19937 rng(21);
  // The literal cut by the first block's edge after each of its bytes, at a
  // line's start and inside a line.
  for (std::size_t cut = 1; cut < needle.size(); ++cut) {
    for (const bool inside : {false, true}) {
      std::string text = filler(rng, block - cut - 300);
      const std::size_t pad = block - cut - text.size() - (inside ? 0 : 1);
      text += std::string(pad, 'y');
      if (!inside) text += '\n';
      text += needle + " size_t malloc(n) Widget_t\n" + filler(rng, block + 1000);
      write_text(root / "edge" / ("cut" + std::to_string(cut) + (inside ? "-inside" : "") + ".txt"), text);
    }
  }
  // Many matches over many blocks, in every spelling, half of them CRLF.
  for (const std::string eol : {"\n", "\r\n"}) {
    std::string text;
    const std::vector<std::string> hits = {"EXIT_FAILURE", "exit_Failure", "\u017fize_t", "size_t", "Widget_t",
                                           "malloc(", "xmalloc", "malloc_x", "Exit_failure"};
    while (text.size() < 3 * block) {
      text += filler(rng, rng() % 3000, eol);
      text += hits[rng() % hits.size()] + (rng() % 2 ? " tail" : "") + eol;
    }
    write_text(root / (eol == "\n" ? "dense.txt" : "dense-crlf.txt"), text);
  }
  // No final line feed: the last line matches.
  write_text(root / "no-final-lf.txt", filler(rng, 2 * block) + "last line EXIT_FAILURE size_t");
  // One line three buffers long, with matches inside and at its end.
  std::string long_line(3 * block, 'q');
  long_line.replace(block + 7, needle.size(), needle);
  long_line += " malloc size_t";
  write_text(root / "long-line.txt", filler(rng, 5000) + long_line + "\n" + filler(rng, 5000) + "Value_t\n");
  // A zero byte past the first block, every match after it.
  write_text(root / "zero-late.txt", filler(rng, 2 * block) + std::string(1, '\0') + "\n" + needle + " size_t\n");
}

std::vector<std::string> rg_in_order(const stdfs::path& root, std::vector<std::string> extra) {
  std::vector<std::string> argv = {"rg", "-j1", "--no-ignore", "--hidden", "--no-heading", "--no-messages",
                                   "--color", "never"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  const Run r = run_in(root, argv);
  EXPECT_TRUE(r.code == 0 || r.code == 1) << r.err;
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < r.out.size()) {
    const std::size_t nl = r.out.find('\n', start);
    std::string row = r.out.substr(start, nl - start);
    if (row.starts_with("./")) row.erase(0, 2);
    rows.push_back(std::move(row));
    start = nl + 1;
  }
  return rows;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t nl = text.find('\n', start);
    rows.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return rows;
}

class BlockOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_rg()) PEER_UNAVAILABLE("ripgrep (rg) does not run here (scripts/deps installs it)");
  }
};

TEST_F(BlockOracle, MatchesAcrossReadBlocksEqualRipgrep) {
  TempDir ws("vessarin-grep-blocks");
  write_block_fixtures(ws.path());
  const agent::RunContext ctx = context_for(ws.path());
  std::vector<std::string> files;
  for (const auto& f : files::walk_search_files(ws.path(), ws.path(), kGrepWalkCap).files) files.push_back(f.rel);
  for (const std::string& p : kBlockPatterns) {
    for (const unsigned threads : {0u, 1u}) {
      const auto count = run_grep({{"pattern", p}, {"output_mode", "count"}}, ctx, GrepRunOptions{false, 100, threads});
      EXPECT_EQ(sorted_lines(count.text == "0 matches." ? "" : count.text), rg(ws.path(), {"--count", "-e", p}))
          << p << " threads " << threads;
      const auto listed = run_grep({{"pattern", p}, {"output_mode", "files_with_matches"}}, ctx,
                                   GrepRunOptions{false, 100, threads, true});
      EXPECT_EQ(sorted_lines(listed.text == "No files matched." ? "" : listed.text),
                rg(ws.path(), {"--files-with-matches", "-e", p}))
          << p << " threads " << threads;
    }
    // Rows with their line numbers, file by file: the first hundred of rg's
    // (chosen with a glob, as rg searches a file named on its command line
    // even when it is binary).
    for (const std::string& f : files) {
      std::vector<std::string> want = rg_in_order(ws.path(), {"-n", "-g", f, "-e", p, "."});
      if (want.size() > kGrepContentRows) want.resize(kGrepContentRows);
      const auto rows = grep_tool({{"pattern", p}, {"path", f}}, ctx);
      EXPECT_EQ(rows.text == "No matches." ? std::vector<std::string>{} : lines_of(rows.text), want) << p << " " << f;
    }
  }
}

TEST_F(BlockOracle, AZeroBytePastTheFirstBlockSkipsTheWholeFile) {
  TempDir ws("vessarin-grep-zero");
  std::mt19937 rng(4);
  const std::string before = "size_t first\n" + filler(rng, 2 * kGrepBlockBytes);
  write_text(ws / "late.txt", before + std::string(1, '\0') + "\nsize_t again\n");
  write_text(ws / "text.txt", before);
  const agent::RunContext ctx = context_for(ws.path());
  // rg drops the counts of a file it finds binary part way, as Grep does.
  EXPECT_EQ(grep_tool({{"pattern", "size_t"}, {"output_mode", "count"}}, ctx).text, "text.txt:1");
  EXPECT_EQ(rg(ws.path(), {"--count", "-e", "size_t"}), std::vector<std::string>{"text.txt:1"});
  // rg lists it, and shows the rows it met before the zero byte; Grep skips
  // a binary file whole in every mode.
  EXPECT_EQ(grep_tool({{"pattern", "size_t"}, {"output_mode", "files_with_matches"}}, ctx).text, "text.txt");
  EXPECT_EQ(grep_tool({{"pattern", "size_t"}}, ctx).text, "text.txt:1:size_t first");
}

TEST_F(BlockOracle, AGigabyteFileIsSearchedInBoundedMemory) {
  TempDir ws("vessarin-grep-gigabyte");
  std::mt19937 rng(8);
  std::string chunk = filler(rng, (1u << 20) - 4096);
  for (int i = 0; i < 7; ++i) chunk += "EXIT_FAILURE " + std::to_string(i) + " malloc(size_t)\n";
  chunk += filler(rng, (1u << 20) - chunk.size());
  const stdfs::path big = ws / "big.txt";
  {
    std::FILE* out = std::fopen(big.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::size_t written = 0;
    while (written < (std::size_t{1} << 30)) written += std::fwrite(chunk.data(), 1, chunk.size(), out);
    ASSERT_EQ(std::fclose(out), 0);
  }
  write_text(ws / "small.txt", "EXIT_FAILURE\n");
  rusage before {};
  ::getrusage(RUSAGE_SELF, &before);
  const agent::RunContext ctx = context_for(ws.path());
  for (const std::string p : {"EXIT_FAILURE", "\\bmalloc\\b"}) {
    const auto count = grep_tool({{"pattern", p}, {"output_mode", "count"}}, ctx);
    EXPECT_EQ(sorted_lines(count.text), rg(ws.path(), {"--count", "-e", p})) << p;
  }
  rusage after {};
  ::getrusage(RUSAGE_SELF, &after);
  // The peak grew by far less than the file: each worker keeps one block.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB";
}

}  // namespace
}  // namespace vessarin::search
