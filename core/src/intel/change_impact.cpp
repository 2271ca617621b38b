/*
 * Estimates how far a git diff reaches by counting where the names of the touched Rust items occur
 * in the workspace. analyze_change_impact takes the changed line numbers from the diff, maps each
 * to the smallest item around it and greps for that item's name; build_change_impact_report turns
 * the counts into categories, advice and a headline, and format_change_impact prints them. Items
 * are found by keywords on a line and uses by whole-word text matches, so the results are hints
 * and not resolved references. Line numbers are 1-based in diffs and reports but 0-based in
 * RustItem, with the conversion done in analyze_change_impact.
 */
#include "intel/change_impact.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <unordered_set>

#include "git/base/git_runner.hpp"
#include "intel/positions.hpp"
#include "search/symbol_extraction.hpp"
#include "tools/base/redaction.hpp"
#include "tools/base/tool_args.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::intel {

namespace {

// "macro_rules" stands here without its "!", because find_rust_items strips trailing "!" from a
// word before comparing.
constexpr std::array<std::string_view, 11> kItemKeywords = {"fn",    "struct",      "enum", "trait", "type", "const",
                                                            "static", "macro_rules", "impl", "union", "mod"};

// Entries must be lowercase, since is_common_name lowercases a name before looking it up.
const std::unordered_set<std::string_view>& common_names() {
  static const std::unordered_set<std::string_view> names = {
      "ui", "self", "ctx", "tx", "rx", "id", "ok", "err", "error", "result", "value", "data", "item", "path", "file",
      "name", "text", "msg", "key", "val", "tmp", "buf", "out", "inp", "tests", "test", "main", "new", "default",
      "clone", "drop", "from", "into", "as_str", "to_string", "format", "push", "len", "is_empty", "unwrap", "expect",
      "clone_from", "label", "open", "close", "show", "hide", "render", "draw", "paint", "layout", "update", "refresh",
      "drain", "clear", "reset", "load", "save", "run", "start", "stop", "send", "recv", "read", "write", "get", "set",
      "add", "remove", "insert", "delete", "create", "build", "init", "handle", "process", "apply", "click", "hover",
      "focus", "blur", "input", "output", "frame", "rect", "size", "width", "height", "color", "style", "theme",
      "state", "status", "config", "options", "params", "args", "index", "count", "next", "prev", "first", "last",
      "iter", "map", "filter", "fold", "collect", "into_iter", "to_owned", "as_ref", "as_mut", "borrow",
      "clone_from_slice"};
  return names;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The tokens are views into line, and a run of blanks yields no empty token.
std::vector<std::string_view> split_tokens(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// A number at the start of `text`; nullopt when there is none.
std::optional<std::size_t> leading_number(std::string_view text) {
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be digits: "12x", an empty text and a number too large for size_t all
  // give nullopt.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "start,count" of one side of a hunk header: a start that is not a number
// is 0, a missing or non-numeric count is 1.
std::pair<std::size_t, std::size_t> hunk_range(std::string_view spec) {
  // "12,3" gives {12, 3}, "12" gives {12, 1} and "5,0" gives {5, 0}; the zero count marks a side
  // without lines.
  std::size_t comma = spec.find(',');
  std::size_t start = leading_number(spec.substr(0, comma)).value_or(0);
  std::size_t count = comma == std::string_view::npos ? 1 : leading_number(spec.substr(comma + 1)).value_or(1);
  return {start, count};
}

// The marker carries its leading blank: in "@@ -10,2 +12,3 @@ fn x" the marker " +" yields "12,3".
// A missing marker yields an empty view, which hunk_range reads as {0, 1}.
std::string_view side_of_header(std::string_view line, std::string_view marker) {
  std::size_t at = line.find(marker);
  if (at == std::string_view::npos) return {};
  std::string_view rest = line.substr(at + marker.size());
  std::size_t blank = rest.find(' ');
  return rest.substr(0, blank);
}

// Undoes git's C-style quoting of a path ("\"", "\\", "\t", "\n", octal bytes, ...).
std::optional<std::string> unquote_c_style(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    char c = quoted[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // A backslash right before the closing quote has nothing to escape; without this test the
    // closing quote would be taken as the escaped character.
    if (i + 2 >= quoted.size()) return std::nullopt;
    char e = quoted[++i];
    switch (e) {
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'v': out.push_back('\v'); break;
      case 'f': out.push_back('\f'); break;
      case 'r': out.push_back('\r'); break;
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      default: {
        // A first digit of at most 3 keeps the value within a byte, as octal 377 is 255. Non-ASCII
        // names arrive as one escape per byte: \303\251 becomes C3 A9, the UTF-8 form of "é". If
        // the digits run short, the closing quote is met and fails the digit test below.
        if (e < '0' || e > '3' || i + 2 >= quoted.size()) return std::nullopt;
        int value = e - '0';
        for (int k = 0; k < 2; ++k) {
          char d = quoted[++i];
          if (d < '0' || d > '7') return std::nullopt;
          value = value * 8 + (d - '0');
        }
        out.push_back(static_cast<char>(value));
      }
    }
  }
  return out;
}

std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }

}  // namespace

std::string_view impact_category_word(ImpactCategory category) {
  switch (category) {
    case ImpactCategory::High: return "High";
    case ImpactCategory::Medium: return "Medium";
    case ImpactCategory::Low: return "Low";
    case ImpactCategory::Noise: return "Noise";
  }
  return "Low";
}

// Besides the listed words, names of one or two ASCII letters or digits count as common, such as
// "x" or "T1". An underscore breaks that rule, so "a_" is not common unless listed.
bool is_common_name(std::string_view name) {
  if (common_names().count(text::to_lower_ascii(name)) > 0) return true;
  if (name.empty() || name.size() > 2) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// Walks the diff line by line with two states: inside a hunk body while old_left or new_left is
// above zero, and between hunks otherwise. The result holds line numbers of the new side, taken
// from the hunk headers alone; the body lines are only counted off.
std::vector<DiffFileLines> parse_diff_changed_lines(std::string_view diff) {
  std::vector<DiffFileLines> files;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t current = kNone;  // index into files while a file is open
  std::size_t old_left = 0;            // body lines still due of the current hunk
  std::size_t new_left = 0;
  std::size_t start = 0;
  // The bound includes diff.size(), so a last line without a newline is handled like the others;
  // start then moves past the end and stops the loop.
  while (start <= diff.size()) {
    std::size_t nl = diff.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? diff.size() : nl;
    std::string_view line = diff.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // Inside a hunk body every line is content, even one that looks like a
    // header ("+++ b/x" is an added line "++ b/x").
    if (old_left > 0 || new_left > 0) {
      if (!line.empty() && line[0] == '-' && old_left > 0) {
        --old_left;
        continue;
      }
      if (!line.empty() && line[0] == '+' && new_left > 0) {
        --new_left;
        continue;
      }
      if (!line.empty() && line[0] == ' ' && old_left > 0 && new_left > 0) {
        --old_left;
        --new_left;
        continue;
      }
      if (!line.empty() && line[0] == '\\') continue;  // "\ No newline at end of file"
      // Clearing both counts leaves the body state, and the same line is then tried as a header
      // below, so one broken hunk does not swallow the next file.
      old_left = new_left = 0;                         // a malformed body ends here
    }
    // The no-newline marker can also follow the last counted line, when both counts are already
    // zero.
    if (!line.empty() && line[0] == '\\') continue;

    if (line.starts_with("+++ ")) {
      std::string_view rest = text::trim(line.substr(4));
      std::optional<std::string> name;
      if (rest.starts_with("b/")) {
        name = std::string(rest.substr(2));
      } else if (rest.starts_with("\"")) {
        auto unquoted = unquote_c_style(rest);
        if (unquoted && unquoted->starts_with("b/")) name = unquoted->substr(2);
      }
      if (name) {
        files.push_back(DiffFileLines{std::move(*name), {}});
        current = files.size() - 1;
      } else {
        current = kNone;  // a deleted file: its hunks change nothing that exists
      }
      continue;
    }
    if (line.starts_with("@@")) {
      auto [old_start, old_count] = hunk_range(side_of_header(line, " -"));
      auto [new_start, new_count] = hunk_range(side_of_header(line, " +"));
      (void)old_start;
      // The counts are set before the skip below, so the body of a hunk that is not recorded is
      // still consumed as content and not read as headers.
      old_left = old_count;
      new_left = new_count;
      // A new count of 0 is a pure deletion, which leaves no new line to attribute. Refusing a
      // start below 1 also keeps the later line_number - 1 from wrapping around.
      if (current == kNone || new_start < 1 || new_count < 1) continue;
      auto& lines = files[current].lines;
      // "+12,3" records 12, 13 and 14. These are exactly the changed lines only because the diff
      // is requested with -U0; context lines would be recorded as well.
      for (std::size_t n = new_start; n < new_start + new_count; ++n) lines.push_back(n);
    }
  }
  // Files whose hunks only delete lines end up empty and are dropped, so they do not reach the
  // analysis.
  std::erase_if(files, [](const DiffFileLines& f) { return f.lines.empty(); });
  return files;
}

// Works on single lines without parsing: the first token that equals an item keyword decides, and
// the token after it supplies the name. For `pub fn foo(x: u8)` the keyword is token 1 and
// `foo(x:` is passed on to have its identifier extracted.
std::vector<RustItem> find_rust_items(const std::vector<std::string_view>& lines) {
  std::vector<RustItem> items;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = text::trim_start(lines[i]);
    if (line.starts_with("//")) continue;
    std::vector<std::string_view> tokens = split_tokens(line);
    std::optional<std::size_t> keyword_at;
    for (std::size_t t = 0; t < tokens.size() && !keyword_at; ++t) {
      std::string_view word = tokens[t];
      while (!word.empty() && word.back() == '!') word.remove_suffix(1);
      if (std::find(kItemKeywords.begin(), kItemKeywords.end(), word) != kItemKeywords.end()) keyword_at = t;
    }
    if (!keyword_at) continue;
    std::size_t name_at = *keyword_at + 1;
    std::string_view keyword = tokens[*keyword_at];
    while (!keyword.empty() && keyword.back() == '!') keyword.remove_suffix(1);
    if (keyword == "impl") {
      auto for_token = std::find(tokens.begin(), tokens.end(), std::string_view("for"));
      // In `impl Display for Foo` the item is filed under the type, so the name is taken after
      // "for"; a plain `impl Foo` keeps the token after the keyword.
      if (for_token != tokens.end()) name_at = static_cast<std::size_t>(for_token - tokens.begin()) + 1;
    }
    if (name_at >= tokens.size()) continue;
    std::string name = search::extract_identifier(tokens[name_at]);
    if (name.empty()) continue;
    // Both ends are 0-based and inclusive, which the range test in analyze_change_impact relies
    // on.
    auto [first, last] = search::count_leading_doc_lines(lines, i);
    items.push_back(RustItem{std::move(name), first, last});
  }
  return items;
}

// Only standard output is passed on. A git command that fails without printing there reads like an
// empty diff or a name without matches.
std::string run_git_capture(const stdfs::path& root, const std::vector<std::string>& args) {
  git::GitOutput out = git::run_git(root, args);
  return text::lossy_utf8(out.stdout_text);
}

std::vector<FileImpact> analyze_change_impact(const stdfs::path& workspace_root,
                                              const std::optional<std::string>& base) {
  const stdfs::path root = workspace::canonical_root_or_normal(workspace_root);
  // The base is a revision or range chosen by a model: after the
  // end-of-options marker git can only read it as one. --relative names the
  // paths from the workspace (which may be a folder inside the repository)
  // and leaves out changes outside it.
  std::string diff = run_git_capture(
      root, {"diff", "-U0", "--no-color", "--relative", "--end-of-options", base.value_or("HEAD")});
  std::vector<FileImpact> out;
  for (const DiffFileLines& changed : parse_diff_changed_lines(diff)) {
    if (!changed.path.ends_with(".rs")) continue;
    // Read only inside the workspace: a path of the diff that is a link to
    // somewhere else is not followed out of it.
    auto resolved = workspace::resolve_workspace_path(root, changed.path);
    if (!resolved) continue;
    auto bytes = fs::read_file(*resolved);
    if (!bytes || !text::is_valid_utf8(*bytes)) continue;
    // The lines are views into the bytes read, so bytes has to stay alive while they are used.
    std::vector<std::string_view> lines = search::split_source_lines(*bytes);
    std::vector<RustItem> items = find_rust_items(lines);

    // Points into items, which must not change while these pointers are in use.
    std::vector<const RustItem*> touched;
    for (std::size_t line_number : changed.lines) {
      std::size_t index = line_number - 1;
      const RustItem* best = nullptr;
      for (const RustItem& item : items) {
        if (item.first <= index && index <= item.last && (best == nullptr || item.last - item.first < best->last - best->first)) {
          best = &item;
        }
      }
      if (best == nullptr) continue;
      // Items are told apart by name only, because the grep below counts by name and would give a
      // second `new` in the file the same numbers. The span reported is that of the first one
      // touched.
      bool known = std::any_of(touched.begin(), touched.end(), [&](const RustItem* t) { return t->name == best->name; });
      if (!known) touched.push_back(best);
    }
    // A change that falls outside all found items, such as one to a `use` line, adds no entry for
    // the file.
    if (touched.empty()) continue;

    FileImpact file{changed.path, {}};
    for (const RustItem* item : touched) {
      // Item names are letters, digits and "_" only, so none reads as an option.
      std::string hits_text = run_git_capture(root, {"grep", "-n", "-F", "-w", item->name, "--", "*.rs"});
      SymbolImpact impact{item->name, item->first + 1, item->last + 1, 0, 0};
      // The set holds views into hits_text, so that string must outlive it.
      std::set<std::string_view> hit_files;
      for (std::string_view hit : text_lines(hits_text)) {
        if (hit.empty()) continue;
        // git grep prints one line per matching source line, as path:line:text, so two uses on one
        // line count as one hit. The part before the first colon names the file.
        ++impact.hits;
        hit_files.insert(hit.substr(0, hit.find(':')));
      }
      impact.files = hit_files.size();
      file.symbols.push_back(std::move(impact));
    }
    std::stable_sort(file.symbols.begin(), file.symbols.end(),
                     [](const SymbolImpact& a, const SymbolImpact& b) { return a.hits > b.hits; });
    out.push_back(std::move(file));
  }
  return out;
}

// Scores each symbol on its own, sorts the entries, then counts the categories and picks the
// headline. The base only feeds the label, so it must be the same one the analysis was run with.
ChangeImpactReport build_change_impact_report(const std::vector<FileImpact>& files,
                                              const std::optional<std::string>& base) {
  ChangeImpactReport report;
  report.label = base ? "vs " + *base : std::string("uncommitted changes vs HEAD");
  for (const FileImpact& file : files) {
    for (const SymbolImpact& symbol : file.symbols) {
      ImpactEntry e;
      e.name = symbol.name;
      e.file = file.path;
      e.start_line = symbol.start_line;
      e.end_line = symbol.end_line;
      e.files = symbol.files;
      e.hits = symbol.hits;
      // One hit and one file are taken off for the definition itself: 13 hits in 5 files become 12
      // other matches in 4 other files. The tests for zero keep the unsigned subtraction from
      // wrapping when grep found nothing.
      const std::size_t other_matches = e.hits > 0 ? e.hits - 1 : 0;
      const std::size_t other_files = e.files > 0 ? e.files - 1 : 0;
      const bool common = is_common_name(e.name);
      // The branch order matters: noise is decided first, so a common name with very many matches
      // never reaches the tests for High. Below these limits a common name is still rated, but no
      // higher than Medium.
      if (common && (e.hits >= 40 || e.files >= 12)) {
        e.category = ImpactCategory::Noise;
      } else if ((e.name == "PREFIXES" && e.hits >= 20) || (text::to_lower_ascii(e.name) == "tests" && e.hits >= 20)) {
        e.category = ImpactCategory::Noise;
      } else if (e.hits < 2) {
        e.category = ImpactCategory::Low;
      } else if (other_files >= 4 || other_matches >= 12) {
        e.category = common ? ImpactCategory::Medium : ImpactCategory::High;
      } else if (other_files >= 2 || other_matches >= 4) {
        e.category = ImpactCategory::Medium;
      } else {
        e.category = ImpactCategory::Low;
      }
      const std::string om = std::to_string(other_matches);
      const std::string of = std::to_string(other_files);
      switch (e.category) {
        case ImpactCategory::High:
          e.detail = "wide fan-out — ~" + om + " matches across " + of + " other file(s)";
          e.action = "Open diff and re-check Callers of `" + e.name + "` (tree-sitter call edges) before commit";
          break;
        case ImpactCategory::Medium:
          e.detail = "may affect ~" + om + " call sites across " + of + " other file(s)";
          e.action = "Skim other uses of `" + e.name + "` if the signature/behavior changed";
          break;
        case ImpactCategory::Low:
          e.detail = e.hits > 1 ? "~" + om + " other match(es) in " + of + " file(s)"
                                : std::string("only defined here — low blast radius");
          e.action = "Safe to treat as local — no broad follow-up";
          break;
        case ImpactCategory::Noise:
          e.detail = "name is too common (~" + std::to_string(e.hits) + " matches in " + std::to_string(e.files) +
                     " files) — ignore as blast radius";
          e.action = "Skip — count is polluted by a common identifier";
          break;
      }
      report.entries.push_back(std::move(e));
    }
  }
  std::stable_sort(report.entries.begin(), report.entries.end(), [](const ImpactEntry& a, const ImpactEntry& b) {
    // Compares the enumerators, so the declaration order of ImpactCategory is the order of the
    // report. Hits, name and file then break ties, which keeps the output the same from run to
    // run.
    if (a.category != b.category) return a.category < b.category;
    if (a.hits != b.hits) return a.hits > b.hits;
    if (a.name != b.name) return a.name < b.name;
    return a.file < b.file;
  });
  // Filled after the sort, so the headline names the High symbols with the most hits first.
  std::vector<std::string> high_names;
  for (const ImpactEntry& e : report.entries) {
    switch (e.category) {
      case ImpactCategory::High:
        ++report.high;
        high_names.push_back(e.name);
        break;
      case ImpactCategory::Medium: ++report.medium; break;
      case ImpactCategory::Low: ++report.low; break;
      case ImpactCategory::Noise: ++report.noise; break;
    }
  }
  // The first case that holds wins, from most to least serious. When the test for low == 0 is
  // reached there are entries but no High or Medium ones, so all of them must be noise.
  if (report.entries.empty()) {
    report.headline = "No touched source symbols in this diff.";
  } else if (report.high > 0) {
    std::string joined;
    for (std::size_t i = 0; i < high_names.size(); ++i) joined += (i ? ", " : "") + high_names[i];
    report.headline = std::to_string(report.high) + " high-risk symbol" + plural(report.high) +
                      " — re-check callers of " + joined + " before you commit.";
  } else if (report.medium > 0) {
    report.headline = std::to_string(report.medium) + " medium-risk symbol" + plural(report.medium) +
                      " — skim other uses if behavior changed; rest looks local.";
  } else if (report.low == 0) {
    report.headline = "Only common/noisy names matched — no useful blast-radius signal.";
  } else if (report.noise > 0) {
    report.headline = "Low blast radius on real symbols; " + std::to_string(report.noise) + " noisy name" +
                      plural(report.noise) + " ignored.";
  } else {
    report.headline = "Low blast radius — touched symbols look local.";
  }
  report.note =
      "Counts are whole-word identifier matches (include the definition; may include unrelated same-named symbols) — "
      "not a real call graph.";
  return report;
}

std::string format_change_impact(const ChangeImpactReport& report) {
  std::string out = "Change impact (" + report.label + "):\n" + report.headline + "\n";
  // Without entries the label and the headline are the whole answer; the summary and the note are
  // left out.
  if (report.entries.empty()) return out;
  out += "\nSummary: " + std::to_string(report.entries.size()) + " symbol(s) · " + std::to_string(report.high) +
         " high · " + std::to_string(report.medium) + " medium · " + std::to_string(report.low) + " low";
  if (report.noise > 0) out += " · " + std::to_string(report.noise) + " noise (hidden below)";
  out += "\n";
  // Splits the sorted entries without changing their order. The pointers refer to report.entries,
  // which stays untouched here.
  std::vector<const ImpactEntry*> to_check;
  std::vector<std::string> noisy;
  for (const ImpactEntry& e : report.entries) {
    if (e.category == ImpactCategory::Noise) {
      noisy.push_back(e.name);
    } else {
      to_check.push_back(&e);
    }
  }
  if (!to_check.empty()) {
    out += "\nWhat to check:\n";
    // At most 12 entries are written out. As the list is sorted, those cut are the least serious:
    // of 14 entries the last 2 appear only as "…and 2 more".
    for (std::size_t i = 0; i < to_check.size() && i < 12; ++i) {
      const ImpactEntry& e = *to_check[i];
      out += "  [" + std::string(impact_category_word(e.category)) + "] `" + e.name + "` in " + e.file + ":" +
             std::to_string(e.start_line) + "\n    " + e.detail + "\n    → " + e.action + "\n";
    }
    if (to_check.size() > 12) out += "  …and " + std::to_string(to_check.size() - 12) + " more\n";
  }
  if (!noisy.empty()) {
    out += "\nSkipped noisy names (too common to trust): ";
    for (std::size_t i = 0; i < noisy.size(); ++i) out += (i ? ", " : "") + noisy[i];
    out += "\n";
  }
  out += "\n(" + report.note + ")\n";
  return out;
}

tools::ToolOutput change_impact_tool(const Json& args, const stdfs::path& root) {
  std::string base_text(text::trim(tools::arg_string(args, "base")));
  std::optional<std::string> base;
  // A missing or blank base stays nullopt, which means HEAD for the diff and "uncommitted changes
  // vs HEAD" for the label.
  if (!base_text.empty()) base = std::move(base_text);
  // The same base goes to both steps, so the label describes the diff that was measured.
  ChangeImpactReport report = build_change_impact_report(analyze_change_impact(root, base), base);
  return tools::ToolOutput::success(tools::redact_secrets(format_change_impact(report)));
}

}  // namespace vessarin::intel
