// The frame reader over every edge of the wire format, fed in one piece, a
// byte at a time and with all cases packed together; and the frames written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "frame_cases.hpp"
#include "lsp/framing.hpp"
#include "util/json.hpp"

namespace vessarin::lsp {
namespace {

using testing::frame_cases;

// Feeds byte streams to the frame reader in many cuts and compares the JSON bodies that come out
// with those expected. A sink receives each parsed message and returns true to go on or false to
// stop the stream. The reader carries unfinished bytes from one feed to the next, so each run
// starts with a new one. ended() reports a stream that is over, and broken() tells a bad stream
// from one the sink stopped. Length parsing and the writing of frames are checked on their own.
std::vector<std::string> read_in_pieces(const std::string& bytes, std::size_t piece, LspFrameReader& reader) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    // The result of feed is ignored, so the loop keeps feeding after a stream has ended; a reader
    // that came back to life would be caught. `piece` must not be zero, or the loop would not
    // advance.
    reader.feed(std::string_view(bytes).substr(at, piece), [&](Json message) {
      out.push_back(json::dump_compact(message));
      return true;
    });
  }
  return out;
}

TEST(LspFraming, EveryCaseReadsAlikeWholeAndInPieces) {
  for (const auto& frame_case : frame_cases()) {
    // Pieces of one byte split every line ending and every number; pieces of five make cuts that
    // drift across the header and body boundaries.
    for (std::size_t piece : {frame_case.bytes.size(), std::size_t{1}, std::size_t{5}}) {
      LspFrameReader reader;
      EXPECT_EQ(read_in_pieces(frame_case.bytes, piece, reader), frame_case.messages)
          << frame_case.name << ", pieces of " << piece;
      // Malformed frames in these cases are skipped, not fatal: the reader must still accept input
      // afterwards.
      EXPECT_FALSE(reader.ended()) << frame_case.name;
    }
  }
}

TEST(LspFraming, AllCasesPackedIntoOneStream) {
  std::string packed;
  std::vector<std::string> expected;
  for (const auto& frame_case : frame_cases()) {
    packed += frame_case.bytes;
    expected.insert(expected.end(), frame_case.messages.begin(), frame_case.messages.end());
  }
  LspFrameReader reader;
  // One reader takes all cases in a row, so a case that left even one byte too many or too few
  // behind would spoil the next.
  EXPECT_EQ(read_in_pieces(packed, packed.size(), reader), expected);
}

// Feeds `stream` in the pieces that end at `cuts` and gives the bodies read.
std::vector<std::string> read_cut_at(const std::string& stream, const std::vector<std::size_t>& cuts) {
  LspFrameReader reader;
  std::vector<std::string> out;
  const auto sink = [&](Json message) {
    out.push_back(json::dump_compact(message));
    return true;
  };
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    // Cuts must be in ascending order and within the stream. Two equal cuts feed an empty piece,
    // which must change nothing.
    reader.feed(std::string_view(stream).substr(from, cut - from), sink);
    from = cut;
  }
  reader.feed(std::string_view(stream).substr(from), sink);
  EXPECT_FALSE(reader.ended());
  return out;
}

TEST(LspFraming, AStreamCutAnywhereInTwoOrThreePiecesReadsWhole) {
  const std::string stream = "X-Before: 1\r\nContent-Length: 9\r\nContent-Type: application/vscode-jsonrpc\r\n\r\n"
                             "{\"id\":42}" +
                             testing::frame_of(R"({"b":"h\u00e9"})") + testing::frame_of("[true]");
  const std::vector<std::string> expected = {R"({"id":42})", "{\"b\":\"h\xc3\xa9\"}", "[true]"};
  // Both ends are included, so the first or the last piece can be empty.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    ASSERT_EQ(read_cut_at(stream, {cut}), expected) << "cut at " << cut;
  }
  // Stepping the first cut by three saves about two thirds of the runs; the second still visits
  // every position from the first onward.
  for (std::size_t first = 0; first <= stream.size(); first += 3) {
    for (std::size_t second = first; second <= stream.size(); ++second) {
      ASSERT_EQ(read_cut_at(stream, {first, second}), expected) << "cuts at " << first << " and " << second;
    }
  }
}

TEST(LspFraming, SeveralMessagesInOnePieceAllComeOut) {
  std::string stream;
  std::vector<std::string> expected;
  for (int i = 0; i < 500; ++i) {
    const std::string body = R"({"id":)" + std::to_string(i) + "}";
    stream += (i % 2 ? "Content-Type: x\r\n" : "") + testing::frame_of(body);
    expected.push_back(body);
  }
  // With no cuts the whole stream goes in as one piece, so a single feed has to deliver all 500
  // messages in order.
  EXPECT_EQ(read_cut_at(stream, {}), expected);
}

