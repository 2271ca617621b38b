/*
 * Pushes byte streams into an OutputWindow in pieces and checks the text it gives back. Up to the
 * cap the text is the stream itself; beyond it, a head, a line with the number of omitted bytes
 * and a tail. Results must not depend on where the pieces were cut, so chunk sizes are chosen that
 * do not divide the data evenly. Bytes that are not valid UTF-8 come out as the replacement
 * character.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/output_window.hpp"

namespace vessarin::shell {
namespace {

std::string pattern_bytes(std::size_t n, std::size_t offset = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i + offset) % 26);
  return s;
}

// substr shortens the last piece to what is left. The chunk size must not be zero, or the loop
// would never advance.
void push_in_chunks(OutputWindow& w, const std::string& data, std::size_t chunk) {
  for (std::size_t i = 0; i < data.size(); i += chunk) w.push(std::string_view(data).substr(i, chunk));
}

TEST(OutputWindow, ExactlyTheCapIsReturnedWhole) {
  OutputWindow w(100);
  const std::string data = pattern_bytes(100);
  push_in_chunks(w, data, 7);
  EXPECT_EQ(w.text(), data);
}

// The head is bytes 0 to 49 and the tail bytes 51 to 100, so only byte 50 is missing.
TEST(OutputWindow, OneByteOverTheCapOmitsOne) {
  OutputWindow w(100);
  const std::string data = pattern_bytes(101);
  push_in_chunks(w, data, 13);
  EXPECT_EQ(w.text(), data.substr(0, 50) + "\n[\u2026 truncated 1 byte(s); showing first 50 and last 50 \u2026]\n" +
                          data.substr(51));
}

// 250000 - 100000 = 150000 bytes are omitted, and the tail starts at 250000 - 50000 = 200000.
TEST(OutputWindow, StandardOutputBudgetKeepsFirstAndLastHalves) {
  OutputWindow w(kStdoutCaptureBytes);
  const std::string data = pattern_bytes(250000);
  push_in_chunks(w, data, 8192);
  EXPECT_EQ(w.total(), 250000u);
  EXPECT_EQ(w.text(), data.substr(0, 50000) +
                          "\n[\u2026 truncated 150000 byte(s); showing first 50000 and last 50000 \u2026]\n" +
                          data.substr(200000));
}

// Fourteen bytes arrive in all and seven are kept. The second push both fills the head with `cd`
// and overruns the tail; the final tail `lmn` joins the end of that push to the third.
TEST(OutputWindow, ChunksLargerThanTheTailAndOddCaps) {
  OutputWindow w(7);  // head 4, tail 3
  w.push("ab");
  w.push("cdefghijkl");
  w.push("mn");
  EXPECT_EQ(w.text(), "abcd\n[\u2026 truncated 7 byte(s); showing first 4 and last 3 \u2026]\nlmn");
}

TEST(OutputWindow, EmptyStreamIsEmptyText) {
  OutputWindow w(kStderrCaptureBytes);
  EXPECT_EQ(w.text(), "");
}

// The head keeps only the first byte of its two-byte character, and the last four bytes of the
// stream are two continuation bytes and `89`. Each stray byte becomes its own replacement
// character. The literals are split before `89` because those digits would otherwise be read as
// part of the hex escape.
TEST(OutputWindow, CharacterCutAtTheEdgesBecomesReplacement) {
  OutputWindow w(8);                      // head 4, tail 4
  w.push("abc\xC3\xA9");                   // the head ends inside "\u00e9"
  w.push("0123456\xE2\x82\xAC" "89");       // the tail starts inside "\u20ac"
  const std::string text = w.text();
  EXPECT_TRUE(text.starts_with("abc\xEF\xBF\xBD\n[\u2026 truncated ")) << text;
  const std::string tail = text.substr(text.rfind('\n') + 1);
  EXPECT_TRUE(tail.starts_with("\xEF\xBF\xBD")) << tail;
  EXPECT_TRUE(tail.ends_with("\xEF\xBF\xBD" "89")) << tail;
}

// Replacement does not depend on truncation: these six bytes fit the cap and the two invalid ones
// are still replaced one for one.
TEST(OutputWindow, InvalidBytesWithinTheCapAreReplaced) {
  OutputWindow w(100);
  w.push("ok\xFF\xFE!");
  EXPECT_EQ(w.text(), "ok\xEF\xBF\xBD\xEF\xBF\xBD!");
}

}  // namespace
}  // namespace vessarin::shell
