// What git prints reaches the source-control panel as outside input: a
// repository's file names, its file contents and its diff text are anyone's.
// The porcelain status reader, the numstat reader and the unified-diff rows
// (with their hunk headers and labels) must answer or skip, never crash or
// read past their input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "git/base/diff.hpp"
#include "git/base/status.hpp"

using namespace vessarin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  git::GitStatusSnapshot snapshot;
  git::parse_porcelain_v2(input, snapshot);
  (void)git::parse_numstat(input);
  for (const git::DiffRow& row : git::parse_diff_rows(input)) {
    if (row.kind == git::DiffRow::Kind::Hunk) (void)git::describe_hunk(row.text);
  }
  (void)git::describe_hunk(input);
  (void)git::truncate_middle(input, 56);
  return 0;
}
