// Small ordering rules other areas apply to lists they own: the depth of a
// path and the order of a project's documentation entries, the order of the
// xAI model ids, and the form input an extension view's MCP calls are filled
// from. Each reads only what it is given and keeps nothing; the sorts that
// use them are stable (std::stable_sort), so equal elements keep their order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

namespace vessarin::ordering {

// The non-empty pieces of the path split at "/" (a backslash is an ordinary
// character): "a/b/c" 3, "/a//b/" 2, "" 0.
std::size_t path_depth(std::string_view path);

// A documentation entry's sort key: its label's class ("top-level README" 0,
// "setup or onboarding instructions" 1, "project documentation" 2, any other
// 3; compared exactly, with case), the path's depth, then the path itself
// (byte order). The key refers to `path`; it must outlive the key.
using DocEntryKey = std::tuple<std::uint8_t, std::size_t, std::string_view>;
DocEntryKey doc_entry_sort_key(std::string_view path, std::string_view label);

// The family rank of an xAI model id (0 to 6), over its ASCII-lower-cased
// text: "grok-4.6" 0, "grok-4.5" 1, "grok-build" or "grok-build-..." 2, one
// containing "composer" 3, "grok-4.20" 4, "grok-4.3..." or exactly "grok-4"
// 5, anything else 6. The first test that matches decides.
std::uint8_t model_family_rank(std::string_view id);

// True when `a` goes before `b`: the lower rank first, then the smaller
// lower-cased text. Ids differing only in ASCII case compare equal.
bool compare_model_ids(std::string_view a, std::string_view b);

// The form input of one form of an extension view: the form id trimmed
// (nothing happens when that leaves nothing), and the text `stored` holds
// under "{extension}\x1f{view}\x1f{id}" (empty when none) put into `out`
// under the trimmed id, replacing an earlier form of that id.
using FormInputs = std::map<std::string, std::string, std::less<>>;
void collect_form_input(std::string_view extension, std::string_view view, const FormInputs& stored,
                        FormInputs& out, std::string_view form_id);

}  // namespace vessarin::ordering
