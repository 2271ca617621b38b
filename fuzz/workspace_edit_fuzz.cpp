// A language server's workspace edit is outside input: whatever JSON it
// sends, reading and planning it returns a plan or a refusal without a
// crash, and a plan never names a path outside the workspace folder.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "lsp/workspace_edit.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"

using namespace vessarin;

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

const std::filesystem::path& workspace() {
  static const std::filesystem::path root = [] {
    std::filesystem::path p = std::filesystem::temp_directory_path() / "vessarin-wsedit-fuzz";
    std::filesystem::create_directories(p / "src");
    return std::filesystem::canonical(p);
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  const Json& edit = parsed.value();
  (void)lsp::read_workspace_edit(edit);
  const std::vector<lsp::OpenDocumentSnapshot> open{{workspace() / "src" / "a.c", "int a;\r\nint b;\n", 1}};
  const auto plan = lsp::plan_workspace_edit(edit, workspace(), open);
  if (const auto* p = std::get_if<lsp::WorkspaceEditPlan>(&plan)) {
    for (const auto& change : p->document_changes) {
      check(fs::path_within(workspace(), change.path));
      for (std::size_t i = 1; i < change.edits.size(); ++i) check(change.edits[i - 1].end <= change.edits[i].start);
    }
    for (const auto& op : p->file_operations) check(fs::path_within(workspace(), op.path));
    (void)lsp::workspace_edit_preview_lines(*p);
  }
  return 0;
}
