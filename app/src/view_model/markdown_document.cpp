/*
 * Runs md4c over CommonMark text and turns its callbacks into a Document. The builder travels as
 * md4c's user pointer and keeps a stack of open nodes with the root at the bottom: enter callbacks
 * push, leave callbacks pop, and text lands in the top node, so the tree is right only while
 * pushes and pops match. Nodes go straight into the caller's Document, which must stay in place
 * during the parse. Text and attributes both pass through decode_entity on the way in, and
 * plain_text later reads the finished tree back as a flat string.
 */
#include "view_model/markdown_document.hpp"

#include <md4c.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "util/text.hpp"

namespace vessarin::view_model {

namespace {

struct NamedEntity {
  const char* name;
  const char* text;
};

// Must stay sorted by name in byte order, because decode_entity looks names up by binary search.
// Names are held without the "&" and ";", as they are compared with the text between the two.
constexpr NamedEntity kNamedEntities[] = {
#include "view_model/markdown_entities.inc"
};

// After the replacement cp is always a Unicode scalar value, the range that UTF-8 can encode.
void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  text::append_utf8(out, static_cast<char32_t>(cp));
}

// An attribute's text with its entities decoded (md4c marks them as
// substrings) and NUL characters replaced.
std::string attribute_text(const MD_ATTRIBUTE& attr) {
  std::string out;
  if (attr.text == nullptr || attr.size == 0) return out;
  // md4c gives one more offset than there are substrings, and the last offset equals the size, so
  // reading entry i + 1 stays in bounds. For "a&amp;b" the offsets are 0, 1, 6, 7: pieces "a",
  // "&amp;" and "b" are handled and offset 7 ends the loop.
  for (int i = 0; attr.substr_offsets[i] < attr.size; ++i) {
    const MD_OFFSET begin = attr.substr_offsets[i];
    const MD_OFFSET end = attr.substr_offsets[i + 1];
    const std::string_view piece(attr.text + begin, end - begin);
    switch (attr.substr_types[i]) {
      case MD_TEXT_ENTITY: out += decode_entity(piece); break;
      case MD_TEXT_NULLCHAR: append_code_point(out, 0xFFFD); break;
      default: out += piece; break;
    }
  }
  return out;
}

// Each entry of the stack after the root points at the last child of the entry below it. Such a
// pointer into a vector stays valid because a parent gains another child only after the open one
// was popped; adding a sibling while a child is open could reallocate the vector and leave its
// pointer dangling.
class Builder {
 public:
  explicit Builder(Document& doc) : doc_(doc) { open_.push_back(&doc.root); }

  Node& top() { return *open_.back(); }

  Node& push(NodeKind kind) {
    Node& parent = top();
    parent.children.push_back(Node{});
    Node& node = parent.children.back();
    node.kind = kind;
    open_.push_back(&node);
    ++doc_.node_count;
    return node;
  }

  void pop() {
    // The root is never popped, so top() always has a node to return.
    if (open_.size() > 1) open_.pop_back();
  }

  // For nodes that cannot have content. They do not go on the stack, so no pop may follow them.
  void leaf(NodeKind kind) {
    Node& parent = top();
    parent.children.push_back(Node{});
    parent.children.back().kind = kind;
    ++doc_.node_count;
  }

  // Appends text to the open node: literal blocks (code, HTML) and code
  // spans take it as their own text; elsewhere it joins the last text node.
  void append_text(NodeKind kind, std::string_view piece) {
    Node& parent = top();
    // These three kinds keep their content in their own text and get no children; the `kind`
    // argument is ignored for them.
    if (parent.kind == NodeKind::CodeBlock || parent.kind == NodeKind::HtmlBlock ||
        parent.kind == NodeKind::Code) {
      parent.text += piece;
      return;
    }
    // md4c reports "a&amp;b" as three pieces; joining them gives one Text node "a&b". Only Text is
    // merged, so each piece of inline HTML stays a node of its own.
    if (!parent.children.empty() && parent.children.back().kind == kind && kind == NodeKind::Text) {
      parent.children.back().text += piece;
      return;
    }
    parent.children.push_back(Node{});
    parent.children.back().kind = kind;
    parent.children.back().text = std::string(piece);
    ++doc_.node_count;
  }

