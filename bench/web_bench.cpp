// Web tools: HTML to text of a 5 MB page (goal: well under a second) and
// parsing a 1 MB search results page.
#include <benchmark/benchmark.h>

#include <string>

#include "tools/web/html_text.hpp"
#include "tools/web/web_tools.hpp"

namespace {

// Repeats one row until the page holds at least `bytes`, so the result runs over by up to a row
// plus the closing tags. Each row mixes named, hexadecimal and decimal entities (&#x41;&#66; is
// "AB"), a comment, a list, and a script whose string contains tags that are not markup.
std::string big_page(std::size_t bytes) {
  std::string page = "<!doctype html><html><head><title>Big &amp; long</title><style>p{color:red}</style></head><body>";
  std::size_t i = 0;
  while (page.size() < bytes) {
    page += "<div class=\"row\"><h2>Section " + std::to_string(i) +
            "</h2><p>Some <b>bold</b> text &mdash; with &lt;entities&gt; &#x41;&#66; and a "
            "<a href=\"https://example.com/" +
            std::to_string(i) + "\">link</a>.</p><script>var x = '<p>" + std::to_string(i) +
            "</p>';</script><!-- note --><ul><li>one</li><li>two</li></ul></div>\n";
    // The number goes into the heading, the link and the script, so no two rows are the same.
    ++i;
  }
  return page + "</body></html>";
}

std::string results_page(std::size_t bytes) {
  std::string page = "<html><body>";
  std::size_t i = 0;
  while (page.size() < bytes) {
    // The result's real address sits percent-encoded in the uddg parameter, where %3A%2F%2F stands
    // for "://", and the ampersand is escaped as HTML attributes require. A parser has both layers
    // to undo.
    const std::string href = "//duckduckgo.com/l/?uddg=https%3A%2F%2Fsite" + std::to_string(i) +
                             ".example%2Fpath&amp;rut=abcdef0123456789";
    page += "<div class=\"result results_links web-result\"><div class=\"links_main\"><h2 class=\"result__title\">"
            "<a rel=\"nofollow\" class=\"result__a\" href=\"" +
            href + "\">Result <b>" + std::to_string(i) +
            "</b></a></h2><a class=\"result__snippet\" href=\"" + href +
            "\">A snippet with <b>bold</b> words &amp; entities about result " + std::to_string(i) +
            "</a></div></div>\n";
    ++i;
  }
  return page + "</body></html>";
}

void BM_HtmlPageToText5MB(benchmark::State& state) {
  const std::string page = big_page(5'000'000);
  for (auto _ : state) benchmark::DoNotOptimize(vessarin::tools::web::html_page_to_text(page));
  // The rate uses the page's real size, which is slightly over the 5,000,000 asked for.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_HtmlPageToText5MB)->Unit(benchmark::kMillisecond);

void BM_ParseSearchResults1MB(benchmark::State& state) {
  const std::string page = results_page(1'000'000);
  // The page is built before the loop, so only the parsing is timed.
  for (auto _ : state) benchmark::DoNotOptimize(vessarin::tools::web::parse_search_results(page, 20));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ParseSearchResults1MB)->Unit(benchmark::kMillisecond);

}  // namespace
