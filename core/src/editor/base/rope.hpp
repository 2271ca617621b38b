// The editor's text: a rope of Unicode scalar values.
//
// A B-tree (up to sixteen children a node, every leaf at the same depth)
// whose leaves hold runs of a few kilobytes of UTF-8, so ASCII text costs
// about a byte per character. Every node carries the counts of its children —
// characters, UTF-8 bytes, UTF-16 units and line feeds — so an edit or a
// position conversion walks one short path: O(log n) plus a scan of one
// leaf's bytes.
//
// Nodes are immutable and shared, so copying a Rope is O(1) and the copy is a
// snapshot that never changes: the document hands copies to worker threads
// (highlighting, completion) while it goes on editing its own.
//
// Lines are separated by line feeds only (the line count is the number of line
// feeds plus one); a line's length excludes its "\n" or "\r\n", and a lone
// carriage return is an ordinary character.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vessarin::editor {

// Counts of a stretch of text.
struct TextSummary {
  std::size_t chars = 0;
  std::size_t bytes = 0;  // UTF-8
  std::size_t utf16 = 0;  // UTF-16 code units
  std::size_t newlines = 0;

  TextSummary& operator+=(const TextSummary& o) {
    chars += o.chars;
    bytes += o.bytes;
    utf16 += o.utf16;
    newlines += o.newlines;
    return *this;
  }
  static TextSummary of(std::u32string_view text);
};

class Rope {
 public:
  Rope() = default;
  // Lossy: invalid UTF-8 (and encoded surrogates) become U+FFFD; a byte-order
  // mark is kept as the character U+FEFF, so the bytes come back unchanged.
  static Rope from_utf8(std::string_view bytes);
  static Rope from_chars(std::u32string_view chars);

  std::size_t size() const;  // characters
  bool empty() const { return size() == 0; }
  std::size_t byte_size() const;
  std::size_t utf16_size() const;
  std::size_t line_count() const;  // line feeds + 1

  // The character at `index`; 0 when `index` is at or past the end.
  char32_t char_at(std::size_t index) const;
  // [start, end) clamped to the text.
  std::u32string slice(std::size_t start, std::size_t end) const;
  std::string slice_utf8(std::size_t start, std::size_t end) const;
  std::u32string to_u32() const { return slice(0, size()); }
  std::string to_utf8() const { return slice_utf8(0, size()); }

  // Calls fn(std::u32string_view) for each stored run of [start, end) in
  // order; stops early when fn returns false.
  template <class Fn>
  void for_each_chunk(std::size_t start, std::size_t end, Fn&& fn) const;
  // The same runs as their stored UTF-8 (fn(std::string_view)), without
  // decoding: for readers that want bytes (saving, hashing, parsers).
  template <class Fn>
  void for_each_utf8_chunk(std::size_t start, std::size_t end, Fn&& fn) const;

  // Edits; positions are clamped to the text. Each returns the line that
  // holds the (clamped) position where the text changed, found on the way.
  std::size_t insert(std::size_t pos, std::u32string_view text);
  // `removed`, when given, receives the removed characters, taken on the
  // same walk (an edit's history needs them).
  std::size_t remove(std::size_t start, std::size_t end, std::u32string* removed = nullptr);

  // Counts of the first `chars` characters (clamped).
  TextSummary prefix(std::size_t chars) const;

  // Lines. A line past the last is clamped to the last.
  std::size_t line_of_char(std::size_t index) const;
  std::size_t line_start(std::size_t line) const;
  std::size_t line_len(std::size_t line) const;  // without "\n" or "\r\n"
  std::u32string line_text(std::size_t line) const;
  // The character at (line, column): the line clamped to the last one, the
  // column to the line's length.
  std::size_t line_col_to_char(std::size_t line, std::size_t column) const;

  // Offsets. Going from bytes or UTF-16 units to characters rounds down to
  // the start of the character holding the offset; past the end gives size().
  std::size_t char_to_byte(std::size_t index) const { return prefix(index).bytes; }
  std::size_t char_to_utf16(std::size_t index) const { return prefix(index).utf16; }
  std::size_t byte_to_char(std::size_t byte) const;
  std::size_t utf16_to_char(std::size_t unit) const;
  // Per line: the UTF-16 column of a character, and the character of a
  // (line, UTF-16 column) position (a column past the line's end is its end).
  std::size_t utf16_column(std::size_t index) const;
  std::size_t char_of_utf16_position(std::size_t line, std::size_t column) const;

  // Tree shape, for tests: every leaf at the same depth, counts add up, no
  // empty leaf, no leaf over the limit, no node over sixteen children.
  bool check_invariants() const;
  int height() const;

  // Builds a rope from UTF-8 handed over in pieces of any size (a file read
  // in blocks on a worker thread): the same text as from_utf8 of the pieces
  // joined, without the whole file in one buffer. A sequence cut between two
  // pieces is held back until the next one.
  class Builder {
   public:
    Builder();
    ~Builder();
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;
    void append(std::string_view bytes);
    std::size_t bytes_appended() const { return appended_; }
    // The rope of everything appended; the builder starts empty again.
    Rope finish();

   private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    std::size_t appended_ = 0;
  };

  struct Node;
  // A counted reference to an immutable node. The count is the rope's own
  // (not std::shared_ptr's) so that the check "this rope alone holds the
  // node" is an acquiring read: an edit changes a node in place only after
  // every reader that shared it has let go, and is ordered after their reads.
  class NodePtr {
   public:
    NodePtr() = default;
    NodePtr(std::nullptr_t) {}  // NOLINT: a null reference reads as nullptr
    explicit NodePtr(Node* adopt) : p_(adopt) {}
    NodePtr(const NodePtr& other);
    NodePtr(NodePtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    NodePtr& operator=(NodePtr other) noexcept {
      std::swap(p_, other.p_);
      return *this;
    }
    ~NodePtr();
    const Node* get() const { return p_; }
    const Node* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // The node for an edit in place, when no other reference to it exists.
    Node* exclusive() const;

   private:
    Node* p_ = nullptr;
  };

 private:
  explicit Rope(NodePtr root) : root_(std::move(root)) {}
  static void visit_chunks(const Node* n, std::size_t start, std::size_t end, bool& go_on,
                           const void* ctx, bool (*call)(const void*, std::u32string_view));
  static void visit_utf8_chunks(const Node* n, std::size_t start, std::size_t end, bool& go_on,
                                const void* ctx, bool (*call)(const void*, std::string_view));
  NodePtr root_;
};

template <class Fn>
void Rope::for_each_chunk(std::size_t start, std::size_t end, Fn&& fn) const {
  bool go_on = true;
  visit_chunks(root_.get(), start, end, go_on, &fn, [](const void* ctx, std::u32string_view chunk) {
    return static_cast<bool>((*static_cast<std::remove_reference_t<Fn>*>(const_cast<void*>(ctx)))(chunk));
  });
}

template <class Fn>
void Rope::for_each_utf8_chunk(std::size_t start, std::size_t end, Fn&& fn) const {
  bool go_on = true;
  visit_utf8_chunks(root_.get(), start, end, go_on, &fn, [](const void* ctx, std::string_view chunk) {
    return static_cast<bool>((*static_cast<std::remove_reference_t<Fn>*>(const_cast<void*>(ctx)))(chunk));
  });
}

}  // namespace vessarin::editor
