// ApplyPatch: several file changes in one call, all or nothing. The whole
// envelope is parsed, every operation is checked against the files on disk
// and every new text is computed in memory before the first file is touched.
// Two operations on one file are refused (the later would silently undo the
// earlier), and if writing fails part-way, the files already changed are put
// back, so a failed patch leaves the workspace as it was.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <set>

#include "files/confined_io.hpp"
#include "files/file_tools.hpp"
#include "files/patch_envelope.hpp"
#include "tools/base/tool_args.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::files {

namespace {

// Works in two passes over the parsed operations. The first turns each operation into a
// PlannedChange, holding the resolved path, the new content and the bytes needed to undo it, and
// returns on the first refusal. The second carries out the plan in order and records each finished
// change in `done`. When a step fails, roll_back walks `done` backwards and the error text says
// whether everything could be put back. On success the result lists every change and shows the
// surroundings of the first edited line.
constexpr std::string_view kRejected = "ApplyPatch REJECTED (nothing was changed): ";

// Carries all that both the commit and the undo need, so neither has to read the file again. An
// Add keeps no original, because undoing it means removing the file.
struct PlannedChange {
  PatchOpKind kind = PatchOpKind::Add;
  std::string display;
  stdfs::path resolved;
  std::string new_content;       // Add and Update
  std::string original;          // Update and Delete: the bytes before the patch
  std::vector<stdfs::path> new_dirs;  // Add and Update: folders the commit creates, outermost first
};

// Walks upwards until something exists and puts each folder in front of those found so far. With
// only /w present, /w/a/b gives {/w/a, /w/a/b}. It must run before the folders are created, or it
// finds nothing missing.
std::vector<stdfs::path> missing_dirs(const stdfs::path& dir) {
  std::vector<stdfs::path> out;
  for (stdfs::path d = dir; !d.empty() && !exists_no_links(d); d = d.parent_path()) {
    out.insert(out.begin(), d);
    // The root is its own parent, so without this stop the loop would never end if the root were
    // reported as absent.
    if (d == d.parent_path()) break;
  }
  return out;
}

// Puts line feeds between lines only, so {"a", "b"} gives "a\nb"; the caller decides about a final
// one.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

// Puts back what the commit already did, newest first. Returns the texts of
// what could not be put back.
std::vector<std::string> roll_back(const std::vector<const PlannedChange*>& done) {
  std::vector<std::string> failures;
  // The order matters for shared folders. If a/x and then a/y were added, folder `a` belongs to
  // the new_dirs of a/x alone; a/y has to go first, or `a` would not be empty when its turn comes.
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    const PlannedChange& c = **it;
    Status st;
    if (c.kind == PatchOpKind::Add) {
      st = remove_file_no_links(c.resolved);
    } else {
      st = write_file_no_links(c.resolved, c.original);
    }
    // A failure is noted and the loop goes on, so one stubborn file does not keep the others from
    // being put back.
    if (!st) failures.push_back(c.display + ": " + st.error().message);
    // Innermost folder first, since rmdir removes only empty folders. For the same reason a folder
    // that has gained other content stays; the result is ignored.
    for (auto d = c.new_dirs.rbegin(); d != c.new_dirs.rend(); ++d) ::rmdir(d->c_str());
  }
  return failures;
}

}  // namespace

