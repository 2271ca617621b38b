// The CommonMark specification's examples (npm commonmark-spec, pinned in
// scripts/npm-packages.json), dumped by node, and a test-only HTML writer over
// our document model with the usual normalisation of the expected HTML, so
// the model can be checked example by example.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/test_env.hpp"
#include "view_model/markdown_document.hpp"

namespace vessarin::testing {

// Loads the examples through a node process, renders a parsed document as HTML and normalises HTML
// strings, so that a test can compare the two sides. model_html parses the markdown and walks the
// node tree with write_html and write_children, which call each other and append to one output
// string. Normalising is a separate step that model_html leaves out, so its result must go through
// normalize_html before it is compared with normalised expected HTML.
struct CommonMarkExample {
  int number = 0;
  std::string section;
  std::string markdown;
  std::string html;
};

// The examples with "→" turned back into the tab it stands for; empty when
// node or the package is missing (the caller fails with `error`).
inline std::vector<CommonMarkExample> load_commonmark_examples(std::string& error) {
  const std::filesystem::path package = npm_dir() / "commonmark-spec";
  // With -e there is no script path in argv, so argv[1] is the first argument after the script,
  // the package directory. The doubled backslashes leave the escapes for JavaScript to read.
  const char* script =
      "const s = require(process.argv[1]);"
      "const tab = (t) => t.split('\\u2192').join('\\t');"
      "process.stdout.write(JSON.stringify(s.tests.map((e) => ({number: e.number, section: e.section,"
      " markdown: tab(e.markdown), html: tab(e.html)}))));";
  platform::ProcessSpec spec;
  spec.argv = {"node", "-e", script, package.string()};
  spec.timeout = std::chrono::seconds(60);
  auto run = platform::run_process(spec);
  std::vector<CommonMarkExample> out;
  if (!run.ok()) {
    error = "node: " + run.error().message;
    return out;
  }
  // A node that ran but exited with an error still counts as a successful run_process, so the exit
  // code needs its own check, with stderr as the explanation.
  if (run.value().exit_code != 0) {
    error = "node failed (run scripts/deps): " + run.value().stderr_text;
    return out;
  }
  // parse throws on malformed JSON and at throws on a missing key, so a changed dump ends in an
  // exception and not in the error string.
  for (const auto& e : nlohmann::json::parse(run.value().stdout_text)) {
    out.push_back({e.at("number").get<int>(), e.at("section").get<std::string>(), e.at("markdown").get<std::string>(),
                   e.at("html").get<std::string>()});
  }
  return out;
}

// Apostrophes and bytes above ASCII pass through unchanged.
inline void html_escape_into(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

// The percent sign counts as safe, so a "%20" already in the url is not escaped twice. The
// apostrophe is in kSafe too, but its own branch comes first and writes the entity.
inline void href_escape_into(std::string& out, std::string_view url) {
  static const std::string kSafe = "-_.!~*'();/?:@=+$,%#";
  static const char* kHex = "0123456789ABCDEF";
  for (char c : url) {
    // Plain char may be signed; without the cast, a byte above 0x7F could be a negative argument
    // to isalnum and a negative index into kHex.
    const auto u = static_cast<unsigned char>(c);
    if (c == '&') out += "&amp;";
    else if (c == '\'') out += "&#x27;";
    else if (std::isalnum(u) != 0 || (u < 0x80 && kSafe.find(c) != std::string::npos)) out += c;
    else {
      // One escape for each byte, high half first: a space (0x20) becomes %20, and the two bytes
      // of é become %C3%A9.
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
}

// Declared ahead because write_children and write_html call each other.
inline void write_html(const view_model::Node& node, std::string& out, bool tight);

inline void write_children(const view_model::Node& node, std::string& out, bool tight) {
  for (const view_model::Node& child : node.children) write_html(child, out, tight);
}

// The tight flag travels from a list through its items to their direct paragraphs. A quote resets
// it to false, so a paragraph quoted inside a tight item gets its p tags, and a nested list passes
// on its own flag instead of the outer one.
inline void write_html(const view_model::Node& node, std::string& out, bool tight) {
  using view_model::NodeKind;
  switch (node.kind) {
    case view_model::NodeKind::Document: write_children(node, out, false); break;
    case view_model::NodeKind::Quote: out += "<blockquote>\n"; write_children(node, out, false); out += "</blockquote>\n"; break;
    case view_model::NodeKind::BulletList: out += "<ul>\n"; write_children(node, out, node.tight); out += "</ul>\n"; break;
    case view_model::NodeKind::OrderedList:
      // The start attribute is written for any number but 1, zero included: a list that begins at
      // 3 opens with <ol start="3">.
      out += node.start == 1 ? std::string("<ol>\n") : "<ol start=\"" + std::to_string(node.start) + "\">\n";
      write_children(node, out, node.tight);
      out += "</ol>\n";
      break;
    case view_model::NodeKind::ListItem: out += "<li>"; write_children(node, out, tight); out += "</li>\n"; break;
    case view_model::NodeKind::Rule: out += "<hr />\n"; break;
    case view_model::NodeKind::Heading: {
      const std::string n = std::to_string(node.level);
      out += "<h" + n + ">";
      write_children(node, out, false);
      out += "</h" + n + ">\n";
      break;
    }
    case view_model::NodeKind::CodeBlock:
      out += "<pre><code";
      if (!node.lang.empty()) {
        out += " class=\"language-";
        html_escape_into(out, node.lang);
        out += '"';
      }
      out += '>';
      html_escape_into(out, node.text);
      out += "</code></pre>\n";
      break;
    // Raw HTML goes out unescaped, as CommonMark passes it through.
    case view_model::NodeKind::HtmlBlock: out += node.text; break;
    case view_model::NodeKind::Paragraph:
      if (tight) {
        write_children(node, out, false);
        // Stands in for the missing tags. The item "- a" is written as "<li>a", a line break and
        // "</li>", and normalize_html then drops the break before the closing tag.
        out += '\n';
      } else {
        out += "<p>";
        write_children(node, out, false);
        out += "</p>\n";
      }
      break;
    case view_model::NodeKind::Text: html_escape_into(out, node.text); break;
    case view_model::NodeKind::SoftBreak: out += '\n'; break;
    case view_model::NodeKind::HardBreak: out += "<br />\n"; break;
    case view_model::NodeKind::Code: out += "<code>"; html_escape_into(out, node.text); out += "</code>"; break;
    case view_model::NodeKind::Html: out += node.text; break;
    case view_model::NodeKind::Emphasis: out += "<em>"; write_children(node, out, false); out += "</em>"; break;
    case view_model::NodeKind::Strong: out += "<strong>"; write_children(node, out, false); out += "</strong>"; break;
    case view_model::NodeKind::Link:
      out += "<a href=\"";
      href_escape_into(out, node.target);
      out += '"';
      if (!node.title.empty()) {
        out += " title=\"";
        html_escape_into(out, node.title);
        out += '"';
      }
      out += '>';
      write_children(node, out, false);
      out += "</a>";
      break;
    case view_model::NodeKind::Image:
      out += "<img src=\"";
      href_escape_into(out, node.target);
      out += "\" alt=\"";
      // An attribute cannot hold tags, so the children go through plain_text and not through
      // write_children.
      html_escape_into(out, view_model::plain_text(node));
      out += '"';
      if (!node.title.empty()) {
        out += " title=\"";
        html_escape_into(out, node.title);
        out += '"';
      }
      out += " />";
      break;
    default: write_children(node, out, false); break;  // tables are not CommonMark
  }
}

inline std::string model_html(std::string_view markdown_text) {
  std::string out;
  write_html(view_model::parse_commonmark(markdown_text).root, out, false);
  return out;
}

// Self-closing tags written as plain ones, white space around block tags
// dropped, and every remaining line ending as "\n".
inline std::string normalize_html(std::string html) {
  // Both patterns are static so that they are compiled once and not for every example.
  static const std::regex self_closing(R"(\s*/>)");
  // A tag name must be followed by white space or ">", so "pre" is not taken for "p". Inline tags
  // such as em are not listed, which keeps the spaces around them.
  static const std::regex block_tag(
      R"(\s*(</?(?:p|li|ul|ol|blockquote|h[1-6]|hr|pre|div|table|thead|tbody|tr|th|td|address|article|aside|section|center|del|ins|dl|dt|dd)(?:\s[^>]*)?>)\s*)",
      std::regex::icase);
  // This goes first because block_tag does not match "<hr/>", where a slash follows the name; as
  // "<hr>" it does.
  html = std::regex_replace(html, self_closing, ">");
  html = std::regex_replace(html, block_tag, "$1");
  return html;
}

}  // namespace vessarin::testing
