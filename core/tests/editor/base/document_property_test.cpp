// The document against a plain model: a std::u32string with its own history,
// written as directly as the rules read. Random inserts, removes, replaces,
// groups, undos and redos; after every step the texts, versions, revisions
// and line indexes agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "editor/base/document.hpp"

namespace vessarin::editor {
namespace {

// One replacement at pos, which counts characters in the text as it stood when this change was
// applied, not in the text before the whole group.
struct ModelChange {
  std::u32string removed, inserted;
  std::size_t pos;
};

// One undo step. Undo and redo set the revision to rev_before or rev_after instead of counting,
// and typing marks a step that a following character may join.
struct ModelEntry {
  std::vector<ModelChange> changes;
  SelectionSnapshot before, after;
  std::uint64_t rev_before, rev_after;
  bool typing;
};

// Text edits outside undo, redo and set_text go through replace, which changes the text at once.
// An open group only delays the recording: its changes gather in open until the outermost end
// passes them to commit.
class Model {
 public:
  std::u32string text;
  std::uint64_t version = 0, revision = 0;
  std::vector<ModelEntry> undo_stack, redo_stack;
  // Has a value while a group is open, even one without changes yet; depth is then at least 1.
  std::optional<std::vector<ModelChange>> open;
  SelectionSnapshot open_before;
  int depth = 0;
  // True only while the latest history action was a typed character. Undo, redo, set_text and any
  // other commit clear it, so typing after them starts a new step.
  bool absorbs = false;
  std::optional<std::size_t> first_changed;

  // Runs after the text has changed. The line is the number of line feeds before pos, and the
  // lowest line since the last take is kept.
  void changed_at(std::size_t pos) {
    pos = std::min(pos, text.size());
    const auto line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<long>(pos), U'\n'));
    first_changed = std::min(first_changed.value_or(line), line);
  }

  void insert(std::size_t pos, const std::u32string& t) { replace(pos, pos, t); }
  void remove(std::size_t a, std::size_t b) {
    a = std::min(a, text.size());
    b = std::min(b, text.size());
    if (a < b) replace(a, b, U"");
  }
  // Both ends are clamped to the text. A reversed range removes nothing and inserts at a, and a
  // call that neither removes nor inserts returns before the version moves.
  void replace(std::size_t a, std::size_t b, const std::u32string& t) {
    a = std::min(a, text.size());
    b = std::min(b, text.size());
    std::u32string removed;
    if (a < b) removed = text.substr(a, b - a);
    if (removed.empty() && t.empty()) return;
    text.replace(a, removed.size(), t);
    ++version;
    changed_at(a);
    ModelChange c{removed, t, a};
    if (open) {
      open->push_back(c);
    } else {
      commit({c}, {{a, a}}, {{a + t.size(), a + t.size()}});
    }
  }
  // A group holding one single-character insert counts as typing too, but a group of two such
  // inserts does not.
  static bool typing(const std::vector<ModelChange>& cs) {
    return cs.size() == 1 && cs[0].removed.empty() && cs[0].inserted.size() == 1 && cs[0].inserted[0] != U'\n';
  }
  void commit(std::vector<ModelChange> cs, SelectionSnapshot before, SelectionSnapshot after) {
    if (cs.empty()) return;
    const bool t = typing(cs);
    if (t && absorbs && !undo_stack.empty() && undo_stack.back().typing) {
      ModelChange& last = undo_stack.back().changes[0];
      // The new character must start where the run ends: ab at 3 ends at 5, so only a character at
      // 5 joins. The revision stays, and redo needs no clearing because the commit that set
      // absorbs already emptied it.
      if (last.pos + last.inserted.size() == cs[0].pos) {
        last.inserted += cs[0].inserted;
        undo_stack.back().after = after;
        return;
      }
    }
    undo_stack.push_back({cs, before, after, revision, revision + 1, t});
    ++revision;
    redo_stack.clear();
    absorbs = t;
  }
  void begin(SelectionSnapshot s) {
    if (!open) {
      open.emplace();
      open_before = s;
    }
    ++depth;
  }
  void end(SelectionSnapshot s) {
    if (!open) return;
    if (--depth > 0) return;
    auto cs = std::move(*open);
    open.reset();
    commit(std::move(cs), open_before, s);
  }
  std::optional<SelectionSnapshot> undo() {
    if (open || undo_stack.empty()) return std::nullopt;
    ModelEntry e = undo_stack.back();
    undo_stack.pop_back();
    // Last change first, since each position is only right once the later changes are gone. The
    // version goes up once for every change, so undoing a group of three adds 3.
    for (auto it = e.changes.rbegin(); it != e.changes.rend(); ++it) {
      if (it->pos + it->inserted.size() <= text.size()) text.erase(it->pos, it->inserted.size());
      text.insert(std::min(it->pos, text.size()), it->removed);
      ++version;
      changed_at(it->pos);
    }
    absorbs = false;
    revision = e.rev_before;
    redo_stack.push_back(e);
    return e.before;
  }
  std::optional<SelectionSnapshot> redo() {
    if (open || redo_stack.empty()) return std::nullopt;
    ModelEntry e = redo_stack.back();
    redo_stack.pop_back();
    for (const auto& c : e.changes) {
      if (c.pos + c.removed.size() <= text.size()) text.erase(c.pos, c.removed.size());
      text.insert(std::min(c.pos, text.size()), c.inserted);
      ++version;
      changed_at(c.pos);
    }
    absorbs = false;
    revision = e.rev_after;
    undo_stack.push_back(e);
    return e.after;
  }
  // Unlike undo, this moves the revision forward. Resetting open and depth makes a late end from
  // the dropped group do nothing.
  void set_text(const std::u32string& t) {
    text = t;
    ++version;
    first_changed = 0;
    undo_stack.clear();
    redo_stack.clear();
    open.reset();
    depth = 0;
    absorbs = false;
    ++revision;
  }
  std::vector<std::size_t> line_starts() const {
    std::vector<std::size_t> s{0};
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == U'\n') s.push_back(i + 1);
    return s;
  }
};