  // `detail` points to a different struct for each block type, so every cast must match its case
  // label. A nonzero return from a callback would abort the parse.
  static int enter_block(MD_BLOCKTYPE type, void* detail, void* user) {
    auto& b = *static_cast<Builder*>(user);
    switch (type) {
      case MD_BLOCK_DOC: break;
      case MD_BLOCK_QUOTE: b.push(NodeKind::Quote); break;
      case MD_BLOCK_UL: {
        auto* d = static_cast<MD_BLOCK_UL_DETAIL*>(detail);
        Node& n = b.push(NodeKind::BulletList);
        n.tight = d->is_tight != 0;
        n.delimiter = d->mark;
        break;
      }
      case MD_BLOCK_OL: {
        auto* d = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
        Node& n = b.push(NodeKind::OrderedList);
        n.tight = d->is_tight != 0;
        n.start = d->start;
        n.delimiter = d->mark_delimiter;
        break;
      }
      case MD_BLOCK_LI: b.push(NodeKind::ListItem); break;
      case MD_BLOCK_HR: b.leaf(NodeKind::Rule); break;
      case MD_BLOCK_H: b.push(NodeKind::Heading).level = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level; break;
      case MD_BLOCK_CODE: {
        auto* d = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
        Node& n = b.push(NodeKind::CodeBlock);
        n.info = attribute_text(d->info);
        n.lang = attribute_text(d->lang);
        n.fence = static_cast<char>(d->fence_char);
        break;
      }
      case MD_BLOCK_HTML: b.push(NodeKind::HtmlBlock); break;
      case MD_BLOCK_P: b.push(NodeKind::Paragraph); break;
      case MD_BLOCK_TABLE: b.push(NodeKind::Table); break;
      case MD_BLOCK_THEAD: b.push(NodeKind::TableHead); break;
      case MD_BLOCK_TBODY: b.push(NodeKind::TableBody); break;
      case MD_BLOCK_TR: b.push(NodeKind::TableRow); break;
      case MD_BLOCK_TH: b.push(NodeKind::TableHeaderCell); break;
      case MD_BLOCK_TD: b.push(NodeKind::TableCell); break;
    }
    return 0;
  }

  static int leave_block(MD_BLOCKTYPE type, void*, void* user) {
    auto& b = *static_cast<Builder*>(user);
    // The two types excluded here are the ones enter_block does not push: the root is already on
    // the stack and a rule is a leaf. Popping for them would close the parent too early.
    if (type != MD_BLOCK_DOC && type != MD_BLOCK_HR) b.pop();
    return 0;
  }

  static int enter_span(MD_SPANTYPE type, void* detail, void* user) {
    auto& b = *static_cast<Builder*>(user);
    switch (type) {
      case MD_SPAN_EM: b.push(NodeKind::Emphasis); break;
      case MD_SPAN_STRONG: b.push(NodeKind::Strong); break;
      case MD_SPAN_A: {
        auto* d = static_cast<MD_SPAN_A_DETAIL*>(detail);
        Node& n = b.push(NodeKind::Link);
        n.target = attribute_text(d->href);
        n.title = attribute_text(d->title);
        break;
      }
      case MD_SPAN_IMG: {
        auto* d = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
        Node& n = b.push(NodeKind::Image);
        n.target = attribute_text(d->src);
        n.title = attribute_text(d->title);
        break;
      }
      case MD_SPAN_CODE: b.push(NodeKind::Code); break;
      default: b.push(NodeKind::Emphasis); break;  // extensions are off; never reached
    }
    return 0;
  }

  // Every case of enter_span pushes exactly one node, so one pop is right for all types.
  static int leave_span(MD_SPANTYPE, void*, void* user) {
    static_cast<Builder*>(user)->pop();
    return 0;
  }

