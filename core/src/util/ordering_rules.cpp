/*
 * Turns a path, label or model id into a key or rank to compare by, and copies a stored form text
 * into a caller's map. compare_model_ids builds on model_family_rank, and doc_entry_sort_key on
 * path_depth.
 */
#include "util/ordering_rules.hpp"

#include "util/text.hpp"

namespace vessarin::ordering {

std::size_t path_depth(std::string_view path) {
  std::size_t depth = 0;
  std::size_t piece = 0;
  for (const char c : path) {
    if (c == '/') {
      // piece counts the bytes since the last slash, so leading and doubled slashes add nothing:
      // "/a//b/" counts at the slash after a and at the one after b, giving 2.
      if (piece != 0) ++depth;
      piece = 0;
    } else {
      ++piece;
    }
  }
  if (piece != 0) ++depth;
  return depth;
}

DocEntryKey doc_entry_sort_key(std::string_view path, std::string_view label) {
  std::uint8_t cls = 3;
  if (label == "top-level README") {
    cls = 0;
  } else if (label == "setup or onboarding instructions") {
    cls = 1;
  } else if (label == "project documentation") {
    cls = 2;
  }
  return {cls, path_depth(path), path};
}

std::uint8_t model_family_rank(std::string_view id) {
  const std::string lower = text::to_lower_ascii(id);
  const std::string_view s = lower;
  if (s.starts_with("grok-4.6")) return 0;
  if (s.starts_with("grok-4.5")) return 1;
  // A plain prefix test would also take in an id such as "grok-builder", which falls through to 6.
  if (s == "grok-build" || s.starts_with("grok-build-")) return 2;
  if (s.find("composer") != std::string_view::npos) return 3;
  if (s.starts_with("grok-4.20")) return 4;
  if (s.starts_with("grok-4.3") || s == "grok-4") return 5;
  return 6;
}

bool compare_model_ids(std::string_view a, std::string_view b) {
  const std::uint8_t ra = model_family_rank(a);
  const std::uint8_t rb = model_family_rank(b);
  if (ra != rb) return ra < rb;
  return text::to_lower_ascii(a) < text::to_lower_ascii(b);
}

void collect_form_input(std::string_view extension, std::string_view view, const FormInputs& stored,
                        FormInputs& out, std::string_view form_id) {
  const std::string_view id = text::trim(form_id);
  if (id.empty()) return;
  std::string value;
  if (!stored.empty()) {
    std::string key;
    key.reserve(extension.size() + view.size() + id.size() + 2);
    key.append(extension).push_back('\x1f');
    key.append(view).push_back('\x1f');
    key.append(id);
    if (auto it = stored.find(key); it != stored.end()) value = it->second;
  }
  // Written even when nothing was stored, so an earlier text under this id gives way to an empty
  // one.
  out.insert_or_assign(std::string(id), std::move(value));
}

}  // namespace vessarin::ordering