ToolOutput apply_patch(const Json& args, const agent::RunContext& ctx, const Clock& clock) {
  const std::string patch = tools::patch_argument(args);
  if (text::trim(patch).empty()) return ToolOutput::error("ApplyPatch: missing 'patch'.");
  auto ops = parse_patch_envelope(patch);
  if (!ops) return ToolOutput::error(ops.error().message);

  const stdfs::path canon_root = workspace::canonical_root_or_normal(ctx.workspace_root);
  std::vector<PlannedChange> plan;
  std::set<stdfs::path> touched;
  std::string first_change;
  for (const PatchOperation& op : *ops) {
    PlannedChange c;
    c.kind = op.kind;
    c.display = op.path;
    auto resolved = workspace::resolve_workspace_path(ctx.workspace_root, op.path);
    if (!resolved) return ToolOutput::error(resolved.error().message);
    if (workspace::is_protected_config_path(canon_root, *resolved)) {
      return ToolOutput::error(workspace::protected_config_refusal("ApplyPatch", op.path));
    }
    c.resolved = *resolved;
    // Compares resolved paths, not the spellings in the patch, so two spellings that resolve to
    // one file collide as well.
    if (!touched.insert(c.resolved).second) {
      return ToolOutput::error(std::string(kRejected) + op.path +
                               " is named by more than one operation \u2014 the later one would overwrite the "
                               "earlier. Put every change to one file into a single Update File section.");
    }

    if (op.kind == PatchOpKind::Delete) {
      // A folder or anything else that is not a regular file is refused like a missing one. The
      // bytes are read now because the undo must write them back.
      auto bytes = is_regular_file_no_links(c.resolved) ? read_bytes_no_links(c.resolved)
                                                        : Result<std::string>(Error("no such file"));
      if (!bytes) return ToolOutput::error(std::string(kRejected) + "Delete File " + op.path + " \u2014 no such file.");
      c.original = std::move(*bytes);
    } else if (op.kind == PatchOpKind::Add) {
      if (exists_no_links(c.resolved)) {
        return ToolOutput::error(std::string(kRejected) + "Add File " + op.path +
                                 " already exists \u2014 use Update File (or Write to replace it).");
      }
      c.new_content = op.content;
    } else {
      auto old = read_text_no_links(c.resolved);
      if (!old) return ToolOutput::error(std::string(kRejected) + "Update File " + op.path + ": " + old.error().message);
      std::vector<std::string> old_lines;
      for (std::string_view l : split_patch_lines(*old)) old_lines.emplace_back(l);
      auto new_lines = apply_hunks(old_lines, op.hunks, op.path, clock);
      if (!new_lines) return ToolOutput::error(new_lines.error().message);
      std::string joined = join_lines(*new_lines);
      // Keeps the file's own ending: new lines {a, c} become "a\nc\n" if the old text ended in a
      // line feed and "a\nc" if it did not. A file that was empty gets a final line feed, and a
      // result without text stays at zero bytes.
      if (!joined.empty() && (old->empty() || old->back() == '\n')) joined.push_back('\n');
      // Only the first update that really changes a line supplies the excerpt. k counts the equal
      // leading lines, so {a, b, c} against {a, x, c} gives 1, the zero-based index of the first
      // difference.
      if (first_change.empty() && *new_lines != old_lines) {
        std::size_t k = 0;
        while (k < old_lines.size() && k < new_lines->size() && old_lines[k] == (*new_lines)[k]) ++k;
        first_change = "\n" + op.path + ":" + post_edit_context(joined, k, 1);
      }
      // The moves come last, because the tests above still read the old text and the excerpt reads
      // the joined one.
      c.original = std::move(*old);
      c.new_content = std::move(joined);
    }
    plan.push_back(std::move(c));
  }

  // Points into `plan`, which must not grow or shrink from here on, or the pointers would dangle.
  std::vector<const PlannedChange*> done;
  std::vector<std::string> summaries;
  for (PlannedChange& c : plan) {
    Status st;
    if (c.kind == PatchOpKind::Delete) {
      checkpoint_before_write(ctx, c.display, c.resolved);
      st = remove_file_no_links(c.resolved);
      if (st) summaries.push_back("deleted " + c.display);
    } else {
      // Noted before the folders are made, so that even a creation that stops half-way can be
      // cleared up.
      c.new_dirs = missing_dirs(c.resolved.parent_path());
      st = create_dirs_no_links(c.resolved.parent_path());
      if (st) {
        if (c.kind == PatchOpKind::Update) {
          checkpoint_before_write(ctx, c.display, c.resolved);
          st = write_file_no_links(c.resolved, c.new_content);
        } else {
          // Exclusive creation catches a file that appeared after the check in the first pass; it
          // makes the step fail instead of overwriting that file.
          st = create_file_exclusive_no_links(c.resolved, c.new_content);
        }
      }
      if (st) {
        summaries.push_back(std::string(c.kind == PatchOpKind::Add ? "added " : "updated ") + c.display + " (" +
                            std::to_string(c.new_content.size()) + " bytes)");
      }
    }
    if (!st) {
      // The failed change is not in `done`, so its folders are removed here. This comes before
      // roll_back because they may lie inside a folder that an earlier change created.
      for (auto d = c.new_dirs.rbegin(); d != c.new_dirs.rend(); ++d) ::rmdir(d->c_str());
      const auto failures = roll_back(done);
      std::string text = "ApplyPatch failed writing " + c.display + ": " + st.error().message;
      if (failures.empty()) {
        text += " \u2014 the files changed before it were put back, so nothing was changed.";
      } else {
        text += " \u2014 putting back the earlier changes also failed (";
        for (std::size_t i = 0; i < failures.size(); ++i) text += (i ? "; " : "") + failures[i];
        text += "); check those files.";
      }
      return ToolOutput::error(std::move(text));
    }
    done.push_back(&c);
  }

  std::string out = "Patch applied: ";
  for (std::size_t i = 0; i < summaries.size(); ++i) out += (i ? ", " : "") + summaries[i];
  // first_change is either empty or starts with its own line feed, so it can be appended as it is.
  out += "." + first_change;
  return ToolOutput::success(std::move(out));
}

ToolOutput apply_patch_tool(const Json& args, const agent::RunContext& ctx) {
  return apply_patch(args, ctx, system_clock());
}

}  // namespace vessarin::files
