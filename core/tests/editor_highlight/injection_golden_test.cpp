// The injection engine on a Markdown document (the Markdown package ships no
// WebAssembly build for a peer to run): the highlight names of every line,
// as "line: start-end name" in characters, must equal the golden file
// beside the document, which was checked by hand.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editor/highlight/highlight_names.hpp"
#include "injection_support.hpp"
#include "support/test_env.hpp"

namespace vessarin::editor::highlight {
namespace {

std::string read_golden_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each line's stretches under a highlight, named by HIGHLIGHT_NAMES, from
// the engine's events (the top of the stack colours a byte).
std::string golden_render(std::string_view text) {
  HighlightConfigSet& set = test::shared_configs();
  const InjectionLookup lookup = test::config_lookup(set);
  auto events = set.highlighter.highlight(set.configurations.at("markdown"), text, lookup);
  EXPECT_TRUE(events.ok());
  std::vector<int> byte_name(text.size(), -1);
  std::vector<std::size_t> stack;
  for (const HighlightEvent& e : *events) {
    if (e.kind == HighlightEvent::Kind::Start) stack.push_back(e.highlight);
    if (e.kind == HighlightEvent::Kind::End && !stack.empty()) stack.pop_back();
    if (e.kind == HighlightEvent::Kind::Source && !stack.empty()) {
      for (std::uint32_t b = e.start; b < e.end; ++b) byte_name[b] = static_cast<int>(stack.back());
    }
  }
  std::string out;
  std::size_t line = 0;
  std::size_t column = 0;  // characters from the line's start
  std::size_t b = 0;
  while (b < text.size()) {
    // One run: the same name over consecutive bytes of one line.
    const int name = byte_name[b];
    const std::size_t start = column;
    while (b < text.size() && byte_name[b] == name) {
      if ((static_cast<unsigned char>(text[b]) & 0xC0) != 0x80) ++column;
      const bool newline = text[b] == '\n';
      ++b;
      if (newline) break;
    }
    if (name >= 0) {
      out += std::to_string(line + 1) + ": " + std::to_string(start) + "-" + std::to_string(column) + " " +
             std::string(HIGHLIGHT_NAMES[static_cast<std::size_t>(name)]) + "\n";
    }
    if (b > 0 && text[b - 1] == '\n') {
      ++line;
      column = 0;
    }
  }
  return out;
}

TEST(InjectionGolden, MarkdownDocument) {
  const auto folder = vessarin::testing::source_dir() / "core/tests/editor_highlight/golden";
  const std::string text = read_golden_file(folder / "injections.md");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(golden_render(text), read_golden_file(folder / "injections.spans"));
}

}  // namespace
}  // namespace vessarin::editor::highlight
