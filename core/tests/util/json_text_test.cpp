// The hand writers' JSON string escaping: the bytes nlohmann's writer gives
// for valid UTF-8, other bytes as they are, and the size it announces.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "util/json_text.hpp"

namespace vessarin {
namespace {

std::string literal(std::string_view text) {
  std::string out;
  json::append_string_literal(out, text);
  return out;
}

TEST(JsonText, EscapesLikeTheJsonWriter) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},                          // DEL goes as it is
      {"\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80\""},  // non-ASCII as it is
      {"\xFF\xC3(", "\"\xFF\xC3(\""},                // not UTF-8: the bytes as they are
      {"0123456789abcdef\"0123456789\n", R"("0123456789abcdef\"0123456789\n")"},  // past the 8-byte scan
  };
  for (const Case& c : cases) {
    EXPECT_EQ(literal(c.text), c.want) << c.want;
    EXPECT_EQ(json::escaped_text_size(c.text) + 2, c.want.size()) << c.want;
  }
}

TEST(JsonText, EveryAsciiByteAndLongTextsMatchTheWriter) {
  std::string all;
  for (int c = 0; c < 0x80; ++c) {
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(literal(one), nlohmann::json(one).dump()) << c;
    all += one;
    all += "x\xC3\xA9";
  }
  for (int times = 0; times < 3; ++times) all += all;
  EXPECT_EQ(literal(all), nlohmann::json(all).dump());
  std::string body;
  json::append_escaped_text(body, all);
  EXPECT_EQ(body.size(), json::escaped_text_size(all));
  EXPECT_EQ('"' + body + '"', literal(all));
}

}  // namespace
}  // namespace vessarin
