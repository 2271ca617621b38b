#include <gtest/gtest.h>

#include "tools/web/html_text.hpp"

namespace vessarin::tools::web {
namespace {

struct Case {
  const char* name;
  std::string in;
  std::string out;
};

TEST(DecodeHtmlEntities, Table) {
  const Case cases[] = {
      {"named", "&lt;b&gt; &quot;x&quot; &#39;y&apos;", "<b> \"x\" 'y'"},
      {"typographic", "&mdash;&ndash;&hellip;&rsquo;&lsquo;&ldquo;&rdquo;",
       "\u2014\u2013\u2026\u2019\u2018\u201C\u201D"},
      {"nbsp becomes a plain space", "a&nbsp;b", "a b"},
      {"escaped ampersand before a name decodes one level", "&amp;lt;", "&lt;"},
      {"escaped ampersand before a number ends as the character", "&amp;#x41;", "A"},
      {"hex reference", "&#x41;&#x263A;", "A\u263A"},
      {"decimal reference", "&#65;&#128512;", "A\U0001F600"},
      {"capital X stays", "&#X41;", "&#X41;"},
      {"decimal with a letter stays", "&#6a;", "&#6a;"},
      {"surrogate stays", "&#xD800;", "&#xD800;"},
      {"above the last code point stays", "&#x110000;", "&#x110000;"},
      {"overflow stays", "&#99999999999;", "&#99999999999;"},
      {"NUL is a character", "a&#0;b", std::string("a\0b", 3)},
      {"unknown name stays", "&copy; &amp", "&copy; &amp"},
      {"no semicolon", "&#65 &lt", "&#65 &lt"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_html_entities(c.in), c.out) << c.name;
}

TEST(HtmlPageToText, Table) {
  const Case cases[] = {
      {"title heading and paragraphs",
       "<html><head><title>My  Page</title></head><body><p>Hello <b>world</b></p><p>Second</p></body></html>",
       "# My Page\n\nHello world\nSecond"},
      {"text already starting with the title gets no heading",
       "<head><title>Intro</title></head><body><h1>Intro</h1><p>x</p></body>", "Intro\nx"},
      {"invisible elements and comments dropped",
       "<div>a<script>var x = '<p>no</p>';</script><style>p{}</style><!-- c --><noscript>n</noscript>"
       "<svg><text>s</text></svg><template>t</template>b</div>",
       "a b"},
      {"header element is not head", "<header>top</header><p>x</p>", "top\nx"},
      {"blank runs fold to one empty line", "<p>a</p>\n\n\n\n<p>b</p>", "a\n\nb"},
      {"br variants", "a<br>b<BR/>c< br / >d", "a\nb\nc\nd"},
      {"entities after tags are gone", "<p>&lt;div&gt; is a tag &amp; more</p>", "<div> is a tag & more"},
      {"unclosed script keeps the rest", "<p>a</p><script>never closed <p>b</p>", "a\nnever closed b"},
      {"unicode spaces collapse", "<p>a\u00A0\u2003 b</p>", "a b"},
      {"empty angle pair stays", "<p>x <> y", "x <> y"},
      {"an angle bracket without a closing one stays", "<p>a</p>b < c", "a\nb < c"},
      {"a tag runs to the next closing bracket", "<p>1 < 2 and 3 > 2</p>", "1 2"},
      {"leading empty lines vanish", "<div></div><div></div><p>x</p>", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_page_to_text(c.in), c.out) << c.name;
}

TEST(HtmlFragmentToText, TagsBecomeSpaces) {
  EXPECT_EQ(html_fragment_to_text("<b>Rust</b>&nbsp;docs <i>and</i>\n more"), "Rust docs and more");
  EXPECT_EQ(html_fragment_to_text("a<br>b"), "a b");
  EXPECT_EQ(html_fragment_to_text("<b></b>"), "");
}

TEST(LooksLikeHtml, Markers) {
  EXPECT_TRUE(looks_like_html("<!DOCTYPE HTML><x>"));
  EXPECT_TRUE(looks_like_html("text <A href=x>"));
  EXPECT_TRUE(looks_like_html("<P>"));
  EXPECT_FALSE(looks_like_html("{\"a\": \"&lt;\"}"));
  EXPECT_FALSE(looks_like_html("<pre>x</pre>"));
}

}  // namespace
}  // namespace vessarin::tools::web
