// The notification fan-out's pieces that need no server: the category of a
// title, the topic's address (one path segment whatever the topic holds),
// the Title header (one line, encoded words outside printable ASCII), the
// base address the operator may name, and the topic slot's one write rule
// (start-up's use of it is checked with the engine's tests).
#include "agent/phone_notify/phone_notify.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/encoding.hpp"
#include "util/notice_sink.hpp"
#include "util/text.hpp"

namespace vessarin::agent::phone_notify {
namespace {

TEST(PhoneNotify, ABlankTopicCountsAsNoneOthersAreKeptAsTyped) {
  const struct {
    std::optional<std::string> text;
    std::optional<std::string> kept;
  } cases[] = {
      {" ops ", " ops "},
      {" \t ", std::nullopt},
      {"\t\t\t", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {"alerts", "alerts"},
  };
  for (const auto& c : cases) {
    PhoneNotifyHolders slot;
    slot.set_ntfy_topic("before");
    set_shared_message(slot, c.text);
    EXPECT_EQ(slot.ntfy_topic(), c.kept) << c.text.value_or("(absent)");
  }
}

TEST(PhoneNotify, CategoryOfTheTitle) {
  const struct {
    const char* title;
    PhoneCategory category;
  } cases[] = {
      {"Build ERROR in shop", PhoneCategory::Failure},
      {"Campaign needs you", PhoneCategory::Attention},
      {"Error: the campaign needs you", PhoneCategory::Failure},
      {"Vessarin NEEDS YOU", PhoneCategory::Attention},
      {"", PhoneCategory::Completion},
      {"shop \u2014 run finished", PhoneCategory::Completion},
      {"error-lab \u2014 run finished", PhoneCategory::Failure},
  };
  for (const auto& c : cases) EXPECT_EQ(phone_category_of_title(c.title), c.category) << c.title;
}

TEST(PhoneNotify, TheTopicIsOnePathSegmentOfTheBaseAddress) {
  PhoneNotifyHolders holders(PhoneNotifyHolders::Setup{"https://ntfy.example.org//", nullptr});
  EXPECT_EQ(holders.ntfy_base_url(), "https://ntfy.example.org");
  EXPECT_EQ(ntfy_topic_url(holders), std::nullopt);
  const struct {
    const char* topic;
    std::optional<std::string> url;
  } cases[] = {
      {"ops", "https://ntfy.example.org/ops"},
      {"  ops-alerts_1  ", "https://ntfy.example.org/ops-alerts_1"},
      {"../admin", "https://ntfy.example.org/..%2Fadmin"},
      {"a/b?c=1#d", "https://ntfy.example.org/a%2Fb%3Fc%3D1%23d"},
      {"my topic", "https://ntfy.example.org/my%20topic"},
      {"caf\xc3\xa9", "https://ntfy.example.org/caf%C3%A9"},
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    holders.set_ntfy_topic(std::string(c.topic));
    EXPECT_EQ(ntfy_topic_url(holders), c.url) << c.topic;
  }
  EXPECT_EQ(PhoneNotifyHolders().ntfy_base_url(), kDefaultNtfyBaseUrl);
}

// The decoded text of a Title made of encoded words, each checked to be one.
std::string decode_words(const std::string& header) {
  std::string out;
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find(' ', start);
    if (end == std::string::npos) end = header.size();
    const std::string word = header.substr(start, end - start);
    EXPECT_LE(word.size(), 75U);
    EXPECT_TRUE(word.starts_with("=?UTF-8?B?") && word.ends_with("?=")) << word;
    auto bytes = encoding::base64_decode(word.substr(10, word.size() - 12));
    EXPECT_TRUE(bytes) << word;
    // Each word holds whole characters.
    if (bytes) {
      EXPECT_TRUE(text::is_valid_utf8(*bytes)) << word;
      out += *bytes;
    }
    start = end + 1;
  }
  return out;
}

TEST(PhoneNotify, TheTitleHeaderIsOneLineAndEncodedOutsidePrintableAscii) {
  EXPECT_EQ(ntfy_title_header("Vessarin"), "Vessarin");
  EXPECT_EQ(ntfy_title_header(""), "");
  EXPECT_EQ(ntfy_title_header("Vessarin\r\nX-Evil: 1"), "Vessarin  X-Evil: 1");
  EXPECT_EQ(ntfy_title_header("a\nb\rc"), "a b c");

  const std::string finished = "shop \u2014 run finished";
  const std::string encoded = ntfy_title_header(finished);
  EXPECT_EQ(encoded, "=?UTF-8?B?" + encoding::base64_encode(finished) + "?=");
  EXPECT_EQ(decode_words(encoded), finished);

  // A line break next to other text is still only a space once encoded.
  EXPECT_EQ(decode_words(ntfy_title_header("\u00e9\r\nX-Evil: 1")), "\u00e9  X-Evil: 1");
  // Other control characters are outside the header grammar too.
  EXPECT_EQ(decode_words(ntfy_title_header(std::string("a\x01" "b\x7f", 4))), std::string("a\x01" "b\x7f", 4));
  // Bytes that are not UTF-8 arrive as U+FFFD.
  EXPECT_EQ(decode_words(ntfy_title_header("bad \xff")), "bad \xef\xbf\xbd");

  // 10 KB titles: plain text stays one line; other text becomes many words
  // of whole characters that decode to it.
  const std::string long_ascii(10'240, 'a');
  EXPECT_EQ(ntfy_title_header(long_ascii), long_ascii);
  std::string long_text;
  while (long_text.size() < 10'240) long_text += "\u2014\U0001F600x";
  const std::string words = ntfy_title_header(long_text);
  EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(decode_words(words), long_text);
}

TEST(PhoneNotify, TheBaseAddressIsHttpsOrHttpOnThisComputer) {
  std::vector<std::string> notices;
  NoticeSink sink([&](const std::string& text) { notices.push_back(text); });
  const struct {
    const char* text;
    std::string base;
    bool notice;
  } cases[] = {
      {"", std::string(kDefaultNtfyBaseUrl), false},
      {" \n\t ", std::string(kDefaultNtfyBaseUrl), false},
      {"https://ntfy.example.org\n", "https://ntfy.example.org", false},
      {"https://ntfy.example.org/team/", "https://ntfy.example.org/team/", false},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080", false},
      {"http://localhost:9", "http://localhost:9", false},
      {"http://[::1]:9", "http://[::1]:9", false},
      {"file:///etc", std::string(kDefaultNtfyBaseUrl), true},
      {"http://ntfy.example.org", std::string(kDefaultNtfyBaseUrl), true},
      {"ftp://ntfy.example.org", std::string(kDefaultNtfyBaseUrl), true},
      {"https://ntfy.example.org/?q=1", std::string(kDefaultNtfyBaseUrl), true},
      {"https://ntfy.example.org/#x", std::string(kDefaultNtfyBaseUrl), true},
      {"https://", std::string(kDefaultNtfyBaseUrl), true},
      {"ntfy.example.org", std::string(kDefaultNtfyBaseUrl), true},
  };
  for (const auto& c : cases) {
    notices.clear();
    EXPECT_EQ(ntfy_base_url_from_text(c.text, sink), c.base) << c.text;
    ASSERT_EQ(notices.size(), c.notice ? 1U : 0U) << c.text;
    // The notice names the file, not what it holds.
    if (c.notice) {
      EXPECT_EQ(notices[0],
                "ntfy-base-url.txt does not hold an https address (or an http address on this computer), so "
                "notifications go to https://ntfy.sh.");
    }
  }
  notices.clear();
  EXPECT_EQ(load_ntfy_base_url(std::nullopt, sink), kDefaultNtfyBaseUrl);
  EXPECT_EQ(load_ntfy_base_url(std::filesystem::path("/nonexistent/ntfy-base-url.txt"), sink), kDefaultNtfyBaseUrl);
  EXPECT_TRUE(notices.empty());
}

}  // namespace
}  // namespace vessarin::agent::phone_notify
