/*
 * Supplies the extras that go with reading a file: an outline of its headings and declarations, a
 * note of stored memories tied to it, the run's shared read cache and a hash of its text. Memories
 * come from a caller's loader or from the workspace store, are turned into plain recall records,
 * then filtered by file name, ranked and cut to three. Outline and note come back as text starting
 * with a blank line, ready to append, and are empty or absent when nothing matches.
 */
#include "files/read_support.hpp"


#include <algorithm>
#include <functional>
#include "memory/store.hpp"
#include "workspace/workspace_paths.hpp"
#include "util/text.hpp"
#include "util/text_case.hpp"

namespace vessarin::files {

namespace {

// Each prefix ends in a space, so "struct Foo" matches and "structure" does not.
constexpr std::string_view kDeclarationPrefixes[] = {
    "pub fn ",  "fn ",  "pub struct ", "struct ", "pub enum ",     "enum ",     "pub trait ",
    "trait ",   "impl ", "pub mod ",   "mod ",    "macro_rules! ", "pub type ", "type "};

// Wants one or more "#", a space and at least one character after it: "## Use" passes, "#include"
// and a bare "#" do not.
bool is_heading(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == '#') ++i;
  return i > 0 && i + 1 < s.size() && s[i] == ' ';
}

// Compares files by last path part only, without case: "src/Main.rs" and "old/main.rs" share the
// key "main.rs".
std::string file_name_key(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return text::to_lower_unicode(text::trim(cut == std::string_view::npos ? path : path.substr(cut + 1)));
}

}  // namespace

std::vector<RecallRecord> recall_records(const std::vector<memory::MemoryRecord>& records) {
  std::vector<RecallRecord> out;
  out.reserve(records.size());
  for (const auto& m : records) {
    RecallRecord r;
    r.id = m.id;
    r.kind = std::string(memory::to_text(m.kind));
    r.status = std::string(memory::to_text(m.status));
    r.text = m.text;
    r.summary = m.summary;
    r.related_files = m.related_files;
    r.recall_count = m.recall_count;
    r.updated_at = m.updated_at;
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<RecallRecord> store_project_memories(const stdfs::path& workspace_root) {
  auto records = memory::load_memory_store(workspace_root);
  // A store that fails to load looks the same as an empty one, so recall never makes a read fail.
  if (!records) return {};
  return recall_records(*records);
}

std::shared_ptr<ReadCache> read_cache_of(const tools::ToolCallContext& call) {
  if (call.run == nullptr) return nullptr;
  // Two workers may ask at once; both get the one the run's slots made.
  return call.run->slots.obtain<ReadCache>();
}

std::string file_outline(const std::vector<std::string_view>& lines) {
  std::string shown;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view trimmed = text::trim_start(lines[i]);
    // Nesting is judged by leading bytes: four spaces still count as near the top level, five do
    // not.
    if (lines[i].size() - trimmed.size() >= 5) continue;
    bool keep = is_heading(trimmed);
    for (std::string_view p : kDeclarationPrefixes) keep = keep || trimmed.starts_with(p);
    if (!keep) continue;
    ++kept;
    // Counting goes on past the 50 shown, so 53 matches end with "+3 more".
    if (kept > 50) continue;
    if (!shown.empty()) shown.push_back('\n');
    shown += "  " + workspace::line_number_5(i + 1) + ": " + std::string(text::trim_end(text::take_chars(trimmed, 76)));
  }
  if (kept == 0) return {};
  std::string out = "\n\nOutline \u2014 read a section with offset=N:\n" + shown;
  if (kept > 50) out += "\n  \u2026+" + std::to_string(kept - 50) + " more";
  return out;
}

std::vector<RecallRecord> load_project_memories(const ProjectMemoryLoader& loader, const stdfs::path& workspace_root) {
  return loader ? loader(workspace_root) : store_project_memories(workspace_root);
}

std::optional<std::string> proactive_recall_note(const ProjectMemoryLoader& loader, const stdfs::path& workspace_root,
                                                 std::string_view path_text) {
  const std::string name = file_name_key(path_text);
  // A path such as "src/" has no file name to match on.
  if (name.empty()) return std::nullopt;
  std::vector<RecallRecord> kept;
  for (auto& r : load_project_memories(loader, workspace_root)) {
    if (r.status != "active" || r.kind == "event") continue;
    const bool tied = std::any_of(r.related_files.begin(), r.related_files.end(),
                                  [&](const std::string& f) { return file_name_key(f) == name; });
    if (tied) kept.push_back(std::move(r));
  }
  if (kept.empty()) return std::nullopt;
  // Most recalled first, then latest updated; full ties keep the order they were loaded in.
  std::stable_sort(kept.begin(), kept.end(), [](const RecallRecord& a, const RecallRecord& b) {
    if (a.recall_count != b.recall_count) return a.recall_count > b.recall_count;
    return a.updated_at > b.updated_at;
  });
  if (kept.size() > 3) kept.resize(3);
  std::string out = "\n\n\u2014 Proactive recall: " + std::to_string(kept.size()) + " prior memor" +
                    (kept.size() == 1 ? "y" : "ies") + " tied to this file \u2014";
  for (const auto& r : kept) {
    // A blank summary falls back to the full text.
    const std::string_view body = text::trim(r.summary).empty() ? text::trim(r.text) : text::trim(r.summary);
    out += "\n- [" + r.kind + "] " + std::string(text::take_chars(body, 140)) + " (" + r.id + ")";
  }
  return out;
}

// std::hash is only sure to repeat within one run of the program, so the value must not be stored
// for a later one.
std::uint64_t content_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace vessarin::files
