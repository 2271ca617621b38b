// The body parser against the general lenient reader: the same values (kinds
// of number included, member order, repeated keys) and the same refusals,
// over chosen edge cases and over many generated and damaged documents.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lsp/body_parser.hpp"
#include "util/json.hpp"

namespace vessarin::lsp {
namespace {

std::optional<Json> general(std::string_view text) {
  json::ParseOptions options;
  options.reject_duplicate_keys = false;
  auto parsed = json::parse(text, options);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Equal as trees: the same kinds everywhere (unsigned, signed and floating
// numbers apart), the same members in the same order, doubles bit for bit.
::testing::AssertionResult same_tree(const Json& a, const Json& b, const std::string& at = "$") {
  if (a.type() != b.type()) return ::testing::AssertionFailure() << "kinds differ at " << at;
  switch (a.type()) {
    case Json::value_t::object: {
      if (a.size() != b.size()) return ::testing::AssertionFailure() << "member counts differ at " << at;
      auto left = a.items().begin();
      auto right = b.items().begin();
      for (; left != a.items().end(); ++left, ++right) {
        if (left.key() != right.key()) return ::testing::AssertionFailure() << "keys differ at " << at;
        if (auto inner = same_tree(left.value(), right.value(), at + "." + left.key()); !inner) return inner;
      }
      return ::testing::AssertionSuccess();
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return ::testing::AssertionFailure() << "lengths differ at " << at;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (auto inner = same_tree(a[i], b[i], at + "[" + std::to_string(i) + "]"); !inner) return inner;
      }
      return ::testing::AssertionSuccess();
    }
    case Json::value_t::number_float: {
      const double x = a.get<double>();
      const double y = b.get<double>();
      if (std::memcmp(&x, &y, sizeof x) != 0) return ::testing::AssertionFailure() << "numbers differ at " << at;
      return ::testing::AssertionSuccess();
    }
    default:
      if (a != b) return ::testing::AssertionFailure() << "values differ at " << at;
      return ::testing::AssertionSuccess();
  }
}

::testing::AssertionResult reads_alike(LspBodyParser& parser, const std::string& text) {
  const auto expected = general(text);
  const auto got = parser.parse(text);
  if (expected.has_value() != got.has_value()) {
    return ::testing::AssertionFailure() << (expected ? "refused" : "accepted") << " "
                                         << ::testing::PrintToString(text);
  }
  if (!expected) return ::testing::AssertionSuccess();
  if (auto same = same_tree(*expected, *got); !same) return same << " in " << ::testing::PrintToString(text);
  return ::testing::AssertionSuccess();
}

TEST(LspBodyParser, ReadsTheEdgeCasesAsTheGeneralReaderDoes) {
  const std::vector<std::string> cases = {
      // values and white space
      "{}", "[]", " \t\r\n{ } \n", "1", "-0", "0", "true", "false", "null", "\"\"", "[[]]", "[{},{}]",
      "{\"a\":[1,2,{\"b\":null}],\"c\":\"d\"}", "\xEF\xBB\xBF{\"bom\":1}", "\xEF\xBB{}", "\xEF{}",
      "  \xEF\xBB\xBF{}", "{} ", "{}x", "{} {}", "", " ", "\f{}", "{}\f", "{\"a\" : 1 , \"b\" :2}",
      // numbers
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "9223372036854775808", "123456789012345678901234567890", "1.5", "-1.5e3", "1E5", "1e+5", "1e-5", "0.1",
      "1e400", "-1e400", "1e-400", "5e-324", "2.2250738585072014e-308", "1.7976931348623157e308",
      "0.30000000000000004", "01", "-01", "1.", ".5", "-", "+1", "1e", "1e+", "--1", "1.5.5", "0x10", "1_000",
      "[1,]", "[,1]", "[1 2]", "-0.0", "1.0", "100e-2",
      // strings
      "\"a\\\"b\\\\c\\/d\\be\\ff\\ng\\rh\\ti\"", "\"\\u00e9\\u20AC\"", "\"\\ud83d\\ude00\"", "\"\\ud83d\"",
      "\"\\ude00\"", "\"\\ud83d\\u0041\"", "\"\\ud83dx\"", "\"\\u12\"", "\"\\u12g4\"", "\"\\x\"", "\"\\u0000\"",
      "\"h\xc3\xa9\"", "\"\xe2\x82\xac\"", "\"\xf0\x9f\x98\x80\"", "\"\xc3\"", "\"\xc0\x80\"", "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"", "\"\xff\"", "\"\x80\"", "\"a\tb\"", "\"a\nb\"", "\"a\x7f\"", "\"unterminated",
      "\"abcdefghijklmnopqrstuvwxyz0123456789\"", "\"abcdefgh\\\"ijklmnop\"",
      // objects
      "{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":{\"x\":1},\"a\":[2]}", "{\"a\":1,}", "{,}", "{\"a\"}", "{\"a\":}",
      "{\"a\" 1}", "{1:2}", "{\"a\":1 \"b\":2}", "{\"\":0,\"\":1}",
      // literals
      "tru", "truex", "nul", "nulll", "False", "[true,false,null]",
  };
  LspBodyParser parser;
  for (const std::string& text : cases) EXPECT_TRUE(reads_alike(parser, text));
}

TEST(LspBodyParser, ARepeatedKeyKeepsItsLastValueAtItsFirstPlace) {
  LspBodyParser parser;
  auto small = parser.parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(small);
  EXPECT_EQ(json::dump_compact(*small), R"({"a":3,"b":2})");
  std::string wide = "{";
  for (int i = 0; i < 30; ++i) wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  wide += "\"k3\":\"again\",\"k29\":true}";
  auto parsed = parser.parse(wide);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 30u);
  EXPECT_EQ(parsed->items().begin().key(), "k0");
  EXPECT_EQ((*parsed)["k3"], "again");
  EXPECT_EQ((*parsed)["k29"], true);
  EXPECT_TRUE(reads_alike(parser, wide));
}

TEST(LspBodyParser, NestingStopsAtTheSameDepth) {
  LspBodyParser parser;
  for (std::size_t depth : {kMaxBodyDepth - 1, kMaxBodyDepth, kMaxBodyDepth + 1}) {
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(parser.parse(arrays).has_value(), depth <= kMaxBodyDepth) << depth;
    EXPECT_TRUE(reads_alike(parser, arrays)) << depth;
    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(depth, '}');
    EXPECT_TRUE(reads_alike(parser, objects)) << depth;
  }
  // Deep input is refused without recursion, however deep.
  EXPECT_FALSE(parser.parse(std::string(1'000'000, '[')));
}

// A random document of every kind of value, written with random spacing and
// escapes the general writer never makes.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : random_(seed) {}

  std::string document() {
    std::string out;
    value(out, 0);
    return out;
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  void space(std::string& out) {
    static const char* const kSpaces[] = {"", "", "", " ", "\n", "\r\n\t", "  "};
    out += kSpaces[pick(std::size(kSpaces))];
  }

  void text(std::string& out) {
    static const char* const kPieces[] = {"a",      "key",    "\\n",      "\\\"",   "\\\\",         "\\/",
                                          "\\u0041", "\\u00E9", "h\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                          "\\ud83d\\ude00",     " ",        "0123456789abcdefghij", "\\t"};
    out += '"';
    for (std::size_t n = pick(6); n > 0; --n) out += kPieces[pick(std::size(kPieces))];
    out += '"';
  }

  void number(std::string& out) {
    static const char* const kNumbers[] = {"0",     "-0",   "7",    "-7",     "42",       "18446744073709551615",
                                           "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
                                           "3.25",  "-0.5", "1e10", "2E-3",   "6.02e+23", "1e999", "123.456e-7"};
    out += kNumbers[pick(std::size(kNumbers))];
  }

  void value(std::string& out, int depth) {
    const std::size_t kind = depth > 5 ? 2 + pick(5) : pick(7);
    switch (kind) {
      case 0: {
        out += '{';
        const std::size_t n = pick(5);
        for (std::size_t i = 0; i < n; ++i) {
          if (i) out += ',';
          space(out);
          // Few distinct keys, so some repeat.
          out += "\"k" + std::to_string(pick(6)) + "\"";
          space(out);
          out += ':';
          space(out);
          value(out, depth + 1);
          space(out);
        }
        out += '}';
        return;
      }
      case 1: {
        out += '[';
        const std::size_t n = pick(5);
        for (std::size_t i = 0; i < n; ++i) {
          if (i) out += ',';
          space(out);
          value(out, depth + 1);
          space(out);
        }
        out += ']';
        return;
      }
      case 2: text(out); return;
      case 3: number(out); return;
      case 4: out += "true"; return;
      case 5: out += "false"; return;
      default: out += "null"; return;
    }
  }

  std::mt19937 random_;
};

TEST(LspBodyParser, GeneratedAndDamagedDocumentsReadAlike) {
  Generator generator(20261230);
  std::mt19937 random(7);
  LspBodyParser parser;
  static const char kBytes[] = {'{', '}', '[', ']', ',', ':', '"', '\\', 'u', '0', '-', '.', 'e', ' ', '\x01', '\xc3',
                                '\xa9', '\xff', 'n', 't'};
  for (int round = 0; round < 4000; ++round) {
    const std::string document = generator.document();
    ASSERT_TRUE(reads_alike(parser, document));
    if (document.empty()) continue;
    std::string damaged = document;
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, damaged.size() - 1)(random);
    switch (round % 3) {
      case 0: damaged.erase(at, 1); break;
      case 1: damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at), kBytes[round % sizeof kBytes]); break;
      default: damaged[at] = kBytes[(round / 3) % sizeof kBytes]; break;
    }
    ASSERT_TRUE(reads_alike(parser, damaged));
    ASSERT_TRUE(reads_alike(parser, document.substr(0, at)));
  }
}

}  // namespace
}  // namespace vessarin::lsp