TEST(LspFraming, ABodySplitAcrossManyPiecesReadsWhole) {
  std::string text;
  for (int i = 0; i < 40'000; ++i) text += "line " + std::to_string(i) + "\\n";
  const std::string body = R"({"jsonrpc":"2.0","id":7,"result":{"text":")" + text + R"("}})";
  const std::string stream = testing::frame_of(body) + testing::frame_of(R"({"after":1})");
  // The body is about 469,000 bytes, so pieces of seven mean some 67,000 feeds. A reader that went
  // over all its stored bytes on each feed would become very slow here.
  for (std::size_t piece : {std::size_t{1} << 12, std::size_t{65'536}, std::size_t{7}}) {
    LspFrameReader reader;
    std::vector<Json> got;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.feed(std::string_view(stream).substr(at, piece), [&](Json message) {
        got.push_back(std::move(message));
        return true;
      });
    }
    ASSERT_EQ(got.size(), 2u) << "pieces of " << piece;
    EXPECT_EQ(got[0]["result"]["text"].get<std::string>().size(), text.size() - 40'000);
    EXPECT_EQ(got[1], Json::object({{"after", 1}}));
  }
}

TEST(LspFraming, AHeaderLineCutOffKeepsItsLimit) {
  // A header line without its end counts toward the limit across pieces.
  LspFrameReader reader;
  const std::string chunk(std::size_t{1} << 20, 'x');
  const auto sink = [](Json) { return true; };
  // Counts accepted chunks only. The loop's bound on it ends the test with a failure, not an
  // endless loop, if the reader never refuses.
  std::uint64_t fed = 0;
  while (fed <= kMaxLspBodyBytes && reader.feed(chunk, sink)) fed += chunk.size();
  EXPECT_TRUE(reader.ended());
  EXPECT_TRUE(reader.broken());
  // The refused chunk must be the one that would pass the limit. With a limit of 10 MiB, say,
  // refusing the tenth chunk gives 9 + 1, which is not more than 10, and fails as too early.
  EXPECT_GT(fed + chunk.size(), kMaxLspBodyBytes);
}

TEST(LspFraming, ContentLengthText) {
  struct Case {
    std::string_view text;
    std::uint64_t length;
  };
  // Blanks around the number and one leading plus are accepted; other malformed text gives 0. The
  // last pair is the largest 64-bit value and the one after it, which must give 0 and neither wrap
  // nor stick at the maximum.
  const Case cases[] = {{"12", 12},  {" 12 ", 12}, {"+12", 12},   {"+", 0},  {"-", 0},
                        {"-1", 0},   {"12a", 0},   {"", 0},       {"1 2", 0}, {"++1", 0},
                        {"18446744073709551615", 18446744073709551615ull}, {"18446744073709551616", 0}};
  for (const Case& c : cases) EXPECT_EQ(parse_content_length(c.text), c.length) << c.text;
}

TEST(LspFraming, OversizedLengthsAndBadHeaderBytesEndTheStream) {
  // The smallest length over the limit. Unlike a number too large for 64 bits, which counts as no
  // length and is skipped, a readable length above the limit ends the stream.
  const std::string over = "Content-Length: " + std::to_string(kMaxLspBodyBytes + 1) + "\r\n\r\n";
  const std::string huge = "Content-Length: 100000000\r\n\r\n";
  const std::string bad_utf8 = "X-Note: \xff\xfe\r\n\r\n";
  for (const std::string& breaker : {over, huge, bad_utf8}) {
    LspFrameReader reader;
    const std::string stream = testing::frame_of(R"({"before":1})") + breaker + testing::frame_of(R"({"after":1})");
    // The frame before the bad header is still delivered; the well-formed one after it is not.
    EXPECT_EQ(read_in_pieces(stream, 3, reader), std::vector<std::string>{R"({"before":1})"});
    EXPECT_TRUE(reader.ended());
    EXPECT_TRUE(reader.broken());
  }
}

TEST(LspFraming, TheSinkCanStopTheStream) {
  LspFrameReader reader;
  int seen = 0;
  const std::string stream = testing::frame_of("1") + testing::frame_of("2");
  // Both frames arrive in one piece, so the reader must stop between them. feed returns false, and
  // the stream is ended but not broken.
  EXPECT_FALSE(reader.feed(stream, [&](Json) {
    ++seen;
    return false;
  }));
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(reader.ended());
  EXPECT_FALSE(reader.broken());
}

TEST(LspFraming, WrittenFramesAreCompactWithOneHeader) {
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["method"] = "x";
  message["params"] = Json::object({{"text", "h\xc3\xa9"}});
  const std::string frame = lsp_frame(message);
  const std::string body = "{\"jsonrpc\":\"2.0\",\"method\":\"x\",\"params\":{\"text\":\"h\xc3\xa9\"}}";
  // The length counts bytes, not characters: the accented letter takes two, which makes this body
  // 54 bytes for 53 characters.
  EXPECT_EQ(frame, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

}  // namespace
}  // namespace vessarin::lsp
