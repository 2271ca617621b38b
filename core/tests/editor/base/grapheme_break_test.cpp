// Grapheme steps against Unicode's own test file: every break it lists, and
// no other position, is a stop of the forward and the backward step.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editor/base/motion.hpp"
#include "editor/base/unicode.hpp"

namespace vessarin::editor {
namespace {

constexpr const char* kTestFile = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";

struct BreakCase {
  std::u32string text;
  // Offsets count code points, not bytes.
  std::vector<std::size_t> stops;  // every break after position 0, the end included
  std::string line;
};

// "÷ 0020 × 0308 ÷ 000A ÷\t# comment": ÷ (U+00F7) marks a break, × (U+00D7)
// none.
std::vector<BreakCase> read_cases(std::ifstream& in) {
  std::vector<BreakCase> out;
  std::string line;
  while (std::getline(in, line)) {
    // Cuts off the comment after "#", which leaves nothing of a line that is a comment as a whole;
    // such lines are skipped below.
    const std::string body = line.substr(0, line.find('#'));
    if (body.find_first_not_of(" \t") == std::string::npos) continue;
    BreakCase c;
    c.line = line;
    std::istringstream words(body);
    std::string w;
    while (words >> w) {
      // The two bytes are the UTF-8 form of the division sign.
      if (w == "\xC3\xB7") {
        // A line starts with a break mark, where the text is still empty, and that one is not
        // recorded. The example above gives three characters and the stops 2 and 3.
        if (!c.text.empty()) c.stops.push_back(c.text.size());
      } else if (w != "\xC3\x97") {
        c.text.push_back(static_cast<char32_t>(std::stoul(w, nullptr, 16)));
      }
    }
    out.push_back(std::move(c));
  }
  return out;
}

TEST(GraphemeBreak, StepsStopExactlyAtTheListedBreaks) {
  std::ifstream in(kTestFile);
  ASSERT_TRUE(in) << kTestFile << " is missing (Debian package unicode-data, installed by scripts/deps)";
  const std::vector<BreakCase> cases = read_cases(in);
  // Guards against passing on a file that was empty or parsed into almost nothing.
  ASSERT_GT(cases.size(), 500u);
  std::size_t failures = 0;
  for (const BreakCase& c : cases) {
    const Rope r = Rope::from_chars(c.text);
    std::vector<std::size_t> forward;
    for (std::size_t p = 0; p < r.size();) {
      p = next_grapheme_boundary(r, p);
      forward.push_back(p);
    }
    std::vector<std::size_t> backward;
    for (std::size_t p = r.size(); p > 0;) {
      // Inserting at the front turns the descending walk into an ascending list. The position is
      // noted before the step, so the end is in the list and 0 is not, just as in the expected
      // stops.
      backward.insert(backward.begin(), p);
      p = prev_grapheme_boundary(r, p);
    }
    if (forward != c.stops || backward != c.stops) {
      ADD_FAILURE() << c.line;
      // Ends the loop at the 21st failure, so a broken table does not flood the log.
      if (++failures > 20) break;
    }
  }
}

TEST(GraphemeBreak, TablesAreTheUnicodeVersionOfTheTestFile) {
  std::ifstream in(kTestFile);
  ASSERT_TRUE(in);
  std::string first;
  std::getline(in, first);  // "# GraphemeBreakTest-15.0.0.txt"
  const std::string version(unicode_version());
  // The break rules change between Unicode versions, so differing versions could fail the test
  // above without any fault in the stepping.
  EXPECT_NE(first.find("-" + version + ".txt"), std::string::npos) << first << " vs " << version;
}

}  // namespace
}  // namespace vessarin::editor
