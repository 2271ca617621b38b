// The project scan reads the repository's own files, which anyone who made
// the repository wrote: package.json, Cargo.toml, pyproject.toml, go.mod,
// makefiles and setup documents. Each input is given to every reader as the
// file's text, as the scan hands it over (valid UTF-8, at most 256 KiB).
// Whatever it holds, each reader returns without a crash, and what it finds
// is valid UTF-8 in the shape the scan prints.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project_scan/project_scan.hpp"
#include "util/text.hpp"

using namespace vessarin;
using namespace vessarin::project_scan;

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

void check_name(const std::optional<std::string>& name, std::initializer_list<std::string_view> prefixes) {
  if (!name) return;
  check(text::is_valid_utf8(*name));
  check(std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return name->starts_with(p); }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The scan reads no file past its limit and no text that is not UTF-8.
  if (size > kMaxReadBytes || !text::is_valid_utf8(input)) return 0;

  if (const auto package = package_json_from_text(input)) {
    if (package->name) check(text::is_valid_utf8(*package->name));
    for (const auto& [key, value] : package->scripts) check(text::is_valid_utf8(key) && text::is_valid_utf8(value));
  }
  check_name(cargo_manifest_name_from_text(input), {"package `", "workspace"});
  check_name(pyproject_manifest_name_from_text(input), {"project `"});
  check_name(go_module_name_from_text(input), {"module `"});

  const std::vector<std::string> targets = make_targets(input);
  check(std::is_sorted(targets.begin(), targets.end()));
  check(std::adjacent_find(targets.begin(), targets.end()) == targets.end());
  for (const std::string& t : targets) check(!t.empty() && text::is_valid_utf8(t));

  std::size_t at = 0;
  while (at <= input.size()) {
    const std::size_t end = std::min(input.find('\n', at), input.size());
    const std::string_view line = input.substr(at, end - at);
    if (const auto candidate = doc_command_candidate(line)) {
      check(!candidate->empty() && text::is_valid_utf8(*candidate));
      check(text::trim(*candidate) == *candidate);
      (void)doc_command_category(*candidate);
    }
    at = end + 1;
  }
  return 0;
}
