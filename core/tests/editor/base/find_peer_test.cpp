// The find engine against GNU grep's PCRE mode: random literal and simple
// pattern queries (literal characters, bracket classes, alternation,
// quantifiers; nothing that matches an empty string or a line break, no
// anchors) over a tree of files, each query's byte ranges compared with
// what `grep -obP` prints for every file.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "editor/base/find.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::editor {
namespace {

namespace stdfs = std::filesystem;

using ByteRanges = std::vector<std::pair<std::size_t, std::size_t>>;

// The pieces mix one-, two- and three-byte UTF-8 characters, so byte and character offsets drift
// apart within a line. Letters in both cases, accented ones among them, give caseless queries
// something to fold, and the regex characters put the quoting of literals to work. No piece holds
// a line break, which would split a match over two lines of grep output, or a backslash, which
// could close the quoting early.
const std::vector<std::string> kFindPeerPieces = {"a", "b", "c", "x", "y", "z", "A", "B", "X", "_", "-", " ",
                                                   ".", "(", ")", "+", "*", "\u00e9", "\u00c9", "\u00e4",
                                                   "\u00c4", "\u65e5", "0", "1", "7"};

// Joins 0 to 40 random pieces. The caller adds the line break, so a length of 0 gives an empty
// line in the file.
std::string find_peer_line(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> len(0, 40);
  std::uniform_int_distribution<std::size_t> piece(0, kFindPeerPieces.size() - 1);
  std::string line;
  for (std::size_t i = len(rng); i > 0; --i) line += kFindPeerPieces[piece(rng)];
  return line;
}

// A pattern of one to four atoms, the first of which cannot be left out,
// so no match is empty; no class matches a line break.
std::string find_peer_pattern(std::mt19937& rng) {
  static const std::vector<std::string> atoms = {"a", "b", "x", "A", "_", "-", "\\.", "\\(", "\\+", "\u00e9", "\u00c4",
                                                 "\u65e5", "[abc]", "[a-c]", "[x\u00e9]", "[A-Z]", "[0-9]",
                                                 "(ab|c)", "(?:x|yz)", "(\u00e4|B)"};
  // No quantifier here accepts zero repeats. It follows the first atom, which keeps the whole
  // pattern from matching an empty string even when the later atoms all vanish through "?" or "*".
  static const std::vector<std::string> required = {"", "+", "{1,2}", "{2}"};
  static const std::vector<std::string> any = {"", "+", "?", "*", "{1,2}", "{0,2}"};
  std::uniform_int_distribution<std::size_t> count(1, 4);
  std::uniform_int_distribution<std::size_t> atom(0, atoms.size() - 1);
  std::uniform_int_distribution<std::size_t> req(0, required.size() - 1);
  std::uniform_int_distribution<std::size_t> opt(0, any.size() - 1);
  std::string pattern = atoms[atom(rng)] + required[req(rng)];
  // Stops at 1 because the first atom is already in place: a count of 4 adds three more, a count
  // of 1 adds none.
  for (std::size_t i = count(rng); i > 1; --i) pattern += atoms[atom(rng)] + any[opt(rng)];
  return pattern;
}

std::string find_peer_literal(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> len(1, 3);
  std::uniform_int_distribution<std::size_t> piece(0, kFindPeerPieces.size() - 1);
  std::string q;
  for (std::size_t i = len(rng); i > 0; --i) q += kFindPeerPieces[piece(rng)];
  return q;
}

// Returns half-open byte ranges in the order grep prints them. A run that could not be started
// gives an empty list along with a test failure.
ByteRanges find_peer_grep(const stdfs::path& file, const std::string& pattern, bool caseless) {
  platform::ProcessSpec spec;
  spec.argv = {"grep", "-obP"};
  if (caseless) spec.argv.push_back("-i");
  // The -e keeps a pattern that begins with "-", which is one of the atoms, from being read as an
  // option.
  spec.argv.insert(spec.argv.end(), {"-e", pattern, file.string()});
  // A UTF-8 locale makes grep treat a multibyte character as one unit, in bracket classes and in
  // caseless matching alike.
  spec.env.set["LC_ALL"] = "C.UTF-8";
  spec.raw_stdout = true;
  auto run = platform::run_process(spec);
  EXPECT_TRUE(run.ok());
  ByteRanges out;
  if (!run.ok()) return out;
  // grep exits with 1 when nothing matched, which is a valid answer here; a higher code means an
  // error such as a pattern it rejects.
  EXPECT_TRUE(run.value().exit_code == 0 || run.value().exit_code == 1) << pattern << ": " << run.value().stderr_text;
  const std::string& text = run.value().stdout_text;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t eol = text.find('\n', pos);
    const std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    pos = eol == std::string::npos ? text.size() : eol + 1;
    // With a single file grep prints no name, so the text before the first colon is the byte
    // offset and the rest is the match.
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::size_t at = std::stoull(line.substr(0, colon));
    // For "5:ab" the colon is at 1 and the line has 4 bytes, so the range is 5 to 5 + 4 - 1 - 1 =
    // 7.
    out.emplace_back(at, at + line.size() - colon - 1);
  }
  return out;
}

