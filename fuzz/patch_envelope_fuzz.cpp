// A patch is written by the model: arbitrary text goes through the envelope
// parser, and every parsed Update is matched against a small file made from
// the same bytes. Nothing may crash, and an operation always names a path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "files/patch_envelope.hpp"
#include "util/time.hpp"

using namespace vessarin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)files::split_patch_lines(input);
  (void)files::is_patch_marker(input, "Begin Patch");
  auto ops = files::parse_patch_envelope(input);
  if (!ops) return 0;
  std::vector<std::string> file_lines;
  for (auto line : files::split_patch_lines(input.substr(0, input.size() / 2))) file_lines.emplace_back(line);
  ManualClock clock;
  for (const auto& op : *ops) {
    if (op.path.empty()) std::abort();
    if (op.kind != files::PatchOpKind::Update) continue;
    auto applied = files::apply_hunks(file_lines, op.hunks, op.path, clock);
    if (applied) (void)files::numbered_excerpt(*applied, applied->size() / 2);
  }
  return 0;
}