// One text in four may run up to longest - 1 characters, the others have 0 to 2. The alphabet
// mixes in carriage returns and a character that takes two UTF-16 units.
std::u32string random_text(std::mt19937& rng, std::size_t longest = 40) {
  static const char32_t alphabet[] = {U'a', U'b', U' ', U'\n', U'\r', U'\u00e9', U'\U0001F600', U'_'};
  const std::size_t n = rng() % 4 == 0 ? rng() % longest : rng() % 3;
  std::u32string t;
  for (std::size_t i = 0; i < n; ++i) t.push_back(alphabet[rng() % std::size(alphabet)]);
  return t;
}

TEST(DocumentProperty, AgreesWithAPlainModelOverAHundredThousandSteps) {
  // A fixed seed repeats the same run, so the step number in a failure message can be reached
  // again.
  std::mt19937 rng(20261218);
  EditorDocument doc;
  Model model;
  std::size_t typed_at = 0;  // where runs of typing continue
  for (int step = 0; step < 100000; ++step) {
    const std::size_t len = model.text.size();
    auto pos = [&] { return static_cast<std::size_t>(rng() % (len + 8)); };  // sometimes past the end
    const unsigned op = rng() % 100;
    if (op < 30) {
      // Typing runs: one character after the previous one.
      const std::u32string c(1, rng() % 10 == 0 ? U'\n' : U'a' + static_cast<char32_t>(rng() % 3));
      if (rng() % 8 == 0) typed_at = pos();
      typed_at = std::min(typed_at, len);
      // Half of the characters are typed in a group and half bare; both ways must merge into the
      // same runs.
      const bool grouped = rng() % 2 == 0;
      if (grouped) {
        doc.begin_edit({{typed_at, typed_at}});
        model.begin({{typed_at, typed_at}});
      }
      doc.insert(typed_at, c);
      model.insert(typed_at, c);
      ++typed_at;
      if (grouped) {
        doc.end_edit({{typed_at, typed_at}});
        model.end({{typed_at, typed_at}});
      }
    } else if (op < 45) {
      const auto p = pos();
      const auto t = random_text(rng);
      doc.insert(p, t);
      model.insert(p, t);
    } else if (op < 60) {
      const auto a = pos();
      const auto b = a + (len > 3000 ? 400 : rng() % 24);  // keep the text small enough to compare
      doc.remove(a, b);
      model.remove(a, b);
    } else if (op < 68) {
      const auto a = pos();
      const auto b = rng() % 6 == 0 ? pos() : a + rng() % 8;  // sometimes reversed
      const auto t = random_text(rng);
      doc.replace_range(a, b, t);
      model.replace(a, b, t);
    } else if (op < 72) {
      // The group stays open across later steps, so undo and redo are also tried while they must
      // refuse. Ends are drawn twice as often as begins, which keeps groups from piling up.
      const SelectionSnapshot s{{pos(), pos()}};
      doc.begin_edit(s);
      model.begin(s);
    } else if (op < 80) {
      const SelectionSnapshot s{{pos(), pos()}};
      doc.end_edit(s);
      model.end(s);
    } else if (op < 90) {
      ASSERT_EQ(doc.undo(), model.undo()) << step;
    } else if (op < 99) {
      ASSERT_EQ(doc.redo(), model.redo()) << step;
    } else {
      const auto t = random_text(rng, 4000);
      doc.set_text(Rope::from_chars(t));
      model.set_text(t);
    }

    ASSERT_EQ(doc.size(), model.text.size()) << step;
    ASSERT_EQ(doc.version(), model.version) << step;
    ASSERT_EQ(doc.history_revision(), model.revision) << step;
    ASSERT_EQ(doc.undo_stack().size(), model.undo_stack.size()) << step;
    ASSERT_EQ(doc.redo_stack().size(), model.redo_stack.size()) << step;
    ASSERT_EQ(doc.edit_open(), model.open.has_value()) << step;
    // Taking the line only now and then lets several edits add up to one lowest line.
    if (rng() % 4 == 0) {
      ASSERT_EQ(doc.take_first_changed_line(), model.first_changed) << step;
      model.first_changed.reset();
    }
    ASSERT_EQ(doc.line_count(), static_cast<std::size_t>(std::count(model.text.begin(), model.text.end(), U'\n')) + 1)
        << step;
    // Comparing the whole text is slow, so it is done every 50 steps and through the last 999. The
    // steps between check one random character and its line.
    if (step % 50 == 0 || step > 99000) {
      ASSERT_EQ(doc.text().to_u32(), model.text) << step;
      const auto starts = model.line_starts();
      for (std::size_t l = 0; l < starts.size(); ++l) ASSERT_EQ(doc.line_start(l), starts[l]) << step;
      ASSERT_TRUE(doc.text().check_invariants()) << step;
      // Line and column conversions against the model's own reading.
      for (int probe = 0; probe < 8; ++probe) {
        const std::size_t line = rng() % (starts.size() + 1);
        const std::size_t col = rng() % 2 == 0 ? rng() % 8 : rng() % 400;
        const std::size_t l = std::min(line, starts.size() - 1);
        std::size_t end = l + 1 < starts.size() ? starts[l + 1] - 1 : model.text.size();
        // The line's end leaves out its line feed and a carriage return just before it. The first
        // test keeps the last line's own carriage return, and the second keeps an empty first line
        // from reading before the text.
        if (l + 1 < starts.size() && end > starts[l] && model.text[end - 1] == U'\r') --end;
        ASSERT_EQ(doc.line_col_to_char(line, col), starts[l] + std::min(col, end - starts[l])) << step;
        // UTF-16: walk the line's characters.
        std::size_t units = 0, at = starts[l];
        // A column inside a two-unit character stops before it: with a, an emoji and b, column 2
        // gives character 1, as the emoji would reach 3.
        while (at < end && units + (model.text[at] >= 0x10000 ? 2 : 1) <= col) {
          units += model.text[at] >= 0x10000 ? 2 : 1;
          ++at;
        }
        // A line past the last gives the end of the text whatever the column, while
        // line_col_to_char above still applies the column to the last line.
        const std::size_t want = line < starts.size() ? at : model.text.size();
        ASSERT_EQ(doc.text().char_of_utf16_position(line, col), want) << step << " line " << line << " col " << col;
        ASSERT_EQ(doc.text().utf16_column(at), units) << step;
      }
    } else if (!model.text.empty()) {
      const std::size_t i = rng() % model.text.size();
      ASSERT_EQ(doc.char_at(i), model.text[i]) << step;
      ASSERT_EQ(doc.line_of_char(i),
                static_cast<std::size_t>(std::count(model.text.begin(), model.text.begin() + static_cast<long>(i), U'\n')))
          << step;
    }
  }
}

}  // namespace
}  // namespace vessarin::editor
