/*
 * Checks text encodings, SHA-256, identifiers and random bytes against fixed tables and general
 * properties. Encoders are compared with known output; decoders are run on that output and on
 * malformed input, where base64 and hex must give an empty optional rather than a partial result.
 * Percent decoding differs: a broken escape is kept as it stands and nothing is refused. The last
 * test lets a whole child process exit while a pool thread still draws random bytes.
 */
#include "util/encoding.hpp"

#include "util/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>

namespace vessarin::encoding {
namespace {

TEST(Base64, Rfc4648Vectors) {
  struct Case {
    std::string plain, std, url;
  };
  // A text of 2 bytes has 16 bits, so it takes three digits of 6 bits and one "=": "fo" is "Zm8=".
  // The row of high bytes uses digits 62 and 63 alone, the two where the alphabets differ. The row
  // of zero bytes gives its length, as a plain literal would end at the first one.
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/", "-_-_"},
      {std::string("\0\0\0", 3), "AAAA", "AAAA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.std);
    EXPECT_EQ(base64_encode(c.plain), c.std);
    EXPECT_EQ(base64url_encode(c.plain), c.url);
    EXPECT_EQ(base64_decode(c.std), c.plain);
    EXPECT_EQ(base64url_decode(c.url), c.plain);
    // Each decoder accepts padded and unpadded input.
    std::string std_unpadded = c.std;
    while (!std_unpadded.empty() && std_unpadded.back() == '=') std_unpadded.pop_back();
    std::string url_padded = c.url;
    while (url_padded.size() % 4 != 0) url_padded += '=';
    EXPECT_EQ(base64_decode(std_unpadded), c.plain);
    EXPECT_EQ(base64url_decode(url_padded), c.plain);
  }
  EXPECT_EQ(base64_decode("Zm8"), "fo");
  EXPECT_EQ(base64_decode("Zg"), "f");
  EXPECT_EQ(base64url_decode("Zm8="), "fo");
  EXPECT_EQ(base64url_decode("Zg=="), "f");
}

TEST(Base64, StrictDecodingRejects) {
  // In "Zh==" the second digit is 33, binary 100001; its last four bits belong to no byte and must
  // be zero. Were they ignored, "Zg==" and "Zh==" would both decode to "f", and a value would have
  // more than one accepted spelling.
  const char* bad_std[] = {
      "Zm9v\n",   // whitespace
      " Zm9v",
      "Zm9v YmFy",
      "Zm9-",     // URL alphabet in the standard decoder
      "Zm9_",
      "Z",        // impossible length
      "Zm9vY",
      "Zg=",      // padding that does not complete a quantum
      "Zg===",
      "Z===",
      "====",
      "Zg==Zg==", // padding in the middle
      "Zm=v",
      "Zh==",     // non-zero unused bits
      "Zm9=",
      "Zm9v\xC3\xA9",
  };
  for (const char* t : bad_std) EXPECT_EQ(base64_decode(t), std::nullopt) << t;
  const char* bad_url[] = {"-_-+", "ab/c", "Zg=", "Zh", "Z", "Zg==\n"};
  for (const char* t : bad_url) EXPECT_EQ(base64url_decode(t), std::nullopt) << t;
}

TEST(Base64, UnpaddedDecoderRefusesPaddingAndTheStandardAlphabet) {
  struct Case {
    const char* text;
    std::optional<std::string> plain;
  };
  const Case cases[] = {
      {"", std::string()},
      {"Zg", std::string("f")},
      {"Zm8", std::string("fo")},
      {"Zm9v", std::string("foo")},
      {"-_8", std::string("\xfb\xff", 2)},
      {"Zg==", std::nullopt},  // padded
      {"Zm8=", std::nullopt},
      {"Zm9v====", std::nullopt},
      {"+/8", std::nullopt},  // standard alphabet
      {"Zh", std::nullopt},   // non-zero unused bits
      {"Z", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(base64url_decode_unpadded(c.text), c.plain) << c.text;
}

TEST(Base64, RoundTripsAllByteValuesAndLengths) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // 7 leaves a remainder of 1 when divided by 3, so lengths 0, 7 and 14 already cover the three
  // ways an encoding can end.
  for (std::size_t n = 0; n <= all.size(); n += 7) {
    const std::string piece = all.substr(0, n);
    EXPECT_EQ(base64_decode(base64_encode(piece)), piece);
    EXPECT_EQ(base64url_decode(base64url_encode(piece)), piece);
  }
}

TEST(Hex, EncodeAndDecode) {
  EXPECT_EQ(hex_encode(std::string("\x00\x01\xAB\xFF", 4)), "0001abff");
  EXPECT_EQ(hex_decode("0001abff"), std::string("\x00\x01\xAB\xFF", 4));
  EXPECT_EQ(hex_decode("ABff"), "\xAB\xFF");
  EXPECT_EQ(hex_decode(""), "");
  for (const char* bad : {"0", "abc", "zz", "0x01", "0 1 "}) EXPECT_EQ(hex_decode(bad), std::nullopt) << bad;
}

TEST(Sha256, KnownVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // The 56-byte message does not leave room in its 64-byte block for the end mark and the 8-byte
  // length, so a second block is needed. A million bytes fill exactly 15625 blocks, and the
  // padding gets a block of its own.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex(c.input), c.digest);
    const auto raw = sha256(c.input);
    EXPECT_EQ(hex_encode(std::string(raw.begin(), raw.end())), c.digest);
  }
}

TEST(Uuid, FormatVersionAndVariant) {
  // The fixed 4 is the version digit; one of 8, 9, a or b carries the variant, whose top two bits
  // are 10.
  const std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = uuid_v4();
    ASSERT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(RandomBytes, LengthAndVariety) {
  EXPECT_EQ(random_bytes(0), "");
  const std::string a = random_bytes(32), b = random_bytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  std::set<char> distinct(a.begin(), a.end());
  EXPECT_GT(distinct.size(), 8u);
  EXPECT_EQ(random_bytes(100'000).size(), 100'000u);
}

}  // namespace
}  // namespace vessarin::encoding

namespace vessarin::encoding {
namespace {

TEST(FormDecode, Table) {
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"a+b", "a b"},
      {"%41%62c", "Abc"},
      {"%7e%7E", "~~"},
      {"100%", "100%"},       // a lone "%" stays
      {"%4", "%4"},           // one digit is not an escape
      {"%zz", "%zz"},
      {"%00x", std::string("\0x", 2)},
      {"%C3%A9", "\xC3\xA9"},  // bytes, decoded as they come
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(form_decode(c.in), c.out) << c.in;
  // A path's decoding is the same but keeps "+".
  for (const auto& c : cases) {
    // Only form decoding turns "+" into a space, so a row with one has a different answer here.
    if (std::string_view(c.in).find('+') == std::string_view::npos) {
      EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
    }
  }
  EXPECT_EQ(percent_decode("a+b%2Fc"), "a+b/c");
}

TEST(PercentEncode, KeepsOnlyUnreservedBytes) {
  EXPECT_EQ(percent_encode("Az09-._~"), "Az09-._~");
  EXPECT_EQ(percent_encode("a b/c?d%"), "a%20b%2Fc%3Fd%25");
  EXPECT_EQ(percent_encode("caf\xc3\xa9"), "caf%C3%A9");
  EXPECT_EQ(percent_encode(std::string("a\0b", 3)), "a%00b");
  EXPECT_EQ(percent_encode("#frag"), "%23frag");
}

}  // namespace
}  // namespace vessarin::encoding

namespace vessarin::encoding {
namespace {

// A pool job that still draws random bytes while the process exits (the
// process-wide pool never waits for a running job at exit) must not crash
// the exit: OpenSSL's state outlives the exit handlers.
TEST(EncodingAtExit, AJobDrawingRandomBytesDuringExitDoesNotCrashIt) {
  // This style starts the program afresh for the child instead of going on from a fork, which
  // would copy only the calling thread and leave any pool threads behind.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<bool> started{false};
        BlockingPool::global().post([&started] {
          // The loop has no end, so the job is still running when exit begins. started is a local
          // taken by reference, which holds because std::exit does not unwind this stack. It is
          // set after the first draw, so OpenSSL is already in use by then.
          for (;;) {
            (void)random_bytes(32);
            started.store(true);
          }
        });
        while (!started.load()) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vessarin::encoding
