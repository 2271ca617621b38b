// The document model of a CommonMark text: md4c parses it (CommonMark
// dialect, raw HTML kept as text nodes) and its callbacks build this small
// tree, which the window's viewer lays out and draws. Entities and numeric
// character references are decoded here, so a node's text is what is shown.
// No UI types: the viewer, the conformance tests and benchmarks share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::view_model {

enum class NodeKind : std::uint8_t {
  // blocks
  Document,
  Quote,
  BulletList,
  OrderedList,
  ListItem,
  Rule,
  Heading,
  CodeBlock,  // `text` the code, `info` and `lang` from the fence
  HtmlBlock,  // `text` the raw HTML, shown as it is
  Paragraph,
  Table,
  TableHead,
  TableBody,
  TableRow,
  TableHeaderCell,
  TableCell,
  // inlines
  Text,
  SoftBreak,
  HardBreak,
  Code,      // `text` the code span's content
  Html,      // `text` raw inline HTML, shown as it is
  Emphasis,
  Strong,
  Link,      // `target`, `title`; children the link text
  Image,     // `target` the address (never fetched), `title`; children the alt text
};

bool is_block(NodeKind kind);

struct Node {
  NodeKind kind = NodeKind::Document;
  std::string text;
  std::string target;
  std::string title;
  std::string info;
  std::string lang;
  unsigned level = 0;     // Heading: 1..6
  unsigned start = 1;     // OrderedList: the first number
  bool tight = false;     // lists
  char delimiter = 0;     // OrderedList: '.' or ')'; BulletList: the mark
  char fence = 0;         // CodeBlock: '`' or '~', 0 for an indented block
  std::vector<Node> children;
};

struct Document {
  Node root;
  std::size_t node_count = 1;
};

// Parses `text` as CommonMark. Never fails: md4c accepts every input; a text
// that md4c refuses (out of memory) gives one paragraph holding the text.
Document parse_commonmark(std::string_view text);

// The text of a node and its children as plain text (an image's alt text):
// breaks become a space (soft) or a line feed (hard).
std::string plain_text(const Node& node);

// Decodes one entity or numeric character reference ("&amp;", "&#35;",
// "&#x22;"); an unknown name is kept as written, a number that is 0, a
// surrogate or beyond U+10FFFF gives U+FFFD.
std::string decode_entity(std::string_view entity);

}  // namespace vessarin::view_model