// The engine counts characters and grep counts bytes, so the matches are translated through a
// table before they can be compared.
ByteRanges find_peer_ours(const std::string& text, const std::string& query, const FindOptions& options) {
  // Character index -> byte offset.
  std::vector<std::size_t> byte_of;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) byte_of.push_back(i);
  }
  // The extra entry lets a match that ends with the text translate its end offset.
  byte_of.push_back(text.size());
  FindState state;
  // The state is new for this call, so the constant revision cannot bring back the list of another
  // text.
  const FindMatchList list = find_matches(state, text, 1, query, options);
  EXPECT_FALSE(state.error) << query << ": " << state.error.value_or("");
  ByteRanges out;
  for (const FindMatch& m : *list) out.emplace_back(byte_of.at(m.start), byte_of.at(m.end));
  return out;
}

TEST(FindPeer, ByteRangesEqualGrepsOnATree) {
  REQUIRE_PEER("grep");
  testing::TempDir dir("find-peer");
  // A fixed seed repeats the same files and queries on each run with the same standard library, so
  // a failure can be reproduced.
  std::mt19937 rng(20261219);
  std::vector<std::pair<stdfs::path, std::string>> files;
  for (const char* name : {"src/one.txt", "src/deep/two.txt", "three.md"}) {
    std::string text;
    for (int i = 0; i < 120; ++i) text += find_peer_line(rng) + "\n";
    const stdfs::path p = dir.path() / name;
    stdfs::create_directories(p.parent_path());
    testing::write_text(p, text);
    files.emplace_back(p, text);
  }
  std::bernoulli_distribution coin(0.5);
  std::size_t compared = 0, found = 0;
  for (int i = 0; i < 200; ++i) {
    const bool regex = coin(rng);
    const bool caseless = coin(rng);
    const std::string query = regex ? find_peer_pattern(rng) : find_peer_literal(rng);
    // grep reads a literal through PCRE's quoting; the queries hold no "\E".
    const std::string grep_pattern = regex ? query : "\\Q" + query + "\\E";
    const FindOptions options{!caseless, false, regex};
    for (const auto& [path, text] : files) {
      const ByteRanges ours = find_peer_ours(text, query, options);
      EXPECT_EQ(ours, find_peer_grep(path, grep_pattern, caseless))
          << "query " << query << (regex ? " (regex)" : " (literal)") << (caseless ? " caseless" : "") << " in "
          << path.filename();
      ++compared;
      found += ours.size();
    }
  }
  // 200 queries over 3 files; a loop that skipped a comparison would show here.
  EXPECT_EQ(compared, 600u);
  EXPECT_GT(found, 1000u);  // the queries do find things
}

}  // namespace
}  // namespace vessarin::editor