  static int text(MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size, void* user) {
    auto& b = *static_cast<Builder*>(user);
    const std::string_view piece(data, size);
    switch (type) {
      case MD_TEXT_NULLCHAR: b.append_text(NodeKind::Text, "\xEF\xBF\xBD"); break;
      case MD_TEXT_ENTITY: b.append_text(NodeKind::Text, decode_entity(piece)); break;
      case MD_TEXT_BR:
        // A code span holds only its own text, so a break inside it becomes a space; a child node
        // there would be skipped by plain_text_into.
        if (b.top().kind == NodeKind::Code) b.append_text(NodeKind::Text, " ");
        else b.leaf(NodeKind::HardBreak);
        break;
      case MD_TEXT_SOFTBR:
        if (b.top().kind == NodeKind::Code) b.append_text(NodeKind::Text, " ");
        else b.leaf(NodeKind::SoftBreak);
        break;
      case MD_TEXT_HTML:
        if (b.top().kind == NodeKind::HtmlBlock) b.append_text(NodeKind::Text, piece);
        else b.append_text(NodeKind::Html, piece);
        break;
      default: b.append_text(NodeKind::Text, piece); break;
    }
    return 0;
  }

 private:
  Document& doc_;
  std::vector<Node*> open_;
};

void plain_text_into(const Node& node, std::string& out) {
  switch (node.kind) {
    case NodeKind::Text:
    case NodeKind::Code:
    case NodeKind::Html: out += node.text; return;
    case NodeKind::SoftBreak: out += ' '; return;
    case NodeKind::HardBreak: out += '\n'; return;
    default: break;
  }
  // Children are joined with no separator, so two paragraphs "a" and "b" give "ab".
  for (const Node& child : node.children) plain_text_into(child, out);
}

}  // namespace

// Relies on the order of the enum: block kinds must all stand before Text, the first inline kind.
bool is_block(NodeKind kind) { return kind < NodeKind::Text; }

Document parse_commonmark(std::string_view text) {
  Document doc;
  Builder builder(doc);
  MD_PARSER parser{};
  // md_parse accepts no ABI version other than 0.
  parser.abi_version = 0;
  parser.flags = MD_DIALECT_COMMONMARK;
  parser.enter_block = &Builder::enter_block;
  parser.leave_block = &Builder::leave_block;
  parser.enter_span = &Builder::enter_span;
  parser.leave_span = &Builder::leave_span;
  parser.text = &Builder::text;
  const int rc = md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &builder);
  if (rc != 0) {
    // Drops whatever the callbacks had built before the failure. The builder's stack no longer
    // fits the tree after this and must not be used again.
    doc = Document{};
    Node para;
    para.kind = NodeKind::Paragraph;
    Node t;
    t.kind = NodeKind::Text;
    t.text = std::string(text);
    para.children.push_back(std::move(t));
    doc.root.children.push_back(std::move(para));
    // The root, the paragraph and its text node.
    doc.node_count = 3;
  }
  return doc;
}

std::string plain_text(const Node& node) {
  std::string out;
  plain_text_into(node, out);
  return out;
}

std::string decode_entity(std::string_view entity) {
  // Three bytes is the least that leaves something between "&" and ";", so body.front() below has
  // a character to read.
  if (entity.size() < 3 || entity.front() != '&' || entity.back() != ';') return std::string(entity);
  const std::string_view body = entity.substr(1, entity.size() - 2);
  std::string out;
  if (body.front() == '#') {
    std::uint32_t cp = 0;
    bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    const std::string_view digits = body.substr(hex ? 2 : 1);
    // "&#;" and "&#x;" have no digits and are kept as written.
    if (digits.empty()) return std::string(entity);
    for (char c : digits) {
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) return std::string(entity);
      cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      // The cap fits 32 bits even after the next step, as 0x110000 * 16 + 15 is 0x110000F, and
      // every further digit lands above the limit again. However long the number is, it ends as
      // U+FFFD.
      if (cp > 0x10FFFF) cp = 0x110000;  // stays out of range without overflowing
    }
    append_code_point(out, cp);
    return out;
  }
  const auto* end = std::end(kNamedEntities);
  const auto* it = std::lower_bound(std::begin(kNamedEntities), end, body,
                                    [](const NamedEntity& e, std::string_view key) { return e.name < key; });
  // lower_bound gives the first name not less than the body, which may be a different name, so
  // equality is checked as well.
  if (it == end || std::string_view(it->name) != body) return std::string(entity);
  return it->text;
}

}  // namespace vessarin::view_model
