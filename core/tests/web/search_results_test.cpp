#include <gtest/gtest.h>

#include "tools/web/web_tools.hpp"

namespace vessarin::tools::web {
namespace {

std::string result(const std::string& href, const std::string& title, const std::string& snippet) {
  return "<div class=\"result results_links\"><h2 class=\"result__title\"><a rel=\"nofollow\" "
         "class=\"result__a\" href=\"" +
         href + "\">" + title + "</a></h2><a class=\"result__snippet\" href=\"" + href + "\">" + snippet +
         "</a></div>\n";
}

TEST(ParseSearchResults, Table) {
  const std::string page =
      "<html><body>" +
      result("//duckduckgo.com/l/?uddg=https%3A%2F%2Fdocs.example%2Fguide%3Fa%3D1%26b%3D2&amp;rut=x",
             "The <b>Guide</b>", "Read the <b>guide</b>&nbsp;now") +
      result("javascript:alert(1)", "Bad link", "snippet of the bad link") +
      result("https://plain.example/page?x=1&amp;y=2", "Plain", "") +
      result("//duckduckgo.com/l/?uddg=ftp%3A%2F%2Ffiles.example%2F", "Ftp target", "ftp snippet") +
      result("https://empty.example/", "<b> </b>", "snippet of the empty title") +
      result("https://last.example/", "Last", "last snippet") + "</body></html>";
  const auto hits = parse_search_results(page, 20);
  const std::vector<SearchHit> expected = {
      {"The Guide", "https://docs.example/guide?a=1&b=2", "Read the guide now"},
      {"Plain", "https://plain.example/page?x=1&y=2", ""},
      {"Ftp target", "https://duckduckgo.com/l/?uddg=ftp%3A%2F%2Ffiles.example%2F", "ftp snippet"},
      {"Last", "https://last.example/", "last snippet"},
  };
  EXPECT_EQ(hits, expected);
}

TEST(ParseSearchResults, StopsAtTheLimitAndToleratesForeignMarkup) {
  std::string page;
  for (int i = 0; i < 30; ++i) page += result("https://r" + std::to_string(i) + ".example/", "R", "s");
  EXPECT_EQ(parse_search_results(page, 3).size(), 3u);
  EXPECT_TRUE(parse_search_results("<html><body>Please verify you are human</body></html>", 8).empty());
}

}  // namespace
}  // namespace vessarin::tools::web
